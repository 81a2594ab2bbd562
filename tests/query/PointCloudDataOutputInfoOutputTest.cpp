// The query output loops and their writers, on scans from the independent test writer: positions
// and attributes against the written points, by source (scan file or loaded points); which records
// a positions-only query reads; serial against parallel blocks; memory output over containers the
// engine's loaders filled (also in the full-reload display mode and at loaded level 0); a scan file
// cut short after detection; time-stamp reads; and output while a loader appends elsewhere.

#include "query/QueryTestFilters.h"
#include "query/QueryTestScans.h"
#include "query/internal/GenericDataHandle.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudSpatialFilter.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/NormalUtils.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::query::FilterCalls;
using tessaline::test::query::OpenedScan;
using tessaline::test::query::TestAttributeFilter;
using tessaline::test::query::TestBoxFilter;

constexpr auto kDisk = DataFactoryOptionTypedef::FROM_DISK;
constexpr auto kMemory = DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
// Stamps start here and rise by 1.5. These values are exact in a double, so stamps can be compared
// with == instead of a tolerance.
constexpr double kFirstStamp = 5000.25;
using PointSourceType = DataFactoryOptionTypedef::PointSourceType;

// Counts the reads, and which containers were read, from any thread.
class CountingLoader : public PointCloudLoadOperator {
public:
    // Counts the call before handing it to the base operator, so a read that then fails is counted
    // too. The override is const, which is why the counters below are mutable.
    void loadRawPoints(const VoxelContainer* container, int count, QBMemoryMapFile* file,
                       std::vector<VoxelLeafNode>& out) const override
    {
        ++reads;
        {
            // Parallel output can call this from several workers, and std::set is not safe for
            // concurrent inserts. The lock ends with this scope, before the file read, so the
            // reads themselves can still overlap.
            const std::lock_guard<std::mutex> lock(mutex);
            readContainers.insert(container);
        }
        PointCloudLoadOperator::loadRawPoints(container, count, file, out);
    }
    // Takes no lock on the set, so call it only while no output is running on this loader.
    void reset()
    {
        reads = 0;
        readContainers.clear();
    }
    mutable std::atomic<int> reads{0};
    mutable std::mutex mutex;
    mutable std::set<const VoxelContainer*> readContainers;
};

// A handle whose density steps do nothing; tests may also fill its bookkeeping directly.
class TestHandle : public GenericDataHandle {
public:
    // The handle is given a list of exactly one scan, which is why the tests read the survivors
    // from index 0 of the surviving voxel list.
    TestHandle(const VoxelTreeRunTime* scan, const EngineSpatialFilter* spatial,
               const IAttributeFilter* attribute, RequireType required, const PointCloudLoadOperator& loader,
               PointSourceType source)
        : GenericDataHandle({scan}, nullptr, spatial, attribute, required, source, nullptr, loader)
    {
    }
    // With this and the next override empty, a container's wanted level stays what detection,
    // setWantedLevelOfVoxel or addInside made it, so a test can predict the output exactly.
    void refineTreeLODLevel(unsigned long long) override {}
    void computeTreeMaxPointNumberExpectationList() override {}

    // Registers a survivor without running detection. The resize makes the single scan's list on
    // the first call and keeps its entries on later ones. A container passed twice is listed
    // twice, so pass it once per handle.
    void addInside(const VoxelContainer* c, int level)
    {
        m_survivingVoxels.resize(1);
        m_survivingVoxels[0].push_back(c);
        m_insideVoxelWantedLevel[c] = level;
    }
    void expect(const VoxelContainer* c, int amount) { m_voxelExpectationAmount[c] = amount; }

    // Sizes the result and writes it.
    void output(EnginePointCloudData& data, bool parallel)
    {
        // The order matters: the target is set first, then its buffers are sized, and the points
        // are written last into the space reserved.
        setQueryOutputPosition(data);
        // A failed ASSERT returns from this helper alone: nothing is written, but the calling test
        // carries on with the data as it stands.
        ASSERT_EQ(reserveCurQueryLength(), 100);
        appendSurvivedRefinedPoints(parallel);
    }
};

// One point of a result, every attribute read from its buffer when the buffer holds it.
struct OutPoint {
    QBVector3T<double> position;
    QBVector3T<double> normal;
    std::array<unsigned char, 4> color = {};
    unsigned char intensity = 0;
    unsigned char lidarClass = 0;
    unsigned char primitiveClass = 0;
    // Stays 0 when the result has no segment buffer. expectedPoint uses 0xFFFF for a scan without
    // segments, so a buffer that was never sized shows up as a difference.
    unsigned short segment = 0;
    double timeStamp = 0.0;
};

// The position buffer sets the number of points. Every attribute is checked against its own size,
// so a missing or short buffer leaves the defaults of OutPoint instead of being read past its end.
// Entries beyond the point count go unnoticed here, and tests that care compare the sizes
// themselves.
std::vector<OutPoint> readResult(const EnginePointCloudData& data)
{
    std::vector<OutPoint> out(data.GetPoints().GetSize());
    for (unsigned int i = 0; i < out.size(); ++i) {
        OutPoint& p = out[i];
        p.position = data.GetPoints()[i];
        if (i < data.GetNormals().GetSize()) {
            p.normal = data.GetNormals()[i];
        }
        if (i < data.GetColors().GetSize()) {
            const auto& c = data.GetColors()[i];
            p.color = {c.x, c.y, c.z, c.w};
        }
        if (i < data.GetIntensity().GetSize()) {
            p.intensity = data.GetIntensity()[i];
        }
        if (i < data.GetLidarClassifications().GetSize()) {
            p.lidarClass = data.GetLidarClassifications()[i];
        }
        if (i < data.GetPrimitiveClassifications().GetSize()) {
            p.primitiveClass = data.GetPrimitiveClassifications()[i];
        }
        if (i < data.GetSegmentInfo().GetSize()) {
            p.segment = data.GetSegmentInfo()[i];
        }
        if (i < data.GetTimeStamp().GetSize()) {
            p.timeStamp = data.GetTimeStamp()[i];
        }
    }
    return out;
}

// The tolerance applies per axis and includes its limit. A NaN coordinate makes its comparison
// false, so it never counts as near.
bool near(const QBVector3T<double>& a, const QBVector3T<double>& b, double tolerance)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.z - b.z) <= tolerance;
}

// Positions and normals pass through a transform and get a tolerance, wider for normals because
// the expected ones start from floats. The other attributes are plain copies and must match
// exactly, time stamps included.
bool samePoint(const OutPoint& a, const OutPoint& b)
{
    return near(a.position, b.position, 1e-7) && near(a.normal, b.normal, 1e-6) && a.color == b.color &&
           a.intensity == b.intensity && a.lidarClass == b.lidarClass &&
           a.primitiveClass == b.primitiveClass && a.segment == b.segment && a.timeStamp == b.timeStamp;
}

std::string describe(const OutPoint& p)
{
    return "(" + std::to_string(p.position.x) + ", " + std::to_string(p.position.y) + ", " +
           std::to_string(p.position.z) + ") n (" + std::to_string(p.normal.x) + ", " +
           std::to_string(p.normal.y) + ", " + std::to_string(p.normal.z) + ") rgba " +
           std::to_string(p.color[0]) + " " + std::to_string(p.color[1]) + " " + std::to_string(p.color[2]) +
           " " + std::to_string(p.color[3]) + " i " + std::to_string(p.intensity) + " class " +
           std::to_string(p.lidarClass) + " prim " + std::to_string(p.primitiveClass) + " seg " +
           std::to_string(p.segment) + " t " + std::to_string(p.timeStamp);
}

// Element by element; reports the first few differences.
void expectSameSequence(const std::vector<OutPoint>& actual, const std::vector<OutPoint>& expected)
{
    // The loop indexes both vectors with the same i, so unequal sizes have to stop here.
    ASSERT_EQ(actual.size(), expected.size());
    int reported = 0;
    for (std::size_t i = 0; i < actual.size() && reported < 5; ++i) {
        if (!samePoint(actual[i], expected[i])) {
            ADD_FAILURE() << "point " << i << ": got " << describe(actual[i]) << ", expected "
                          << describe(expected[i]);
            ++reported;
        }
    }
}

// One case drives both sides of a comparison: sceneOf writes the scan from these flags and
// expectedPoint derives the wanted output from them, so the two must be given the same case.
struct ScanCase {
    const char* name;
    ScanKind kind;
    bool normals;
    bool rgb;
    bool intensity;
    bool segments;
    bool timeStamps;
};

// A grid scan under a rotation and a translation, whose time stamps are distinct doubles and whose
// terrestrial records carry classification bits (which terrestrial output must not report).
ScanFileDescription sceneOf(const ScanCase& c, int containers = 6, int points = 120)
{
    ScanFileDescription d = ScanFileDescription::grid(c.kind, containers, points, 11);
    d.hasNormals = c.normals;
    d.hasRGB = c.rgb;
    d.hasIntensity = c.intensity;
    d.segments = c.segments;
    d.timeStamps = c.timeStamps;
    // A shift, a turn about all three axes and a scale other than 1, so output that skips part of
    // the transform gives wrong positions. Tests that need an axis-aligned box to cut cells
    // predictably overwrite some or all of these.
    d.translation = {12.5, -40.0, 3.25};
    d.rotation = {20.0, -35.0, 110.0}; // degrees
    d.scale = {1.5, 1.5, 1.5};
    // Declared outside the container loop, so the stamps keep rising from one container to the
    // next: 5000.25, 5001.75, 5003.25 and so on. A stamp taken from the wrong container therefore
    // cannot match by chance.
    double stamp = kFirstStamp;
    for (auto& container : d.containers) {
        for (ScanFilePoint& p : container.points) {
            // The written point holds the stamp as a 64-bit pattern. The expectations cast it back
            // with bit_cast, so no rounding comes in.
            p.timeStamp = std::bit_cast<std::uint64_t>(stamp);
            stamp += 1.5;
            if (c.kind == ScanKind::Terrestrial) {
                // Gives 1 to 200 and never 0: red 0 becomes 1 and red 250 becomes 51.
                // expectedPoint wants 0 for terrestrial points, so a single leaked class is enough
                // to fail.
                p.lidarClassification = static_cast<std::uint8_t>(1 + p.red % 200);
            }
        }
    }
    return d;
}

// What the output must give for a written point, by source.
OutPoint expectedPoint(const OpenedScan& opened, const BuiltContainer& c, const ScanFilePoint& p,
                       const ScanCase& scanCase, PointSourceType source)
{
    const QBTransform& transform = opened.scan->getTransform();
    const bool lidar = scanCase.kind == ScanKind::Lidar;
    const bool disk = source == kDisk;
    OutPoint e;
    // Stored coordinates are offsets from the cell's minimum corner in steps of 0.001, so x = 1500
    // lies 1.5 past cellMin[0]. The scan's transform is applied to the sum, not to the offset.
    e.position = transform * QBVector3T<double>(c.cellMin[0] + 0.001 * p.x, c.cellMin[1] + 0.001 * p.y,
                                                c.cellMin[2] + 0.001 * p.z);
    if (scanCase.normals) {
        const QBVector3T<float> n = NormalUtils::normalForIndex(p.normalIndex);
        // The rotation alone: the scan's scale leaves directions unit.
        e.normal = transform.rotateOnly(QBVector3T<double>(n.x, n.y, n.z)).normalized();
    } else {
        // Without stored normals the two sources differ: disk output gives a fixed unit z, which
        // the scan's rotation does not turn, while loaded points give a zero vector.
        e.normal = disk ? QBVector3T<double>(0.0, 0.0, 1.0) : QBVector3T<double>(0.0, 0.0, 0.0);
    }
    if (scanCase.rgb) {
        // Loaded points keep 1 in the alpha byte of a scan without intensity.
        const unsigned char alpha = disk || scanCase.intensity ? p.alpha : 1;
        // The fourth byte is the one that also carries the intensity, so a scan with intensity
        // shows the same value here and in e.intensity. Without RGB the whole colour stays zero.
        e.color = {p.red, p.green, p.blue, alpha};
    }
    e.intensity = scanCase.intensity ? p.alpha : 0;
    e.lidarClass = lidar ? p.lidarClassification : 0;
    e.primitiveClass = disk ? p.primitiveClass : 0;
    // Loaded lidar points give no segment and fall back to 0xFFFF. Loaded terrestrial points do
    // give theirs, the reverse of the time stamps below.
    const bool segmentWritten = disk || !lidar;
    e.segment = segmentWritten && scanCase.segments ? p.segmentId : 0xFFFF;
    // Loaded terrestrial points give no stamp, so 0.0 is expected even where the scan file has
    // stamps.
    const bool stampWritten = disk || lidar;
    e.timeStamp = stampWritten && scanCase.timeStamps ? std::bit_cast<double>(p.timeStamp) : 0.0;
    return e;
}

// The serial output's sequence: the survivors in the scan's container order, each its points of
// `levelOf(c)` that `passes`, in stored order, up to `limit(c)` of them.
template <typename LevelOf, typename Passes>
std::vector<OutPoint> expectedSequence(const OpenedScan& opened, const ScanCase& scanCase,
                                       PointSourceType source, LevelOf levelOf, Passes passes)
{
    std::vector<OutPoint> out;
    for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
        // A negative level means the container adds nothing. Tests use -1 for containers that are
        // not loaded, were lost from the file or are not part of the output.
        const int level = levelOf(c);
        if (level < 0) {
            continue;
        }
        // The scan's list and the written containers are matched by the container's index, not by
        // its place in the list.
        const BuiltContainer& built = opened.built.containers[static_cast<std::size_t>(c->getIndex())];
        // A level's count includes the coarser levels before it: level L is the first
        // lodPointCounts[L] stored points. With counts of 5 and 9, level 1 gives records 0 to 8,
        // not just the last four.
        for (std::uint32_t k = 0; k < built.lodPointCounts[static_cast<std::size_t>(level)]; ++k) {
            if (passes(built.storedPoints[k])) {
                out.push_back(expectedPoint(opened, built, built.storedPoints[k], scanCase, source));
            }
        }
    }
    return out;
}

// Loads in place, so the points stay in the container for every handle that later uses the same
// scan. The scan hands out const pointers, hence the const_cast. The lidar flag picks the loader
// and has to agree with the kind of scan.
void loadWithTheLoader(const VoxelContainer* c, int level, bool lidar)
{
    auto* container = const_cast<VoxelContainer*>(c);
    if (lidar) {
        container->loadLidarLODInternal(level, nullptr, true);
    } else {
        container->loadTerrestialLODInternal(level, nullptr, true);
    }
}

// GoogleTest builds a new fixture for every test, so read counts and filter calls do not carry
// over between tests. Within one test they add up until reset.
class PointCloudDataOutputInfoOutputTest : public testing::Test {
protected:
    CountingLoader loader;
    FilterCalls calls;
};

// Runs every case through both sources, with and without a filter. Output is serial so that it can
// be compared point by point with the sequence worked out from the written points.
TEST_F(PointCloudDataOutputInfoOutputTest, PositionsAndAttributesFollowTheTransformAndTheTableBySource)
{
    const ScanCase cases[] = {
        {"terrestrial, every attribute", ScanKind::Terrestrial, true, true, true, true, true},
        {"terrestrial, none stored", ScanKind::Terrestrial, false, false, false, false, false},
        {"lidar, every attribute", ScanKind::Lidar, true, true, true, false, true},
        {"lidar, no normals or colour", ScanKind::Lidar, false, false, true, false, false},
    };
    // Passes two of three records: every container intersects, and the pass flags pick records.
    const auto passes = [](const ScanFilePoint& p) { return p.normalIndex % 3 != 0; };
    // The same rule as `passes`, put to the stored record instead of the written point. The two
    // must stay in step: normal index 4 passes both and 6 fails both.
    const TestAttributeFilter someRecords([](const VoxelLeafNode& r) { return r.getNormal() % 3 != 0; },
                                          calls);
    for (const ScanCase& scanCase : cases) {
        const OpenedScan opened(sceneOf(scanCase));
        const bool lidar = scanCase.kind == ScanKind::Lidar;
        // The scan is turned: a normal along x leaves the x axis.
        ASSERT_LT(opened.scan->getTransform().rotateOnly(QBVector3T<double>(1.0, 0.0, 0.0)).x, 0.99);
        ASSERT_EQ(opened.scan->hasTimeStamp(), scanCase.timeStamps);
        ASSERT_EQ(opened.scan->hasSegmentInfo(), scanCase.segments);
        // Disk comes first, so that pass runs before this test has loaded anything. The loads
        // happen once, at the start of the memory pass.
        for (const auto source : {kDisk, kMemory}) {
            if (source == kMemory) {
                for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
                    loadWithTheLoader(c, c->getLevelCount() - 1, lidar);
                }
            }
            for (const bool filtered : {false, true}) {
                SCOPED_TRACE(testing::Message() << scanCase.name << (source == kDisk ? ", disk" : ", memory")
                                                << (filtered ? ", filtered" : ", every point"));
                TestHandle handle(opened.scan.get(), nullptr, filtered ? &someRecords : nullptr,
                                  RequireType(RequireType::kAllAttributes), loader, source);
                handle.detectSurvivingVoxelContainersAndComputeLODLevel();
                // Holds with the filter too: it drops records, but no container is dropped as a
                // whole.
                ASSERT_EQ(handle.getSurvivingVoxelList()[0].size(), 6u);
                // One level short of the finest: the output takes a level's prefix, not everything.
                std::map<const VoxelContainer*, int> levels;
                for (const VoxelContainer* c : handle.getSurvivingVoxelList()[0]) {
                    // Four levels give level 2. A container with a single level gives level 0 and
                    // is then written whole, which the clamp makes possible.
                    levels[c] = std::max(0, c->getLevelCount() - 2);
                    // The level is changed after detection, because the survivors it applies to
                    // come from there, and before the output sizes its buffers.
                    handle.setWantedLevelOfVoxel(c, levels[c]);
                }
                EnginePointCloudData data;
                handle.output(data, false);
                const auto expected = expectedSequence(
                    opened, scanCase, source, [&](const VoxelContainer* c) { return levels.at(c); },
                    [&](const ScanFilePoint& p) { return !filtered || passes(p); });
                // Shows that the level prefix really left points out. If every container had one
                // level, the unfiltered runs would prove nothing about levels.
                EXPECT_LT(expected.size(), 6u * 120u);
                expectSameSequence(readResult(data), expected);
            }
        }
    }
}

// The box gives both kinds of survivor, wholly inside and cut. The counting loader then shows
// which containers' records the output went back to the file for.
TEST_F(PointCloudDataOutputInfoOutputTest, PositionsOnlySizesNoAttributeAndReadsNoIntersectingRecords)
{
    // Untransformed, so a world box cuts the cells: x below 106.096 holds the cells at grid x 0
    // (100 .. 104.096) wholly and those at grid x 1 (104.096 .. 108.192) in part.
    const ScanCase scanCase{"terrestrial", ScanKind::Terrestrial, true, true, true, false, false};
    ScanFileDescription description = sceneOf(scanCase, 8, 100);
    description.translation = {0.0, 0.0, 0.0};
    description.rotation = {0.0, 0.0, 0.0};
    description.scale = {1.0, 1.0, 1.0};
    const OpenedScan opened(description);
    const TestBoxFilter box(QBBox({-1e6, -1e6, -1e6}, {106.096, 1e6, 1e6}),
                            AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&box);
    const auto inBox = [&](const VoxelContainer* c) {
        // The same limit as the box, worked out on the written point, with the limit itself
        // included. In a cell starting at 104.096, x = 1500 gives 105.596 and is in, while x =
        // 2500 gives 106.596 and is out.
        return [c](const ScanFilePoint& p) { return c->getSVOBound().getMin().x + 0.001 * p.x <= 106.096; };
    };
    // Everything is loaded before both passes, so the disk pass has loaded points within reach and
    // must still read the inside containers from the file.
    for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
        loadWithTheLoader(c, c->getLevelCount() - 1, false);
    }

    std::vector<OutPoint> fromDisk;
    for (const auto source : {kDisk, kMemory}) {
        SCOPED_TRACE(source == kDisk ? "disk" : "memory");
        // A default RequireType asks for no attribute, so the position buffer is the only one the
        // output may size.
        TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(), loader, source);
        handle.detectSurvivingVoxelContainersAndComputeLODLevel();
        ASSERT_EQ(handle.getInsideVoxelCount(), 4u);
        ASSERT_EQ(handle.getIntersectVoxelCount(), 4u);
        // Placed after detection so that the checks below see the output's own reads, not records
        // read while finding the survivors.
        loader.reset();
        EnginePointCloudData data;
        handle.output(data, true);

        EXPECT_EQ(data.GetNormals().GetSize(), 0u);
        EXPECT_EQ(data.GetColors().GetSize(), 0u);
        EXPECT_EQ(data.GetIntensity().GetSize(), 0u);
        EXPECT_EQ(data.GetLidarClassifications().GetSize(), 0u);
        EXPECT_EQ(data.GetPrimitiveClassifications().GetSize(), 0u);
        EXPECT_EQ(data.GetSegmentInfo().GetSize(), 0u);
        EXPECT_EQ(data.GetTimeStamp().GetSize(), 0u);
        // Disk: the inside containers' records only (their positions are decoded from them); the
        // intersecting ones come from their intersection records. Memory reads none.
        for (const VoxelContainer* c : handle.getSurvivingVoxelList()[0]) {
            EXPECT_EQ(loader.readContainers.count(c) != 0, source == kDisk && handle.isInsideVoxel(c));
        }

        // Every point in the box, each container's own block (in parallel blocks come in any order).
        std::vector<OutPoint> expected;
        for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
            const BuiltContainer& built = opened.built.containers[static_cast<std::size_t>(c->getIndex())];
            for (const ScanFilePoint& p : built.storedPoints) {
                if (inBox(c)(p)) {
                    // The disk expectation serves both passes: only positions are compared here,
                    // and those do not depend on the source.
                    expected.push_back(expectedPoint(opened, built, p, scanCase, kDisk));
                }
            }
        }
        std::vector<OutPoint> actual = readResult(data);
        ASSERT_EQ(actual.size(), expected.size());
        // Workers finish in any order, so both sides are sorted by x, then y, then z and compared
        // pair by pair.
        const auto byPosition = [](const OutPoint& a, const OutPoint& b) {
            return std::tie(a.position.x, a.position.y, a.position.z) <
                   std::tie(b.position.x, b.position.y, b.position.z);
        };
        std::sort(actual.begin(), actual.end(), byPosition);
        std::sort(expected.begin(), expected.end(), byPosition);
        for (std::size_t i = 0; i < actual.size(); ++i) {
            ASSERT_TRUE(near(actual[i].position, expected[i].position, 1e-9)) << "point " << i;
        }
    }
}

// Finds each container's serial block in the parallel result: the same points in the same order,
// at disjoint places covering the whole result.
void expectSameBlocks(const std::vector<OutPoint>& serial, const std::vector<OutPoint>& parallel,
                      const std::vector<std::size_t>& blockSizes)
{
    // blockSizes follows the serial order and must add up to serial.size(). With sizes 3, 0 and 2
    // the serial blocks start at 0 and 3, while the parallel result may hold the pair at 0 and the
    // three at 2. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(parallel.size(), serial.size());
    std::vector<bool> covered(parallel.size(), false);
    std::size_t first = 0;
    for (const std::size_t size : blockSizes) {
        // An empty block has no first point: serial[first] would belong to the next container, or
        // lie past the end after the last one.
        if (size == 0) {
            continue;
        }
        // Finds the block by its first position, compared exactly. That position must therefore
        // occur once in the result, and a computed expectation must reach the same doubles as the
        // output does.
        const auto at = std::find_if(parallel.begin(), parallel.end(), [&](const OutPoint& p) {
            return p.position.x == serial[first].position.x && p.position.y == serial[first].position.y &&
                   p.position.z == serial[first].position.z;
        });
        ASSERT_NE(at, parallel.end()) << "block at " << first;
        const auto start = static_cast<std::size_t>(at - parallel.begin());
        // Checked before indexing: a block found too near the end would otherwise be read past the
        // vector.
        ASSERT_LE(start + size, parallel.size());
        for (std::size_t k = 0; k < size; ++k) {
            // A place claimed twice means two blocks overlap. Together with the equal sizes and
            // the final sum, this shows that the blocks fill the result without gaps.
            ASSERT_FALSE(covered[start + k]);
            covered[start + k] = true;
            ASSERT_TRUE(samePoint(parallel[start + k], serial[first + k]))
                << "block at " << first << ", point " << k << ": " << describe(parallel[start + k]) << " vs "
                << describe(serial[first + k]);
        }
        first += size;
    }
    EXPECT_EQ(first, serial.size());
}

// The serial result is first checked against the written points and then serves as the reference
// for the parallel ones, so an error shared by both modes is still caught.
TEST_F(PointCloudDataOutputInfoOutputTest, SerialAndParallelGiveTheSameBlockPerContainer)
{
    const ScanCase scanCase{"lidar", ScanKind::Lidar, true, true, true, false, true};
    ScanFileDescription description = sceneOf(scanCase, 24, 80);
    // Rotation and scale are removed but the translation stays, so cell borders remain parallel to
    // the box and only shift by 12.5.
    description.rotation = {0.0, 0.0, 0.0};
    description.scale = {1.0, 1.0, 1.0};
    const OpenedScan opened(description);
    // Holds the cells at grid x 0 (world 112.5 .. 374.644 after the 12.5 shift), cuts those at x 1
    // (374.644 .. 636.788) and leaves out the rest.
    const TestBoxFilter box(QBBox({-1e6, -1e6, -1e6}, {500.0, 1e6, 1e6}),
                            AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&box);
    for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
        loadWithTheLoader(c, c->getLevelCount() - 1, true);
    }
    for (const auto source : {kDisk, kMemory}) {
        SCOPED_TRACE(source == kDisk ? "disk" : "memory");
        TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kAllAttributes),
                          loader, source);
        handle.detectSurvivingVoxelContainersAndComputeLODLevel();
        // Both kinds of container must be present in some number, or the parallel run would not
        // mix their two ways of being written.
        ASSERT_GT(handle.getInsideVoxelCount(), 2u);
        ASSERT_GT(handle.getIntersectVoxelCount(), 2u);
        std::vector<std::size_t> blockSizes;
        for (const VoxelContainer* c : handle.getSurvivingVoxelList()[0]) {
            // The amounts come from detection, in survivor order, which is also the order of the
            // serial blocks.
            blockSizes.push_back(static_cast<std::size_t>(handle.getExpectationVoxelAmount(c)));
        }
        EnginePointCloudData serialData;
        handle.output(serialData, false);
        const std::vector<OutPoint> serial = readResult(serialData);
        // The serial order is the container order, the points of each in stored order.
        const auto expected = expectedSequence(
            opened, scanCase, source,
            [&](const VoxelContainer* c) { return handle.getWantedLevelOfVoxel(c); },
            [](const ScanFilePoint&) { return true; });
        std::vector<OutPoint> inBox;
        for (const OutPoint& p : expected) {
            if (p.position.x <= 500.0) {
                inBox.push_back(p);
            }
        }
        expectSameSequence(serial, inBox);
        // The order of blocks depends on thread timing, so several runs give it a chance to vary.
        // They share one handle, which must stay usable after an output, but write into fresh
        // data.
        for (int run = 0; run < 3; ++run) {
            EnginePointCloudData parallelData;
            handle.output(parallelData, true);
            expectSameBlocks(serial, readResult(parallelData), blockSizes);
        }
    }
}

// Space is reserved for whole containers while three of the four hold less, so the result is right
// only if the unfilled entries are removed from every buffer.
TEST_F(PointCloudDataOutputInfoOutputTest, MemoryOutputTakesWhatTheLoadersHoldAndTrimsTheRest)
{
    const ScanCase scanCase{"terrestrial", ScanKind::Terrestrial, true, true, true, true, false};
    for (const bool fullReload : {false, true}) {
        SCOPED_TRACE(fullReload ? "full reload" : "incremental");
        OpenedScan opened(sceneOf(scanCase, 4, 150));
        if (fullReload) {
            // Segment colouring: every load reads the level again from its first record.
            opened.showOnViewport(5);
        }
        const auto& list = opened.scan->getVoxelContainerList();
        ASSERT_EQ(list.size(), 4u);
        // Three levels make level 1 of the third container a true part load. With two it would
        // already be the finest, and nothing would be trimmed there.
        ASSERT_GE(list[0]->getLevelCount(), 3);
        // Finest; level 0 (loaded twice, as the loader re-reads a loaded level 0); level 1; nothing.
        loadWithTheLoader(list[0], list[0]->getLevelCount() - 1, false);
        loadWithTheLoader(list[1], 0, false);
        loadWithTheLoader(list[1], 0, false);
        loadWithTheLoader(list[2], 0, false);
        loadWithTheLoader(list[2], 1, false);
        ASSERT_EQ(list[1]->getLoadedLevel(), 0);
        ASSERT_EQ(list[2]->getLoadedLevel(), 1);
        ASSERT_EQ(list[3]->getLoadedLevel(), -1);

        // Every container wanted whole: three hold fewer points than that.
        TestHandle handle(opened.scan.get(), nullptr, nullptr, RequireType(RequireType::kAllAttributes),
                          loader, kMemory);
        for (const VoxelContainer* c : list) {
            // Adding the survivors by hand skips detection, so the wanted level can exceed what is
            // loaded and the read count below belongs to the output alone.
            handle.addInside(c, c->getLevelCount() - 1);
        }
        EnginePointCloudData data;
        handle.output(data, true);
        // Missing points must be left out, not fetched from the file.
        EXPECT_EQ(loader.reads, 0);

        // The loaded levels, no entry left unwritten.
        std::vector<OutPoint> expected = expectedSequence(
            opened, scanCase, kMemory, [](const VoxelContainer* c) { return c->getLoadedLevel(); },
            [](const ScanFilePoint&) { return true; });
        std::vector<OutPoint> actual = readResult(data);
        if (fullReload) {
            // Segment colouring replaces the colour word, intensity byte included.
            for (auto* points : {&expected, &actual}) {
                // Blanked on both sides, so these two fields drop out of the comparison while
                // position, normal, segment and the rest are still checked.
                for (OutPoint& p : *points) {
                    p.color = {};
                    p.intensity = 0;
                }
            }
        }
        EXPECT_EQ(actual.size(), list[0]->getPointsOfLevel(list[0]->getLevelCount() - 1) +
                                     list[1]->getPointsOfLevel(0) + list[2]->getPointsOfLevel(1));
        // In parallel the blocks come in the order the workers took them.
        std::vector<std::size_t> blockSizes;
        for (const VoxelContainer* c : list) {
            blockSizes.push_back(c->getLoadedLevel() < 0 ? 0 : c->getPointsOfLevel(c->getLoadedLevel()));
        }
        expectSameBlocks(expected, actual, blockSizes);
        // These buffers must be trimmed to the same length as the positions. The time stamps are
        // sized as well, although this scan has none.
        EXPECT_EQ(data.GetSegmentInfo().GetSize(), actual.size());
        EXPECT_EQ(data.GetTimeStamp().GetSize(), actual.size());
    }
}

// Detection fixes how much space each block gets, and the file is shortened afterwards. A
// container whose records cannot all be read must vanish from the result, with the later blocks
// closing the gap.
TEST_F(PointCloudDataOutputInfoOutputTest, BlocksWhoseRecordsNoLongerReadAreTakenOut)
{
    const ScanCase scanCase{"terrestrial", ScanKind::Terrestrial, true, true, true, false, false};
    const TestAttributeFilter everyOther([](const VoxelLeafNode& r) { return r.getNormal() % 2 == 0; },
                                         calls);
    for (const bool filtered : {false, true}) {
        for (const bool parallel : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (filtered ? "intersecting" : "inside") << (parallel ? ", parallel" : ", serial"));
            // Opened anew for every combination, because the test shortens the scan file and the
            // next round needs a whole one.
            const OpenedScan opened(sceneOf(scanCase, 6, 100));
            TestHandle handle(opened.scan.get(), nullptr, filtered ? &everyOther : nullptr,
                              RequireType(RequireType::kAllAttributes), loader, kDisk);
            // Must run before the file is cut: the survivors and their amounts have to come from
            // the complete file.
            handle.detectSurvivingVoxelContainersAndComputeLODLevel();
            ASSERT_EQ(handle.getSurvivingVoxelList()[0].size(), 6u);

            // After detection the file loses the records of the container stored last, and half of
            // the one before it.
            std::vector<const BuiltContainer*> byOffset;
            for (const BuiltContainer& c : opened.built.containers) {
                byOffset.push_back(&c);
            }
            // The cut works on places in the file, so the containers are ordered by offset instead
            // of by their order in the scan's list.
            std::sort(byOffset.begin(), byOffset.end(), [](const BuiltContainer* a, const BuiltContainer* b) {
                return a->pointDataOffset < b->pointDataOffset;
            });
            const BuiltContainer& cut = *byOffset[byOffset.size() - 2];
            // Leaves 640 bytes of this container's records and nothing of the container after it.
            std::filesystem::resize_file(opened.built.path, cut.pointDataOffset + 16 * 40);
            // The partly kept container counts as lost too: its readable records must not appear
            // as a shortened block.
            std::set<const BuiltContainer*> lost = {&cut, byOffset.back()};

            EnginePointCloudData data;
            handle.output(data, parallel);
            const auto expected = expectedSequence(
                opened, scanCase, kDisk,
                [&](const VoxelContainer* c) {
                    const BuiltContainer* built =
                        &opened.built.containers[static_cast<std::size_t>(c->getIndex())];
                    return lost.count(built) != 0 ? -1 : c->getLevelCount() - 1;
                },
                [&](const ScanFilePoint& p) { return !filtered || p.normalIndex % 2 == 0; });
            ASSERT_FALSE(expected.empty());
            const std::vector<OutPoint> actual = readResult(data);
            if (!parallel) {
                expectSameSequence(actual, expected);
                continue;
            }
            std::vector<std::size_t> blockSizes;
            for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
                const BuiltContainer* built =
                    &opened.built.containers[static_cast<std::size_t>(c->getIndex())];
                // Lost containers get size 0, which expectSameBlocks skips. The others keep the
                // amount found by detection, as their records are untouched.
                blockSizes.push_back(lost.count(built) != 0
                                         ? 0
                                         : static_cast<std::size_t>(handle.getExpectationVoxelAmount(c)));
            }
            expectSameBlocks(expected, actual, blockSizes);
        }
    }
}

// Calls readTimeStamps directly on a whole file, on one cut within the level, and for a container
// without stamps. In all three the vector must end up with the level's point count.
TEST_F(PointCloudDataOutputInfoOutputTest, TimeStampsAreReadWithinTheFileAndTheLevel)
{
    const ScanCase scanCase{"lidar", ScanKind::Lidar, true, true, true, false, true};
    const OpenedScan opened(sceneOf(scanCase, 3, 90));
    const VoxelContainer* c = opened.container(2);
    const BuiltContainer& built = opened.built.containers[2];
    const int level = std::max(0, c->getLevelCount() - 2);
    const std::uint32_t count = built.lodPointCounts[static_cast<std::size_t>(level)];
    // The cut below keeps two stamps, so the level needs more than that for some to be missing.
    ASSERT_GT(count, 2u);
    // Builds the wanted vector: always `count` long, the first n stamps real and the rest 0.0.
    // Written stamps start at 5000.25, so a 0.0 cannot be mistaken for one.
    const auto stampsOf = [&](std::uint32_t n) {
        std::vector<double> stamps(count, 0.0);
        for (std::uint32_t k = 0; k < n; ++k) {
            stamps[k] = std::bit_cast<double>(built.storedPoints[k].timeStamp);
        }
        return stamps;
    };

    QBMemoryMapFile file{QBString(opened.scan->getFileName())};
    ASSERT_TRUE(file.createFileHandleOnlyRead());
    // Starts with a stray value to show that the read replaces the contents instead of appending
    // to them.
    std::vector<double> stamps = {7.0};
    PointCloudDataOutputInfo::readTimeStamps(file, stamps, *c, level);
    EXPECT_EQ(stamps, stampsOf(count));
    // Closed before the file is shortened, then opened again through a new object, so the second
    // read works with the new length.
    file.closeFileHandle();

    // The file ends two stamps into the level: those two are read, the rest stay 0.0.
    std::filesystem::resize_file(opened.built.path, built.timeStampOffset + 16);
    QBMemoryMapFile cut{QBString(opened.scan->getFileName())};
    ASSERT_TRUE(cut.createFileHandleOnlyRead());
    // `stamps` still holds the full level from the first read, so the zeros expected after the
    // second entry also show that old values are cleared.
    PointCloudDataOutputInfo::readTimeStamps(cut, stamps, *c, level);
    EXPECT_EQ(stamps, stampsOf(2));
    // A container without stamps: count(level) zeros.
    const auto unstamped = tessaline::test::query::containerWithLevels({5, 9});
    PointCloudDataOutputInfo::readTimeStamps(cut, stamps, *unstamped, 1);
    EXPECT_EQ(stamps, std::vector<double>(9, 0.0));
}

// Writer and loader share one scan but work on separate containers. The output must stay exact
// while the other containers grow.
TEST_F(PointCloudDataOutputInfoOutputTest, ParallelOutputConcurrencyWithALoaderAppendingToOtherContainers)
{
    const ScanCase scanCase{"terrestrial", ScanKind::Terrestrial, true, true, true, true, false};
    const OpenedScan opened(sceneOf(scanCase, 16, 120));
    const auto& list = opened.scan->getVoxelContainerList();
    ASSERT_EQ(list.size(), 16u);
    // The first half is loaded and written out; the loader works on the second half meanwhile.
    std::vector<const VoxelContainer*> written(list.begin(), list.begin() + 8);
    std::vector<const VoxelContainer*> loading(list.begin() + 8, list.end());
    for (const VoxelContainer* c : written) {
        loadWithTheLoader(c, c->getLevelCount() - 1, false);
    }
    // Decides by membership in `written` and not by the loaded level, because the loader thread is
    // changing that level on the other containers.
    const auto level = [&](const VoxelContainer* c) {
        return std::find(written.begin(), written.end(), c) != written.end() ? c->getLevelCount() - 1 : -1;
    };
    const auto everything = [](const ScanFilePoint&) { return true; };
    std::vector<std::size_t> blockSizes;
    for (const VoxelContainer* c : written) {
        blockSizes.push_back(c->getPointsOfLevel(c->getLevelCount() - 1));
    }

    std::atomic<bool> go{false};
    std::atomic<bool> loaderDone{false};
    std::thread loaderThread([&] {
        // Holds the loader back until the main thread is ready to write, so that the two are
        // likely to overlap.
        while (!go) {
            std::this_thread::yield();
        }
        for (const VoxelContainer* c : loading) {
            // Goes up level by level, so a container is extended several times during the output
            // instead of being filled in one step.
            for (int l = 0; l < c->getLevelCount(); ++l) {
                loadWithTheLoader(c, l, false);
            }
        }
        loaderDone = true;
    });
    // From here to the join the test body must not return early, so it uses no ASSERT of its own:
    // destroying a std::thread that is still joinable ends the program. Those inside the helpers
    // return from the helpers only.
    go = true;
    int rounds = 0;
    // Runs at least one round even if the loader has already finished, and at most 50 if it is
    // slow.
    do {
        for (const auto source : {kDisk, kMemory}) {
            TestHandle handle(opened.scan.get(), nullptr, nullptr, RequireType(RequireType::kAllAttributes),
                              loader, source);
            // Survivors are added by hand, since detection without a filter would also take in the
            // containers being loaded.
            for (const VoxelContainer* c : written) {
                handle.addInside(c, c->getLevelCount() - 1);
            }
            EnginePointCloudData data;
            handle.output(data, true);
            expectSameBlocks(expectedSequence(opened, scanCase, source, level, everything), readResult(data),
                             blockSizes);
        }
        ++rounds;
    } while (!loaderDone && rounds < 50);
    // The join comes before the loaded levels are read: only then has the other thread surely
    // stopped changing them.
    loaderThread.join();
    for (const VoxelContainer* c : loading) {
        EXPECT_EQ(c->getLoadedLevel(), c->getLevelCount() - 1);
    }
}

} // namespace
