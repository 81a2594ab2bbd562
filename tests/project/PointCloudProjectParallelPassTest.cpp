// The loader pass on several threads against the same pass on one: the same points in every
// container, the same counts in every entry and the same hand-over; and passes on several threads
// racing the host's culling, evictions and cache drops.

#include "project/ScanProjectFixture.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/project/PointManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::distinctScan;
using tessaline::test::FixedLevelView;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;

// What a container holds, byte for byte.
struct HeldState {
    int loadedLevel = 0;
    int drawnLevel = 0;
    std::vector<unsigned char> points;
    std::vector<std::uint16_t> sideEntries;
    std::vector<std::uint64_t> timeStamps;

    bool operator==(const HeldState&) const = default;
};

template <typename T>
std::vector<unsigned char> bytesOf(const std::vector<T>& buffer)
{
    std::vector<unsigned char> bytes(buffer.size() * sizeof(T));
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), buffer.data(), bytes.size());
    }
    return bytes;
}

HeldState heldState(const VoxelContainer& container)
{
    const std::lock_guard<QBMutex> pointLock(container.getPointLock());
    HeldState state;
    state.loadedLevel = container.getLoadedLevel();
    state.drawnLevel = container.getDrawnLevel();
    state.points = container.getOwner()->isLidarData() ? bytesOf(container.getLidarPoints())
                                                       : bytesOf(container.getTerrestialPoints());
    state.sideEntries = container.getSideBuffer();
    state.timeStamps = container.getTimeStamps();
    return state;
}

// Takes what it is offered (the points' bytes) and leaves the count as offered.
class CopyingManager final : public PointManager {
public:
    struct Offer {
        int scanIndex;
        int containerIndex;
        int count;
        std::vector<unsigned char> bytes;
        bool operator==(const Offer&) const = default;
    };

    void beginPoints(unsigned int, unsigned int) override {}
    void addLidarPoints(const VoxelContainer* container, int& count, int scanIndex,
                        int containerIndex) override
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(container->getLidarPoints().data());
        offers.push_back({scanIndex, containerIndex, count,
                          std::vector<unsigned char>(bytes, bytes + count * sizeof(VoxelLidarPoint))});
    }
    void addTerrestrialPoints(const VoxelContainer* container, int& count, int scanIndex,
                              int containerIndex) override
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(container->getTerrestialPoints().data());
        offers.push_back({scanIndex, containerIndex, count,
                          std::vector<unsigned char>(bytes, bytes + count * sizeof(VoxelTerrestialPoint))});
    }

    std::vector<Offer> offers;
};

// A project of a terrestrial scan with segment ids and a lidar scan with time stamps, both loaded
// with the selection and clip effects.
struct PassScene {
    explicit PassScene(int threads)
    {
        fixture.project().setRefineThreadCount(threads);
        tessaline::test::ScanFileDescription terrestrialScan = distinctScan(ScanKind::Terrestrial, 9, 900);
        terrestrialScan.segments = true;
        terrestrial = fixture.addScan(terrestrialScan);
        lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 7, 900, true));
        fixture.project().addView(first);
        fixture.project().addView(second);
    }

    ScanProject fixture;
    FixedLevelView first{3};
    FixedLevelView second{3, 1};
    int terrestrial = -1;
    int lidar = -1;
};

// A working set as a host may hand it over: both scans interleaved, levels varying per view,
// several entries for some containers (asking a low level, then a higher one, then a lower one
// again) and entries that name nothing.
std::vector<ScanContainerID> mixedWorkingSet(ScanProject& fixture, int terrestrial, int lidar,
                                             std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<ScanContainerID> ids;
    for (int c = 0; c < 9; ++c) {
        for (const int scanIndex : {terrestrial, lidar}) {
            if (c >= fixture.scan(scanIndex).getAmountOfVoxelContainers()) {
                continue;
            }
            const int finest = fixture.finestLevel(scanIndex, c);
            const auto level = [&] {
                return static_cast<int>(random() % static_cast<std::uint64_t>(finest + 1));
            };
            ids.push_back(ScanProject::entry(scanIndex, c, {level(), level()}));
            if (c % 3 == 0) {
                ids.push_back(ScanProject::entry(scanIndex, c, {finest, 0}));
                ids.push_back(ScanProject::entry(scanIndex, c, {1, 1}));
            }
        }
        if (c % 4 == 1) {
            ids.push_back(ScanProject::entry(7, c, {2, 2}));
            ids.push_back(ScanProject::entry(terrestrial, 50 + c, {2, 2}));
        }
    }
    return ids;
}

std::vector<CopyingManager::Offer> handOver(PassScene& scene, std::vector<ScanContainerID>& ids,
                                            const ekView& view)
{
    std::vector<VoxelLoadData> lidarList;
    std::vector<VoxelLoadData> terrestrialList;
    for (ScanContainerID& entry : ids) {
        if (entry.scanIndex != scene.terrestrial && entry.scanIndex != scene.lidar) {
            continue;
        }
        VoxelTreeRunTime& scan = scene.fixture.scan(entry.scanIndex);
        if (entry.containerIndex < 0 || entry.containerIndex >= scan.getAmountOfVoxelContainers()) {
            continue;
        }
        VoxelContainer* container = &scene.fixture.container(entry.scanIndex, entry.containerIndex);
        (scan.isLidarData() ? lidarList : terrestrialList).push_back(VoxelLoadData{container, &entry});
    }
    CopyingManager manager;
    scene.fixture.project().updatePointManager(view, lidarList, terrestrialList, manager);
    return manager.offers;
}

TEST(PointCloudProjectParallelPass, SeveralThreadsLoadAndCountWhatOneThreadDoes)
{
    PassScene one(1);
    PassScene several(4);
    const std::atomic<bool> abort{false};
    // Two passes, the second over levels the first left partly loaded, so that loads append.
    for (const std::uint64_t seed : {5u, 6u}) {
        std::vector<ScanContainerID> serial = mixedWorkingSet(one.fixture, one.terrestrial, one.lidar, seed);
        std::vector<ScanContainerID> parallel =
            mixedWorkingSet(several.fixture, several.terrestrial, several.lidar, seed);
        std::vector<bool> serialViews;
        std::vector<bool> parallelViews;
        EXPECT_EQ(one.fixture.project().refineVoxels(serial, -1, abort, &serialViews),
                  several.fixture.project().refineVoxels(parallel, -1, abort, &parallelViews));
        EXPECT_EQ(serialViews, parallelViews);
        ASSERT_EQ(serial.size(), parallel.size());
        for (std::size_t k = 0; k < serial.size(); ++k) {
            EXPECT_TRUE(serial[k].lods == parallel[k].lods) << "seed " << seed << " entry " << k;
        }
        for (const int scanIndex : {one.terrestrial, one.lidar}) {
            for (int c = 0; c < one.fixture.scan(scanIndex).getAmountOfVoxelContainers(); ++c) {
                EXPECT_TRUE(heldState(one.fixture.container(scanIndex, c)) ==
                            heldState(several.fixture.container(scanIndex, c)))
                    << "seed " << seed << " scan " << scanIndex << " container " << c;
                EXPECT_TRUE(several.fixture.holdsWrittenPrefix(scanIndex, c)) << scanIndex << " " << c;
            }
        }
        for (const bool firstView : {true, false}) {
            const std::vector<CopyingManager::Offer> serialOffers =
                handOver(one, serial, firstView ? static_cast<const ekView&>(one.first) : one.second);
            const std::vector<CopyingManager::Offer> parallelOffers = handOver(
                several, parallel, firstView ? static_cast<const ekView&>(several.first) : several.second);
            EXPECT_TRUE(serialOffers == parallelOffers) << "seed " << seed;
            for (std::size_t k = 0; k < serial.size(); ++k) {
                EXPECT_TRUE(serial[k].lods == parallel[k].lods) << "hand-over, entry " << k;
            }
        }
    }
}

// The host culls, evicts and drops the cache over and over while passes on several threads load
// every container level by level; whatever the interleaving, every container holds exactly the
// written points of its loaded level, and a last quiet pass loads everything.
TEST(PointCloudProjectParallelPass, ConcurrencyPassesRacingHostCullingEvictionAndCacheDrops)
{
    ScanProject fixture;
    const int terrestrial = fixture.addScan(distinctScan(ScanKind::Terrestrial, 6, 20'000));
    const int lidar = fixture.addScan(distinctScan(ScanKind::Lidar, 6, 20'000, true));
    FixedLevelView view(31);
    PointCloudProject& project = fixture.project();
    project.addView(view);
    PointCloudRequests loader(&fixture.state());
    loader.setSortNodes(false);
    std::vector<ScanContainerID> ids;
    for (const int scanIndex : {terrestrial, lidar}) {
        for (int c = 0; c < 6; ++c) {
            for (int level = 1; level <= fixture.finestLevel(scanIndex, c); ++level) {
                ids.push_back(ScanProject::entry(scanIndex, c, {level}));
            }
        }
    }
    // A budget that holds about a third of the points, so the passes evict too.
    project.setMaximumMemory(20'000ull * 12 * 2);
    project.setAmountOfMemoryToBeFreed(0);

    std::atomic<bool> stop{false};
    std::atomic<int> brokenPrefixes{0};
    std::thread host([&] {
        int round = 0;
        while (!stop) {
            std::vector<ScanContainerID> culled;
            project.doFrustumCullingAndLODDetermination(culled);
            for (const int scanIndex : {terrestrial, lidar}) {
                for (int c = 0; c < 6; ++c) {
                    if (!fixture.holdsWrittenPrefix(scanIndex, c)) {
                        ++brokenPrefixes;
                    }
                }
            }
            if (++round % 3 == 0) {
                project.freeAllCache(false);
            } else {
                project.freeLRUCache();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // No ASSERT here: the host thread must be joined whatever happens.
    bool whole = true;
    for (int round = 0; round < 30 && whole; ++round) {
        loader.SetWorkingSet(ids);
        EXPECT_TRUE(loader.Start());
        loader.Join();
        for (const int scanIndex : {terrestrial, lidar}) {
            for (int c = 0; c < 6 && whole; ++c) {
                whole = fixture.holdsWrittenPrefix(scanIndex, c);
                EXPECT_TRUE(whole) << "round " << round << " scan " << scanIndex << " container " << c;
            }
        }
    }
    stop = true;
    host.join();
    EXPECT_EQ(brokenPrefixes, 0);

    project.setMaximumMemory(PointCloudProject::kDefaultMaximumMemoryBytes);
    loader.SetWorkingSet(ids);
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_TRUE(loader.ViewComplete());
    for (const int scanIndex : {terrestrial, lidar}) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(fixture.container(scanIndex, c).getLoadedLevel(), fixture.finestLevel(scanIndex, c));
            EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c));
        }
    }
    // Within the budget after an eviction that brings the points under it, pool included.
    project.setMaximumMemory(project.getAllocatedMemory() / 2);
    project.setAmountOfMemoryToBeFreed(2);
    ASSERT_GT(project.freeLRUCache(), 2u << 20);
    EXPECT_LE(project.getBudgetMemory(), project.getMaximumMemory());
}

} // namespace
