// The segment point gathering on a scan from the independent test writer with segment records
// and ids: which containers meet a segment's box, the level for a wanted count (also with totals
// past 2^31), the points of a segment by source and by wanted count, the thinned result against a
// reference draw, memory sources and unreadable segment records.

#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/filters/SegmentUtility.h>
#include <tessaline/query/GenericPointCloudData.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/NormalUtils.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;

// Also the number of distinct ids given to the points, so each id from 0 to 3 has both a record
// and points.
constexpr int kSegments = 4;

// Six terrestrial cells stepping down x by one cell from x = 3.5, so the writer's segment boxes
// (s .. s + 1 on every axis, s = 0 .. 3) each meet one or two of them; ids k % 4, varied normals.
ScanFileDescription steppedCells()
{
    ScanFileDescription d;
    d.segments = true;
    d.segmentCount = kSegments;
    d.translation = {20.0, -5.0, 1.0};
    d.rotation = {0.0, 0.0, 30.0};
    d.seed = 3;
    for (int i = 0; i < 6; ++i) {
        tessaline::test::ScanFileContainer cell;
        // The cells start at x = 3.5, -0.596, -4.692 and so on. In local coordinates the box of
        // segment 3, from 3 to 4, straddles the border at 3.5 and meets two cells, while the boxes
        // of segments 0 to 2 lie within the second cell.
        cell.cellMin = {3.5 - 4.096 * i, 0.0, 0.0};
        for (std::uint32_t k = 0; k < 160; ++k) {
            ScanFilePoint p;
            // An odd factor modulo 4096 gives a different result for each k below 4096, so the
            // points are scattered without repeating an x. For k = 1, x is 7919 - 4096 = 3823,
            // which is 3.823 from the cell's minimum.
            p.x = (k * 7919u) % 4096;
            p.y = (k * 104729u) % 4096;
            p.z = k % 4096;
            // 160 points and four ids make 40 points of each segment in every cell, also in cells
            // that the segment's box does not meet.
            p.segmentId = static_cast<std::uint16_t>(k % kSegments);
            // The largest product is 159 * 97 = 15423, below 16384, so each point of a cell gets
            // its own normal index.
            p.normalIndex = static_cast<std::uint16_t>((k * 97u) % 16384);
            cell.points.push_back(p);
        }
        d.containers.push_back(cell);
    }
    return d;
}

class SegmentUtilityTest : public testing::Test {
protected:
    void SetUp() override
    {
        built = tessaline::test::writeScanFile(steppedCells(), dir.file("segments.tsl"));
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        ASSERT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
        ASSERT_TRUE(scan->hasSegmentInfo());
    }
    const std::vector<VoxelContainer*>& list() const { return scan->getVoxelContainerList(); }
    const BuiltContainer& stored(const VoxelContainer* c) const
    {
        // The container's index is its place in the writer's list; this is what ties a loaded
        // container to the data it was written from.
        return built.containers[static_cast<std::size_t>(c->getIndex())];
    }
    QBVector3T<double> world(const VoxelContainer* c, const ScanFilePoint& p) const
    {
        // Rebuilds the position from the written steps of 0.001 and the cell's minimum, without
        // asking the reader under test for a point.
        const BuiltContainer& b = stored(c);
        return scan->getTransform() * QBVector3T<double>(b.cellMin[0] + 0.001 * p.x,
                                                         b.cellMin[1] + 0.001 * p.y,
                                                         b.cellMin[2] + 0.001 * p.z);
    }
    QBVector3T<double> worldNormal(const ScanFilePoint& p) const
    {
        const QBVector3T<float> n = NormalUtils::normalForIndex(p.normalIndex);
        // Directions are only turned; the translation would falsify them.
        return scan->getTransform().rotateOnly(QBVector3T<double>(n.x, n.y, n.z)).normalized();
    }
    // The containers whose world box meets the segment's box, by a plain check.
    std::vector<int> meeting(int segmentId) const
    {
        // Tests every container in list order, so the result is ascending and can serve as the
        // reference for the search.
        const PointCloudSegmentFilter segment(segmentId, scan.get());
        std::vector<int> out;
        for (std::size_t i = 0; i < list().size(); ++i) {
            if (list()[i]->getTransformedSVOBound().intersect(segment.getSegmentBoundingBox())) {
                out.push_back(static_cast<int>(i));
            }
        }
        return out;
    }
    // The segment's points of the containers at `levelOf(c)` (skipped when negative), in the
    // order of `indices` and of the stored records.
    template <typename LevelOf>
    PointSetResult expectedPoints(int segmentId, const std::vector<int>& indices, LevelOf levelOf,
                                  bool turned) const
    {
        PointSetResult out;
        for (const int index : indices) {
            const VoxelContainer* c = list()[static_cast<std::size_t>(index)];
            const int level = levelOf(c);
            if (level < 0) {
                continue;
            }
            const BuiltContainer& b = stored(c);
            // The points of a level are the first lodPointCounts[level] stored records, so a finer
            // level contains the coarser ones. The order matters, since expectSame compares point
            // by point.
            for (std::uint32_t k = 0; k < b.lodPointCounts[static_cast<std::size_t>(level)]; ++k) {
                const ScanFilePoint& p = b.storedPoints[k];
                if (p.segmentId == segmentId) {
                    out.positions.Append(world(c, p));
                    const QBVector3T<float> n = NormalUtils::normalForIndex(p.normalIndex);
                    // Positions are always in world coordinates, but normals only when turned is
                    // set, because the source form of getPointsInSegment gives them back as
                    // stored.
                    out.normals.Append(turned ? worldNormal(p) : QBVector3T<double>(n.x, n.y, n.z));
                }
            }
        }
        return out;
    }
    static void expectSame(const QBBuffer<QBVector3T<double>>& actual,
                           const QBBuffer<QBVector3T<double>>& expected)
    {
        // A size mismatch leaves this helper at once, before the loop could index past the shorter
        // buffer. The calling test carries on.
        ASSERT_EQ(actual.GetSize(), expected.GetSize());
        for (unsigned int i = 0; i < actual.GetSize(); ++i) {
            ASSERT_NEAR((actual[i] - expected[i]).length(), 0.0, 1e-9) << "point " << i;
        }
    }

    // Members are destroyed in reverse order: the scan goes first, then the engine state it was
    // given, and the directory with its file last. Keep scan below the others.
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    tessaline::test::BuiltScanFile built;
    std::unique_ptr<VoxelTreeRunTime> scan;
    const RequireType withNormals{RequireType::kNormal};
};

TEST_F(SegmentUtilityTest, IntersectedContainersAreThoseAPlainBoxCheckFinds)
{
    std::size_t found = 0;
    for (int id = 0; id < kSegments; ++id) {
        std::vector<int> indices;
        ASSERT_TRUE(SegmentUtility::calculateIntersectedVoxels(scan.get(), id, indices));
        // The search promises no order as far as this test is concerned, so its result is sorted
        // to match the ascending reference.
        std::sort(indices.begin(), indices.end());
        EXPECT_EQ(indices, meeting(id)) << "segment " << id;
        // Guards against a search that simply returns every container.
        EXPECT_LT(indices.size(), list().size());
        found += indices.size();
    }
    // Four segments with more than four hits in total means that at least one of them meets two
    // containers.
    EXPECT_GT(found, 4u) << "some segment must meet more than one container";
    std::vector<int> none;
    EXPECT_FALSE(SegmentUtility::calculateIntersectedVoxels(scan.get(), kSegments + 5, none));
    EXPECT_FALSE(SegmentUtility::calculateIntersectedVoxels(nullptr, 1, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(SegmentUtilityTest, DesiredLevelSumsInSixtyFourBits)
{
    // Three containers of three levels of 400,000,000 leaves each: the levels hold 1.2, 2.4 and
    // 3.6 billion points together, past what 32 bits count.
    for (int i = 0; i < 3; ++i) {
        // Overwrites the level counts of three loaded containers with invented ones; no such
        // number of points exists in the file, and only the counts are needed.
        OctreeLeafSaveData record;
        record.svoBound = QBBox({0, 0, 0}, {1, 1, 1});
        record.pointsBound = record.svoBound;
        record.numLevels = 3;
        for (int level = 0; level < 3; ++level) {
            record.leafNodesPerLevel[level] = 400'000'000u;
        }
        record.numPoints = 1'200'000'000;
        list()[static_cast<std::size_t>(i)]->setFileRecord(record, i, 0, 0, 0);
    }
    std::vector<int> three = {0, 1, 2};
    std::vector<int> none;
    struct Case {
        int wanted;
        int level;
    };
    // The level chosen is the first whose total exceeds twice the wanted count. Twice 599,999,999
    // is just below 1.2 billion, so level 0 will do; twice 600,000,000 equals it, so level 1 is
    // needed. Twice 1.8 billion equals the 3.6 billion of the last level, so no level is enough
    // and the answer is 31. Doubling 1.5 billion already leaves the range of a signed 32-bit
    // integer.
    const Case cases[] = {{100, 0},           {-7, 0},
                          {599'999'999, 0},   {600'000'000, 1},
                          {1'500'000'000, 2}, {1'800'000'000, 31},
                          {2'000'000'000, 31}};
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentUtility::calculateDesiredLOD(scan.get(), three, c.wanted), c.level) << c.wanted;
    }
    EXPECT_EQ(SegmentUtility::calculateDesiredLOD(scan.get(), none, 5), 0);
}

TEST_F(SegmentUtilityTest, SegmentPointsAtTheFinestLevelAndForAWantedCount)
{
    std::vector<int> all(list().size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<int>(i);
    }
    const auto finest = [](const VoxelContainer* c) { return c->getLevelCount() - 1; };
    // getSegmentFromId goes by the ids of the points and not by the segment's box, so the
    // reference covers every cell. Id 2 was given to 40 points in each of six cells, 240 in all.
    const PointSetResult whole = expectedPoints(2, all, finest, true);
    ASSERT_GT(whole.positions.GetSize(), 100u);
    const std::vector<QBVector3T<double>> fromId = SegmentUtility::getSegmentFromId(scan.get(), 2);
    QBBuffer<QBVector3T<double>> asBuffer;
    for (const auto& p : fromId) {
        asBuffer.Append(p);
    }
    expectSame(asBuffer, whole.positions);

    // A wanted count of 20: the first level at which the meeting containers hold more than 40.
    std::vector<int> indices = meeting(2);
    const int level = SegmentUtility::calculateDesiredLOD(scan.get(), indices, 20);
    // The chosen level must be coarser than the finest, or the test could not tell a chosen level
    // from reading everything.
    ASSERT_LT(level, list()[static_cast<std::size_t>(indices[0])]->getLevelCount() - 1);
    PointSetResult result;
    ASSERT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 2, DataFactoryOptionTypedef::FROM_DISK, 20,
                                                   withNormals, result));
    // Unlike the id form above, the wanted-count form looks only at containers that meet the
    // segment's box, all at one common level.
    const PointSetResult expected = expectedPoints(
        2, indices, [&](const VoxelContainer*) { return level; }, true);
    expectSame(result.positions, expected.positions);
    expectSame(result.normals, expected.normals);
}

TEST_F(SegmentUtilityTest, ThinnedPointsAreAllOfThemOrTheReferenceDraw)
{
    PointSetResult pool;
    ASSERT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 1, 30, withNormals, pool));
    const unsigned int n = pool.positions.GetSize();
    ASSERT_GT(n, 10u);

    // More wanted than there are: all of them, in order.
    QBIPointCloudData* out = nullptr;
    // The pool above was gathered for a wanted count of 30. The comparison holds only while n + 1
    // leads to a level with the same points, which a change to the scan's layout could upset.
    ASSERT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 1, static_cast<int>(n) + 1, withNormals, out));
    // The result comes back as a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<QBIPointCloudData> allOfThem(out);
    expectSame(allOfThem->GetPoints(), pool.positions);
    expectSame(allOfThem->GetNormals(), pool.normals);
    EXPECT_EQ(allOfThem->HasNormal(), QBIPointCloudData::HAS_RESULT_ALL);

    // As many as there are or fewer: the draw of a Mersenne Twister seeded with 1, with rejection
    // of the top partial range, the same on every call. The pool is that of the level chosen for
    // the wanted count, so the cases are the counts whose pool is large enough.
    int drawn = 0;
    for (int wanted = 1; wanted <= 60; ++wanted) {
        SCOPED_TRACE(wanted);
        PointSetResult candidates;
        ASSERT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 1, wanted, withNormals, candidates));
        const unsigned int m = candidates.positions.GetSize();
        // A pool smaller than the wanted count is returned whole, which the case above covers.
        if (m < static_cast<unsigned int>(wanted)) {
            continue;
        }
        ++drawn;
        // Seeded afresh for each wanted count, because each call starts its draw from the
        // beginning.
        std::mt19937 engine(1);
        QBBuffer<QBVector3T<double>> positions;
        QBBuffer<QBVector3T<double>> normals;
        for (int i = 0; i < wanted; ++i) {
            std::uint32_t index = 0;
            // A pool of one point uses up no random number; index 0 is the only choice.
            if (m > 1) {
                std::uint32_t r = 0;
                // Draws again when r falls in the last, incomplete run of m values, which would
                // favour low indices. For m = 10, 4294967295 / 10 is 429496729 with remainder 5,
                // so r from 4294967290 upwards is rejected. For m = 16 the remainder is 15 = m -
                // 1, the range divides evenly and no value is rejected.
                do {
                    r = static_cast<std::uint32_t>(engine());
                } while (!(r / m < 4294967295u / m || 4294967295u % m == m - 1));
                index = r % m;
            }
            // Points are drawn with replacement, so one may appear twice. The same index serves
            // the normal, which keeps each pair together.
            positions.Append(candidates.positions[index]);
            normals.Append(candidates.normals[index]);
        }
        // The second call would differ if the generator carried its state over from the first.
        for (int call = 0; call < 2; ++call) {
            QBIPointCloudData* thinned = nullptr;
            ASSERT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 1, wanted, withNormals, thinned));
            const std::unique_ptr<QBIPointCloudData> owned(thinned);
            expectSame(owned->GetPoints(), positions);
            expectSame(owned->GetNormals(), normals);
            EXPECT_EQ(owned->HasNormal(), QBIPointCloudData::HAS_RESULT_ALL);
        }
    }
    // Makes sure the loop did not skip nearly all its cases and pass without comparing anything.
    EXPECT_GT(drawn, 5);
}

TEST_F(SegmentUtilityTest, SourcesPickTheLevelAndUnreadableRecordsGiveNothing)
{
    const std::vector<int> indices = meeting(3);
    ASSERT_GE(indices.size(), 2u);
    VoxelContainer* loaded = list()[static_cast<std::size_t>(indices[0])];
    // Loads just this container, and only up to level 1, so that memory and disk give different
    // results for the same segment.
    loaded->loadTerrestialLODInternal(1, nullptr, true);
    ASSERT_EQ(loaded->getLoadedLevel(), 1);

    struct Case {
        DataFactoryOptionTypedef::PointSourceType source;
        bool onlyLoaded;
    };
    // With MEMORY_FIRST the expected points are those of the loaded levels alone, as with
    // FROM_MEMORY_ONLY; what is not loaded is not fetched from disk.
    for (const Case& c : {Case{DataFactoryOptionTypedef::FROM_DISK, false},
                          Case{DataFactoryOptionTypedef::FROM_MEMORY_ONLY, true},
                          Case{DataFactoryOptionTypedef::MEMORY_FIRST, true}}) {
        SCOPED_TRACE(static_cast<int>(c.source));
        PointSetResult result;
        auto source = c.source;
        ASSERT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 3, source, withNormals, result));
        // Normals as stored in this form.
        const PointSetResult expected = expectedPoints(
            3, indices,
            [&](const VoxelContainer* v) {
                return c.onlyLoaded ? v->getLoadedLevel() : v->getLevelCount() - 1;
            },
            false);
        expectSame(result.positions, expected.positions);
        expectSame(result.normals, expected.normals);
        // Two empty buffers would also compare as equal, so each source has to deliver something.
        EXPECT_GT(result.positions.GetSize(), 0u);
    }

    // Segment 9 has no record: the source form reads nothing, the wanted-count forms answer false.
    auto source = DataFactoryOptionTypedef::FROM_DISK;
    PointSetResult nothing;
    EXPECT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), 9, source, withNormals, nothing));
    EXPECT_FALSE(SegmentUtility::getPointsInSegment(scan.get(), 9, 10, withNormals, nothing));
    EXPECT_EQ(nothing.positions.GetSize(), 0u);
    QBIPointCloudData* untouched = nullptr;
    // On failure the output pointer stays null, so there is nothing for the caller to delete.
    EXPECT_FALSE(SegmentUtility::getPointsInSegment(scan.get(), 9, 10, withNormals, untouched));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_FALSE(SegmentUtility::getPointsInSegment(nullptr, 3, source, withNormals, nothing));
}

TEST_F(SegmentUtilityTest, ConcurrencyContainerSearchAndGatheringWhileTheLoaderLoads)
{
    std::vector<std::vector<int>> expected;
    for (int id = 0; id < kSegments; ++id) {
        // Worked out before the threads start, so the reference cannot be affected by the loading.
        expected.push_back(meeting(id));
    }
    // Both threads wait for this flag, so that they begin together with the main loop and not one
    // after the other.
    std::atomic<bool> go{false};
    std::thread loader([&] {
        while (!go) {
            std::this_thread::yield();
        }
        for (VoxelContainer* c : list()) {
            // Raises each container level by level, which gives the other threads many moments at
            // which a container is partly loaded.
            for (int level = 0; level < c->getLevelCount(); ++level) {
                c->loadTerrestialLODInternal(level, nullptr, true);
            }
        }
    });
    std::thread other([&] {
        while (!go) {
            std::this_thread::yield();
        }
        for (int round = 0; round < 5; ++round) {
            PointSetResult result;
            auto source = DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
            // How many points are in memory depends on timing, so only success is checked, not the
            // points.
            EXPECT_TRUE(SegmentUtility::getPointsInSegment(scan.get(), round % kSegments, source, withNormals,
                                                           result));
        }
    });
    go = true;
    for (int round = 0; round < 20; ++round) {
        const int id = round % kSegments;
        std::vector<int> indices;
        ASSERT_TRUE(SegmentUtility::calculateIntersectedVoxels(scan.get(), id, indices));
        std::sort(indices.begin(), indices.end());
        // The search depends on the boxes and not on loaded points, so the answer must be the same
        // at each stage of loading.
        EXPECT_EQ(indices, expected[static_cast<std::size_t>(id)]);
    }
    // The threads use locals and fixture members by reference, so both must have ended before the
    // test returns.
    loader.join();
    other.join();
}

} // namespace
