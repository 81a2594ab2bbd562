/*
 * Drives the coordinate-system side of a point cloud project: setting targets, reading back
 * originals and targets, looking up units, and updating the viewport camera and layers after a
 * change. Each test builds its own fixture, which writes small scan files, opens them and hands
 * them to the project. Tests about point data then load every container to its finest level before
 * setting a target, so that two predicates can tell kept points from dropped ones. The update test
 * also needs a viewport and layers installed before the update call, because it reads the effect
 * from them.
 */
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/QBCode.h>
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBUnitService.h>
#include <common/QBVector3T.h>
#include <spatialref/QBSpatialReference.h>
#include <utility/Filesystem.h>

#include "ScanProjectFixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;
using V3 = QBVector3T<double>;
using SystemMap = std::map<std::wstring, std::wstring>;

// A host's engine state with an active viewport of its own.
class ViewportState : public tessaline::test::TestEngineState {
public:
    // Stores the pointer and leaves ownership with the caller; the update test passes the address
    // of a local viewport.
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

// A project of small scans written by the test writer, each named in a coordinate system, placed
// near San Francisco (UTM zone 10), so their positions mean something in every system used here.
class CoordinateProject {
public:
    // In UTM an easting of 500000 is the zone's central meridian, so 550000 lies 50 km east of it,
    // well inside zone 10. The reference is set before any scan is added.
    CoordinateProject() { m_state.getWorldCoordInfo()->setGeoReference(V3(550000.0, 4180000.0, 10.0)); }
    // Runs before the members are destroyed, so the engine state is torn down without a viewport
    // pointer. A test's viewport, declared after the fixture, is already gone by then.
    ~CoordinateProject() { m_state.installViewport(nullptr); }

    PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    ViewportState& state() { return m_state; }

    // Writes, opens and adds a scan of two containers; answers it (null, failing the test, when it
    // does not open or is refused).
    VoxelTreeRunTime* add(ScanKind kind, const std::string& coordinateSystem)
    {
        tessaline::test::ScanFileDescription description = tessaline::test::distinctScan(kind, 2, 30);
        description.coordinateSystem = coordinateSystem;
        // The first scan gets 'A' here, the second 'B'. The ids have to differ because the
        // coordinate-system maps are keyed by them: two scans with one id would share a single
        // entry.
        description.id[1] = static_cast<char>('A' + m_count);
        const auto built = tessaline::test::writeScanFile(
            description, m_dir.file("scan" + std::to_string(m_count++) + ".tsl"));
        auto scan = std::make_unique<VoxelTreeRunTime>(&m_state);
        // The order matters: addScan is reached only when loading succeeded. Until the project has
        // accepted the scan, the unique_ptr owns it and frees it on the failure return.
        if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != QBCodes::SUCCESS ||
            !project().addScan(scan.get())) {
            // The counter was already advanced while the file was named, so this message counts
            // from one: a failure on scan0.tsl reads "scan 1".
            ADD_FAILURE() << "scan " << m_count << " did not open or was refused";
            return nullptr;
        }
        // Gives up ownership without deleting, since the project now refers to the scan. Callers
        // use the returned pointer but do not free it.
        return scan.release();
    }

    // Loads every container of every scan to its finest level.
    void loadAll()
    {
        std::vector<ScanContainerID> ids;
        for (int s = 0; s < project().getAmountOfScans(); ++s) {
            const VoxelTreeRunTime& scan = *project().getScanAt(s);
            for (int c = 0; c < scan.getAmountOfVoxelContainers(); ++c) {
                ScanContainerID id;
                id.scanIndex = s;
                id.containerIndex = c;
                LodRecord record;
                // Levels count from zero, so a container with 4 levels is asked for level 3. Each
                // container gets exactly one record, for that level alone.
                record.level = static_cast<std::uint8_t>(
                    scan.getVoxelContainerList()[static_cast<std::size_t>(c)]->getLevelCount() - 1);
                id.lods.push_back(record);
                ids.push_back(id);
            }
        }
        const std::atomic<bool> abort{false};
        // An answer of 1.0 means the whole request was met; the abort flag is never raised. A
        // failed ASSERT leaves only this helper, so the calling test carries on and its later
        // point checks fail as well.
        ASSERT_EQ(project().refineVoxels(ids, -1, abort, nullptr), 1.0f);
    }

private:
    // Declared before the engine state, and therefore destroyed after it: the directory outlives
    // the scans that were opened from its files.
    tessaline::test::TempDir m_dir;
    ViewportState m_state;
    int m_count = 0;
};

// Whether every container of the scan holds its finest level's points.
bool holdsPoints(const VoxelTreeRunTime& scan)
{
    // A scan without containers would pass here and in holdsNoPoints alike; the fixture's scans
    // have two. The two checks are not opposites: a scan with only some containers loaded fails
    // both.
    for (const VoxelContainer* container : scan.getVoxelContainerList()) {
        const std::uint64_t held = scan.isLidarData() ? container->getHeldLidarPointCount()
                                                      : container->getHeldTerrestrialPointCount();
        if (container->getLoadedLevel() != container->getLevelCount() - 1 || held == 0) {
            return false;
        }
    }
    return true;
}

// Whether no container of the scan holds points.
bool holdsNoPoints(const VoxelTreeRunTime& scan)
{
    for (const VoxelContainer* container : scan.getVoxelContainerList()) {
        // Level -1 stands for nothing loaded. Both counts are checked whatever the scan's kind, so
        // points left in either store are noticed.
        if (container->getLoadedLevel() != -1 || container->getHeldLidarPointCount() != 0 ||
            container->getHeldTerrestrialPointCount() != 0) {
            return false;
        }
    }
    return true;
}

TEST(PointCloudProject, TargetCoordinateSystemCodesWithoutScans)
{
    CoordinateProject fixture;
    PointCloudProject& project = fixture.project();
    // Starts with text so that the checks prove the output is cleared on a false answer, not
    // merely left alone.
    std::wstring name = L"stale";
    EXPECT_FALSE(project.allScansHaveSameOriginalCoordinateSystem(name));
    EXPECT_EQ(name, L"");
    name = L"stale";
    EXPECT_FALSE(project.allScansHaveSameCurrentCoordinateSystem(name));
    EXPECT_EQ(name, L"");
    EXPECT_EQ(project.getCorventTransformation(), nullptr);

    // Without scans, a map with entries is answered with FAILED, while an empty map has a code of
    // its own. Callers can therefore tell "nothing given" from "does not fit the scans".
    EXPECT_EQ(project.setTargetCoordinateSystem(SystemMap{{L"{any}", L"EPSG:4326"}}, true), QBCodes::FAILED);
    EXPECT_EQ(project.setTargetCoordinateSystem(SystemMap{}, true), QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE);
    // The one-name form checks the name first, then has nothing to do.
    EXPECT_EQ(project.setTargetCoordinateSystem(L"EPSG:4326", true), QBCodes::SUCCESS);
    EXPECT_EQ(project.setTargetCoordinateSystem(L"EPSG:999999", true),
              QBSpatialReference::kInvalidCoordinateSystem);
    EXPECT_EQ(project.setTargetCoordinateSystem(L"", true), QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE);

    // The leftover entry shows that both getters replace the map's content instead of adding to
    // it.
    SystemMap systems{{L"stale", L"entry"}};
    project.getOriginalCoordinateSystem(systems);
    EXPECT_TRUE(systems.empty());
    systems = {{L"stale", L"entry"}};
    project.getTargetCoordinateSystem(systems);
    EXPECT_TRUE(systems.empty());
}

TEST(PointCloudProject, RefusedTargetCoordinateSystemsLeaveTheScansAsTheyWere)
{
    CoordinateProject fixture;
    PointCloudProject& project = fixture.project();
    VoxelTreeRunTime* first = fixture.add(ScanKind::Lidar, "EPSG:32610");
    VoxelTreeRunTime* second = fixture.add(ScanKind::Lidar, "EPSG:32610");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The points must be in memory before the refused calls, or a call that wrongly dropped them
    // would go unnoticed.
    fixture.loadAll();

    struct Case {
        const char* name;
        std::function<QBCode()> set;
        QBCode code;
    };
    // All cases run in turn on the same two scans, so a change that one refused call left behind
    // would also fail the cases after it.
    const Case cases[] = {
        {"empty map", [&] { return project.setTargetCoordinateSystem(SystemMap{}, true); },
         QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE},
        {"empty name", [&] { return project.setTargetCoordinateSystem(L"", true); },
         QBCodes::COORDINATE_SYSTEM_NOT_SETTABLE},
        // The second scan's identifier is missing: found before the first scan changes.
        {"map lacking a scan",
         [&] {
             return project.setTargetCoordinateSystem(SystemMap{{first->getId(), L"EPSG:4326"}}, true);
         },
         QBCodes::FAILED},
        {"invalid name for the second scan",
         [&] {
             // The first entry is valid by itself. That the first scan still stays unchanged shows
             // that both names are checked before either target is applied.
             return project.setTargetCoordinateSystem(
                 SystemMap{{first->getId(), L"EPSG:4326"}, {second->getId(), L"EPSG:999999"}}, true);
         },
         QBSpatialReference::kInvalidCoordinateSystem},
        {"invalid name", [&] { return project.setTargetCoordinateSystem(L"not a system", true); },
         QBSpatialReference::kInvalidCoordinateSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(), c.code);
        for (const VoxelTreeRunTime* scan : {first, second}) {
            // A scan that was never given a target reports its original system as the target and
            // has no transformation.
            EXPECT_EQ(scan->getTargetCoordinateSystem(), L"EPSG:32610");
            EXPECT_EQ(scan->getCorventTransformation(), nullptr);
            EXPECT_TRUE(holdsPoints(*scan));
        }
    }
}

TEST(PointCloudProject, ATerrestrialScanStopsTheTargetPassWhereItStands)
{
    for (const bool byMap : {false, true}) {
        SCOPED_TRACE(byMap ? "map" : "one name");
        // A new fixture for each form, because the stopped pass leaves the first scan with a new
        // target.
        CoordinateProject fixture;
        PointCloudProject& project = fixture.project();
        // The order of adding is the point of the test: one lidar scan stands before the
        // terrestrial one and one after it, so both sides of the stopping place can be examined.
        VoxelTreeRunTime* lidar = fixture.add(ScanKind::Lidar, "EPSG:32610");
        VoxelTreeRunTime* terrestrial = fixture.add(ScanKind::Terrestrial, "EPSG:32610");
        VoxelTreeRunTime* later = fixture.add(ScanKind::Lidar, "EPSG:32610");
        ASSERT_NE(later, nullptr);
        fixture.loadAll();

        const QBCode code =
            byMap ? project.setTargetCoordinateSystem(SystemMap{{lidar->getId(), L"EPSG:4326"},
                                                                {terrestrial->getId(), L"EPSG:4326"},
                                                                {later->getId(), L"EPSG:4326"}},
                                                      true)
                  : project.setTargetCoordinateSystem(L"EPSG:4326", true);
        EXPECT_EQ(code, QBCodes::COORDINATE_SYSTEM_NOT_LIDAR);
        // The lidar scan before it keeps its new target and its points; the ones from it on are
        // untouched.
        EXPECT_EQ(lidar->getTargetCoordinateSystem(), L"EPSG:4326");
        EXPECT_NE(lidar->getCorventTransformation(), nullptr);
        EXPECT_EQ(terrestrial->getTargetCoordinateSystem(), L"EPSG:32610");
        EXPECT_EQ(later->getTargetCoordinateSystem(), L"EPSG:32610");
        EXPECT_EQ(later->getCorventTransformation(), nullptr);
        // Even the scan with the new target still has its points here. Compare the next test,
        // where a pass that reaches the end drops them from both scans.
        for (const VoxelTreeRunTime* scan : {lidar, terrestrial, later}) {
            EXPECT_TRUE(holdsPoints(*scan));
        }
        std::wstring current;
        EXPECT_FALSE(project.allScansHaveSameCurrentCoordinateSystem(current));
        EXPECT_EQ(current, L"");
        SystemMap targets;
        project.getTargetCoordinateSystem(targets);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ(targets, (SystemMap{{lidar->getId(), L"EPSG:4326"},
                                      {terrestrial->getId(), L"EPSG:32610"},
                                      {later->getId(), L"EPSG:32610"}}));
    }
}

TEST(PointCloudProject, ASetTargetCoordinateSystemDropsTheLoadedPointsOfEveryScan)
{
    for (const bool byMap : {false, true}) {
        SCOPED_TRACE(byMap ? "map" : "one name");
        CoordinateProject fixture;
        PointCloudProject& project = fixture.project();
        // Zones 10 and 11 disagree on the original system.
        VoxelTreeRunTime* west = fixture.add(ScanKind::Lidar, "EPSG:32610");
        VoxelTreeRunTime* east = fixture.add(ScanKind::Lidar, "EPSG:32611");
        ASSERT_NE(east, nullptr);
        std::wstring name;
        EXPECT_FALSE(project.allScansHaveSameOriginalCoordinateSystem(name));
        EXPECT_EQ(name, L"");
        EXPECT_EQ(project.getCorventTransformation(), nullptr);
        SystemMap originals;
        project.getOriginalCoordinateSystem(originals);
        EXPECT_EQ(originals, (SystemMap{{west->getId(), L"EPSG:32610"}, {east->getId(), L"EPSG:32611"}}));
        fixture.loadAll();

        const QBCode code =
            byMap ? project.setTargetCoordinateSystem(
                        SystemMap{{west->getId(), L"EPSG:4326"}, {east->getId(), L"EPSG:4326"}}, true)
                  : project.setTargetCoordinateSystem(L"EPSG:4326", true);
        ASSERT_EQ(code, QBCodes::SUCCESS);
        for (const VoxelTreeRunTime* scan : {west, east}) {
            EXPECT_EQ(scan->getTargetCoordinateSystem(), L"EPSG:4326");
            // Each scan has a transformation from its own zone, although both lead to the same
            // target.
            EXPECT_NE(scan->getCorventTransformation(), nullptr);
            EXPECT_TRUE(holdsNoPoints(*scan));
        }
        EXPECT_TRUE(project.allScansHaveSameCurrentCoordinateSystem(name));
        EXPECT_EQ(name, L"EPSG:4326");
        // The originals still differ, so no one transformation applies to the project.
        EXPECT_FALSE(project.allScansHaveSameOriginalCoordinateSystem(name));
        EXPECT_EQ(project.getCorventTransformation(), nullptr);
    }
}

TEST(PointCloudProject, UnitsComeFromTheSpatialReferenceLibrary)
{
    CoordinateProject fixture;
    const PointCloudProject& project = fixture.project();
    struct Case {
        UnitType unit;
        double metres;
        const wchar_t* identifier;
    };
    // The two feet differ by about two millionths: 1200/3937 is roughly 0.3048006, against exactly
    // 0.3048. EXPECT_DOUBLE_EQ is tight enough to catch one being used for the other. An unknown
    // unit gives 0 and no identifier, so a caller must not divide by the factor unchecked.
    const Case cases[] = {
        {UnitType::Meter, 1.0, L"m"},
        {UnitType::Foot, 0.3048, L"ft"},
        {UnitType::USSurveyFoot, 1200.0 / 3937.0, L"ftUS"},
        {UnitType::Unknown, 0.0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        EXPECT_DOUBLE_EQ(project.getUnitInMeters(c.unit), c.metres);
        EXPECT_EQ(project.getUnitIdentifier(c.unit), c.identifier);
    }
}

// A layer that answers the coordinate-system update as told, and records what it was given.
class ScriptedLayer : public ekLayer {
public:
    explicit ScriptedLayer(bool answer) : m_answer(answer) {}
    // The answer decides the layer's fate in the project's update: true leaves it as it is, false
    // gets it marked removed, unlocked and made visible.
    bool updateAfterChangeCS(QBEngineState* state, const std::wstring& coordinateSystem) override
    {
        ++calls;
        stateSeen = state;
        systemSeen = coordinateSystem;
        return m_answer;
    }

    int calls = 0;
    QBEngineState* stateSeen = nullptr;
    std::wstring systemSeen;

private:
    bool m_answer;
};

TEST(PointCloudProject, UpdateAfterChangedCoordinateSystem)
{
    struct Case {
        const char* name;
        std::vector<std::string> originals;
        // A target given to every scan before the update.
        bool setTarget;
        bool updates;
    };
    // An update needs both one shared original system and a transformation. The first case has
    // targets but two originals, the second one original but no target; only the third meets both
    // conditions.
    const Case cases[] = {
        {"disagreeing scans", {"EPSG:32610", "EPSG:32611"}, true, false},
        {"agreeing scans without a transformation", {"EPSG:32610", "EPSG:32610"}, false, false},
        {"agreeing scans", {"EPSG:32610", "EPSG:32610"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinateProject fixture;
        PointCloudProject& project = fixture.project();
        // Declared after the fixture because it is built on the fixture's state, and so destroyed
        // before it.
        ekViewport viewport(&fixture.state(), L"Main", 0);
        fixture.state().installViewport(&viewport);
        auto* camera = dynamic_cast<ekKeppaCamera*>(viewport.getCamera());
        ASSERT_NE(camera, nullptr);
        // Read before any scan is added, so in the cases without an update the later comparison
        // also shows that adding scans and setting a target leave the camera alone.
        const V3 centreBefore = camera->getCenter();
        const double distanceBefore = camera->getDistance();

        for (const std::string& original : c.originals) {
            ASSERT_NE(fixture.add(ScanKind::Lidar, original), nullptr);
        }
        if (c.setTarget) {
            ASSERT_EQ(project.setTargetCoordinateSystem(L"EPSG:4326", true), QBCodes::SUCCESS);
        }
        PointRegionManager& regions = *fixture.state().getPointSelectionManager()->getPointRegionManager();
        // The layers are handed over with addLayer and not deleted here. They must stay alive even
        // when retired, as their state is read after the update.
        auto* keeps = new ScriptedLayer(true);
        auto* fails = new ScriptedLayer(false);
        keeps->setLayerIndex(1);
        fails->setLayerIndex(2);
        // Locked and hidden is the opposite of what retiring leaves behind, so both changes become
        // visible in the checks.
        fails->setLayerLocked(true);
        fails->setLayerVisible(false);
        regions.addLayer(keeps);
        regions.addLayer(fails);

        project.updateAfterChangedCS();

        EXPECT_EQ(project.getCoordinateSystemChanged(), c.updates);
        EXPECT_EQ(camera->getCoordinateSystemChanged(), c.updates);
        if (!c.updates) {
            EXPECT_EQ(camera->getCenter(), centreBefore);
            EXPECT_EQ(camera->getDistance(), distanceBefore);
            // The counters only grow, so a sum of zero means neither layer was asked.
            EXPECT_EQ(keeps->calls + fails->calls, 0);
            EXPECT_FALSE(fails->isLayerRemoved());
            EXPECT_TRUE(fails->isLayerLocked());
            EXPECT_FALSE(fails->getLayerVisible());
            continue;
        }
        // The scans' bounds are now in degrees: the project box and the camera follow them.
        QBBox expected;
        for (int i = 0; i < project.getAmountOfScans(); ++i) {
            expected.updateBounds(project.getScanAt(i)->getTransformedBounds());
        }
        EXPECT_EQ(project.getBoundingBox(), expected);
        EXPECT_EQ(camera->getCenter(), expected.getCenter());
        // The distance is the larger horizontal extent, with height left out: 0.002 by 0.001
        // degrees gives 0.002. The cast matches the camera's single precision; without it the
        // rounding difference would exceed what EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(camera->getDistance(),
                         static_cast<float>(std::max(expected.getSize().x, expected.getSize().y)));
        // Every layer was asked with the scans' shared original system; the one that could not
        // follow is retired, unlocked and visible, the other stays as it was.
        for (const ScriptedLayer* layer : {keeps, fails}) {
            EXPECT_EQ(layer->calls, 1);
            EXPECT_EQ(layer->stateSeen, &fixture.state());
            // The layer receives the system the scans came from, not the new target EPSG:4326.
            EXPECT_EQ(layer->systemSeen, L"EPSG:32610");
        }
        EXPECT_TRUE(fails->isLayerRemoved());
        EXPECT_FALSE(fails->isLayerLocked());
        EXPECT_TRUE(fails->getLayerVisible());
        EXPECT_FALSE(keeps->isLayerRemoved());
        EXPECT_TRUE(keeps->getLayerVisible());
    }
}

} // namespace
