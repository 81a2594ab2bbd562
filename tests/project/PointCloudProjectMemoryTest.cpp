#include "project/ScanProjectFixture.h"
#include "support/LogCapture.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::distinctScan;
using tessaline::test::FixedLevelView;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;

constexpr unsigned long long kMiB = 1ull << 20;

void loadFinest(ScanProject& fixture, int scanIndex)
{
    VoxelTreeRunTime& scan = fixture.scan(scanIndex);
    for (int c = 0; c < scan.getAmountOfVoxelContainers(); ++c) {
        VoxelContainer& container = fixture.container(scanIndex, c);
        if (scan.isLidarData()) {
            container.loadLidarLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
        } else {
            container.loadTerrestialLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
        }
        ASSERT_EQ(container.getLoadedLevel(), fixture.finestLevel(scanIndex, c));
    }
}

// What eviction counts for a terrestrial container: its reserved points at 12 bytes and its
// reserved side buffer at 2.
unsigned long long countedTerrestrialBytes(const VoxelContainer& container)
{
    return container.getTerrestialPoints().capacity() * 12ull + container.getSideBuffer().capacity() * 2ull;
}

bool evicted(const VoxelContainer& container)
{
    return container.getLoadedLevel() == -1 && container.getDrawnLevel() == -1 &&
           container.getTerrestialPoints().capacity() == 0 && container.getSideBuffer().capacity() == 0 &&
           container.getLidarPoints().capacity() == 0 && container.getTimeStamps().capacity() == 0 &&
           container.getAllocatedMemory() == 0 && container.clipIndex() == 0;
}

TEST(PointCloudProjectMemory, AllocatedMemoryIsTheSumOverTheScans)
{
    ScanProject fixture;
    EXPECT_EQ(fixture.project().getAllocatedMemory(), 0u);
    const int terrestrial = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 300));
    const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 3, 200));
    EXPECT_EQ(fixture.project().getAllocatedMemory(), 0u);
    loadFinest(fixture, terrestrial);
    loadFinest(fixture, lidar);
    // Points held, not capacity: 12 bytes per terrestrial and 20 per lidar point.
    EXPECT_EQ(fixture.project().getAllocatedMemory(), 2u * 300 * 12 + 3u * 200 * 20);
}

// The containers get last-visible times in a shuffled order; eviction must free them by age and
// stop once the amount is reached, or free everything when the amount is never reached.
TEST(PointCloudProjectMemory, EvictionFreesTheOldestContainersFirstUntilTheAmountIsFreed)
{
    // 30,000 points hold 420,000 counted bytes: two containers are less than 1 MiB, three more.
    constexpr int kPoints = 30'000;
    const std::vector<double> lastVisible = {5000.0, 1000.0, 4000.0, 2000.0, 6000.0, 3000.0};
    struct Case {
        unsigned long long amountMiB;
        int expectedFreed; // the oldest n containers
    };
    for (const Case& c : {Case{1, 3}, Case{400, 6}}) {
        ScanProject fixture;
        const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 6, kPoints));
        loadFinest(fixture, scanIndex);
        unsigned long long expectedBytes = 0;
        for (int i = 0; i < 6; ++i) {
            VoxelContainer& container = fixture.container(scanIndex, i);
            container.setLastVisibleTime(lastVisible[static_cast<std::size_t>(i)]);
            container.setClipIndex(7);
            if (lastVisible[static_cast<std::size_t>(i)] <= 1000.0 * c.expectedFreed) {
                expectedBytes += countedTerrestrialBytes(container);
            }
        }
        PointCloudProject& project = fixture.project();
        project.setMaximumMemory(project.getAllocatedMemory() - 1);
        project.setAmountOfMemoryToBeFreed(c.amountMiB);

        EXPECT_EQ(project.freeLRUCache(), expectedBytes) << c.amountMiB;
        for (int i = 0; i < 6; ++i) {
            const VoxelContainer& container = fixture.container(scanIndex, i);
            const bool old = lastVisible[static_cast<std::size_t>(i)] <= 1000.0 * c.expectedFreed;
            EXPECT_EQ(evicted(container), old) << c.amountMiB << " container " << i;
            if (!old) {
                EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, i)) << i;
                EXPECT_EQ(container.clipIndex(), 7) << i;
            }
        }
    }
}

TEST(PointCloudProjectMemory, EvictionWithinTheLimitFreesNothing)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 3, 500));
    loadFinest(fixture, scanIndex);
    PointCloudProject& project = fixture.project();
    const unsigned long long allocated = project.getAllocatedMemory();
    project.setAmountOfMemoryToBeFreed(0);

    // Exactly at the limit.
    project.setMaximumMemory(allocated);
    EXPECT_EQ(project.freeLRUCache(), 0u);
    EXPECT_EQ(project.getAllocatedMemory(), allocated);

    // One byte over it: with nothing asked to be freed, the oldest container still goes.
    fixture.container(scanIndex, 0).setLastVisibleTime(10.0);
    fixture.container(scanIndex, 1).setLastVisibleTime(5.0);
    fixture.container(scanIndex, 2).setLastVisibleTime(20.0);
    project.setMaximumMemory(allocated - 1);
    EXPECT_GT(project.freeLRUCache(), 0u);
    EXPECT_TRUE(evicted(fixture.container(scanIndex, 1)));
    EXPECT_EQ(fixture.container(scanIndex, 0).getLoadedLevel(), fixture.finestLevel(scanIndex, 0));
    EXPECT_EQ(fixture.container(scanIndex, 2).getLoadedLevel(), fixture.finestLevel(scanIndex, 2));
}

TEST(PointCloudProjectMemory, EvictionCountsLidarPointsAsHeldAndDropsTheirTimeStamps)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Lidar, 2, 400, true));
    loadFinest(fixture, scanIndex);
    VoxelContainer& container = fixture.container(scanIndex, 0);
    ASSERT_EQ(container.getTimeStamps().size(), 400u);
    // Spare capacity is not counted for lidar points.
    container.getLidarPoints().reserve(4000);
    container.setLastVisibleTime(1.0);
    fixture.container(scanIndex, 1).setLastVisibleTime(2.0);
    PointCloudProject& project = fixture.project();
    project.setMaximumMemory(0);
    project.setAmountOfMemoryToBeFreed(0);

    EXPECT_EQ(project.freeLRUCache(), 400u * 20);
    EXPECT_TRUE(evicted(container));
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 1));

    // An evicted container loads again from level 0.
    container.loadLidarLODInternal(fixture.finestLevel(scanIndex, 0), nullptr, true);
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
}

// Evicted storage is pooled for the next loads, within the budget: the budget's figure counts the
// pool beside the points, the pool holds only the room the points leave under the maximum (none
// while they alone exceed it, and it is trimmed before any point is evicted), and a load takes
// its storage from it.
TEST(PointCloudProjectMemory, PooledStorageStaysWithinTheLimitAndServesTheNextLoads)
{
    ScanProject fixture;
    constexpr unsigned long long kPoints = 60'000;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Lidar, 6, static_cast<int>(kPoints), true));
    loadFinest(fixture, scanIndex);
    PointCloudProject& project = fixture.project();
    for (int c = 0; c < 6; ++c) {
        fixture.container(scanIndex, c).setLastVisibleTime(static_cast<double>(c));
    }
    const unsigned long long points = kPoints * 20;
    const unsigned long long stamps = kPoints * 8;
    ASSERT_EQ(project.getAllocatedMemory(), 6 * points);
    ASSERT_EQ(project.getBudgetMemory(), project.getAllocatedMemory());

    // 2 MiB asked for: the two oldest containers go. The points left leave room for one
    // container's points; the pool keeps what fits of the four buffers, the time stamps.
    project.setMaximumMemory(5 * points);
    project.setAmountOfMemoryToBeFreed(2);
    EXPECT_EQ(project.freeLRUCache(), 2 * points);
    EXPECT_EQ(project.getAllocatedMemory(), 4 * points);
    EXPECT_EQ(project.getBudgetMemory(), 4 * points + 2 * stamps);
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 2));

    // A load takes its storage from the pool.
    fixture.container(scanIndex, 0).loadLidarLODInternal(fixture.finestLevel(scanIndex, 0), nullptr, true);
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
    EXPECT_EQ(project.getAllocatedMemory(), 5 * points);
    EXPECT_EQ(project.getBudgetMemory(), 5 * points + stamps);

    // Within the maximum by the points alone, an eviction only trims the pool to the room left.
    project.setMaximumMemory(5 * points + 10);
    EXPECT_EQ(project.freeLRUCache(), 0u);
    EXPECT_EQ(project.getBudgetMemory(), 5 * points);

    // Points alone over the maximum after the eviction: the pool keeps nothing.
    project.setMaximumMemory(points);
    project.setAmountOfMemoryToBeFreed(0);
    EXPECT_EQ(project.freeLRUCache(), points);
    EXPECT_EQ(project.getBudgetMemory(), 4 * points);

    // freeAllCache pools within the maximum too, and unloading the project frees the pool.
    project.setMaximumMemory(points + stamps);
    project.freeAllCache(false);
    EXPECT_EQ(project.getAllocatedMemory(), 0u);
    EXPECT_GE(project.getBudgetMemory(), stamps);
    EXPECT_LE(project.getBudgetMemory(), points + stamps);
    project.unloadProject();
    EXPECT_EQ(project.getBudgetMemory(), 0u);
}

TEST(PointCloudProjectMemory, FreeAllCacheDropsEveryPointAndClearsRegionBitsWhenAsked)
{
    for (const bool resetRegionFlags : {false, true}) {
        ScanProject fixture;
        const int terrestrial = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 300));
        const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 2, 300, true));
        loadFinest(fixture, terrestrial);
        loadFinest(fixture, lidar);
        PointCloudProject& project = fixture.project();
        const unsigned long long allocated = project.getAllocatedMemory();
        for (const int s : {terrestrial, lidar}) {
            fixture.scan(s).setRegionIndex(3);
            for (int c = 0; c < 2; ++c) {
                fixture.container(s, c).setRegionIndex(4);
                fixture.container(s, c).setClipIndex(2);
            }
        }

        EXPECT_EQ(project.freeAllCache(resetRegionFlags), allocated) << resetRegionFlags;
        EXPECT_EQ(project.getAllocatedMemory(), 0u);
        for (const int s : {terrestrial, lidar}) {
            EXPECT_EQ(fixture.scan(s).isRegionFlagValid(), !resetRegionFlags) << s;
            for (int c = 0; c < 2; ++c) {
                const VoxelContainer& container = fixture.container(s, c);
                EXPECT_EQ(container.getLoadedLevel(), -1);
                EXPECT_EQ(container.getDrawnLevel(), -1);
                EXPECT_EQ(container.clipIndex(), 0);
                EXPECT_EQ(container.getTerrestialPoints().capacity(), 0u);
                EXPECT_EQ(container.getLidarPoints().capacity(), 0u);
                EXPECT_EQ(container.isRegionFlagValid(), !resetRegionFlags);
                EXPECT_EQ(container.getRegionIndex(), 4);
                // The side buffer stays.
                EXPECT_EQ(container.getSideBuffer().size(), s == terrestrial ? 300u : 0u);
            }
        }
    }
}

// A manager that records what it was offered and leaves a count of its choosing.
class RecordingManager : public PointManager {
public:
    struct Offer {
        bool lidar;
        int count;
        int scanIndex;
        int containerIndex;
    };
    virtual ~RecordingManager() = default;
    void beginPoints(unsigned int, unsigned int) override {}
    void addLidarPoints(const VoxelContainer*, int& count, int scanIndex, int containerIndex) override
    {
        offers.push_back({true, count, scanIndex, containerIndex});
        count = answer(count);
    }
    void addTerrestrialPoints(const VoxelContainer*, int& count, int scanIndex, int containerIndex) override
    {
        offers.push_back({false, count, scanIndex, containerIndex});
        count = answer(count);
    }

    static constexpr int kAsOffered = std::numeric_limits<int>::min();
    std::vector<Offer> offers;
    // What the manager leaves in count.
    int leave = kAsOffered;

private:
    int answer(int offered) const { return leave == kAsOffered ? offered : leave; }
};

TEST(PointCloudProjectMemory, UpdatePointManagerOffersWhatIsLoadedAndKeepsWhatTheManagerTook)
{
    ScanProject fixture;
    const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 1, 600));
    const int terrestrial = fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 600));
    FixedLevelView first(4);
    FixedLevelView second(4, 2);
    FixedLevelView unregistered(4);
    PointCloudProject& project = fixture.project();
    project.addView(first);
    project.addView(second);
    // Loaded to level 3 only.
    fixture.container(lidar, 0).loadLidarLODInternal(3, nullptr, true);
    fixture.container(terrestrial, 0).loadTerrestialLODInternal(3, nullptr, true);
    constexpr int kAsOffered = RecordingManager::kAsOffered;

    for (const int scanIndex : {lidar, terrestrial}) {
        VoxelContainer& container = fixture.container(scanIndex, 0);
        const int count2 = static_cast<int>(container.getPointsOfLevel(2));
        const int held = static_cast<int>(container.getPointsOfLevel(3));
        const std::uint32_t count4 = container.getPointsOfLevel(4);
        ASSERT_LT(count2, held);
        ASSERT_LT(static_cast<std::uint32_t>(held), count4);
        struct Case {
            const ekView* view;
            std::uint32_t recordCount; // the entry's point count for the view
            int leave;
            int expectedOffer;
            int expectedHanded; // -1: no record written
        };
        const std::vector<Case> cases = {
            // Wanting level 4 with the whole of it counted: only level 3 is in memory.
            {&first, count4, kAsOffered, held, held},
            // The entry's count limits the offer.
            {&first, 5, kAsOffered, 5, 5},
            // The second view drops two levels: at most count(2).
            {&second, count4, kAsOffered, count2, count2},
            // A manager that takes fewer is recorded as such; one that claims more than the
            // buffer holds, or less than nothing, is held to the buffer.
            {&first, count4, 7, held, 7},
            {&first, count4, 100'000, held, held},
            {&first, count4, -5, held, 0},
            // A view that is not registered has no record: 0 offered, nothing written.
            {&unregistered, count4, kAsOffered, 0, -1},
        };
        const bool isLidar = scanIndex == lidar;
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            ScanContainerID entry = ScanProject::entry(scanIndex, 0, {4, 4});
            for (LodRecord& record : entry.lods) {
                record.pointCount = c.recordCount;
                record.handedCount = 12345;
            }
            std::vector<VoxelLoadData> listed = {VoxelLoadData{&container, &entry}};
            std::vector<VoxelLoadData> none;
            RecordingManager manager;
            manager.leave = c.leave;
            project.updatePointManager(*c.view, isLidar ? listed : none, isLidar ? none : listed, manager);

            ASSERT_EQ(manager.offers.size(), 1u) << k;
            EXPECT_EQ(manager.offers[0].lidar, isLidar);
            EXPECT_EQ(manager.offers[0].scanIndex, scanIndex);
            EXPECT_EQ(manager.offers[0].containerIndex, 0);
            EXPECT_EQ(manager.offers[0].count, c.expectedOffer) << scanIndex << " case " << k;
            const int viewIndex = project.getViewIndex(*c.view);
            for (int v = 0; v < 2; ++v) {
                const std::uint32_t handed = entry.lods[static_cast<std::size_t>(v)].handedCount;
                if (v == viewIndex && c.expectedHanded >= 0) {
                    EXPECT_EQ(handed, static_cast<std::uint32_t>(c.expectedHanded))
                        << scanIndex << " case " << k;
                } else {
                    EXPECT_EQ(handed, 12345u) << scanIndex << " case " << k << " view " << v;
                }
            }
        }
    }

    // Both lists in one call: the lidar containers first.
    ScanContainerID lidarEntry = ScanProject::entry(lidar, 0, {4, 4});
    ScanContainerID terrestrialEntry = ScanProject::entry(terrestrial, 0, {4, 4});
    std::vector<VoxelLoadData> lidarList = {VoxelLoadData{&fixture.container(lidar, 0), &lidarEntry}};
    std::vector<VoxelLoadData> terrestrialList = {
        VoxelLoadData{&fixture.container(terrestrial, 0), &terrestrialEntry},
        VoxelLoadData{nullptr, &terrestrialEntry}};
    RecordingManager manager;
    tessaline::test::LogCapture log;
    project.updatePointManager(first, lidarList, terrestrialList, manager);
    ASSERT_EQ(manager.offers.size(), 2u);
    EXPECT_TRUE(manager.offers[0].lidar);
    EXPECT_FALSE(manager.offers[1].lidar);
    EXPECT_EQ(
        log.count(
            L"Error --> PointCloudProject::updatePointManager(): expected a container and its working-set "
            L"entry, got a null pointer"),
        1u);
}

} // namespace
