#include "project/ScanProjectFixture.h"
#include "support/LogCapture.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::distinctScan;
using tessaline::test::FixedLevelView;
using tessaline::test::LogCapture;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;

std::wstring openFailure(const VoxelTreeRunTime& scan)
{
    return L"Error --> PointCloudProject::refineVoxels(): expected the scan file \"" + scan.getFileName() +
           L"\" to open for reading, got a failure; its containers are not loaded";
}

// Each entry is loaded to the highest level any of its records wants, whatever the order of the
// records; each record's count is the count at its own level, or at the loaded level when it
// wants more.
TEST(PointCloudProjectRefine, LoadsEveryEntryToItsHighestWantedLevelAndCountsPerView)
{
    ScanProject fixture;
    const int terrestrial = fixture.addScan(distinctScan(ScanKind::Terrestrial, 3, 700));
    const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 2, 700, true));
    // Interleaved scans: the pass switches its one open file back and forth.
    std::vector<ScanContainerID> ids = {
        ScanProject::entry(terrestrial, 0, {2, 4}), ScanProject::entry(lidar, 1, {3, 0}),
        ScanProject::entry(terrestrial, 2, {1, 1}), ScanProject::entry(lidar, 0, {0, 2}),
        ScanProject::entry(terrestrial, 1, {0, 0}),
    };
    const std::vector<int> wanted = {4, 3, 1, 2, 0};
    const std::atomic<bool> abort{false};

    EXPECT_EQ(fixture.project().refineVoxels(ids, -1, abort, nullptr), 1.0f);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const VoxelContainer& container = fixture.container(ids[k].scanIndex, ids[k].containerIndex);
        // An entry that wants level 0 everywhere still loads level 0 of a container holding
        // nothing (loaded level -1).
        EXPECT_EQ(container.getLoadedLevel(), wanted[k]) << k;
        EXPECT_TRUE(fixture.holdsWrittenPrefix(ids[k].scanIndex, ids[k].containerIndex)) << k;
        for (const LodRecord& record : ids[k].lods) {
            EXPECT_EQ(record.pointCount, container.getPointsOfLevel(record.level)) << k;
        }
    }

    // A second pass finds everything loaded and only counts again.
    for (ScanContainerID& id : ids) {
        id.lods[0].pointCount = 0;
    }
    EXPECT_EQ(fixture.project().refineVoxels(ids, -1, abort, nullptr), 1.0f);
    for (const ScanContainerID& id : ids) {
        EXPECT_EQ(id.lods[0].pointCount,
                  fixture.container(id.scanIndex, id.containerIndex).getPointsOfLevel(id.lods[0].level));
    }
}

// The file of a scan whose entries are all loaded far enough is never opened: with it gone the
// pass still counts them and logs nothing. An entry that does need the file logs its failure once,
// stays unloaded and counts only what is in memory.
TEST(PointCloudProjectRefine, EntriesAlreadyLoadedOpenNoFile)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 3, 300));
    std::vector<ScanContainerID> ids = {ScanProject::entry(scanIndex, 0, {3, 1}),
                                        ScanProject::entry(scanIndex, 1, {2, 2})};
    const std::atomic<bool> abort{false};
    ASSERT_EQ(fixture.project().refineVoxels(ids, -1, abort, nullptr), 1.0f);
    std::filesystem::remove(fixture.file(scanIndex).path);
    for (ScanContainerID& id : ids) {
        for (LodRecord& record : id.lods) {
            record.pointCount = 0;
        }
    }

    LogCapture log;
    EXPECT_EQ(fixture.project().refineVoxels(ids, -1, abort, nullptr), 1.0f);
    EXPECT_EQ(log.count(openFailure(fixture.scan(scanIndex))), 0u);
    for (const ScanContainerID& id : ids) {
        for (const LodRecord& record : id.lods) {
            EXPECT_EQ(record.pointCount,
                      fixture.container(scanIndex, id.containerIndex).getPointsOfLevel(record.level));
            EXPECT_GT(record.pointCount, 0u);
        }
    }

    std::vector<ScanContainerID> unloaded = {ScanProject::entry(scanIndex, 2, {3}),
                                             ScanProject::entry(scanIndex, 2, {2})};
    unloaded[0].lods[0].pointCount = 999;
    EXPECT_EQ(fixture.project().refineVoxels(unloaded, -1, abort, nullptr), 1.0f);
    EXPECT_EQ(log.count(openFailure(fixture.scan(scanIndex))), 1u);
    EXPECT_EQ(fixture.container(scanIndex, 2).getLoadedLevel(), -1);
    EXPECT_EQ(unloaded[0].lods[0].pointCount, 0u);
}

TEST(PointCloudProjectRefine, StaleEntriesAreSkipped)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 200));
    std::vector<ScanContainerID> ids = {
        ScanProject::entry(-1, 0, {2}),        ScanProject::entry(scanIndex, 0, {2}),
        ScanProject::entry(1, 0, {2}),         ScanProject::entry(scanIndex, -1, {2}),
        ScanProject::entry(scanIndex, 2, {2}), ScanProject::entry(scanIndex, 1, {2}),
    };
    for (ScanContainerID& id : ids) {
        id.lods[0].pointCount = 77;
    }
    const std::atomic<bool> abort{false};
    // Two of the six entries name a container.
    EXPECT_FLOAT_EQ(fixture.project().refineVoxels(ids, -1, abort, nullptr), 2.0f / 6.0f);
    EXPECT_EQ(fixture.container(scanIndex, 0).getLoadedLevel(), 2);
    EXPECT_EQ(fixture.container(scanIndex, 1).getLoadedLevel(), 2);
    for (const std::size_t stale : {0u, 2u, 3u, 4u}) {
        EXPECT_EQ(ids[stale].lods[0].pointCount, 77u) << stale;
    }
}

TEST(PointCloudProjectRefine, AbortEmptyListAndTheMayDrawWorldFlag)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 200));
    std::vector<ScanContainerID> ids = fixture.finestEntries(scanIndex);
    std::atomic<bool> abort{true};
    PointCloudProject& project = fixture.project();

    EXPECT_EQ(project.refineVoxels(ids, -1, abort, nullptr), 0.0f);
    std::vector<ScanContainerID> none;
    EXPECT_EQ(project.refineVoxels(none, -1, abort, nullptr), 1.0f);
    abort = false;
    fixture.state().setCanDrawWorld(false);
    EXPECT_EQ(project.refineVoxels(ids, -1, abort, nullptr), 1.0f);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(fixture.container(scanIndex, c).getLoadedLevel(), -1);
    }
    EXPECT_EQ(ids[0].lods[0].pointCount, 0u);

    fixture.state().setCanDrawWorld(true);
    EXPECT_EQ(project.refineVoxels(ids, -1, abort, nullptr), 1.0f);
    EXPECT_EQ(fixture.container(scanIndex, 1).getLoadedLevel(), fixture.finestLevel(scanIndex, 1));
}

// A pass held up longer than its time limit by its first container (whose point lock another
// thread holds) returns 0 after that entry, leaving the rest unloaded. One thread loads, so that
// no other thread takes the later entries meanwhile.
TEST(PointCloudProjectRefine, ConcurrencyATimeLimitEndsThePassAfterTheEntryThatCrossedIt)
{
    ScanProject fixture;
    fixture.project().setRefineThreadCount(1);
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 3, 200));
    std::vector<ScanContainerID> ids = fixture.finestEntries(scanIndex);
    const std::atomic<bool> abort{false};
    VoxelContainer& first = fixture.container(scanIndex, 0);
    std::atomic<bool> held{false};
    std::thread holder([&first, &held] {
        first.getPointLock().lock();
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        first.getPointLock().unlock();
    });
    while (!held) {
        std::this_thread::yield();
    }
    const float result = fixture.project().refineVoxels(ids, 50, abort, nullptr);
    holder.join();
    EXPECT_EQ(result, 0.0f);
    EXPECT_EQ(first.getLoadedLevel(), fixture.finestLevel(scanIndex, 0));
    EXPECT_EQ(fixture.container(scanIndex, 1).getLoadedLevel(), -1);
    EXPECT_EQ(fixture.container(scanIndex, 2).getLoadedLevel(), -1);

    // Without a limit (0) the same pass finishes.
    EXPECT_EQ(fixture.project().refineVoxels(ids, 0, abort, nullptr), 1.0f);
}

TEST(PointCloudProjectRefine, ViewsToRefineNamesTheViewsThatWantMoreThanIsLoaded)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 300));
    FixedLevelView views[3] = {FixedLevelView(1), FixedLevelView(1), FixedLevelView(1)};
    for (FixedLevelView& view : views) {
        fixture.project().addView(view);
    }
    fixture.container(scanIndex, 0).loadTerrestialLODInternal(1, nullptr, true);
    // The first entry's second view wants more than level 1; the second container is loaded to
    // level 1 and all its views want at most that.
    fixture.container(scanIndex, 1).loadTerrestialLODInternal(1, nullptr, true);
    std::vector<ScanContainerID> ids = {ScanProject::entry(scanIndex, 0, {0, 3, 1}),
                                        ScanProject::entry(scanIndex, 1, {1, 1, 1})};
    const std::atomic<bool> abort{false};
    std::vector<bool> flags = {true};
    EXPECT_EQ(fixture.project().refineVoxels(ids, -1, abort, &flags), 1.0f);
    // The kept flag stays, new ones start false.
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false}));

    flags.clear();
    EXPECT_EQ(fixture.project().refineVoxels(ids, -1, abort, &flags), 1.0f);
    EXPECT_EQ(flags, (std::vector<bool>{false, false, false}));
}

} // namespace
