#include "filters/PointSelectTestSupport.h"
#include "project/ScanProjectFixture.h"
#include "scan/internal/RebuildCancellation.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/QBCode.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/ClipFlag.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <utility/QBMutex.h>
#include <utility/QBThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::distinctScan;
using tessaline::test::GatedLoader;
using tessaline::test::PassRecord;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;
using tessaline::test::TempDir;
using V3 = QBVector3T<double>;

constexpr std::uint8_t kDeleted = 61;
constexpr int kWholeContainer = VoxelContainer::kMaxLevels - 1;

// TMPDIR points into a folder of the test's own while the object lives: the rewrite makes its
// temporary folders there.
class PrivateTemp {
public:
    PrivateTemp()
    {
        const char* old = std::getenv("TMPDIR");
        m_old = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~PrivateTemp()
    {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

std::vector<char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A project of scans from the test writer with the engine state's file streams open, as a host
// keeps them, and the deletion manager at hand.
class DeletionProject {
public:
    int addScan(const ScanFileDescription& description)
    {
        const int index = fixture.addScan(description);
        if (index >= 0) {
            VoxelTreeRunTime& scan = fixture.scan(index);
            EXPECT_TRUE(fixture.state().openFileStream(scan.getId(), scan.getFileName()));
        }
        return index;
    }
    PointCloudProject& project() { return fixture.project(); }
    VoxelTreeRunTime& scan(int s) { return fixture.scan(s); }
    bool streamOpen(int s) { return fixture.state().isFileStreamOpen(scan(s).getId()); }
    std::vector<char> bytes(int s) { return fileBytes(fixture.file(s).path); }
    PointDeletionManager& deletion()
    {
        return *fixture.state().getPointSelectionManager()->getPointDeleteRegionManager();
    }

    ekPointSelectionManager& selections() { return *fixture.state().getPointSelectionManager(); }

    // A rectangle selection over the box (world coordinates), applying to every scan.
    ekRectanglePointSelect boxSelection(const QBBox& box)
    {
        ekRectanglePointSelect selection;
        selection.setRectangleVolumes(tessaline::test::squarePrism(
            box.getMin().x, box.getMin().y, box.getMax().x, box.getMax().y, box.getMax().z, box.getMin().z));
        for (int i = 0; i < project().getAmountOfScans(); ++i) {
            selection.addTree(project().getScanAt(i));
        }
        return selection;
    }
    // The part of container c's cell from its start to fraction f of its x extent (faces half a
    // millimetre off the stored grid), with room in y and z.
    QBBox lowerPart(int s, int c, double f)
    {
        const QBBox cell = fixture.container(s, c).getTransformedSVOBound();
        V3 lo = cell.getMin() - V3(1, 1, 1);
        V3 hi = cell.getMax() + V3(1, 1, 1);
        lo.x = cell.getMin().x + 0.0004;
        hi.x = cell.getMin().x + f * (cell.getMax().x - cell.getMin().x) + 0.0004;
        return QBBox(lo, hi);
    }
    // The user's deletion of the box: its selection goes into the deletion's tree and the
    // deletion is applied to the loaded points.
    void deleteBox(const QBBox& box)
    {
        deletion().getImpOperationTree().addNode(boxSelection(box), OperationTreeNode::OPERATION_UNION);
        selections().applySelectionEffect(project(), nullptr, nullptr, true);
    }
    // The loaded points of container c that are deleted: in the deleted region, or marked as
    // stored deleted.
    std::size_t deletedLoaded(int s, int c)
    {
        VoxelContainer& container = fixture.container(s, c);
        const std::lock_guard<QBMutex> lock(container.getPointLock());
        const bool uniform = container.isInheritRegionFlagValid();
        const bool uniformDeleted = uniform && container.getInheritRegionIndex() == kDeleted;
        std::size_t deleted = 0;
        for (const VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
            const bool inRegion = uniform ? uniformDeleted : point.getLayerInfo() == kDeleted;
            deleted += inRegion || point.isFiltered() ? 1 : 0;
        }
        return deleted;
    }

    // A selection in the deletion's tree, as the deletion of a selection leaves it.
    void addDeletionSelection()
    {
        const ekRectanglePointSelect deleted;
        OperationTree selection;
        selection.setRootNode(deleted);
        deletion().mergeSelectionNode(selection, OperationTreeNode::OPERATION_UNION);
    }

    // Loads container c whole and gives the listed stored points region 61, as the deletion
    // marks them; the scan's and the container's words then say nothing, so the points do.
    void deletePoints(int s, int c, const std::set<std::uint32_t>& points)
    {
        VoxelContainer& container = fixture.container(s, c);
        if (scan(s).isLidarData()) {
            container.loadLidarLODInternal(kWholeContainer, nullptr, true);
        } else {
            container.loadTerrestialLODInternal(kWholeContainer, nullptr, true);
        }
        scan(s).setRegionFlagInvalid();
        container.setRegionFlagInvalid();
        const std::lock_guard<QBMutex> lock(container.getPointLock());
        for (std::uint32_t i : points) {
            if (scan(s).isLidarData()) {
                container.getLidarPoints().at(i).setLayerInfo(kDeleted);
            } else {
                container.getTerrestialPoints().at(i).setLayerInfo(kDeleted);
            }
        }
    }
    // The whole container in the deleted region (its word says so).
    void deleteContainer(int s, int c)
    {
        scan(s).setRegionFlagInvalid();
        fixture.container(s, c).setRegionIndex(kDeleted);
    }

    // The points the scan's file holds, by its containers' tables.
    std::uint64_t storedPoints(int s)
    {
        std::uint64_t total = 0;
        for (const VoxelContainer* container : scan(s).getVoxelContainerList()) {
            total += container->getPointsOfLevel(kWholeContainer);
        }
        return total;
    }
    bool nothingLoaded()
    {
        for (int s = 0; s < project().getAmountOfScans(); ++s) {
            for (const VoxelContainer* container : scan(s).getVoxelContainerList()) {
                if (container->getLoadedLevel() != -1 || container->getHeldTerrestrialPointCount() != 0 ||
                    container->getHeldLidarPointCount() != 0) {
                    return false;
                }
            }
        }
        return true;
    }
    bool regionBitsCleared()
    {
        for (int s = 0; s < project().getAmountOfScans(); ++s) {
            if (scan(s).isRegionFlagValid()) {
                return false;
            }
            for (const VoxelContainer* container : scan(s).getVoxelContainerList()) {
                if (container->isRegionFlagValid()) {
                    return false;
                }
            }
        }
        return true;
    }

    PrivateTemp temp;
    ScanProject fixture;
};

TEST(PointCloudProjectDeletion, UpdateWritesTheFlagsAndClearDropsEveryLoadedPoint)
{
    DeletionProject d;
    const int marked = d.addScan(distinctScan(ScanKind::Terrestrial, 3, 200));
    const int untouched = d.addScan(distinctScan(ScanKind::Lidar, 2, 200));
    const std::vector<char> markedBefore = d.bytes(marked);
    const std::vector<char> untouchedBefore = d.bytes(untouched);
    for (int c = 0; c < 3; ++c) {
        d.fixture.container(marked, c).loadTerrestialLODInternal(kWholeContainer, nullptr, true);
    }
    d.fixture.container(untouched, 0).loadLidarLODInternal(kWholeContainer, nullptr, true);
    // The user deletes the lower half of the marked scan's middle container.
    d.deleteBox(d.lowerPart(marked, 1, 0.5));
    const std::size_t deleted = d.deletedLoaded(marked, 1);
    ASSERT_GT(deleted, 0u);
    ASSERT_LT(deleted, 200u);
    EXPECT_EQ(d.deletedLoaded(marked, 0), 0u);
    EXPECT_FALSE(d.project().hasPersistentDeletedPoints());

    d.project().updatePersistentDeleteFlags();
    EXPECT_TRUE(d.project().hasPersistentDeletedPoints());
    EXPECT_TRUE(d.scan(marked).getHasPeristentDeletedPts());
    EXPECT_FALSE(d.scan(untouched).getHasPeristentDeletedPts());
    EXPECT_TRUE(d.bytes(marked) != markedBefore);
    EXPECT_TRUE(d.bytes(untouched) == untouchedBefore);
    // The points stay in memory, the streams are open again.
    EXPECT_EQ(d.fixture.container(marked, 1).getHeldTerrestrialPointCount(), 200u);
    EXPECT_EQ(d.deletedLoaded(marked, 1), deleted);
    EXPECT_EQ(d.fixture.container(untouched, 0).getHeldLidarPointCount(), 200u);
    EXPECT_TRUE(d.streamOpen(marked));
    EXPECT_TRUE(d.streamOpen(untouched));

    d.fixture.state().setWorldDirty(false);
    d.project().clearPersistentDeleteFlags();
    EXPECT_FALSE(d.project().hasPersistentDeletedPoints());
    EXPECT_TRUE(d.bytes(marked) == markedBefore);
    EXPECT_TRUE(d.nothingLoaded());
    EXPECT_TRUE(d.regionBitsCleared());
    EXPECT_TRUE(d.fixture.state().getWorldDirty());
    EXPECT_TRUE(d.streamOpen(marked));
    EXPECT_TRUE(d.streamOpen(untouched));
}

TEST(PointCloudProjectDeletion, AnEmptyProject)
{
    DeletionProject d;
    PointCloudProject& project = d.project();
    EXPECT_FALSE(project.hasPersistentDeletedPoints());
    project.updatePersistentDeleteFlags();
    EXPECT_FALSE(d.fixture.state().getWorldDirty());
    project.clearPersistentDeleteFlags();
    EXPECT_TRUE(d.fixture.state().getWorldDirty());

    // Nothing to do with an empty deletion: nothing happens.
    d.fixture.state().setWorldDirty(false);
    EXPECT_TRUE(project.shrinkDeletedPoints(false));
    EXPECT_FALSE(d.fixture.state().getWorldDirty());
    // A deletion over no scans still ends in a fresh start with an empty deletion.
    d.addDeletionSelection();
    EXPECT_TRUE(project.shrinkDeletedPoints(false));
    EXPECT_TRUE(d.fixture.state().getWorldDirty());
    EXPECT_TRUE(d.deletion().isEmpty());
}

TEST(PointCloudProjectDeletion, ShrinkRewritesReloadsAndPlacesEveryScanWithDeletedPoints)
{
    struct Case {
        const char* name;
        V3 geoReference;
        V3 globalShift;
        bool keepBackup;
    };
    const Case cases[] = {
        {"a geo reference and a global transform, with backup", V3(1000, 50, 0), V3(3, 4, 5), true},
        {"no geo reference: placed through the global transform alone", V3(0, 0, 0), V3(-7, 0, 2), false},
    };
    const V3 original(1500, 20, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeletionProject d;
        PointCloudProject& project = d.project();
        ScanFileDescription terrestrial = distinctScan(ScanKind::Terrestrial, 3, 200);
        terrestrial.translation = {original.x, original.y, original.z};
        const int first = d.addScan(terrestrial);
        const int second = d.addScan(distinctScan(ScanKind::Lidar, 2, 300));
        project.setGeoReference(c.geoReference);
        project.setToGlobalFromWorldTransform(QBTransform::makeTranslation(c.globalShift));
        const std::vector<char> firstBefore = d.bytes(first);
        const std::vector<char> secondBefore = d.bytes(second);
        d.deletePoints(first, 0, {1, 2, 3});
        d.deleteContainer(first, 2);
        d.deletePoints(second, 1, {0});
        d.addDeletionSelection();
        // A layer over everything, whose effect on the reloaded scans shows that the selection
        // effect ran again.
        QBBox everything = project.getFullBoundingBox();
        everything.expand(1.0);
        auto* layer = new ekLayer();
        layer->setLayerIndex(1);
        layer->getOperationTree().addNode(d.boxSelection(everything), OperationTreeNode::OPERATION_UNION);
        d.selections().getPointRegionManager()->addLayer(layer);
        // The scans' clip flags as a stale state, which the empty clip stack resets.
        d.scan(first).setInternalClipFlag(CLIP_FLAG_CLIPPED);
        d.scan(first).setLoadedFromProject(true);
        d.fixture.state().setWorldDirty(false);

        ASSERT_TRUE(project.shrinkDeletedPoints(c.keepBackup));

        // Reloaded from the new files, which lack the deleted points.
        EXPECT_EQ(d.storedPoints(first), 600u - 3 - 200);
        EXPECT_EQ(d.storedPoints(second), 600u - 1);
        EXPECT_EQ(d.scan(first).getAmountOfVoxelContainers(), 2);
        EXPECT_FALSE(d.scan(first).getLoadedFromProject());
        EXPECT_TRUE(d.bytes(first) != firstBefore);
        EXPECT_EQ(std::filesystem::exists(d.fixture.file(first).path.string() + ".orig"), c.keepBackup);
        if (c.keepBackup) {
            EXPECT_TRUE(fileBytes(d.fixture.file(first).path.string() + ".orig") == firstBefore);
            EXPECT_TRUE(fileBytes(d.fixture.file(second).path.string() + ".orig") == secondBefore);
        }
        // Placed again as the project places its scans.
        const bool geoReferenced = c.geoReference.length() > PointCloudProject::kGeoReferenceLengthTolerance;
        const V3 position = geoReferenced ? original - c.geoReference : original;
        EXPECT_EQ(d.scan(first).getPosition(), position);
        EXPECT_EQ(d.scan(first).getTranslation(), position + c.globalShift);
        EXPECT_EQ(d.scan(first).getGeoReference(), geoReferenced ? c.geoReference : V3(0, 0, 0));
        // The bounds follow the new files.
        QBBox bounds = d.scan(first).getTransformedBounds();
        bounds.updateBounds(d.scan(second).getTransformedBounds());
        EXPECT_EQ(project.getFullBoundingBox().getMin(), bounds.getMin());
        EXPECT_EQ(project.getFullBoundingBox().getMax(), bounds.getMax());

        // A fresh start: streams open, nothing loaded, no deletion, the effects applied again.
        EXPECT_TRUE(d.streamOpen(first));
        EXPECT_TRUE(d.streamOpen(second));
        EXPECT_TRUE(d.nothingLoaded());
        EXPECT_TRUE(d.fixture.state().getWorldDirty());
        EXPECT_TRUE(d.deletion().isEmpty());
        EXPECT_EQ(d.scan(first).getInternalClipFlag(), CLIP_FLAG_KEPT);
        for (int s : {first, second}) {
            EXPECT_TRUE(d.scan(s).isRegionFlagValid());
            EXPECT_EQ(d.scan(s).getRegionIndex(), 1);
        }
        EXPECT_FALSE(project.hasPersistentDeletedPoints());
    }
}

TEST(PointCloudProjectDeletion, ShrinkPassesOverAScanWithNothingToRemove)
{
    DeletionProject d;
    PointCloudProject& project = d.project();
    const int rewritten = d.addScan(distinctScan(ScanKind::Terrestrial, 2, 100));
    const int clean = d.addScan(distinctScan(ScanKind::Terrestrial, 2, 100));
    project.setGeoReference(V3(10, 0, 0));
    d.deletePoints(rewritten, 0, {4});
    d.addDeletionSelection();
    const std::vector<char> cleanBefore = d.bytes(clean);
    // Marks that a reload or a new placement would undo.
    d.scan(clean).setLoadedFromProject(true);
    d.scan(clean).setPosition(V3(123, 456, 789));

    ASSERT_TRUE(project.shrinkDeletedPoints(true));
    EXPECT_EQ(d.storedPoints(rewritten), 199u);
    EXPECT_TRUE(d.bytes(clean) == cleanBefore);
    EXPECT_FALSE(std::filesystem::exists(d.fixture.file(clean).path.string() + ".orig"));
    EXPECT_TRUE(d.scan(clean).getLoadedFromProject());
    EXPECT_EQ(d.scan(clean).getPosition(), V3(123, 456, 789));
    EXPECT_TRUE(d.streamOpen(clean));
    EXPECT_TRUE(d.streamOpen(rewritten));
    EXPECT_TRUE(d.deletion().isEmpty());
}

TEST(PointCloudProjectDeletion, AFailedRewriteStopsTheShrinkAndLeavesTheProjectAsItWas)
{
    DeletionProject d;
    PointCloudProject& project = d.project();
    const int done = d.addScan(distinctScan(ScanKind::Terrestrial, 3, 100));
    const int failing = d.addScan(distinctScan(ScanKind::Terrestrial, 3, 100));
    const int later = d.addScan(distinctScan(ScanKind::Terrestrial, 3, 100));
    // The first scan's deletion only drops a container; the second's needs a rebuild, which
    // fails; the third is never reached.
    d.deleteContainer(done, 1);
    d.deletePoints(failing, 0, {5});
    d.deletePoints(later, 2, {6});
    d.addDeletionSelection();
    const std::vector<char> failingBefore = d.bytes(failing);
    const std::vector<char> laterBefore = d.bytes(later);
    const QBBox boundsBefore = project.getFullBoundingBox();
    d.fixture.state().setWorldDirty(false);

    RebuildCancellation::set([] { return true; });
    const bool shrunk = project.shrinkDeletedPoints(false);
    RebuildCancellation::set({});

    EXPECT_FALSE(shrunk);
    // The scan before the failure keeps its new file and its stream.
    EXPECT_EQ(d.storedPoints(done), 200u);
    EXPECT_TRUE(d.streamOpen(done));
    // The failed scan's stream stays closed, its file as it was.
    EXPECT_FALSE(d.streamOpen(failing));
    EXPECT_TRUE(d.bytes(failing) == failingBefore);
    // The later scan is not touched.
    EXPECT_TRUE(d.streamOpen(later));
    EXPECT_TRUE(d.bytes(later) == laterBefore);
    EXPECT_EQ(d.fixture.container(later, 2).getHeldTerrestrialPointCount(), 100u);
    EXPECT_EQ(d.fixture.container(failing, 0).getHeldTerrestrialPointCount(), 100u);
    // Bounds, world and deletion as they were.
    EXPECT_EQ(project.getFullBoundingBox().getMin(), boundsBefore.getMin());
    EXPECT_EQ(project.getFullBoundingBox().getMax(), boundsBefore.getMax());
    EXPECT_FALSE(d.fixture.state().getWorldDirty());
    EXPECT_FALSE(d.deletion().isEmpty());
}

TEST(PointCloudProjectDeletion, ConcurrencyFileOperationsWaitForARunningLoaderPass)
{
    struct Case {
        const char* name;
        std::function<void(PointCloudProject&)> operation;
        // Whether the operation rewrites the scan file.
        bool changesFile;
    };
    const Case cases[] = {
        {"updatePersistentDeleteFlags", [](PointCloudProject& p) { p.updatePersistentDeleteFlags(); }, true},
        {"clearPersistentDeleteFlags", [](PointCloudProject& p) { p.clearPersistentDeleteFlags(); }, false},
        {"shrinkDeletedPoints", [](PointCloudProject& p) { EXPECT_TRUE(p.shrinkDeletedPoints(false)); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeletionProject d;
        PassRecord record;
        auto* loader = new GatedLoader(&d.fixture.state(), record, false);
        d.fixture.state().installLoader(loader);
        const int s = d.addScan(distinctScan(ScanKind::Terrestrial, 2, 100));
        d.deletePoints(s, 0, {2, 3});
        d.addDeletionSelection();
        const std::vector<char> before = d.bytes(s);

        ASSERT_TRUE(loader->Start());
        record.waitForStarted(1);
        std::atomic<bool> finished{false};
        std::thread host([&] {
            c.operation(d.project());
            finished = true;
        });
        // The pass is held at its gate: the file and its stream must stay as they are.
        QBThread::sleep(100);
        EXPECT_FALSE(finished.load());
        EXPECT_EQ(record.ended.load(), 0);
        EXPECT_TRUE(d.streamOpen(s));
        EXPECT_TRUE(d.bytes(s) == before);
        loader->openGate();
        host.join();
        EXPECT_TRUE(finished.load());
        EXPECT_EQ(record.ended.load(), 1);
        EXPECT_EQ(d.bytes(s) != before, c.changesFile);
        EXPECT_TRUE(d.streamOpen(s));
    }
}

} // namespace
