// The scan's point traversal: batches over the containers in working-list order, the position
// they leave, the points they leave out, the levels they load at, the containers they drop, the
// failures, and a walk beside drawing and eviction. Expected points come from what the test
// writer stored: container by container, the level's prefix of the stored order.

#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/query/RequireType.h>
#include <tessaline/scan/PointCloudTraversalData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include "las/LasReader.h"
#include "scanwriter/LasConversion.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::BuiltScanFile;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// The two result codes the tests tell apart: walkAll stops at any code but kSuccess, while the
// walk beside eviction tries the batch again on kFailed.
constexpr QBCode kSuccess = 100;
constexpr QBCode kFailed = 101;
// Any level past the containers' level counts: every point.
constexpr int kEveryPoint = 40;

// Lets the tests call setTraversalPosition, so a walk can start at cursors that no earlier batch
// left behind, such as {-1, 0} or a point cursor one past a container's points.
class TraversingScan : public VoxelTreeRunTime {
public:
    using VoxelTreeRunTime::setTraversalPosition;
    using VoxelTreeRunTime::VoxelTreeRunTime;
};

// A scan file of the test writer, opened.
struct OpenedScan {
    // Writes the file, sets the draw flag and only then creates and loads the scan, so the flag
    // already holds while the load runs. The load is checked with EXPECT, so a failed load is
    // reported but does not end the test here.
    explicit OpenedScan(const ScanFileDescription& description, bool drawWorld = true)
    {
        built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        state.setCanDrawWorld(drawWorld);
        scan = std::make_unique<TraversingScan>(&state);
        EXPECT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(built.path)), kSuccess);
    }

    VoxelContainer& container(int working) { return *scan->getVoxelContainerAt(working); }
    // Finds the writer's record of a container through getIndex(), because the working list need
    // not have the file's order. Expectations keyed by a working index have to come through here
    // rather than index built.containers directly.
    const BuiltContainer& written(int working) const
    {
        return built.containers[static_cast<std::size_t>(scan->getVoxelContainerAt(working)->getIndex())];
    }
    // The pair is {working index, points already passed in that container}. After 1000 points over
    // containers of 600 it is (1, 400), and a finished walk over four containers gives (4, 0).
    std::pair<int, int> position() const
    {
        return {scan->getTraversalContainerCursor(), scan->getTraversalPointCursor()};
    }
    PointRegionManager& regions() { return *state.getPointSelectionManager()->getPointRegionManager(); }

    // Members are destroyed in reverse order, so the scan goes before the state it was given a
    // pointer to and before the directory that holds its file. Keep this order when adding
    // members.
    TempDir dir;
    TestEngineState state;
    BuiltScanFile built;
    std::unique_ptr<TraversingScan> scan;
};

// count(level) as the writer stored it, at the level a container is walked at.
std::uint32_t writtenLevelCount(const BuiltContainer& container, int level)
{
    // The level is held between 1 and the smaller of the level count and 31, then cut to the last
    // entry of the table. With 5 levels, -3 and 0 become 1 and read entry 1, while 40 becomes 5
    // and reads entry 4. With a single level the outcome is entry 0.
    const int walked = std::max(1, std::min({level, container.numLevels, 31}));
    return container.lodPointCounts[static_cast<std::size_t>(std::min(walked, container.numLevels - 1))];
}

// Which stored point of which container (working index, stored index).
using PointId = std::pair<int, std::uint32_t>;

QBVector3T<double> writtenWorld(const OpenedScan& opened, const BuiltContainer& container,
                                const ScanFilePoint& p)
{
    // Stored coordinates are whole steps of 0.001 from the cell's minimum corner, so an offset of
    // 250 lies 0.25 above cellMin on that axis.
    const QBVector3T<double> local(container.cellMin[0] + 0.001 * p.x, container.cellMin[1] + 0.001 * p.y,
                                   container.cellMin[2] + 0.001 * p.z);
    // The cell is in the scan's local space. The opened scan's own transform takes the point to
    // the world space that the traversal answers in.
    return opened.scan->getTransform() * local;
}

// The points a walk at `level` gives, in order, keeping those `kept` accepts.
std::vector<PointId> expectedWalk(const OpenedScan& opened, int level,
                                  const std::function<bool(int, std::uint32_t)>& kept = nullptr)
{
    // Goes through containers by working index and, inside each, through stored indices from 0,
    // which is the order the batches must append in. An empty `kept` accepts every point that is
    // not stored as deleted.
    std::vector<PointId> ids;
    for (int c = 0; c < opened.scan->getAmountOfVoxelContainers(); ++c) {
        const BuiltContainer& written = opened.written(c);
        // Deleted points still take up places in the level's prefix. A container of 40 with 2 of
        // them deleted is read up to index 39 and gives 38 ids, not the first 40 live ones.
        for (std::uint32_t s = 0; s < writtenLevelCount(written, level); ++s) {
            if (!written.storedPoints[s].deleted && (!kept || kept(c, s))) {
                ids.emplace_back(c, s);
            }
        }
    }
    return ids;
}

// Every position of `data` equals the written point of the same place in `ids`.
void expectPositions(const OpenedScan& opened, const QBIPointCloudData& data, const std::vector<PointId>& ids)
{
    // The sizes are compared first, since the loop indexes the data by the length of `ids`. A
    // fatal assertion leaves only this helper, so the calling test runs on after it.
    ASSERT_EQ(data.GetPoints().GetSize(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const BuiltContainer& written = opened.written(ids[i].first);
        const QBVector3T<double> expected =
            writtenWorld(opened, written, written.storedPoints[ids[i].second]);
        const QBVector3T<double>& got = data.GetPoints()[static_cast<unsigned int>(i)];
        // The tolerance is far below the 0.001 storage step, so a neighbouring offset or a swapped
        // point fails, while rounding in the transform does not.
        ASSERT_NEAR(got.x, expected.x, 1e-9) << "point " << i;
        ASSERT_NEAR(got.y, expected.y, 1e-9) << "point " << i;
        ASSERT_NEAR(got.z, expected.z, 1e-9) << "point " << i;
    }
}

// Walks in batches until an empty one; the data of all of them, appended.
struct Walk {
    std::unique_ptr<QBIPointCloudData> data;
    unsigned long long total = 0;
    // Counts successful calls, the final empty one included: 1500 points in batches of 97 take 15
    // full batches, one of 45 and one empty, so 17.
    int batches = 0;
    QBCode lastCode = 0;
};

// The caller must have called beginPointDataTraversal, because the walk starts wherever the
// cursors stand. The data pointer starts null: the first batch creates the object and the later
// ones append to it.
Walk walkAll(VoxelTreeRunTime& scan, unsigned int batch, int level)
{
    Walk walk;
    QBIPointCloudData* data = nullptr;
    // The bound ends the loop even if the traversal never answers with an empty batch or a
    // failure.
    for (int guard = 0; guard < 100000; ++guard) {
        unsigned int count = 0;
        walk.lastCode = scan.getPointDataTraversal(data, batch, count, level);
        if (walk.lastCode != kSuccess) {
            break;
        }
        ++walk.batches;
        walk.total += count;
        if (count == 0) {
            break;
        }
    }
    // Reached after a failure as well, so whatever the earlier batches gathered is owned and freed
    // along with the Walk.
    walk.data.reset(data);
    return walk;
}

// The scan's points of the first `count` stored offsets of each container, at distinct places.
ScanFileDescription placedScan(ScanKind kind, int containers, int points)
{
    ScanFileDescription description = ScanFileDescription::grid(kind, containers, points, 7);
    // The translation and rotation keep the transform from being the identity, so comparing
    // positions also shows that the traversal applies it.
    description.translation = {1000.0, -2000.0, 50.0};
    description.rotation = {0.0, 0.0, 30.0};
    description.segments = true;
    return description;
}

// Brings a container's points into memory before a walk, as drawing would. The two kinds of scan
// keep their points in separate arrays with separate loaders, hence the branch.
void preload(OpenedScan& opened, int working)
{
    VoxelContainer& c = opened.container(working);
    // The same cap of 31 that writtenLevelCount uses, so what is loaded here covers whatever a
    // walk can ask of the container.
    const int level = std::min(c.getLevelCount(), 31);
    if (opened.scan->isLidarData()) {
        c.loadLidarLODInternal(level, nullptr, true);
    } else {
        c.loadTerrestialLODInternal(level, nullptr, true);
    }
}

TEST(VoxelTreeRunTimeTraversal, BatchesOfAThousandOverContainersOfSixHundred)
{
    OpenedScan opened(placedScan(ScanKind::Terrestrial, 4, 600));
    VoxelTreeRunTime& scan = *opened.scan;
    // The required types decide which attribute buffers are filled. Each of the three asked for
    // here must end up with one entry per point, in step with the positions.
    scan.beginPointDataTraversal(
        RequireType(RequireType::kColor | RequireType::kIntensity | RequireType::kSegment), nullptr);
    QBIPointCloudData* data = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(scan.getPointDataTraversal(data, 1000, count, kEveryPoint), kSuccess);
    // Owns the object while the raw pointer goes on being passed to later batches. This holds
    // because the traversal keeps the object it is given, which the comparison with `same` checks.
    const std::unique_ptr<QBIPointCloudData> owned(data);
    ASSERT_NE(data, nullptr);
    // The object the traversal creates has this concrete type. Data of another class is refused,
    // as the failure cases below show.
    ASSERT_NE(dynamic_cast<PointCloudTraversalData*>(data), nullptr);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(opened.position(), std::make_pair(1, 400));
    // The first container was finished and dropped; the second is still loaded.
    EXPECT_EQ(opened.container(0).getLoadedLevel(), -1);
    EXPECT_TRUE(opened.container(0).getTerrestialPoints().empty());
    // Only 400 of its 600 points were taken, yet all are in memory: a container is loaded whole at
    // the walk's level and stays loaded until the cursor moves past it.
    EXPECT_EQ(opened.container(1).getTerrestialPoints().size(), 600u);

    // The next batch is appended to the host's data: 200 of the second container, 600 of the
    // third, 200 of the fourth.
    QBIPointCloudData* same = data;
    ASSERT_EQ(scan.getPointDataTraversal(data, 1000, count, kEveryPoint), kSuccess);
    EXPECT_EQ(data, same);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(opened.position(), std::make_pair(3, 200));
    ASSERT_EQ(scan.getPointDataTraversal(data, 1000, count, kEveryPoint), kSuccess);
    EXPECT_EQ(count, 400u);
    EXPECT_EQ(opened.position(), std::make_pair(4, 0));
    // After the end: nothing, and success.
    ASSERT_EQ(scan.getPointDataTraversal(data, 1000, count, kEveryPoint), kSuccess);
    EXPECT_EQ(count, 0u);

    const std::vector<PointId> ids = expectedWalk(opened, kEveryPoint);
    ASSERT_EQ(ids.size(), 2400u);
    expectPositions(opened, *data, ids);
    ASSERT_EQ(data->GetColors().GetSize(), 2400u);
    ASSERT_EQ(data->GetIntensity().GetSize(), 2400u);
    ASSERT_EQ(data->GetSegmentInfo().GetSize(), 2400u);
    EXPECT_EQ(data->HasColor(), QBIPointCloudData::HAS_RESULT_ALL);
    EXPECT_EQ(data->HasSegmentInfo(), QBIPointCloudData::HAS_RESULT_ALL);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const ScanFilePoint& p = opened.written(ids[i].first).storedPoints[ids[i].second];
        const auto at = static_cast<unsigned int>(i);
        ASSERT_EQ(data->GetColors()[at], (QBVector4T<unsigned char>(p.red, p.green, p.blue, p.alpha))) << i;
        // The expected intensity is the stored alpha byte, the same value that appears as the
        // fourth colour component above.
        ASSERT_EQ(data->GetIntensity()[at], p.alpha) << i;
        ASSERT_EQ(data->GetSegmentInfo()[at], p.segmentId) << i;
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(opened.container(c).getLoadedLevel(), -1) << c;
    }

    // The count walk gives what the data walk gave and ends at the end.
    scan.beginPointDataTraversal(RequireType(), nullptr);
    // One call counts everything from the position to the end, since the count walk has no batch
    // size.
    ASSERT_EQ(scan.getPointCountTraversal(count, kEveryPoint), kSuccess);
    EXPECT_EQ(count, 2400u);
    EXPECT_EQ(opened.position(), std::make_pair(4, 0));
}

TEST(VoxelTreeRunTimeTraversal, LevelsAndCountsAgree)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        SCOPED_TRACE(kind == ScanKind::Lidar ? "lidar" : "terrestrial");
        OpenedScan opened(placedScan(kind, 5, 300));
        for (int c = 0; c < 5; ++c) {
            // Three levels or more make 1 and 2 real entries of the level table, and fewer than
            // kEveryPoint make that level lie past the end. The expectations in the loop below
            // rely on both.
            ASSERT_GE(opened.container(c).getLevelCount(), 3);
            ASSERT_LT(opened.container(c).getLevelCount(), kEveryPoint);
            // The engine reads the writer's level counts.
            ASSERT_EQ(opened.container(c).getPointsOfLevel(1), opened.written(c).lodPointCounts[1]);
        }
        for (const int level : {-3, 0, 1, 2, kEveryPoint}) {
            SCOPED_TRACE("level " + std::to_string(level));
            const std::vector<PointId> ids = expectedWalk(opened, level);
            opened.scan->beginPointDataTraversal(RequireType(RequireType::kNormal), nullptr);
            // 97 does not divide 300: a container that starts a batch gives three full batches and
            // 9 points over, so batches keep ending inside containers at every level that has
            // enough points.
            const Walk walk = walkAll(*opened.scan, 97, level);
            ASSERT_EQ(walk.lastCode, kSuccess);
            ASSERT_TRUE(walk.data);
            expectPositions(opened, *walk.data, ids);
            EXPECT_EQ(walk.data->GetNormals().GetSize(), ids.size());
            // Every container the walk passed was dropped.
            for (int c = 0; c < 5; ++c) {
                EXPECT_EQ(opened.container(c).getLoadedLevel(), -1);
                // A container holds points of one kind only, so the sum covers both kinds of scan
                // without a branch.
                EXPECT_EQ(opened.container(c).getHeldTerrestrialPointCount() +
                              opened.container(c).getHeldLidarPointCount(),
                          0u);
            }
            opened.scan->beginPointDataTraversal(RequireType(), nullptr);
            unsigned int count = 0;
            ASSERT_EQ(opened.scan->getPointCountTraversal(count, level), kSuccess);
            EXPECT_EQ(count, ids.size());
        }
        // Level 0 walks level 1; a level past the level count walks every point.
        EXPECT_EQ(expectedWalk(opened, 0).size(), expectedWalk(opened, 1).size());
        // Five containers of 300 points, none of them stored as deleted.
        EXPECT_EQ(expectedWalk(opened, kEveryPoint).size(), 1500u);
    }
}

TEST(VoxelTreeRunTimeTraversal, ALevelBelowTheLoadedOneTakesItsPrefix)
{
    // Drawing loaded every point; a walk at level 1 still gives level 1's prefix.
    OpenedScan opened(placedScan(ScanKind::Terrestrial, 2, 400));
    // Only container 0 is loaded beforehand. Container 1 is loaded by the walk itself, and the
    // same level 1 prefix is expected of both.
    preload(opened, 0);
    ASSERT_EQ(opened.container(0).getTerrestialPoints().size(), 400u);
    opened.scan->beginPointDataTraversal(RequireType(), nullptr);
    const Walk walk = walkAll(*opened.scan, 1000, 1);
    ASSERT_TRUE(walk.data);
    expectPositions(opened, *walk.data, expectedWalk(opened, 1));
}

TEST(VoxelTreeRunTimeTraversal, EndDropsTheContainerAtThePosition)
{
    OpenedScan opened(placedScan(ScanKind::Lidar, 3, 600));
    opened.scan->beginPointDataTraversal(RequireType(), nullptr);
    QBIPointCloudData* data = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(opened.scan->getPointDataTraversal(data, 1000, count, kEveryPoint), kSuccess);
    const std::unique_ptr<QBIPointCloudData> owned(data);
    ASSERT_EQ(opened.position(), std::make_pair(1, 400));
    ASSERT_EQ(opened.container(1).getLidarPoints().size(), 600u);
    // Container 1 was left with 200 points to go, so no batch has moved past it and dropped it.
    // Ending the traversal drops it and leaves the cursors alone.
    opened.scan->endPointDataTraversal();
    EXPECT_EQ(opened.container(1).getLoadedLevel(), -1);
    EXPECT_TRUE(opened.container(1).getLidarPoints().empty());
    EXPECT_EQ(opened.container(1).getHeldLidarPointCount(), 0u);
    EXPECT_EQ(opened.position(), std::make_pair(1, 400));
    // At the end there is no container to drop.
    opened.scan->setTraversalPosition(3, 0);
    opened.scan->endPointDataTraversal();
    EXPECT_EQ(opened.position(), std::make_pair(3, 0));
}

TEST(VoxelTreeRunTimeTraversal, ABatchFullAtAContainersEndStaysOnIt)
{
    OpenedScan opened(placedScan(ScanKind::Terrestrial, 3, 500));
    opened.scan->beginPointDataTraversal(RequireType(), nullptr);
    QBIPointCloudData* data = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(opened.scan->getPointDataTraversal(data, 500, count, kEveryPoint), kSuccess);
    const std::unique_ptr<QBIPointCloudData> owned(data);
    EXPECT_EQ(count, 500u);
    // The batch was full on the container's last point, so the cursor is not moved on to (1, 0). A
    // point cursor equal to the container's point count is therefore a valid position, while one
    // beyond it fails.
    EXPECT_EQ(opened.position(), std::make_pair(0, 500));
    // The next batch drops the finished container and goes on.
    ASSERT_EQ(opened.scan->getPointDataTraversal(data, 700, count, kEveryPoint), kSuccess);
    EXPECT_EQ(count, 700u);
    EXPECT_EQ(opened.container(0).getLoadedLevel(), -1);
    // 700 points are the 500 of container 1 and the first 200 of container 2; the finished
    // container 0 adds none.
    EXPECT_EQ(opened.position(), std::make_pair(2, 200));
    std::vector<PointId> ids = expectedWalk(opened, kEveryPoint);
    // The two batches gave 500 + 700 points, so only that much of the full walk of 1500 is
    // compared.
    ids.resize(1200);
    expectPositions(opened, *data, ids);
}

// A filter of the test's rules, counting its point tests.
class RuleFilter : public AQBSpatialFilter {
public:
    using VoxelRule = std::function<FilterResult(const double*, const double*)>;
    using PointRule = std::function<FilterResult(const double*)>;
    RuleFilter(VoxelRule voxel, PointRule point) : m_voxel(std::move(voxel)), m_point(std::move(point)) {}

    // The answer for a container's box settles how its points are handled: outside skips the
    // container, inside takes its points without testing them, and partial sends each one to
    // checkPoint. The filter cases below check this through pointCalls.
    FilterResult checkVoxel(const double* min, const double* max) const override { return m_voxel(min, max); }
    FilterResult checkPoint(const double* point) const override
    {
        ++pointCalls;
        return m_point(point);
    }
    // Ignores the transform and returns a plain copy. That is enough here because the scans walked
    // with a filter have no translation or rotation.
    AQBSpatialFilter* transformFilter(const QBTransform&) const override { return new RuleFilter(*this); }
    AQBSpatialFilter* clone() const override { return new RuleFilter(*this); }
    // Deletes the object itself, so it may only be called on heap copies such as those from
    // transformFilter and clone, not on a filter a unique_ptr still owns.
    void free() override { delete this; }

    // Mutable because checkPoint is const. The tests read it from the filter they passed in.
    mutable std::atomic<int> pointCalls{0};

private:
    // The counter is left out because an atomic cannot be copied, so a copy starts at 0 and its
    // calls do not show in the original. An expected count of 40 therefore also requires that the
    // walk asks the very object it was given.
    RuleFilter(const RuleFilter& other)
        : AQBSpatialFilter(other), m_voxel(other.m_voxel), m_point(other.m_point)
    {
    }
    VoxelRule m_voxel;
    PointRule m_point;
};

// Sets the layer info, clipped bit of loaded points.
template <typename PointT>
void markPoint(PointT& point, int layer, bool clipped)
{
    // A negative layer leaves the point's layer info as it was loaded, while the clipped bit is
    // written either way.
    if (layer >= 0) {
        point.setLayerInfo(static_cast<std::uint8_t>(layer));
    }
    point.setClipped(clipped);
}

// The container must have been preloaded, as the index goes straight into its loaded array. Loaded
// points keep the stored order, so the index is also the stored index that the `kept` rules
// receive.
void markLoaded(OpenedScan& opened, int working, std::uint32_t index, int layer, bool clipped)
{
    VoxelContainer& c = opened.container(working);
    if (opened.scan->isLidarData()) {
        markPoint(c.getLidarPoints()[index], layer, clipped);
    } else {
        markPoint(c.getTerrestialPoints()[index], layer, clipped);
    }
}

// Each case hides something, says which stored points should remain, and is run on both kinds of
// scan through a data walk and a count walk. The walks have to agree with the rule on the exact
// points and on their number.
TEST(VoxelTreeRunTimeTraversal, LeavesOutWhatIsNotShown)
{
    // Layers: 1 hidden, 2 visible.
    const auto addLayers = [](OpenedScan& o) {
        for (int index = 1; index <= 2; ++index) {
            auto* layer = new ekLayer();
            layer->setLayerIndex(index);
            layer->setLayerVisible(index != 1);
            o.regions().addLayer(layer);
        }
    };
    // Let the points decide: neither the scan's nor container 0's region word is valid.
    const auto pointsDecide = [](OpenedScan& o) {
        // Both words must be invalid for a point's own layer to count, because a valid region on
        // the scan or on the container is used in its place. Two of the cases below check this.
        o.scan->setRegionFlagInvalid();
        o.container(0).setRegionFlagInvalid();
    };
    struct Case {
        const char* what;
        // Changes the opened scan and answers the filter to walk with, or null for a walk without
        // one.
        std::function<std::unique_ptr<RuleFilter>(OpenedScan&)> setUp;
        // Which written points the walk gives (null: all but the stored deleted ones).
        std::function<bool(const OpenedScan&, int, std::uint32_t)> kept;
        // Point tests the filter must have answered (-1: not checked).
        int pointCalls = -1;
    };
    const std::vector<Case> cases = {
        {"nothing hidden but the stored deleted points", [](OpenedScan&) { return nullptr; }, nullptr},
        {"a container clipped away",
         [](OpenedScan& o) {
             o.container(1).setExternalClipFlag(CLIP_FLAG_CLIPPED);
             return nullptr;
         },
         [](const OpenedScan&, int c, std::uint32_t) { return c != 1; }},
        {"a partly clipped container is walked",
         [](OpenedScan& o) {
             o.container(1).setExternalClipFlag(CLIP_FLAG_PARTIAL);
             return nullptr;
         },
         nullptr},
        {"a container deleted by its region",
         [&](OpenedScan& o) {
             // The scan's own region would otherwise answer for its containers, and container 1's
             // deleted region would not be looked at.
             o.scan->setRegionFlagInvalid();
             o.container(1).setRegionIndex(61);
             return nullptr;
         },
         [](const OpenedScan&, int c, std::uint32_t) { return c != 1; }},
        {"a container in a hidden layer",
         [&](OpenedScan& o) {
             addLayers(o);
             o.scan->setRegionFlagInvalid();
             o.container(2).setRegionIndex(1);
             return nullptr;
         },
         [](const OpenedScan&, int c, std::uint32_t) { return c != 2; }},
        {"the scan deleted by its region",
         [](OpenedScan& o) {
             // Nothing is left to give, yet the walk is expected to succeed and to create its data
             // object with no points in it.
             o.scan->setRegionIndex(61);
             return nullptr;
         },
         [](const OpenedScan&, int, std::uint32_t) { return false; }},
        {"points deleted, in a hidden layer or clipped",
         [&](OpenedScan& o) {
             addLayers(o);
             pointsDecide(o);
             // Loading has to come before marking, since the marks are written into the points in
             // memory. The walk then uses those points instead of reading them again, which is why
             // the marks take effect.
             preload(o, 0);
             // Points 0 (deleted), 1 (hidden layer) and 3 (clipped) go, while 2 lies in the
             // visible layer and stays. Container 0 gives 37 points, container 1 gives 40 and
             // container 2, with its two stored deletions, 38: 115 in all.
             markLoaded(o, 0, 0, 61, false);
             markLoaded(o, 0, 1, 1, false);
             markLoaded(o, 0, 2, 2, false);
             markLoaded(o, 0, 3, -1, true);
             return nullptr;
         },
         [](const OpenedScan&, int c, std::uint32_t s) { return c != 0 || (s != 0 && s != 1 && s != 3); }},
        {"the scan's valid region speaks for its points",
         [&](OpenedScan& o) {
             // Only the container's word is made invalid. The scan's stays valid, so the deleted
             // mark on point 0 is not consulted and the point is still given.
             o.container(0).setRegionFlagInvalid();
             preload(o, 0);
             markLoaded(o, 0, 0, 61, false);
             return nullptr;
         },
         nullptr},
        {"the container's valid region speaks for its points",
         [&](OpenedScan& o) {
             addLayers(o);
             pointsDecide(o);
             // Has to follow pointsDecide, which invalidates this same word. Setting the index
             // makes it valid again, and the visible layer 2 then overrides the marks on points 0
             // and 1.
             o.container(0).setRegionIndex(2);
             preload(o, 0);
             markLoaded(o, 0, 0, 61, false);
             markLoaded(o, 0, 1, 1, false);
             return nullptr;
         },
         nullptr},
        {"a filter that leaves a container outside",
         [](OpenedScan& o) {
             // The filter sees boxes, not working indices, so the container is recognised by the
             // corner of its cell. Without a transform the local corner is also the one in world
             // space.
             const double x = o.written(1).cellMin[0];
             const double y = o.written(1).cellMin[1];
             // Never loaded: a load would write the first new point.
             o.container(1).setFirstNewPoint(12345);
             // The point rule rejects everything, so a container inside the box rule would lose
             // its points if they were tested at all. Together with the expected 0 point calls,
             // this shows that they are taken untested.
             return std::make_unique<RuleFilter>(
                 [x, y](const double* min, const double*) {
                     const bool second = std::abs(min[0] - x) < 1e-6 && std::abs(min[1] - y) < 1e-6;
                     return second ? AQBSpatialFilter::FILTER_OUTSIDE : AQBSpatialFilter::FILTER_INSIDE;
                 },
                 [](const double*) { return AQBSpatialFilter::FILTER_OUTSIDE; });
         },
         [](const OpenedScan&, int c, std::uint32_t) { return c != 1; }, 0},
        {"a filter that a container straddles tests its points",
         [](OpenedScan& o) {
             const double x = o.written(0).cellMin[0];
             const double y = o.written(0).cellMin[1];
             // The first container's points in its lower half (z offset below half the cell) pass.
             const double zHalf = (o.written(0).cellMin[2] + o.written(0).cellMax[2]) / 2.0;
             // Only container 0 is partial, so exactly its 40 points are tested, once each. The
             // batch size of 25 must not cause a point to be tested again in the next batch.
             return std::make_unique<RuleFilter>(
                 [x, y](const double* min, const double*) {
                     const bool first = std::abs(min[0] - x) < 1e-6 && std::abs(min[1] - y) < 1e-6;
                     return first ? AQBSpatialFilter::FILTER_PARTIAL : AQBSpatialFilter::FILTER_INSIDE;
                 },
                 [zHalf](const double* p) {
                     return p[2] < zHalf ? AQBSpatialFilter::FILTER_INSIDE : AQBSpatialFilter::FILTER_OUTSIDE;
                 });
         },
         [](const OpenedScan& o, int c, std::uint32_t s) {
             // Works out the height from the stored offset, as writtenWorld does without the
             // transform, so the expectation does not depend on the filter being called.
             const BuiltContainer& w = o.written(c);
             return c != 0 ||
                    w.cellMin[2] + 0.001 * w.storedPoints[s].z < (w.cellMin[2] + w.cellMax[2]) / 2.0;
         },
         40},
    };
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == ScanKind::Lidar ? "lidar: " : "terrestrial: ") + c.what);
            // No transform, so cell boxes and points are the writer's; the last container holds
            // stored deleted points. The world is not drawn, so no load effect changes a region.
            ScanFileDescription description = ScanFileDescription::grid(kind, 3, 40, 11);
            description.containers[2].points[5].deleted = true;
            description.containers[2].points[17].deleted = true;
            OpenedScan opened(description, false);
            // Set up after loading, since the cases change the opened scan. The filter is handed
            // on as a bare pointer and so has to outlive the walk.
            const std::unique_ptr<RuleFilter> filter = c.setUp(opened);
            std::function<bool(int, std::uint32_t)> kept;
            if (c.kept) {
                // Binds the case's rule to this scan, because some rules look up the written cell
                // of a container to decide.
                kept = [&](int container, std::uint32_t s) { return c.kept(opened, container, s); };
            }
            const std::vector<PointId> ids = expectedWalk(opened, kEveryPoint, kept);
            opened.scan->beginPointDataTraversal(RequireType(), filter.get());
            const Walk walk = walkAll(*opened.scan, 25, kEveryPoint);
            ASSERT_EQ(walk.lastCode, kSuccess);
            ASSERT_TRUE(walk.data);
            expectPositions(opened, *walk.data, ids);
            if (c.pointCalls >= 0) {
                EXPECT_EQ(filter->pointCalls.load(), c.pointCalls);
            }
            // An expected count of 0 picks out the case that planted 12345 in container 1. The
            // number is still there only if the skipped container was never loaded.
            if (filter && c.pointCalls == 0) {
                EXPECT_EQ(opened.container(1).getFirstNewPoint(), 12345u);
            }
            // The walk dropped the points the case marked in memory: the count walk gets a scan
            // set up afresh.
            OpenedScan counted(description, false);
            const std::unique_ptr<RuleFilter> countFilter = c.setUp(counted);
            unsigned int count = 0;
            counted.scan->beginPointDataTraversal(RequireType(), countFilter.get());
            ASSERT_EQ(counted.scan->getPointCountTraversal(count, kEveryPoint), kSuccess);
            EXPECT_EQ(count, ids.size());
        }
    }
}

TEST(VoxelTreeRunTimeTraversal, CountIsZeroAtOnceForAScanNotShown)
{
    struct Case {
        const char* what;
        std::function<void(OpenedScan&)> hide;
    };
    const std::vector<Case> cases = {
        {"hidden", [](OpenedScan& o) { o.scan->setVisible(false); }},
        {"clipped away", [](OpenedScan& o) { o.scan->setExternalClipFlag(CLIP_FLAG_CLIPPED); }},
        {"in a hidden layer",
         [](OpenedScan& o) {
             auto* layer = new ekLayer();
             layer->setLayerIndex(1);
             layer->setLayerVisible(false);
             o.regions().addLayer(layer);
             o.scan->setRegionIndex(1);
         }},
        {"deleted", [](OpenedScan& o) { o.scan->setRegionIndex(61); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedScan opened(placedScan(ScanKind::Terrestrial, 2, 50));
        c.hide(opened);
        opened.scan->beginPointDataTraversal(RequireType(), nullptr);
        // A position that is neither the start nor the end, so both a reset and a walk to (2, 0)
        // would show in the check below.
        opened.scan->setTraversalPosition(1, 3);
        // Starts non-zero to prove that the call writes the 0 itself.
        unsigned int count = 77;
        ASSERT_EQ(opened.scan->getPointCountTraversal(count, kEveryPoint), kSuccess);
        EXPECT_EQ(count, 0u);
        // Nothing was walked.
        EXPECT_EQ(opened.position(), std::make_pair(1, 3));
        EXPECT_EQ(opened.container(0).getLoadedLevel(), -1);
    }
    // A deleted scan gives no points to a data walk either.
    OpenedScan opened(placedScan(ScanKind::Lidar, 2, 50));
    opened.scan->setRegionIndex(61);
    opened.scan->beginPointDataTraversal(RequireType(), nullptr);
    // Unlike the count, the data walk is driven to its empty batch, which comes at once and with
    // success.
    const Walk walk = walkAll(*opened.scan, 10, kEveryPoint);
    ASSERT_EQ(walk.lastCode, kSuccess);
    EXPECT_EQ(walk.total, 0u);
}

// The cases fall into two groups. Unusable cursors and a file that cannot be opened reset the
// position to (0, 0). The others leave it where the batch began, so the host can try again from
// there.
TEST(VoxelTreeRunTimeTraversal, FailuresAndThePositionAfterThem)
{
    struct Case {
        const char* what;
        // Prepares the scan and answers the data the host passes.
        std::function<QBIPointCloudData*(OpenedScan&)> setUp;
        // The cursors put in place before the call, and those expected after its failure.
        std::pair<int, int> before;
        std::pair<int, int> after;
    };
    // A complete implementation of the interface that is not the traversal's own class, so it can
    // be passed in as data the traversal has to refuse.
    class ForeignData : public QBIPointCloudData {
    public:
        QBBuffer<QBVector3T<double>> points;
        QBBuffer<QBVector3T<double>> normals;
        // One empty buffer answers all three getters that return bytes: both classifications and
        // the intensity.
        QBBuffer<unsigned char> bytes;
        QBBuffer<QBVector4T<unsigned char>> colors;
        QBBuffer<unsigned short> segments;
        QBBuffer<double> stamps;
        const QBBuffer<QBVector3T<double>>& GetPoints() const override { return points; }
        HasResult HasNormal() const override { return HAS_RESULT_NONE; }
        const QBBuffer<QBVector3T<double>>& GetNormals() const override { return normals; }
        HasResult HasLidarClassification() const override { return HAS_RESULT_NONE; }
        const QBBuffer<unsigned char>& GetLidarClassifications() const override { return bytes; }
        HasResult HasPrimitiveClassification() const override { return HAS_RESULT_NONE; }
        const QBBuffer<unsigned char>& GetPrimitiveClassifications() const override { return bytes; }
        HasResult HasColor() const override { return HAS_RESULT_NONE; }
        const QBBuffer<QBVector4T<unsigned char>>& GetColors() const override { return colors; }
        HasResult HasIntensity() const override { return HAS_RESULT_NONE; }
        const QBBuffer<unsigned char>& GetIntensity() const override { return bytes; }
        HasResult HasSegmentInfo() const override { return HAS_RESULT_NONE; }
        const QBBuffer<unsigned short>& GetSegmentInfo() const override { return segments; }
        HasResult HasTimeStamp() const override { return HAS_RESULT_NONE; }
        const QBBuffer<double>& GetTimeStamp() const override { return stamps; }
    };
    ForeignData foreign;
    // One recognisable point, so the checks after the loop notice if the refused object was
    // appended to, cleared or overwritten.
    foreign.points.Append(QBVector3T<double>(1, 2, 3));
    // The scans have 3 containers, so container cursor 3 is the valid end and 4 the first one past
    // the list. With 60 points each, point cursor 60 would likewise be valid and 61 is not.
    const std::vector<Case> cases = {
        {"the container cursor past the list", [](OpenedScan&) { return nullptr; }, {4, 0}, {0, 0}},
        {"a negative container cursor", [](OpenedScan&) { return nullptr; }, {-1, 0}, {0, 0}},
        {"a negative point cursor", [](OpenedScan&) { return nullptr; }, {1, -2}, {0, 0}},
        {"a missing file",
         [](OpenedScan& o) {
             // The file disappears after the scan was opened, so it is the walk's own access that
             // fails and not the load.
             std::filesystem::remove(o.built.path);
             return nullptr;
         },
         {1, 5},
         {0, 0}},
        {"the point cursor past the container's points",
         [](OpenedScan&) { return nullptr; },
         {1, 61},
         {1, 61}},
        {"point data of another kind",
         [&](OpenedScan&) -> QBIPointCloudData* { return &foreign; },
         {1, 5},
         {1, 5}},
        {"a file cut inside the last container's points",
         [](OpenedScan& o) {
             // Leaves 160 bytes of container 2's point data. The batch from (1, 10) can take the
             // other 50 points of container 1 before it fails, and must still report 0 points and
             // go back to (1, 10).
             std::filesystem::resize_file(o.built.path, o.written(2).pointDataOffset + 16 * 10);
             return nullptr;
         },
         {1, 10},
         {1, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without segment ids, so the cut file fails on the point records alone.
        ScanFileDescription description = placedScan(ScanKind::Terrestrial, 3, 60);
        description.segments = false;
        OpenedScan opened(description);
        QBIPointCloudData* data = c.setUp(opened);
        // The pointer has to come back unchanged: null stays null, with no half-filled object for
        // the host to free, and the foreign object is not replaced.
        QBIPointCloudData* const given = data;
        opened.scan->beginPointDataTraversal(RequireType(RequireType::kColor), nullptr);
        opened.scan->setTraversalPosition(c.before.first, c.before.second);
        unsigned int count = 99;
        // Opened just before the call, so what is logged while the scan is written and loaded does
        // not count towards the single message expected.
        const LogCapture log;
        EXPECT_EQ(opened.scan->getPointDataTraversal(data, 1000, count, kEveryPoint), kFailed);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(data, given);
        EXPECT_EQ(opened.position(), c.after);
        ASSERT_EQ(log.texts().size(), 1u);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix of the message.
        EXPECT_EQ(log.texts()[0].rfind(L"Error --> VoxelTreeRunTime::", 0), 0u);
        // The count walk fails alike.
        if (given == nullptr) {
            // The failed data walk may have reset the cursors, so the count walk is given the same
            // starting position again.
            opened.scan->setTraversalPosition(c.before.first, c.before.second);
            EXPECT_EQ(opened.scan->getPointCountTraversal(count, kEveryPoint), kFailed);
            EXPECT_EQ(opened.position(), c.after);
        }
    }
    EXPECT_EQ(foreign.points.GetSize(), 1u);
    EXPECT_EQ(foreign.points[0], QBVector3T<double>(1, 2, 3));
}

TEST(VoxelTreeRunTimeTraversal, AFileWithoutPointDataFailsAndResets)
{
    // The table keeps only its first entry (the voxel table): the scan opens without containers.
    ScanFileDescription description = placedScan(ScanKind::Terrestrial, 2, 20);
    description.corruption.numChunks = 1;
    const TempDir dir;
    const BuiltScanFile built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
    ASSERT_EQ(built.chunks.front().id, 2u);
    TestEngineState state;
    TraversingScan scan(&state);
    // OpenedScan cannot be used here because its constructor expects the load to succeed. This
    // load reports a failure, but the scan still holds its one chunk and can be asked for points.
    ASSERT_NE(scan.loadFromMedium(Filesystem::fromNativePath(built.path)), kSuccess);
    ASSERT_EQ(scan.getChunks().size(), 1u);
    scan.beginPointDataTraversal(RequireType(), nullptr);
    // The point cursor starts at 4 because a start at (0, 0) could not show the reset.
    scan.setTraversalPosition(0, 4);
    QBIPointCloudData* data = nullptr;
    unsigned int count = 0;
    EXPECT_EQ(scan.getPointDataTraversal(data, 10, count, kEveryPoint), kFailed);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(scan.getTraversalContainerCursor(), 0);
    EXPECT_EQ(scan.getTraversalPointCursor(), 0);
}

TEST(VoxelTreeRunTimeTraversal, AFailedBatchIsWalkedAgain)
{
    // The last container's points are cut off the file: the batch that reaches them fails whole
    // and leaves the position where it began; the batches before it are whole.
    OpenedScan opened(placedScan(ScanKind::Lidar, 3, 60));
    std::filesystem::resize_file(opened.built.path, opened.written(2).pointDataOffset + 16 * 10);
    opened.scan->beginPointDataTraversal(RequireType(), nullptr);
    QBIPointCloudData* data = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(opened.scan->getPointDataTraversal(data, 100, count, kEveryPoint), kSuccess);
    const std::unique_ptr<QBIPointCloudData> owned(data);
    EXPECT_EQ(opened.position(), std::make_pair(1, 40));
    EXPECT_EQ(opened.scan->getPointDataTraversal(data, 100, count, kEveryPoint), kFailed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(opened.position(), std::make_pair(1, 40));
    // The second batch had 20 good points of container 1 within reach before container 2 failed.
    // None of them may stay in the data, or the repeated batch would append them twice.
    EXPECT_EQ(data->GetPoints().GetSize(), 100u);
    // With the file whole again the same batch goes through.
    tessaline::test::writeScanFile(placedScan(ScanKind::Lidar, 3, 60), opened.built.path);
    ASSERT_EQ(opened.scan->getPointDataTraversal(data, 100, count, kEveryPoint), kSuccess);
    // The 20 points left of container 1 and the 60 of container 2.
    EXPECT_EQ(count, 80u);
    expectPositions(opened, *data, expectedWalk(opened, kEveryPoint));
}

// Walks while one thread reads the points and another drops them. Evictions may make batches fail,
// but the points finally gathered must be the same, in the same order, as in an undisturbed walk.
TEST(VoxelTreeRunTimeTraversal, ConcurrencyWalkBesideDrawingAndEviction)
{
    OpenedScan opened(placedScan(ScanKind::Terrestrial, 6, 200));
    const std::vector<PointId> ids = expectedWalk(opened, kEveryPoint);
    std::atomic<bool> stop{false};
    std::atomic<bool> walking{false};
    std::atomic<int> evictionsDuringWalks{0};
    std::atomic<long long> drawnWords{0};
    // Drawing: try-locks each container and reads its points.
    std::thread drawer([&] {
        while (!stop) {
            for (int c = 0; c < opened.scan->getAmountOfVoxelContainers(); ++c) {
                VoxelContainer& container = opened.container(c);
                // Drawing never waits for a point lock: if a walk or an eviction holds it, the
                // container is passed over until the next round.
                std::unique_lock<QBMutex> lock(container.getPointLock(), std::try_to_lock);
                if (!lock.owns_lock()) {
                    continue;
                }
                for (const VoxelTerrestialPoint& p : container.getTerrestialPoints()) {
                    // Reads every loaded point while the lock is held. The sum itself is not
                    // checked.
                    drawnWords += p.getWord0() & 1u;
                }
            }
            std::this_thread::yield();
        }
    });
    // Eviction: drops every container's points under their point locks.
    std::thread evictor([&] {
        while (!stop) {
            // The flag is read before and after clearing, and an eviction counts only if a walk
            // was on at both times, so one that merely touches the start or end of a walk is left
            // out.
            const bool during = walking;
            opened.scan->clearCache();
            if (during && walking) {
                ++evictionsDuringWalks;
            }
            std::this_thread::yield();
        }
    });
    int walks = 0;
    int failedBatches = 0;
    // Goes on until 20 evictions have fallen into walks, with 2000 walks as the bound in case the
    // threads seldom meet.
    for (; walks < 2000 && evictionsDuringWalks < 20; ++walks) {
        opened.scan->beginPointDataTraversal(RequireType(RequireType::kColor), nullptr);
        walking = true;
        QBIPointCloudData* data = nullptr;
        // An undisturbed walk takes 9 calls: 1200 points in 8 batches of 150 and an empty one. The
        // bound leaves ample room for repeats without allowing an endless loop.
        for (int batch = 0; batch < 10000; ++batch) {
            unsigned int count = 0;
            const QBCode code = opened.scan->getPointDataTraversal(data, 150, count, kEveryPoint);
            if (code == kFailed) {
                // Evicted between its load and the point lock twice: the batch is walked again.
                ++failedBatches;
                continue;
            }
            ASSERT_EQ(code, kSuccess);
            if (count == 0) {
                break;
            }
        }
        walking = false;
        const std::unique_ptr<QBIPointCloudData> owned(data);
        ASSERT_TRUE(owned);
        expectPositions(opened, *owned, ids);
    }
    // Both threads loop on this flag, so it must be set before the joins or they would not return.
    stop = true;
    drawer.join();
    evictor.join();
    // One eviction during a walk is enough to pass; with none, the test would not have exercised
    // what it is about.
    EXPECT_GT(evictionsDuringWalks.load(), 0) << walks << " walks, " << failedBatches << " failed batches";
}

// Lone Star (a terrestrial scan kept in the repository), converted by the tools and walked.
TEST(VoxelTreeRunTimeTraversal, RealScanWalkGivesEveryStoredPointInPlace)
{
    const std::filesystem::path las = std::filesystem::path(TESSALINE_TEST_DATA_DIR) / "lone-star.las";
    if (!std::filesystem::exists(las)) {
        GTEST_SKIP() << "lone-star.las is not in tests/data";
    }
    const TempDir dir;
    const std::filesystem::path converted = dir.file("lone-star.tsl");
    const tessaline::tools::LasConversionSummary summary =
        tessaline::tools::convertLasToScan(las, converted, {});
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ASSERT_EQ(scan.loadFromMedium(Filesystem::fromNativePath(converted)), kSuccess);
    ASSERT_EQ(scan.getTotalAmountOfPoints(), summary.scan.storedPoints);

    scan.beginPointDataTraversal(RequireType(), nullptr);
    // 31 is the highest level a container is walked at, and the comparison of the total with the
    // stored point count shows that it leaves nothing out.
    const Walk walk = walkAll(scan, 100000, 31);
    ASSERT_EQ(walk.lastCode, kSuccess);
    ASSERT_TRUE(walk.data);
    EXPECT_EQ(walk.total, summary.scan.storedPoints);
    // Rounds up and adds the empty batch that ends the walk: 250000 points would give 3 + 1
    // batches and exactly 200000 would give 2 + 1.
    EXPECT_EQ(walk.batches, static_cast<int>((summary.scan.storedPoints + 99999) / 100000) + 1);

    // Every walked point lies within 0.001 of a LAS point on each axis (positions are stored to
    // 0.001 units), found through a grid of 0.001-unit cells.
    const std::vector<tessaline::tools::LasPoint> points = tessaline::tools::readLasFile(las);
    const auto key = [](double x, double y, double z) {
        // floor keeps all cells equally wide on both sides of zero: -0.0005 goes to cell -1, where
        // a bare cast would put it in cell 0 along with 0.0005.
        return std::make_tuple(static_cast<long long>(std::floor(x * 1000.0)),
                               static_cast<long long>(std::floor(y * 1000.0)),
                               static_cast<long long>(std::floor(z * 1000.0)));
    };
    struct KeyHash {
        // Equal hashes for different cells only cost time, because the map still compares the
        // whole tuple.
        std::size_t operator()(const std::tuple<long long, long long, long long>& k) const
        {
            return std::hash<long long>()(std::get<0>(k) * 73856093 ^ std::get<1>(k) * 19349663 ^
                                          std::get<2>(k) * 83492791);
        }
    };
    // A multimap, since several LAS points can share a cell. It stores indices into `points`,
    // which must not be reordered while the grid is in use.
    std::unordered_multimap<std::tuple<long long, long long, long long>, std::size_t, KeyHash> grid;
    for (std::size_t i = 0; i < points.size(); ++i) {
        grid.emplace(key(points[i].x, points[i].y, points[i].z), i);
    }
    std::size_t unmatched = 0;
    for (const QBVector3T<double>& p : walk.data->GetPoints()) {
        const auto [kx, ky, kz] = key(p.x, p.y, p.z);
        bool found = false;
        // A match within 0.001 can lie one cell away on any axis: 1.0004 is in cell 1000 and
        // 0.9996 in cell 999, only 0.0008 apart. Hence the 27 cells around the point.
        for (long long dx = -1; dx <= 1 && !found; ++dx) {
            for (long long dy = -1; dy <= 1 && !found; ++dy) {
                for (long long dz = -1; dz <= 1 && !found; ++dz) {
                    const auto range = grid.equal_range(std::make_tuple(kx + dx, ky + dy, kz + dz));
                    for (auto it = range.first; it != range.second && !found; ++it) {
                        const tessaline::tools::LasPoint& q = points[it->second];
                        // Points in neighbouring cells can be almost 0.002 apart, so sharing the
                        // neighbourhood is not enough and the distance is tested on each axis.
                        found = std::abs(q.x - p.x) <= 0.001 && std::abs(q.y - p.y) <= 0.001 &&
                                std::abs(q.z - p.z) <= 0.001;
                    }
                }
            }
        }
        // Misses are added up rather than asserted one by one, so a failure reports how many
        // points are out of place.
        unmatched += found ? 0 : 1;
    }
    EXPECT_EQ(unmatched, 0u);
}

} // namespace
