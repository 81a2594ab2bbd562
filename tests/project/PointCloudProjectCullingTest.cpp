// The frame's culling and level-of-detail choice of the point cloud project, against scans written
// by the independent test writer: which scans and containers are skipped, the levels each view
// wants (the sparse-container raise and the clamp), the point counts against the loaded level,
// the filter result and the last-visible time, the trim to the point-load limit and the fit to a
// desired count. The 64-bit sums are checked on containers made from voxel records alone, since
// no test file can hold billions of points.

#include "project/internal/CullingLevels.h"
#include "support/DirectProj.h"
#include "support/LogCapture.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekView.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>
#include <utility/Time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::BuiltScanFile;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using V3 = QBVector3T<double>;

// A view that answers one level for every sphere (and `boxLevel` for every scan's bounds), and
// remembers the spheres it was asked about.
class FixedView : public ekView {
public:
    struct Sphere {
        V3 centre;
        double radius = 0.0;
    };

    explicit FixedView(int level, int boxLevel = 1) : m_level(level), m_boxLevel(boxLevel) {}

    int calcLOD(const QBVector3T<double>& centre, double radius) const override
    {
        m_spheres.push_back({centre, radius});
        return m_level;
    }
    int calcLOD(const QBBox&) const override { return m_boxLevel; }

    void setLevel(int level) { m_level = level; }
    void setBoxLevel(int level) { m_boxLevel = level; }
    const std::vector<Sphere>& spheres() const { return m_spheres; }

private:
    int m_level;
    int m_boxLevel;
    mutable std::vector<Sphere> m_spheres;
};

// A cell of the test writer's terrestrial size at x = 10 * i, with two points at offsets 0 and
// `span` on every axis (offsets count in thousandths of a unit).
ScanFileContainer twoPointContainer(int i, std::uint32_t span)
{
    ScanFileContainer container;
    container.cellMin = {10.0 * i, 0.0, 0.0};
    container.cellSize = 4.096;
    ScanFilePoint low;
    ScanFilePoint high;
    high.x = high.y = high.z = span;
    container.points = {low, high};
    return container;
}

std::string scanId(int n)
{
    std::string id = "{3F2504E0-4F89-11D3-9A0C-0305E82C33";
    id += static_cast<char>('0' + n / 10);
    id += static_cast<char>('0' + n % 10);
    return id + "}";
}

class PointCloudProjectCullingTest : public ::testing::Test {
protected:
    PointCloudProject& project() { return *m_state.getPointCloudProject(); }

    // Writes the scan, opens it and adds it to the project, which owns it.
    VoxelTreeRunTime& addScan(ScanFileDescription description)
    {
        description.id = scanId(m_scanCount);
        m_built.push_back(tessaline::test::writeScanFile(
            description, m_dir.file("scan" + std::to_string(m_scanCount) + ".tsl")));
        ++m_scanCount;
        auto scan = std::make_unique<VoxelTreeRunTime>(&m_state);
        EXPECT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(m_built.back().path)), QBCodes::SUCCESS);
        EXPECT_TRUE(project().addScan(scan.get()));
        return *scan.release();
    }
    // A scan of `count` containers of 64 random points each.
    VoxelTreeRunTime& addGridScan(int count, std::uint64_t seed = 3)
    {
        return addScan(ScanFileDescription::grid(ScanKind::Terrestrial, count, 64, seed));
    }
    const BuiltScanFile& built(int scan) const { return m_built[static_cast<std::size_t>(scan)]; }

    PointRegionManager& regions() { return *m_state.getPointSelectionManager()->getPointRegionManager(); }

    std::vector<ScanContainerID> cull()
    {
        std::vector<ScanContainerID> ids;
        project().doFrustumCullingAndLODDetermination(ids);
        return ids;
    }

    TestEngineState m_state;
    TempDir m_dir;
    std::vector<BuiltScanFile> m_built;
    int m_scanCount = 0;
};

std::vector<int> containerIndices(const std::vector<ScanContainerID>& ids)
{
    std::vector<int> indices;
    for (const ScanContainerID& entry : ids) {
        indices.push_back(entry.containerIndex);
    }
    return indices;
}

TEST_F(PointCloudProjectCullingTest, SkipRulesLeaveOutScansAndContainers)
{
    struct Case {
        const char* name;
        std::function<void(VoxelTreeRunTime&, PointCloudProject&, PointRegionManager&, FixedView&)> setUp;
        bool lightWeight;
        std::vector<int> expected;
    };
    const auto hideFirstLayer = [](PointRegionManager& regions) {
        auto* layer = new ekLayer();
        layer->setLayerIndex(1);
        layer->setLayerVisible(false);
        regions.addLayer(layer);
    };
    const std::vector<Case> cases = {
        {"everything shown", [](auto&, auto&, auto&, auto&) {}, false, {0, 1, 2, 3}},
        {"invisible scan", [](VoxelTreeRunTime& s, auto&, auto&, auto&) { s.setVisible(false); }, true, {}},
        {"scan clipped away",
         [](VoxelTreeRunTime& s, auto&, auto&, auto&) { s.setExternalClipFlag(CLIP_FLAG_CLIPPED); },
         true,
         {}},
        {"scan deleted", [](VoxelTreeRunTime& s, auto&, auto&, auto&) { s.setRegionIndex(61); }, false, {}},
        {"scan deleted, lightweight",
         [](VoxelTreeRunTime& s, auto&, auto&, auto&) { s.setRegionIndex(61); },
         true,
         {0, 1, 2, 3}},
        {"scan in a hidden layer",
         [&](VoxelTreeRunTime& s, auto&, PointRegionManager& r, auto&) {
             hideFirstLayer(r);
             s.setRegionIndex(1);
         },
         false,
         {}},
        {"scan in a hidden layer, lightweight",
         [&](VoxelTreeRunTime& s, auto&, PointRegionManager& r, auto&) {
             hideFirstLayer(r);
             s.setRegionIndex(1);
         },
         true,
         {0, 1, 2, 3}},
        {"container clipped away",
         [](VoxelTreeRunTime& s, auto&, auto&, auto&) {
             s.getVoxelContainerAt(1)->setInternalClipFlag(CLIP_FLAG_CLIPPED);
         },
         true,
         {0, 2, 3}},
        {"container deleted (scan word not valid)",
         [](VoxelTreeRunTime& s, auto&, auto&, auto&) {
             s.setRegionFlagInvalid();
             s.getVoxelContainerAt(2)->setRegionIndex(61);
         },
         false,
         {0, 1, 3}},
        {"container deleted, lightweight",
         [](VoxelTreeRunTime& s, auto&, auto&, auto&) {
             s.setRegionFlagInvalid();
             s.getVoxelContainerAt(2)->setRegionIndex(61);
         },
         true,
         {0, 1, 2, 3}},
        {"container in a hidden layer",
         [&](VoxelTreeRunTime& s, auto&, PointRegionManager& r, auto&) {
             hideFirstLayer(r);
             s.setRegionFlagInvalid();
             s.getVoxelContainerAt(3)->setRegionIndex(1);
         },
         false,
         {0, 1, 2}},
        {"a valid scan word speaks for its containers",
         [](VoxelTreeRunTime& s, auto&, auto&, auto&) { s.getVoxelContainerAt(3)->setRegionIndex(61); },
         false,
         {0, 1, 2, 3}},
        {"no view", [](auto&, PointCloudProject& p, auto&, FixedView& v) { p.removeView(v); }, true, {}},
        {"no view sees the scan's bounds",
         [](auto&, auto&, auto&, FixedView& v) { v.setBoxLevel(0); },
         true,
         {}},
        {"no view wants a container", [](auto&, auto&, auto&, FixedView& v) { v.setLevel(0); }, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngineState state;
        TempDir dir;
        const ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 4, 16, 5);
        const BuiltScanFile file = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        auto owned = std::make_unique<VoxelTreeRunTime>(&state);
        ASSERT_EQ(owned->loadFromMedium(Filesystem::fromNativePath(file.path)), QBCodes::SUCCESS);
        VoxelTreeRunTime& scan = *owned;
        PointCloudProject& p = *state.getPointCloudProject();
        ASSERT_TRUE(p.addScan(owned.release()));
        FixedView view(4);
        p.addView(view);
        p.setLightWeight(c.lightWeight);
        c.setUp(scan, p, *state.getPointSelectionManager()->getPointRegionManager(), view);

        std::vector<ScanContainerID> ids;
        p.doFrustumCullingAndLODDetermination(ids);
        EXPECT_EQ(containerIndices(ids), c.expected);
    }
}

// A view of eye space [-64, 64]^2 x [-100, -1] (the eye at the origin looking down -z), 128 x 128
// pixels: the real rules, for the geometry of the whole road.
ekCameraView orthographicView()
{
    QBProjection p;
    p.submat(0, 0) = 2.0 / 128.0;
    p.submat(1, 1) = 2.0 / 128.0;
    p.submat(2, 2) = -2.0 / 99.0;
    p.submat(2, 3) = -101.0 / 99.0;
    return ekCameraView(QBTransform(), p, 128, 128, 1.0f);
}

TEST_F(PointCloudProjectCullingTest, RealViewsWantTheContainersTheySeeAtTheirOwnLevel)
{
    // Container 0 in the view, container 1 beside it; a second scan wholly outside.
    ScanFileDescription inView;
    inView.containers = {twoPointContainer(0, 4095), twoPointContainer(20, 4095)};
    inView.containers[0].cellMin = {-2.0, -2.0, -50.0};
    inView.containers[1].cellMin = {200.0, -2.0, -50.0};
    addScan(inView);
    ScanFileDescription outside;
    outside.containers = {twoPointContainer(0, 4095)};
    outside.containers[0].cellMin = {500.0, 500.0, -50.0};
    addScan(outside);
    ekCameraView view = orthographicView();
    ekCameraView ortho = orthographicView();
    ortho.setK2NativeOrtho(true);
    project().addView(view);
    project().addView(ortho);

    const std::vector<ScanContainerID> ids = cull();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].scanIndex, 0);
    EXPECT_EQ(ids[0].containerIndex, 0);
    const VoxelContainer& container = *project().getScanAt(0)->getVoxelContainerAt(0);
    ASSERT_EQ(ids[0].lods.size(), 2u);
    EXPECT_EQ(ids[0].lods[0].level,
              view.calcLOD(container.getTransformedCenter(), container.getTransformedNodeRadius()));
    EXPECT_EQ(ids[0].lods[1].level,
              ortho.calcLOD(container.getTransformedCenter(), container.getTransformedNodeRadius()));
    EXPECT_GT(ids[0].lods[1].level, 0);
}

TEST_F(PointCloudProjectCullingTest, SparseContainersAreJudgedByTheirPointsAndRaised)
{
    struct Case {
        std::uint32_t span; // offsets of the second point; the cell spans 4096
        int raise;
        bool pointsSphere;
    };
    // Ratios of the diagonals: 1/8, 1/4, 1/2, just above 1/2, about 1, and 0 for a single point.
    // Each cell lies at the origin, where the ratios are exact.
    const std::vector<Case> cases = {{512, 3, true},   {1024, 2, true},  {2048, 1, true},
                                     {2049, 0, false}, {4095, 0, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("span " + std::to_string(c.span));
        TestEngineState state;
        TempDir dir;
        ScanFileDescription description;
        description.translation = {1000.0, -20.0, 5.0};
        description.containers = {twoPointContainer(0, c.span)};
        if (c.span == 0) {
            description.containers[0].points.pop_back();
        }
        const BuiltScanFile file = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        auto owned = std::make_unique<VoxelTreeRunTime>(&state);
        ASSERT_EQ(owned->loadFromMedium(Filesystem::fromNativePath(file.path)), QBCodes::SUCCESS);
        const VoxelContainer& container = *owned->getVoxelContainerAt(0);
        PointCloudProject& p = *state.getPointCloudProject();
        ASSERT_TRUE(p.addScan(owned.release()));
        FixedView view(5);
        p.addView(view);

        std::vector<ScanContainerID> ids;
        p.doFrustumCullingAndLODDetermination(ids);
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_EQ(view.spheres().size(), 1u);
        EXPECT_EQ(ids[0].lods[0].level, 5 + c.raise);
        const FixedView::Sphere& asked = view.spheres()[0];
        if (c.pointsSphere) {
            // The points box placed by the scan's transform: its centre, and its diagonal (at
            // least 1e-5) as the radius.
            const BuiltContainer& stored = file.containers[0];
            const V3 shift(1000.0, -20.0, 5.0);
            const V3 low = V3(stored.pointsMin[0], stored.pointsMin[1], stored.pointsMin[2]) + shift;
            const V3 high = V3(stored.pointsMax[0], stored.pointsMax[1], stored.pointsMax[2]) + shift;
            EXPECT_NEAR((asked.centre - (low + high) * 0.5).length(), 0.0, 1e-9);
            EXPECT_NEAR(asked.radius, std::max((high - low).length(), 1e-5), 1e-9);
        } else {
            EXPECT_NEAR((asked.centre - container.getTransformedCenter()).length(), 0.0, 1e-9);
            EXPECT_DOUBLE_EQ(asked.radius, container.getTransformedNodeRadius());
        }
    }
}

TEST_F(PointCloudProjectCullingTest, SparseCentresFollowTheCoordinateTransformation)
{
    // A lidar scan in UTM zone 31 (the geo reference puts it near Paris) shown in ED50, a datum
    // shift of about 200 m: the sphere of a sparse container's points moves with the scan's
    // transformation, as the containers' own centres do.
    m_state.getWorldCoordInfo()->setGeoReference(V3(450000.0, 5400000.0, 10.0));
    ScanFileDescription description;
    description.kind = ScanKind::Lidar;
    description.coordinateSystem = "EPSG:32631";
    ScanFileContainer sparse;
    sparse.cellSize = 262.144;
    ScanFilePoint far;
    far.x = far.y = far.z = 65536; // a quarter of the cell
    sparse.points = {ScanFilePoint(), far};
    ScanFileContainer full = sparse;
    full.cellMin = {300.0, 0.0, 0.0};
    full.points[1].x = full.points[1].y = full.points[1].z = 262000;
    description.containers = {sparse, full};
    VoxelTreeRunTime& scan = addScan(description);
    ASSERT_EQ(scan.setTargetCoordinateSystem(L"EPSG:23031", true), QBCodes::SUCCESS);
    FixedView view(5);
    project().addView(view);

    const std::vector<ScanContainerID> ids = cull();
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(view.spheres().size(), 2u);
    const tessaline::test::DirectProj direct("EPSG:32631", "EPSG:23031");
    ASSERT_TRUE(direct.usable());
    const BuiltContainer& stored = built(0).containers[0];
    const V3 pointsCentre = (V3(stored.pointsMin[0], stored.pointsMin[1], stored.pointsMin[2]) +
                             V3(stored.pointsMax[0], stored.pointsMax[1], stored.pointsMax[2])) *
                            0.5;
    const std::optional<V3> moved = direct(m_state.globalToWorld(pointsCentre));
    ASSERT_TRUE(moved.has_value());
    const V3 expected = m_state.worldToGlobal(*moved);
    EXPECT_GT((expected - pointsCentre).length(), 50.0);
    EXPECT_NEAR((view.spheres()[0].centre - expected).length(), 0.0, 1e-6);
    EXPECT_EQ(ids[0].lods[0].level, 5 + 2);
    EXPECT_NEAR((view.spheres()[1].centre - scan.getVoxelContainerAt(1)->getTransformedCenter()).length(),
                0.0, 1e-9);
}

TEST_F(PointCloudProjectCullingTest, LevelsAreClampedBeforeTheyAreStored)
{
    struct Case {
        int answer;
        std::uint32_t span;
        int expected; // -1: not wanted
    };
    // 300 and 256 would wrap to 44 and to 0 ("not wanted") in 8 bits; 30 + 2 would pass 31.
    const std::vector<Case> cases = {{300, 4095, 31}, {256, 4095, 31}, {31, 4095, 31},
                                     {30, 1024, 31},  {29, 1024, 31},  {28, 1024, 30},
                                     {255, 512, 31},  {-4, 4095, -1},  {-4, 1024, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("answer " + std::to_string(c.answer) + ", span " + std::to_string(c.span));
        TestEngineState state;
        TempDir dir;
        ScanFileDescription description;
        description.containers = {twoPointContainer(0, c.span)};
        const BuiltScanFile file = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        auto scan = std::make_unique<VoxelTreeRunTime>(&state);
        ASSERT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(file.path)), QBCodes::SUCCESS);
        PointCloudProject& p = *state.getPointCloudProject();
        ASSERT_TRUE(p.addScan(scan.release()));
        FixedView view(c.answer);
        p.addView(view);

        std::vector<ScanContainerID> ids;
        p.doFrustumCullingAndLODDetermination(ids);
        if (c.expected < 0) {
            EXPECT_TRUE(ids.empty());
        } else {
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_EQ(ids[0].lods[0].level, c.expected);
        }
    }
}

TEST_F(PointCloudProjectCullingTest, PointCountsFollowTheLoadedLevel)
{
    struct Case {
        int loaded;     // -1: nothing loaded
        int countLevel; // the level whose count a record wanting 3 gets; -1: 0 points
    };
    const std::vector<Case> cases = {{4, 3}, {3, 3}, {2, 2}, {1, 1}, {0, -1}, {-1, -1}};
    VoxelTreeRunTime& scan = addGridScan(static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The levels the cases tell apart hold different counts.
        const BuiltContainer& stored = built(0).containers[i];
        ASSERT_GE(stored.numLevels, 5);
        ASSERT_LT(stored.lodPointCounts[1], stored.lodPointCounts[2]);
        ASSERT_LT(stored.lodPointCounts[2], stored.lodPointCounts[3]);
        if (cases[i].loaded >= 0) {
            scan.getVoxelOrignalVoxelContainerAt(static_cast<int>(i))
                ->loadTerrestialLODInternal(cases[i].loaded, nullptr, true);
        }
    }
    FixedView view(3);
    project().addView(view);

    const std::vector<ScanContainerID> ids = cull();
    ASSERT_EQ(ids.size(), cases.size());
    for (const ScanContainerID& entry : ids) {
        const int index = scan.getVoxelContainerAt(entry.containerIndex)->getIndex();
        const Case& c = cases[static_cast<std::size_t>(index)];
        SCOPED_TRACE("loaded " + std::to_string(c.loaded));
        ASSERT_EQ(entry.lods.size(), 1u);
        ASSERT_EQ(entry.lods[0].level, 3); // random points fill their cells: no raise
        const std::uint32_t expected =
            c.countLevel < 0
                ? 0
                : built(0).containers[static_cast<std::size_t>(index)].lodPointCounts[c.countLevel];
        EXPECT_EQ(entry.lods[0].pointCount, expected);
        EXPECT_EQ(entry.lods[0].handedCount, 0u);
    }
}

TEST_F(PointCloudProjectCullingTest, EntriesCarryTheClipFlagAndOneTimePerScan)
{
    VoxelTreeRunTime& first = addGridScan(4, 7);
    VoxelTreeRunTime& second = addGridScan(2, 9);
    first.getVoxelContainerAt(1)->setExternalClipFlag(CLIP_FLAG_PARTIAL);
    first.getVoxelContainerAt(2)->setInternalClipFlag(CLIP_FLAG_CLIPPED);
    FixedView view(3);
    project().addView(view);

    const double before = Time::getTimeSinceEpochinMilliSec();
    const std::vector<ScanContainerID> ids = cull();
    const double after = Time::getTimeSinceEpochinMilliSec();

    ASSERT_EQ(ids.size(), 5u);
    std::vector<double> times[2];
    for (const ScanContainerID& entry : ids) {
        const VoxelTreeRunTime& scan = entry.scanIndex == 0 ? first : second;
        const bool partial = entry.scanIndex == 0 && entry.containerIndex == 1;
        EXPECT_EQ(entry.filterResult, partial ? 2 : 0);
        times[entry.scanIndex].push_back(
            scan.getVoxelContainerAt(entry.containerIndex)->getLastVisibleTime());
    }
    for (const std::vector<double>& scanTimes : times) {
        ASSERT_FALSE(scanTimes.empty());
        EXPECT_EQ(std::count(scanTimes.begin(), scanTimes.end(), scanTimes.front()),
                  static_cast<long>(scanTimes.size()));
        EXPECT_GE(scanTimes.front(), before);
        EXPECT_LE(scanTimes.front(), after);
    }
    // The container left out keeps the time it had.
    EXPECT_EQ(first.getVoxelContainerAt(2)->getLastVisibleTime(), 0.0);
}

TEST_F(PointCloudProjectCullingTest, EveryCallAppendsAndOnlyFrustumCullingAddsEntries)
{
    addGridScan(3);
    FixedView view(4);
    FixedView other(2);
    project().addView(view);
    project().addView(other);

    std::vector<ScanContainerID> ids;
    project().doFrustumCullingAndLODDetermination(ids);
    ASSERT_EQ(ids.size(), 3u);
    project().doFrustumCullingAndLODDetermination(ids);
    ASSERT_EQ(ids.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ids[i + 3].scanIndex, ids[i].scanIndex);
        EXPECT_EQ(ids[i + 3].containerIndex, ids[i].containerIndex);
        ASSERT_EQ(ids[i + 3].lods.size(), 2u);
        EXPECT_EQ(ids[i + 3].lods[0].level, 4);
        EXPECT_EQ(ids[i + 3].lods[1].level, 2);
    }

    // Occluder culling needs an occluder target, which the project never holds.
    project().setCullMethod(PointCloudProject::POINTCLOUD_CULL_OCCLUDER);
    project().doFrustumCullingAndLODDetermination(ids);
    EXPECT_EQ(ids.size(), 6u);
}

TEST_F(PointCloudProjectCullingTest, DesiredCountSearchReducesByNoneOrByAll)
{
    addGridScan(4);
    FixedView view(31);
    FixedView second(7);
    project().addView(view);
    project().addView(second);
    const std::vector<ScanContainerID> plain = cull();
    ASSERT_EQ(plain.size(), 4u);

    // More than everything there is: no reduction, and the counts become the wanted levels'
    // counts, loaded or not (nothing is loaded, so the plain counts are 0).
    std::vector<ScanContainerID> huge;
    project().doFrustumCullingAndLODDetermination(huge, 2'000'000'000);
    ASSERT_EQ(huge.size(), 4u);
    for (std::size_t i = 0; i < huge.size(); ++i) {
        const BuiltContainer& stored = built(0).containers[static_cast<std::size_t>(
            project().getScanAt(0)->getVoxelContainerAt(huge[i].containerIndex)->getIndex())];
        for (std::size_t v = 0; v < 2; ++v) {
            EXPECT_EQ(huge[i].lods[v].level, plain[i].lods[v].level);
            EXPECT_EQ(plain[i].lods[v].pointCount, 0u);
            EXPECT_EQ(huge[i].lods[v].pointCount,
                      stored.lodPointCounts[std::min(huge[i].lods[v].level, std::uint8_t{31})]);
        }
    }

    // One point: the search settles on 31, which takes level 31 to 0 and 7 to 0 as well.
    std::vector<ScanContainerID> tiny;
    project().doFrustumCullingAndLODDetermination(tiny, 1);
    ASSERT_EQ(tiny.size(), 4u);
    for (std::size_t i = 0; i < tiny.size(); ++i) {
        const BuiltContainer& stored = built(0).containers[static_cast<std::size_t>(
            project().getScanAt(0)->getVoxelContainerAt(tiny[i].containerIndex)->getIndex())];
        for (std::size_t v = 0; v < 2; ++v) {
            EXPECT_EQ(tiny[i].lods[v].level, 0);
            EXPECT_EQ(tiny[i].lods[v].pointCount, stored.lodPointCounts[0]);
        }
    }
}

TEST_F(PointCloudProjectCullingTest, EntriesNamingNoContainerAreSkipped)
{
    addGridScan(2);
    FixedView view(30);
    project().addView(view);
    std::vector<ScanContainerID> ids = cull();
    ASSERT_EQ(ids.size(), 2u);
    const unsigned int total = project().getTotalPointCount(view, ids);
    EXPECT_EQ(total, built(0).totalPoints);

    ids.push_back(ids[0]);
    ids.back().containerIndex = 2;
    ids.push_back(ids[0]);
    ids.back().scanIndex = 1;
    ids.push_back(ids[0]);
    ids.back().scanIndex = -1;
    EXPECT_EQ(project().getTotalPointCount(view, ids), total);

    // A view that is not registered reads every entry as level 0.
    FixedView unregistered(30);
    std::uint64_t levelZero = 0;
    for (const BuiltContainer& stored : built(0).containers) {
        levelZero += stored.lodPointCounts[0];
    }
    EXPECT_EQ(project().getTotalPointCount(unregistered, ids), levelZero);

    LogCapture log;
    project().getVisibleNodesFromScan(1, ids);
    project().getVisibleNodesFromScan(-1, ids);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_TRUE(log.contains(
        L"Error --> PointCloudProject::getVisibleNodesFromScan(): expected a scan index below 1, got 1"));
    EXPECT_TRUE(log.contains(
        L"Error --> PointCloudProject::getVisibleNodesFromScan(): expected a scan index below 1, got -1"));
}

TEST_F(PointCloudProjectCullingTest, PlainGeometricAnswerClampsToTheLevelCountAndTestsNothingElse)
{
    VoxelTreeRunTime& scan = addGridScan(2);
    scan.getVoxelContainerAt(1)->setInternalClipFlag(CLIP_FLAG_CLIPPED);
    scan.setRegionIndex(61);
    FixedView wantsAll(30);
    FixedView wantsOne(1);
    const std::vector<ekView*> views = {&wantsAll, &wantsOne};

    std::vector<ScanContainerID> ids;
    appendSeenContainers(views, scan, 4, ids);
    ASSERT_EQ(ids.size(), 2u);
    for (const ScanContainerID& entry : ids) {
        const VoxelContainer& container = *scan.getVoxelContainerAt(entry.containerIndex);
        EXPECT_EQ(entry.scanIndex, 4);
        EXPECT_EQ(entry.filterResult, 0);
        ASSERT_EQ(entry.lods.size(), 2u);
        EXPECT_EQ(entry.lods[0].level,
                  built(0).containers[static_cast<std::size_t>(container.getIndex())].numLevels);
        EXPECT_EQ(entry.lods[1].level, 1);
        EXPECT_EQ(entry.lods[0].pointCount, 0u);
        EXPECT_EQ(container.getLastVisibleTime(), 0.0);
    }
    EXPECT_NEAR((wantsAll.spheres()[1].centre - scan.getVoxelContainerAt(1)->getTransformedCenter()).length(),
                0.0, 1e-9);
    EXPECT_DOUBLE_EQ(wantsAll.spheres()[1].radius, scan.getVoxelContainerAt(1)->getTransformedNodeRadius());
}

// The trim against the smallest non-zero limit (1,000,000 points) needs more points than that:
// four lattices of 66^3 points, written once for the suite.
class PointCloudProjectTrimmingSlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        ScanFileDescription description;
        for (int c = 0; c < 4; ++c) {
            ScanFileContainer container;
            container.cellMin = {10.0 * c, 0.0, 0.0};
            for (std::uint32_t i = 0; i < 66; ++i) {
                for (std::uint32_t j = 0; j < 66; ++j) {
                    for (std::uint32_t k = 0; k < 66; ++k) {
                        ScanFilePoint point;
                        point.x = 62 * i;
                        point.y = 62 * j;
                        point.z = 62 * k;
                        container.points.push_back(point);
                    }
                }
            }
            description.containers.push_back(std::move(container));
        }
        s_built = new BuiltScanFile(tessaline::test::writeScanFile(description, s_dir->file("lattice.tsl")));
    }
    static void TearDownTestSuite()
    {
        delete s_built;
        delete s_dir;
    }

    void SetUp() override
    {
        auto scan = std::make_unique<VoxelTreeRunTime>(&m_state);
        ASSERT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(s_built->path)), QBCodes::SUCCESS);
        ASSERT_TRUE(project().addScan(scan.release()));
        project().addView(m_view);
        project().addView(m_second);
    }

    PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    // The sum of the stored counts at each entry's level of record v (plus `extra` levels).
    static std::uint64_t storedTotal(const std::vector<ScanContainerID>& ids, std::size_t v, int extra = 0)
    {
        std::uint64_t total = 0;
        for (const ScanContainerID& entry : ids) {
            const int level = std::min(entry.lods[v].level + extra, 31);
            total +=
                s_built->containers[static_cast<std::size_t>(entry.containerIndex)].lodPointCounts[level];
        }
        return total;
    }

    static TempDir* s_dir;
    static BuiltScanFile* s_built;
    TestEngineState m_state;
    FixedView m_view{31};
    FixedView m_second{3};
};
TempDir* PointCloudProjectTrimmingSlowTest::s_dir = nullptr;
BuiltScanFile* PointCloudProjectTrimmingSlowTest::s_built = nullptr;

TEST_F(PointCloudProjectTrimmingSlowTest, FrameTrimsEachViewToTheLimit)
{
    ASSERT_GT(s_built->totalPoints, 1'000'000u);
    project().setMaxPointsLoad(1);
    std::vector<ScanContainerID> ids;
    project().doFrustumCullingAndLODDetermination(ids);
    ASSERT_EQ(ids.size(), 4u);
    // The first view's levels come down by whole sweeps until the total fits, and not one sweep
    // further; the second view's already fit.
    EXPECT_LE(storedTotal(ids, 0), 1'000'000u);
    EXPECT_GT(storedTotal(ids, 0, 1), 1'000'000u);
    EXPECT_EQ(project().getTotalPointCount(m_view, ids), storedTotal(ids, 0));
    for (const ScanContainerID& entry : ids) {
        EXPECT_EQ(entry.lods[1].level, 3);
        EXPECT_LT(entry.lods[0].level, s_built->containers[0].numLevels);
    }

    // Without a limit nothing is trimmed.
    project().setMaxPointsLoad(0);
    std::vector<ScanContainerID> untrimmed;
    project().doFrustumCullingAndLODDetermination(untrimmed);
    for (const ScanContainerID& entry : untrimmed) {
        EXPECT_EQ(entry.lods[0].level, 31);
    }
}

TEST_F(PointCloudProjectTrimmingSlowTest, ReducingTheLoadLowersOneViewAndCountsByTheLoadedLevel)
{
    project().setMaxPointsLoad(0);
    std::vector<ScanContainerID> ids;
    project().doFrustumCullingAndLODDetermination(ids);
    // Container 0 is loaded to level 2, the others not at all.
    project().getScanAt(0)->getVoxelContainerAt(0)->loadTerrestialLODInternal(2, nullptr, true);
    const unsigned int total = project().getTotalPointCount(m_view, ids);
    ASSERT_EQ(total, s_built->totalPoints);

    // With no limit the total comes back as it is.
    EXPECT_EQ(project().reducePointCloudLoad(total, m_view, ids), static_cast<int>(total));
    project().setMaxPointsLoad(1);
    const int reduced = project().reducePointCloudLoad(total, m_view, ids);
    EXPECT_EQ(static_cast<std::uint64_t>(reduced), storedTotal(ids, 0));
    EXPECT_LE(reduced, 1'000'000);
    for (const ScanContainerID& entry : ids) {
        const BuiltContainer& stored = s_built->containers[static_cast<std::size_t>(entry.containerIndex)];
        const int level = entry.lods[0].level;
        ASSERT_GT(level, 2);
        EXPECT_EQ(entry.lods[0].pointCount, entry.containerIndex == 0 ? stored.lodPointCounts[2] : 0u);
        EXPECT_EQ(entry.lods[1].level, 3);
    }
}

// A container made from a voxel record alone, whose count table is `counts` (count(d) for d
// from 0; the last entry repeats to level 31).
std::unique_ptr<VoxelContainer> countedContainer(const std::vector<std::uint32_t>& counts)
{
    OctreeLeafSaveData record;
    record.svoBound = QBBox(V3(0, 0, 0), V3(1, 1, 1));
    record.pointsBound = record.svoBound;
    record.numLevels = static_cast<std::int32_t>(counts.size());
    // count(d) = interior nodes of level d + leaves down to d: only the last level has leaves.
    for (std::size_t d = 0; d + 1 < counts.size(); ++d) {
        record.interiorNodesPerLevel[d] = counts[d];
    }
    record.leafNodesPerLevel[counts.size() - 1] = counts.back();
    record.numPoints = static_cast<std::int32_t>(counts.back());
    auto container = std::make_unique<VoxelContainer>(nullptr);
    container->setFileRecord(record, 0, 0, 0, 0);
    return container;
}

std::vector<ScanContainerID> wantingLevel(std::size_t entries, int level)
{
    std::vector<ScanContainerID> ids(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        ids[i].scanIndex = 0;
        ids[i].containerIndex = static_cast<int>(i);
        ids[i].filterResult = 0;
        ids[i].lods.resize(1);
        ids[i].lods[0].level = static_cast<std::uint8_t>(level);
    }
    return ids;
}

// A view whose answer is a fixed pattern of the sphere's centre: the same for any thread and any
// order of asking, so that a cull shared out over threads can be compared with one made alone.
// One container in `keepEvery` is wanted, at a level from 1 to 6.
class PatternView : public ekView {
public:
    PatternView(int seed, int keepEvery) : m_seed(seed), m_keepEvery(keepEvery) {}
    int calcLOD(const QBVector3T<double>& centre, double) const override
    {
        const auto cell =
            static_cast<long long>(std::floor(centre.x * 3.0 + centre.y * 5.0 + centre.z * 7.0));
        if ((cell + m_seed) % m_keepEvery != 0) {
            return 0;
        }
        return 1 + static_cast<int>((cell / m_keepEvery + m_seed) % 6);
    }
    int calcLOD(const QBBox&) const override { return 1; }

private:
    long long m_seed;
    long long m_keepEvery;
};

// Scans with more containers together than a frame culls on one thread: three scans of the same
// grid of 50,000 cells side by side (150,000 containers), some clipped, some partly clipped, some
// in a hidden layer, some loaded. The frame's entry then shares the containers out over threads;
// its list must be the one the scan-by-scan operations make on one thread, trimmed view by view.
class PointCloudProjectParallelCullingSlowTest : public ::testing::Test {
protected:
    static constexpr int kContainersPerScan = 50'000;
    static constexpr int kScans = 3;

    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        s_built = new BuiltScanFile(tessaline::test::writeScanFile(
            ScanFileDescription::grid(ScanKind::Terrestrial, kContainersPerScan, 8, 29),
            s_dir->file("grid.tsl")));
    }
    static void TearDownTestSuite()
    {
        delete s_built;
        delete s_dir;
    }

    void SetUp() override
    {
        PointCloudProject& p = project();
        auto* hidden = new ekLayer();
        hidden->setLayerIndex(1);
        hidden->setLayerVisible(false);
        regions().addLayer(hidden);
        for (int s = 0; s < kScans; ++s) {
            auto scan = std::make_unique<VoxelTreeRunTime>(&m_state);
            ASSERT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(s_built->path)), QBCodes::SUCCESS);
            scan->setId(L"{parallel-cull-" + std::to_wstring(s) + L"}");
            scan->setPosition(V3(1000.0 * s, 0.0, 0.0));
            scan->updateAll();
            const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
            for (std::size_t c = 0; c < containers.size(); ++c) {
                VoxelContainer& container = *containers[c];
                if (c % 11 == 3) {
                    container.setExternalClipFlag(CLIP_FLAG_CLIPPED);
                } else if (c % 13 == 5) {
                    container.setExternalClipFlag(CLIP_FLAG_PARTIAL);
                } else if (c % 17 == 7) {
                    container.setRegionIndex(1);
                } else if (c % 19 == 2) {
                    container.setLoadedLevel(1);
                }
            }
            ASSERT_TRUE(p.addScan(scan.release()));
        }
    }

    PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    PointRegionManager& regions() { return *m_state.getPointSelectionManager()->getPointRegionManager(); }

    // The frame as one thread makes it: the scans that pass, each scan's entries in turn, then each
    // view trimmed to the point-load limit.
    std::vector<ScanContainerID> cullScanByScan()
    {
        PointCloudProject& p = project();
        std::vector<PointCloudInformation> infos;
        p.doPerformFrustumCulling(infos);
        std::vector<ScanContainerID> ids;
        for (const PointCloudInformation& info : infos) {
            p.getVisibleNodesFromScan(info.scanIndex, ids);
        }
        if (p.getMaxPointsLoad() > 0) {
            for (const ekView* view : p.getViews()) {
                const unsigned int total = p.getTotalPointCount(*view, ids);
                if (total > p.getPointLoadLimit()) {
                    p.reducePointCloudLoad(total, *view, ids);
                }
            }
        }
        return ids;
    }

    static TempDir* s_dir;
    static BuiltScanFile* s_built;
    TestEngineState m_state;
};
TempDir* PointCloudProjectParallelCullingSlowTest::s_dir = nullptr;
BuiltScanFile* PointCloudProjectParallelCullingSlowTest::s_built = nullptr;

TEST_F(PointCloudProjectParallelCullingSlowTest, AFrameSharedOutOverThreadsEqualsTheScanByScanFrame)
{
    struct Scene {
        const char* name;
        std::vector<std::pair<int, int>> views; // seed, one container in how many wanted
        unsigned int maxPointsLoad;
    };
    const Scene scenes[] = {
        {"every container kept", {{0, 1}}, 75},
        {"a tenth kept", {{3, 10}}, 75},
        {"several views, more than the entries keep inline", {{0, 1}, {1, 2}, {2, 3}, {3, 10}, {4, 1}}, 75},
        {"the point-load trim", {{0, 1}, {5, 2}}, 1},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        std::vector<std::unique_ptr<PatternView>> views;
        for (const auto& [seed, keepEvery] : scene.views) {
            views.push_back(std::make_unique<PatternView>(seed, keepEvery));
            project().addView(*views.back());
        }
        project().setMaxPointsLoad(scene.maxPointsLoad);

        const std::vector<ScanContainerID> expected = cullScanByScan();
        // The host's kept list: earlier entries stay in front, and a second frame into the emptied
        // list comes out the same.
        std::vector<ScanContainerID> frame = {ScanContainerID(0, 1, 0, scene.views.size())};
        for (int round = 0; round < 2; ++round) {
            frame.resize(1);
            project().doFrustumCullingAndLODDetermination(frame);
            ASSERT_EQ(frame.size(), expected.size() + 1) << round;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const ScanContainerID& a = frame[i + 1];
                const ScanContainerID& b = expected[i];
                ASSERT_TRUE(a.scanIndex == b.scanIndex && a.containerIndex == b.containerIndex &&
                            a.filterResult == b.filterResult && a.lods == b.lods)
                    << "round " << round << " entry " << i << ": scan " << a.scanIndex << " / " << b.scanIndex
                    << ", container " << a.containerIndex << " / " << b.containerIndex;
            }
        }
        EXPECT_GT(expected.size(), 1000u);
        for (const std::unique_ptr<PatternView>& view : views) {
            project().removeView(*view);
        }
    }
}

TEST(CullingLevelsTest, TotalsAboveTwoToThe32TrimCorrectly)
{
    // Three containers wanting level 3 (2e9 points each, 6e9 in all) under a limit of 2e9. A
    // 32-bit total wraps 6e9 to 1.7e9, which would look under the limit, and the first sweep's
    // 5.7e9 (level 2) to 1.4e9, which would stop it there; level 1 holds 5e8 each.
    const auto container = countedContainer({1, 500'000'000, 1'900'000'000, 2'000'000'000});
    const std::vector<const VoxelContainer*> named(3, container.get());
    container->setLoadedLevel(1);
    std::vector<ScanContainerID> ids = wantingLevel(3, 3);
    EXPECT_EQ(wantedPointTotal(ids, named, 0), 6'000'000'000u);

    EXPECT_EQ(reduceWantedLevels(ids, named, 0, 2'000'000'000), 1'500'000'000u);
    for (const ScanContainerID& entry : ids) {
        EXPECT_EQ(entry.lods[0].level, 1);
        EXPECT_EQ(entry.lods[0].pointCount, 500'000'000u);
    }
}

TEST(CullingLevelsTest, TrimmingStopsWhenNothingLowers)
{
    // count(0) = 1 each, so 10 entries never fit a limit of 5: every level reaches 0 and the
    // last sweep's sum is what level 0 holds.
    const auto container = countedContainer({1, 40, 100});
    const std::vector<const VoxelContainer*> named(10, container.get());
    std::vector<ScanContainerID> ids = wantingLevel(10, 2);
    // An entry naming no container counts nothing and is left as it is.
    std::vector<const VoxelContainer*> withMissing = named;
    withMissing.push_back(nullptr);
    ids.push_back(wantingLevel(1, 2)[0]);

    EXPECT_EQ(reduceWantedLevels(ids, withMissing, 0, 5), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(ids[i].lods[0].level, 0);
        EXPECT_EQ(ids[i].lods[0].pointCount, 0u); // not loaded
    }
    EXPECT_EQ(ids[10].lods[0].level, 2);
    EXPECT_EQ(reduceWantedLevels(ids, withMissing, 0, 5), 10u);

    // An empty list sums to 0.
    std::vector<ScanContainerID> none;
    EXPECT_EQ(reduceWantedLevels(none, {}, 0, 5), 0u);
}

TEST(CullingLevelsTest, SparseRaiseCountsHalvings)
{
    struct Case {
        double ratio;
        int raise;
    };
    const std::vector<Case> cases = {{1.0, 0},  {0.5000001, 0}, {0.5, 1},         {0.3, 1},
                                     {0.25, 2}, {0.125, 3},     {0.0625, 4},      {std::ldexp(1.0, -40), 40},
                                     {0.0, 0},  {-1.0, 0},      {std::nan(""), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(sparseLevelRaise(c.ratio), c.raise) << c.ratio;
    }
}

} // namespace
