#include "project/ScanProjectFixture.h"
#include "scan/internal/PointStoragePool.h"
#include "support/LogCapture.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <algorithm>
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
    // The budget's figure: the points and their side entries.
    const unsigned long long held = project.getHeldPointMemory();
    ASSERT_EQ(held, 3u * 500 * 14);
    project.setAmountOfMemoryToBeFreed(0);

    // Exactly at the limit.
    project.setMaximumMemory(held);
    EXPECT_EQ(project.freeLRUCache(), 0u);
    EXPECT_EQ(project.getAllocatedMemory(), allocated);

    // One byte over it: with nothing asked to be freed, the oldest container still goes.
    fixture.container(scanIndex, 0).setLastVisibleTime(10.0);
    fixture.container(scanIndex, 1).setLastVisibleTime(5.0);
    fixture.container(scanIndex, 2).setLastVisibleTime(20.0);
    project.setMaximumMemory(held - 1);
    EXPECT_GT(project.freeLRUCache(), 0u);
    EXPECT_TRUE(evicted(fixture.container(scanIndex, 1)));
    EXPECT_EQ(fixture.container(scanIndex, 0).getLoadedLevel(), fixture.finestLevel(scanIndex, 0));
    EXPECT_EQ(fixture.container(scanIndex, 2).getLoadedLevel(), fixture.finestLevel(scanIndex, 2));
}

TEST(PointCloudProjectMemory, EvictionCountsTheReservedStorageAndDropsTheTimeStamps)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Lidar, 2, 400, true));
    loadFinest(fixture, scanIndex);
    VoxelContainer& container = fixture.container(scanIndex, 0);
    ASSERT_EQ(container.getTimeStamps().size(), 400u);
    // Spare capacity is memory held, and counted: 20 bytes per reserved point, 8 per time stamp.
    container.getLidarPoints().reserve(4000);
    container.setLastVisibleTime(1.0);
    fixture.container(scanIndex, 1).setLastVisibleTime(2.0);
    PointCloudProject& project = fixture.project();
    project.setMaximumMemory(project.getHeldPointMemory() - 1);
    project.setAmountOfMemoryToBeFreed(0);

    EXPECT_EQ(project.freeLRUCache(), 4000u * 20 + 400u * 8);
    EXPECT_TRUE(evicted(container));
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 1));

    // An evicted container loads again from level 0.
    container.loadLidarLODInternal(fixture.finestLevel(scanIndex, 0), nullptr, true);
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
}

// The budget's figure counts every byte a load reserves for a container's points: a lidar point
// with its time stamp 28 bytes, a terrestrial point with its side-buffer entry 14; and an
// eviction lowers it by exactly what it reports freed.
TEST(PointCloudProjectMemory, TheBudgetCountsTimeStampsAndSideEntriesAsEvictionDoes)
{
    struct Case {
        ScanKind kind;
        bool timeStamps;
        unsigned long long bytesPerPoint;
    };
    for (const Case& c : {Case{ScanKind::Lidar, true, 28}, Case{ScanKind::Lidar, false, 20},
                          Case{ScanKind::Terrestrial, false, 14}}) {
        ScanProject fixture;
        const int scanIndex = fixture.addScan(distinctScan(c.kind, 3, 5'000, c.timeStamps));
        PointCloudProject& project = fixture.project();
        for (int i = 0; i < 3; ++i) {
            VoxelContainer& container = fixture.container(scanIndex, i);
            // The held figure: storage a grown buffer leaves goes to the pool meanwhile.
            const unsigned long long before = project.getHeldPointMemory();
            // Level by level, as passes bring a container in.
            for (int level = 0; level <= fixture.finestLevel(scanIndex, i); ++level) {
                if (c.kind == ScanKind::Lidar) {
                    container.loadLidarLODInternal(level, nullptr, true);
                } else {
                    container.loadTerrestialLODInternal(level, nullptr, true);
                }
            }
            ASSERT_EQ(container.getLoadedLevel(), fixture.finestLevel(scanIndex, i));
            const unsigned long long count = container.getPointsOfLevel(container.getLoadedLevel());
            // Grown level by level, the buffers may hold more than the count: the figure is what
            // they reserve, and at least the bytes of the points.
            const unsigned long long reserved = container.getLidarPoints().capacity() * 20ull +
                                                container.getTimeStamps().capacity() * 8ull +
                                                container.getTerrestialPoints().capacity() * 12ull +
                                                container.getSideBuffer().capacity() * 2ull;
            EXPECT_EQ(project.getHeldPointMemory() - before, reserved) << i;
            EXPECT_GE(reserved, c.bytesPerPoint * count) << i;
            container.setLastVisibleTime(static_cast<double>(i));
        }
        // Loaded at once into reserved storage, a container adds exactly its points' bytes.
        project.freeAllCache(false);
        project.getPointStoragePool()->releaseAll();
        const unsigned long long side = project.getHeldPointMemory();
        VoxelContainer& first = fixture.container(scanIndex, 0);
        if (c.kind == ScanKind::Lidar) {
            first.loadLidarLODInternal(fixture.finestLevel(scanIndex, 0), nullptr, true);
        } else {
            // freeAllCache keeps the side buffers; an eviction frees them.
            project.setMaximumMemory(0);
            project.setAmountOfMemoryToBeFreed(1);
            EXPECT_EQ(project.freeLRUCache(), side);
            ASSERT_EQ(project.getBudgetMemory(), 0u);
            first.loadTerrestialLODInternal(fixture.finestLevel(scanIndex, 0), nullptr, true);
        }
        const unsigned long long count = first.getPointsOfLevel(first.getLoadedLevel());
        EXPECT_EQ(project.getBudgetMemory(), c.bytesPerPoint * count);

        loadFinest(fixture, scanIndex);
        project.getPointStoragePool()->releaseAll();
        const unsigned long long held = project.getHeldPointMemory();
        project.setMaximumMemory(held - 1);
        project.setAmountOfMemoryToBeFreed(0);
        const unsigned long long freed = project.freeLRUCache();
        EXPECT_GT(freed, 0u);
        EXPECT_EQ(project.getHeldPointMemory(), held - freed);
        EXPECT_LE(project.getBudgetMemory(), project.getMaximumMemory());
    }
}

// An eviction frees at least the amount asked for and at least what brings the points back under
// the maximum, whole containers at a time, oldest first.
TEST(PointCloudProjectMemory, EvictionFreesTheLargerOfTheAmountAndTheExcess)
{
    // Ten terrestrial containers of 50,000 points: 700 kB each (points and side entries).
    constexpr int kContainers = 10;
    constexpr unsigned long long kEach = 50'000ull * 14;
    struct Case {
        unsigned long long maximum;
        unsigned long long amountMiB;
        int evicted;
    };
    const Case cases[] = {
        {10 * kEach, 1, 0},     // within the maximum: nothing
        {10 * kEach - 1, 1, 2}, // one byte over, 1 MiB asked: two containers (1.4 MB)
        {10 * kEach - 1, 3, 5}, // the amount is larger: 3 MiB = 4.5 containers, so five
        {4 * kEach, 1, 6},      // the excess is larger: six containers over the maximum
        {4 * kEach + 1, 0, 6},  // nothing asked, the excess still goes
        {0, 0, 10},             // everything
        {0, 100, 10},           // asked for more than there is: everything, and what it freed
    };
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, kContainers, 50'000));
    PointCloudProject& project = fixture.project();
    for (const Case& c : cases) {
        loadFinest(fixture, scanIndex);
        // What the loads left in the pool goes, so the budget is the points alone.
        project.getPointStoragePool()->releaseAll();
        ASSERT_EQ(project.getHeldPointMemory(), kContainers * kEach);
        for (int i = 0; i < kContainers; ++i) {
            // Shuffled ages: container i is the (7 i mod 10)-th oldest.
            fixture.container(scanIndex, i).setLastVisibleTime(static_cast<double>(7 * i % kContainers));
        }
        project.setMaximumMemory(c.maximum);
        project.setAmountOfMemoryToBeFreed(c.amountMiB);
        EXPECT_EQ(project.freeLRUCache(), static_cast<unsigned long long>(c.evicted) * kEach)
            << c.maximum << " " << c.amountMiB;
        for (int i = 0; i < kContainers; ++i) {
            EXPECT_EQ(evicted(fixture.container(scanIndex, i)), 7 * i % kContainers < c.evicted)
                << c.maximum << " " << c.amountMiB << " container " << i;
        }
        EXPECT_EQ(project.getHeldPointMemory(),
                  static_cast<unsigned long long>(kContainers - c.evicted) * kEach);
        EXPECT_LE(project.getBudgetMemory(), std::max(c.maximum, project.getHeldPointMemory()));
        // Everything out, for the next case's loads.
        project.freeAllCache(false);
    }
}

// Passes over a sliding window of a scan, each bringing in more than the amount an eviction frees:
// after every pass's eviction the budget's figure is within the limit.
TEST(PointCloudProjectMemory, SlidingWindowPassesStayWithinTheLimitAfterEachEviction)
{
    for (const bool lidar : {false, true}) {
        ScanProject fixture;
        constexpr int kContainers = 24;
        const int scanIndex = fixture.addScan(
            distinctScan(lidar ? ScanKind::Lidar : ScanKind::Terrestrial, kContainers, 5'000, lidar));
        PointCloudProject& project = fixture.project();
        // A window of 8 containers holds 560 kB (lidar with time stamps: 1.1 MB); the limit is
        // 512 KiB with nothing asked of an eviction, and each pass brings in 4 new containers, so
        // an eviction that freed only what it was asked (one container) would let the total climb.
        project.setMaximumMemory(512ull << 10);
        project.setAmountOfMemoryToBeFreed(0);
        double frame = 1.0;
        for (int start = 0; start + 8 <= kContainers; start += 4) {
            project.freeLRUCache();
            EXPECT_LE(project.getBudgetMemory(), project.getMaximumMemory()) << lidar << " " << start;
            for (int c = start; c < start + 8; ++c) {
                VoxelContainer& container = fixture.container(scanIndex, c);
                container.setLastVisibleTime(frame);
                if (lidar) {
                    container.loadLidarLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
                } else {
                    container.loadTerrestialLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
                }
                EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c)) << lidar << " " << c;
            }
            frame += 1.0;
        }
    }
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
    const unsigned long long held = points + stamps;
    ASSERT_EQ(project.getAllocatedMemory(), 6 * points);
    ASSERT_EQ(project.getHeldPointMemory(), 6 * held);
    ASSERT_EQ(project.getBudgetMemory(), project.getHeldPointMemory());

    // 2 MiB asked for: the two oldest containers go. The points left leave room for one
    // container; the pool keeps what fits of the four buffers, largest class first: both points
    // buffers go, the time stamps stay.
    project.setMaximumMemory(5 * held);
    project.setAmountOfMemoryToBeFreed(2);
    EXPECT_EQ(project.freeLRUCache(), 2 * held);
    EXPECT_EQ(project.getAllocatedMemory(), 4 * points);
    EXPECT_EQ(project.getBudgetMemory(), 4 * held + 2 * stamps);
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 2));

    // A load takes its storage from the pool.
    fixture.container(scanIndex, 0).loadLidarLODInternal(fixture.finestLevel(scanIndex, 0), nullptr, true);
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
    EXPECT_EQ(project.getAllocatedMemory(), 5 * points);
    EXPECT_EQ(project.getBudgetMemory(), 5 * held + stamps);

    // Within the maximum by the points alone, an eviction only trims the pool to the room left.
    project.setMaximumMemory(5 * held + 10);
    EXPECT_EQ(project.freeLRUCache(), 0u);
    EXPECT_EQ(project.getBudgetMemory(), 5 * held);

    // Points over the maximum: the excess goes even with nothing asked, and the pool keeps
    // nothing.
    project.setMaximumMemory(4 * held);
    project.setAmountOfMemoryToBeFreed(0);
    EXPECT_EQ(project.freeLRUCache(), held);
    EXPECT_EQ(project.getBudgetMemory(), 4 * held);

    // freeAllCache pools within the maximum too, and unloading the project frees the pool.
    project.setMaximumMemory(held);
    project.freeAllCache(false);
    EXPECT_EQ(project.getAllocatedMemory(), 0u);
    EXPECT_GE(project.getBudgetMemory(), stamps);
    EXPECT_LE(project.getBudgetMemory(), held);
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
    // One beginPoints call: its totals and how many containers had been offered before it.
    struct Begin {
        unsigned int lidar;
        unsigned int terrestrial;
        std::size_t offersBefore;
    };
    virtual ~RecordingManager() = default;
    void beginPoints(unsigned int lidar, unsigned int terrestrial) override
    {
        begins.push_back({lidar, terrestrial, offers.size()});
    }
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
    std::vector<Begin> begins;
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

// An entry for the container with one record per view, each with the given point count and a
// handed count that no hand-over leaves.
ScanContainerID countedEntry(int scanIndex, int c, std::uint32_t count, std::size_t views = 1)
{
    ScanContainerID entry = ScanProject::entry(scanIndex, c, std::vector<int>(views, 4));
    for (LodRecord& record : entry.lods) {
        record.pointCount = count;
        record.handedCount = 99999;
    }
    return entry;
}

TEST(PointCloudProjectMemory, FillPointCloudBufferOffersTheEntriesLastFirstAfterOneBeginPoints)
{
    ScanProject fixture;
    const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 5, 400));
    FixedLevelView view(4);
    PointCloudProject& project = fixture.project();
    project.addView(view);
    // Containers 0 to 2 hold their level 3; 3 and 4 hold nothing.
    for (int c = 0; c < 3; ++c) {
        fixture.container(lidar, c).loadLidarLODInternal(3, nullptr, true);
    }
    const auto held = [&](int c) { return fixture.container(lidar, c).getPointsOfLevel(3); };
    std::vector<ScanContainerID> ids = {
        countedEntry(lidar, 0, held(0)),
        countedEntry(lidar, 1, 10),
        // Stale entries are skipped: not counted, not offered, not written.
        countedEntry(lidar, 99, 1000),
        countedEntry(7, 0, 1000),
        countedEntry(lidar, 2, held(2)),
        // Wanted but not in memory: counted, not offered, handed nothing.
        countedEntry(lidar, 3, 50),
        // Wanted nothing: neither counted nor offered.
        countedEntry(lidar, 4, 0),
    };
    RecordingManager manager;
    manager.leave = 3;
    const unsigned int answer = project.fillPointCloudBuffer(view, ids, manager);

    const std::uint32_t total = held(0) + 10 + held(2) + 50;
    EXPECT_EQ(answer, total);
    ASSERT_EQ(manager.begins.size(), 1u);
    EXPECT_EQ(manager.begins[0].lidar, total);
    EXPECT_EQ(manager.begins[0].terrestrial, 0u);
    EXPECT_EQ(manager.begins[0].offersBefore, 0u);
    ASSERT_EQ(manager.offers.size(), 3u);
    const int expectedOrder[] = {2, 1, 0};
    const int expectedCount[] = {static_cast<int>(held(2)), 10, static_cast<int>(held(0))};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(manager.offers[k].lidar);
        EXPECT_EQ(manager.offers[k].scanIndex, lidar);
        EXPECT_EQ(manager.offers[k].containerIndex, expectedOrder[k]) << k;
        EXPECT_EQ(manager.offers[k].count, expectedCount[k]) << k;
    }
    // What the manager took became the handed counts; what was not offered was handed nothing.
    const std::uint32_t expectedHanded[] = {3, 3, 99999, 99999, 3, 0, 0};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].lods[0].handedCount, expectedHanded[i]) << i;
    }
}

TEST(PointCloudProjectMemory, FillPointCloudBufferSplitsTheKindsAndSaturatesTheTotals)
{
    ScanProject fixture;
    const int terrestrial = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 300));
    const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 2, 300));
    FixedLevelView first(4);
    FixedLevelView second(4);
    FixedLevelView unregistered(4);
    PointCloudProject& project = fixture.project();
    project.addView(first);
    project.addView(second);
    fixture.container(terrestrial, 0).loadTerrestialLODInternal(2, nullptr, true);
    fixture.container(lidar, 0).loadLidarLODInternal(2, nullptr, true);
    const std::uint32_t heldTerrestrial = fixture.container(terrestrial, 0).getPointsOfLevel(2);
    const std::uint32_t heldLidar = fixture.container(lidar, 0).getPointsOfLevel(2);

    {
        SCOPED_TRACE("both kinds, the second view's records");
        std::vector<ScanContainerID> ids = {countedEntry(terrestrial, 0, heldTerrestrial, 2),
                                            countedEntry(lidar, 0, heldLidar, 2)};
        ids[0].lods[0].pointCount = 1;
        ids[1].lods[0].pointCount = 1;
        RecordingManager manager;
        EXPECT_EQ(project.fillPointCloudBuffer(second, ids, manager), heldTerrestrial + heldLidar);
        ASSERT_EQ(manager.begins.size(), 1u);
        EXPECT_EQ(manager.begins[0].lidar, heldLidar);
        EXPECT_EQ(manager.begins[0].terrestrial, heldTerrestrial);
        // The lidar list first, then the terrestrial one.
        ASSERT_EQ(manager.offers.size(), 2u);
        EXPECT_TRUE(manager.offers[0].lidar);
        EXPECT_FALSE(manager.offers[1].lidar);
        EXPECT_EQ(ids[0].lods[1].handedCount, heldTerrestrial);
        EXPECT_EQ(ids[1].lods[1].handedCount, heldLidar);
        // The first view's records are not touched.
        EXPECT_EQ(ids[0].lods[0].handedCount, 99999u);
        EXPECT_EQ(ids[1].lods[0].handedCount, 99999u);
    }
    {
        SCOPED_TRACE("a view that is not registered");
        std::vector<ScanContainerID> ids = {countedEntry(terrestrial, 0, heldTerrestrial, 2),
                                            countedEntry(lidar, 0, heldLidar, 2)};
        RecordingManager manager;
        EXPECT_EQ(project.fillPointCloudBuffer(unregistered, ids, manager), 0u);
        ASSERT_EQ(manager.begins.size(), 1u);
        EXPECT_EQ(manager.begins[0].lidar, 0u);
        EXPECT_EQ(manager.begins[0].terrestrial, 0u);
        EXPECT_TRUE(manager.offers.empty());
        EXPECT_EQ(ids[0].lods[0].handedCount, 99999u);
    }
    {
        SCOPED_TRACE("counts past 32 bits");
        constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();
        std::vector<ScanContainerID> ids = {countedEntry(lidar, 1, kHuge), countedEntry(lidar, 1, kHuge),
                                            countedEntry(terrestrial, 1, kHuge)};
        RecordingManager manager;
        EXPECT_EQ(project.fillPointCloudBuffer(first, ids, manager),
                  std::numeric_limits<unsigned int>::max());
        ASSERT_EQ(manager.begins.size(), 1u);
        EXPECT_EQ(manager.begins[0].lidar, std::numeric_limits<unsigned int>::max());
        EXPECT_EQ(manager.begins[0].terrestrial, kHuge);
        EXPECT_TRUE(manager.offers.empty());
    }
}

} // namespace
