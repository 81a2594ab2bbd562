// The loader's passes over real scans: eviction, sorting and refinement on the loader thread while
// the test, as the host, holds containers' locks to stop a pass at a known place.
//
// Where a pass is: every incremental load writes the container's first-new-point member before
// it reads, so a container given a sentinel value there shows when the pass has reached it; a
// pass that reaches a container whose point lock the test holds then waits there.

#include "project/ScanProjectFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/scan/VoxelContainer.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::distinctScan;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSentinel = 0xFFFFFFFFu;

#if defined(TESSALINE_SERIAL_PARALLEL_LOOPS)
constexpr bool kLoopsRunSerially = true;
#else
constexpr bool kLoopsRunSerially = false;
#endif

// The loader with its working set and abort flag visible to the test.
class InspectableLoader : public PointCloudRequests {
public:
    using PointCloudRequests::PointCloudRequests;
    // Read only while no pass runs.
    const std::vector<ScanContainerID>& workingSet() const { return m_workingSet; }
    bool abortRaised() const { return m_abortRequested; }
};

// Waits (yielding) until the condition holds; fails the test after ten seconds instead of hanging.
template <typename Condition>
::testing::AssertionResult eventually(Condition condition)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > end) {
            return ::testing::AssertionFailure() << "timed out";
        }
        std::this_thread::yield();
    }
    return ::testing::AssertionSuccess();
}

bool reached(const VoxelContainer& container)
{
    return container.getFirstNewPoint() != kSentinel;
}

// Holds containers' point locks from a thread of its own, so that the test thread stays free and
// every lock is released by the thread that took it.
class LockHolder {
public:
    explicit LockHolder(std::vector<QBMutex*> locks) : m_locks(std::move(locks))
    {
        m_thread = std::thread([this] {
            for (QBMutex* lock : m_locks) {
                lock->lock();
            }
            m_held = true;
            for (std::size_t i = 0; i < m_locks.size(); ++i) {
                while (m_released.load() <= i) {
                    std::this_thread::yield();
                }
                m_locks[i]->unlock();
            }
        });
        while (!m_held) {
            std::this_thread::yield();
        }
    }
    ~LockHolder()
    {
        m_released = m_locks.size();
        m_thread.join();
    }
    // Releases the locks in the order given, up to and including the n-th (1-based).
    void releaseThrough(std::size_t n) { m_released = n; }

private:
    std::vector<QBMutex*> m_locks;
    std::atomic<bool> m_held{false};
    std::atomic<std::size_t> m_released{0};
    std::thread m_thread;
};

TEST(PointCloudRequests, ConcurrencyStartAndSetWorkingSetWaitForTheRunningPass)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 300));
    InspectableLoader loader(&fixture.state());
    ASSERT_TRUE(loader.Start());
    loader.Join();
    ASSERT_TRUE(loader.ViewComplete());
    loader.SetWorkingSet(fixture.finestEntries(scanIndex));
    VoxelContainer& first = fixture.container(scanIndex, 0);
    first.setFirstNewPoint(kSentinel);
    LockHolder held({&first.getPointLock()});

    // The last pass's completion ends with the next Start, before the new pass reads anything:
    // whoever waits for "view complete or idle" waits for this pass.
    ASSERT_TRUE(loader.Start());
    EXPECT_FALSE(loader.ViewComplete());
    ASSERT_TRUE(eventually([&] { return reached(first); }));
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(loader.Start());
    }
    EXPECT_TRUE(loader.IsRunning());

    std::atomic<bool> replaced{false};
    std::thread host([&] {
        loader.SetWorkingSet({});
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pass holds the working-set lock while it waits for the container.
    EXPECT_FALSE(replaced);
    held.releaseThrough(1);
    host.join();
    EXPECT_TRUE(replaced);
    loader.Join();
    EXPECT_TRUE(loader.ViewComplete());
    EXPECT_TRUE(loader.workingSet().empty());
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 1));
}

// A pass over an empty working set still evicts first, and completes the view.
TEST(PointCloudRequests, ConcurrencyAnEmptyPassEvictsAndCompletesTheView)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Lidar, 2, 300));
    for (int c = 0; c < 2; ++c) {
        fixture.container(scanIndex, c)
            .loadLidarLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
    }
    fixture.project().setMaximumMemory(0);
    InspectableLoader loader(&fixture.state());
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_TRUE(loader.ViewComplete());
    EXPECT_EQ(fixture.project().getAllocatedMemory(), 0u);
}

// A file cut short under an open scan is no longer the file whose blocks the scan read: the pass
// appends nothing from it, the scan logs once, and the view is not complete; what was loaded
// before keeps its points. The file made whole again, the next pass loads the rest and completes
// the view.
TEST(PointCloudRequests, ConcurrencyAFileCutUnderTheScanLeavesTheViewIncompleteWithOneLogLine)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        ScanProject fixture;
        const int scanIndex = fixture.addScan(distinctScan(kind, 6, 2'000));
        VoxelTreeRunTime& scan = fixture.scan(scanIndex);
        const auto load = [&](int c) {
            VoxelContainer& container = fixture.container(scanIndex, c);
            if (kind == ScanKind::Lidar) {
                container.loadLidarLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
            } else {
                container.loadTerrestialLODInternal(fixture.finestLevel(scanIndex, c), nullptr, true);
            }
        };
        load(0);
        load(1);
        // Cut the file in the point block that lies last in it.
        int last = 0;
        for (int c = 0; c < 6; ++c) {
            if (fixture.written(scanIndex, c).pointDataOffset >
                fixture.written(scanIndex, last).pointDataOffset) {
                last = c;
            }
        }
        const std::filesystem::path path = fixture.file(scanIndex).path;
        const std::uintmax_t size = std::filesystem::file_size(path);
        std::filesystem::resize_file(path, fixture.written(scanIndex, last).pointDataOffset + 100);

        tessaline::test::LogCapture log;
        InspectableLoader loader(&fixture.state());
        loader.SetWorkingSet(fixture.finestEntries(scanIndex));
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(loader.Start());
            loader.Join();
            EXPECT_FALSE(loader.ViewComplete());
            EXPECT_TRUE(fixture.project().refineFellShort());
        }
        // One line over both passes, from the scan's check of the file.
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.texts()[0].rfind(
                      L"Error --> VoxelTreeRunTime::isOpenedScanFile(): expected the scan file \"" +
                          scan.getFileName() + L"\" to be the file the scan opened",
                      0),
                  0u);
        for (int c = 0; c < 6; ++c) {
            if (c < 2) {
                EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c)) << c;
                EXPECT_EQ(fixture.container(scanIndex, c).getLoadedLevel(), fixture.finestLevel(scanIndex, c))
                    << c;
            } else {
                EXPECT_EQ(fixture.container(scanIndex, c).getLoadedLevel(), -1) << c;
            }
        }

        {
            const std::vector<unsigned char>& bytes = fixture.file(scanIndex).bytes;
            std::ofstream whole(path, std::ios::binary | std::ios::trunc);
            whole.write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_EQ(std::filesystem::file_size(path), size);
        log.clear();
        ASSERT_TRUE(loader.Start());
        loader.Join();
        EXPECT_TRUE(loader.ViewComplete());
        EXPECT_FALSE(fixture.project().refineFellShort());
        EXPECT_TRUE(log.messages().empty());
        for (int c = 0; c < 6; ++c) {
            EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c)) << c;
            EXPECT_EQ(fixture.container(scanIndex, c).getLoadedLevel(), fixture.finestLevel(scanIndex, c))
                << c;
        }
    }
}

// Another scan of the same layout renamed over an open scan's file: the pass appends none of its
// points and the scan logs once, while an untouched scan of the same pass loads as before.
TEST(PointCloudRequests, ConcurrencyAScanFileReplacedUnderTheScanAppendsNothing)
{
    for (const ScanKind kind : {ScanKind::Terrestrial, ScanKind::Lidar}) {
        ScanProject fixture;
        const ScanFileDescription description = distinctScan(kind, 6, 1'000, kind == ScanKind::Lidar);
        const int replaced = fixture.addScan(description);
        const int untouched = fixture.addScan(description);
        InspectableLoader loader(&fixture.state());
        std::vector<ScanContainerID> entries = fixture.finestEntries(replaced);
        for (const ScanContainerID& entry : fixture.finestEntries(untouched)) {
            entries.push_back(entry);
        }
        loader.SetWorkingSet(entries);
        ASSERT_TRUE(loader.Start());
        loader.Join();
        ASSERT_TRUE(loader.ViewComplete());

        // The other scan's bytes: the same containers and blocks, another id.
        tessaline::test::TempDir dir;
        ScanFileDescription other = description;
        other.id = "{0THER000-0000-0000-0000-000000000009}";
        tessaline::test::writeScanFile(other, dir.file("other.tsl"));
        std::filesystem::rename(dir.file("other.tsl"), fixture.file(replaced).path);
        fixture.project().freeAllCache(false);
        ASSERT_EQ(fixture.project().getAllocatedMemory(), 0u);

        tessaline::test::LogCapture log;
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(loader.Start());
            loader.Join();
            EXPECT_FALSE(loader.ViewComplete());
        }
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.texts()[0].rfind(
                      L"Error --> VoxelTreeRunTime::isOpenedScanFile(): expected the scan file \"" +
                          fixture.scan(replaced).getFileName() + L"\" to be the file the scan opened",
                      0),
                  0u);
        EXPECT_NE(log.texts()[0].find(L"got the scan of id \"{0THER000-0000-0000-0000-000000000009}\""),
                  std::wstring::npos);
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(fixture.container(replaced, c).getLoadedLevel(), -1) << c;
            EXPECT_TRUE(fixture.container(replaced, c).getTerrestialPoints().empty()) << c;
            EXPECT_TRUE(fixture.container(replaced, c).getLidarPoints().empty()) << c;
            EXPECT_TRUE(fixture.holdsWrittenPrefix(untouched, c)) << c;
            EXPECT_EQ(fixture.container(untouched, c).getLoadedLevel(), fixture.finestLevel(untouched, c))
                << c;
        }
    }
}

// A file cut in its last blocks before it was opened: the pass loads every container within it,
// passes over the others (the opening logged them) and completes the view without a line.
TEST(PointCloudRequests, ConcurrencyAPassOverAFileCutBeforeOpeningLoadsWhatLiesWithinIt)
{
    ScanProject fixture;
    ScanFileDescription description = distinctScan(ScanKind::Terrestrial, 5, 1'000);
    const std::uint64_t wholeSize = tessaline::test::buildScanFile(description).bytes.size();
    description.corruption.truncateTo = wholeSize - 300;
    const int scanIndex = fixture.addScan(description);
    int cut = 0;
    for (int c = 0; c < 5; ++c) {
        if (!fixture.container(scanIndex, c).isBlockWithinFile()) {
            ++cut;
        }
    }
    ASSERT_EQ(cut, 1);
    tessaline::test::LogCapture log;
    InspectableLoader loader(&fixture.state());
    loader.SetWorkingSet(fixture.finestEntries(scanIndex));
    ASSERT_TRUE(loader.Start());
    loader.Join();
    EXPECT_TRUE(loader.ViewComplete());
    EXPECT_FALSE(fixture.project().refineFellShort());
    EXPECT_TRUE(log.messages().empty());
    for (int c = 0; c < 5; ++c) {
        const VoxelContainer& container = fixture.container(scanIndex, c);
        if (container.isBlockWithinFile()) {
            EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c)) << c;
            EXPECT_EQ(container.getLoadedLevel(), fixture.finestLevel(scanIndex, c)) << c;
        } else {
            EXPECT_EQ(container.getLoadedLevel(), -1) << c;
        }
    }
}

// One thread loads: the entries after the one under way are the thread's next ones.
TEST(PointCloudRequests, ConcurrencyClearStopsThePassAtTheNextEntry)
{
    ScanProject fixture;
    fixture.project().setRefineThreadCount(1);
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 3, 300));
    InspectableLoader loader(&fixture.state());
    loader.setSortNodes(false);
    loader.SetWorkingSet(fixture.finestEntries(scanIndex));
    VoxelContainer& first = fixture.container(scanIndex, 0);
    first.setFirstNewPoint(kSentinel);
    LockHolder held({&first.getPointLock()});
    ASSERT_TRUE(loader.Start());
    ASSERT_TRUE(eventually([&] { return reached(first); }));

    std::thread host([&] { loader.Clear(); });
    ASSERT_TRUE(eventually([&] { return loader.abortRaised(); }));
    held.releaseThrough(1);
    host.join();

    EXPECT_FALSE(loader.IsRunning());
    EXPECT_FALSE(loader.ViewComplete());
    EXPECT_TRUE(loader.workingSet().empty());
    // The entry under way finished; the next one was never begun.
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
    EXPECT_EQ(first.getLoadedLevel(), fixture.finestLevel(scanIndex, 0));
    EXPECT_EQ(fixture.container(scanIndex, 1).getLoadedLevel(), -1);
    EXPECT_EQ(fixture.container(scanIndex, 2).getLoadedLevel(), -1);
}

// The pass uses the loader's members until it ends: a destructor that did not wait would let it
// use freed memory, which the sanitizer lanes report.
TEST(PointCloudRequests, ConcurrencyTheDestructorWaitsForTheRunningPass)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 2, 300));
    auto loader = std::make_unique<InspectableLoader>(&fixture.state());
    loader->SetWorkingSet(fixture.finestEntries(scanIndex));
    VoxelContainer& first = fixture.container(scanIndex, 0);
    first.setFirstNewPoint(kSentinel);
    LockHolder held({&first.getPointLock()});
    ASSERT_TRUE(loader->Start());
    ASSERT_TRUE(eventually([&] { return reached(first); }));

    std::atomic<bool> destroyed{false};
    std::thread host([&] {
        loader.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    held.releaseThrough(1);
    host.join();
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 1));
}

// The order of a pass, seen one container at a time: every container's point lock is held, the
// pass waits at the first one it reaches, that one is released, and so on.
std::vector<int> passOrder(ScanProject& fixture, int scanIndex, InspectableLoader& loader)
{
    const int count = fixture.scan(scanIndex).getAmountOfVoxelContainers();
    std::vector<QBMutex*> locks;
    for (int c = 0; c < count; ++c) {
        fixture.container(scanIndex, c).setFirstNewPoint(kSentinel);
    }
    // Locks are released in the order the pass reaches them, so the holder is given them in
    // that order as they are found: one holder per container.
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (int c = 0; c < count; ++c) {
        holders.push_back(std::make_unique<LockHolder>(
            std::vector<QBMutex*>{&fixture.container(scanIndex, c).getPointLock()}));
    }
    std::vector<int> order;
    if (!loader.Start()) {
        ADD_FAILURE() << "the pass did not start";
        return order;
    }
    for (int step = 0; step < count; ++step) {
        int found = -1;
        const bool seen = eventually([&] {
            for (int c = 0; c < count; ++c) {
                if (reached(fixture.container(scanIndex, c)) &&
                    std::find(order.begin(), order.end(), c) == order.end()) {
                    found = c;
                    return true;
                }
            }
            return false;
        });
        if (!seen) {
            ADD_FAILURE() << "the pass reached no further container after " << order.size();
            break;
        }
        order.push_back(found);
        holders[static_cast<std::size_t>(found)]->releaseThrough(1);
    }
    holders.clear();
    loader.Join();
    return order;
}

// One thread loads, one container after the other, so the order is seen whole.
TEST(PointCloudRequests, ConcurrencyASortedPassRefinesTheHighestFirstViewLevelFirst)
{
    ScanProject fixture;
    fixture.project().setRefineThreadCount(1);
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 5, 300));
    // The first view's levels decide the order; the second view's only what is loaded.
    const std::vector<ScanContainerID> ids = {
        ScanProject::entry(scanIndex, 0, {1, 4}), ScanProject::entry(scanIndex, 1, {4, 0}),
        ScanProject::entry(scanIndex, 2, {2, 2}), ScanProject::entry(scanIndex, 3, {3, 1}),
        ScanProject::entry(scanIndex, 4, {2, 0}),
    };
    {
        InspectableLoader loader(&fixture.state());
        loader.SetWorkingSet(ids);
        // Equal levels keep their order.
        EXPECT_EQ(passOrder(fixture, scanIndex, loader), (std::vector<int>{1, 3, 2, 4, 0}));
        EXPECT_TRUE(loader.ViewComplete());
        // The pass counted in its own copy: the loader's set keeps its order and its counts.
        ASSERT_EQ(loader.workingSet().size(), ids.size());
        for (std::size_t k = 0; k < ids.size(); ++k) {
            EXPECT_EQ(loader.workingSet()[k].containerIndex, ids[k].containerIndex);
            EXPECT_EQ(loader.workingSet()[k].lods[0].pointCount, 0u);
            EXPECT_EQ(loader.workingSet()[k].lods[1].pointCount, 0u);
        }
    }
    for (int c = 0; c < 5; ++c) {
        const int wanted = std::max(ids[static_cast<std::size_t>(c)].lods[0].level,
                                    ids[static_cast<std::size_t>(c)].lods[1].level);
        EXPECT_EQ(fixture.container(scanIndex, c).getLoadedLevel(), wanted) << c;
    }

    // Unsorted, the list order holds and the counts are written into the loader's set.
    fixture.project().freeAllCache(false);
    InspectableLoader unsorted(&fixture.state());
    unsorted.setSortNodes(false);
    unsorted.SetWorkingSet(ids);
    EXPECT_EQ(passOrder(fixture, scanIndex, unsorted), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(unsorted.workingSet()[0].lods[1].pointCount,
              fixture.container(scanIndex, 0).getPointsOfLevel(4));
}

// Several threads take the entries in list order: with every container's point lock held, the
// containers the pass has reached are always the first ones of the list, one more each time one
// of them is let go.
TEST(PointCloudRequests, ConcurrencySeveralThreadsTakeTheEntriesInListOrder)
{
    if (kLoopsRunSerially) {
        GTEST_SKIP() << "the parallel loops run on one thread in this build (the thread-sanitizer lane)";
    }
    ScanProject fixture;
    constexpr int kThreads = 3;
    fixture.project().setRefineThreadCount(kThreads);
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 8, 300));
    const std::vector<int> order = {5, 2, 7, 0, 3, 6, 1, 4};
    std::vector<ScanContainerID> ids;
    std::vector<std::unique_ptr<LockHolder>> holders(order.size());
    for (const int c : order) {
        ids.push_back(ScanProject::entry(scanIndex, c, {fixture.finestLevel(scanIndex, c)}));
        fixture.container(scanIndex, c).setFirstNewPoint(kSentinel);
        holders[static_cast<std::size_t>(c)] = std::make_unique<LockHolder>(
            std::vector<QBMutex*>{&fixture.container(scanIndex, c).getPointLock()});
    }
    InspectableLoader loader(&fixture.state());
    loader.setSortNodes(false);
    loader.SetWorkingSet(ids);
    ASSERT_TRUE(loader.Start());
    const auto reachedSet = [&] {
        std::vector<int> set;
        for (const int c : order) {
            if (reached(fixture.container(scanIndex, c))) {
                set.push_back(c);
            }
        }
        return set;
    };
    for (std::size_t released = 0; released < order.size(); ++released) {
        const std::size_t expected = std::min(order.size(), released + kThreads);
        EXPECT_TRUE(eventually([&] { return reachedSet().size() >= expected; })) << released;
        // Listed in list order, so equal to the list's first `expected` containers.
        EXPECT_EQ(reachedSet(), std::vector<int>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(
                                                                                    reachedSet().size())))
            << released;
        EXPECT_EQ(reachedSet().size(), expected) << released;
        holders[static_cast<std::size_t>(order[released])]->releaseThrough(1);
    }
    holders.clear();
    loader.Join();
    EXPECT_TRUE(loader.ViewComplete());
    for (const int c : order) {
        EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c)) << c;
    }
}

// An abort stops every thread at its next entry: the loads under way finish whole, no entry after
// them is begun, and the view is not complete.
TEST(PointCloudRequests, ConcurrencyClearStopsEveryThreadAtItsNextEntry)
{
    if (kLoopsRunSerially) {
        GTEST_SKIP() << "the parallel loops run on one thread in this build (the thread-sanitizer lane)";
    }
    ScanProject fixture;
    constexpr int kThreads = 4;
    fixture.project().setRefineThreadCount(kThreads);
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Lidar, 9, 300, true));
    InspectableLoader loader(&fixture.state());
    loader.setSortNodes(false);
    loader.SetWorkingSet(fixture.finestEntries(scanIndex));
    std::vector<QBMutex*> locks;
    for (int c = 0; c < 9; ++c) {
        fixture.container(scanIndex, c).setFirstNewPoint(kSentinel);
        if (c < kThreads) {
            locks.push_back(&fixture.container(scanIndex, c).getPointLock());
        }
    }
    LockHolder held(locks);
    ASSERT_TRUE(loader.Start());
    ASSERT_TRUE(eventually([&] {
        for (int c = 0; c < kThreads; ++c) {
            if (!reached(fixture.container(scanIndex, c))) {
                return false;
            }
        }
        return true;
    }));

    std::thread host([&] { loader.Clear(); });
    ASSERT_TRUE(eventually([&] { return loader.abortRaised(); }));
    held.releaseThrough(locks.size());
    host.join();

    EXPECT_FALSE(loader.ViewComplete());
    EXPECT_TRUE(loader.workingSet().empty());
    for (int c = 0; c < 9; ++c) {
        VoxelContainer& container = fixture.container(scanIndex, c);
        if (c < kThreads) {
            EXPECT_EQ(container.getLoadedLevel(), fixture.finestLevel(scanIndex, c)) << c;
            EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, c)) << c;
            EXPECT_EQ(container.getTimeStamps().size(), container.getLidarPoints().size()) << c;
        } else {
            EXPECT_EQ(container.getLoadedLevel(), -1) << c;
            EXPECT_FALSE(reached(container)) << c;
        }
    }
}

// The host drops the cache while a load has read its batch and waits to append it (the test holds
// the container's file lock, so the load stops in its read). The load must not append its batch
// behind points that are gone.
TEST(PointCloudRequests, ConcurrencyAHostFreeAllCacheDuringALoadLeavesNoZeroFilledPoints)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 2000));
    VoxelContainer& container = fixture.container(scanIndex, 0);
    container.loadTerrestialLODInternal(2, nullptr, true);
    ASSERT_GT(container.getPointsOfLevel(2), 0u);
    InspectableLoader loader(&fixture.state());
    loader.SetWorkingSet(fixture.finestEntries(scanIndex));
    container.setFirstNewPoint(kSentinel);
    {
        LockHolder held({&container.getFileLock()});
        ASSERT_TRUE(loader.Start());
        ASSERT_TRUE(eventually([&] { return reached(container); }));
        // The load read the loaded level (2) and appends from count(2) on.
        EXPECT_EQ(container.getFirstNewPoint(), container.getPointsOfLevel(2));
        fixture.project().freeAllCache(false);
        EXPECT_EQ(container.getLoadedLevel(), -1);
    }
    loader.Join();
    EXPECT_EQ(container.getLoadedLevel(), fixture.finestLevel(scanIndex, 0));
    EXPECT_TRUE(fixture.holdsWrittenPrefix(scanIndex, 0));
}

// The same race left to chance: the host drops the cache over and over while unsorted passes
// load each container level by level (one entry per level, so every load but the first of a
// container appends); whatever the interleaving, every container holds exactly the written points
// of its loaded level.
TEST(PointCloudRequests, ConcurrencyHostCacheDropsRacingPassesKeepEveryPrefixWhole)
{
    ScanProject fixture;
    const int scanIndex = fixture.addScan(distinctScan(ScanKind::Terrestrial, 4, 30'000));
    InspectableLoader loader(&fixture.state());
    loader.setSortNodes(false);
    std::vector<ScanContainerID> ids;
    for (int c = 0; c < 4; ++c) {
        for (int level = 1; level <= fixture.finestLevel(scanIndex, c); ++level) {
            ids.push_back(ScanProject::entry(scanIndex, c, {level}));
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> brokenPrefixes{0};
    std::thread host([&] {
        while (!stop) {
            // Each check holds the container's point lock, as the pass does while it appends; a
            // broken prefix is seen here before the next drop could wipe it.
            for (int c = 0; c < 4; ++c) {
                if (!fixture.holdsWrittenPrefix(scanIndex, c)) {
                    ++brokenPrefixes;
                }
            }
            fixture.project().freeAllCache(false);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // No ASSERT here: the host thread must be joined whatever happens.
    bool whole = true;
    for (int round = 0; round < 40 && whole; ++round) {
        loader.SetWorkingSet(ids);
        EXPECT_TRUE(loader.Start());
        loader.Join();
        for (int c = 0; c < 4 && whole; ++c) {
            whole = fixture.holdsWrittenPrefix(scanIndex, c);
            EXPECT_TRUE(whole) << "round " << round << " container " << c;
        }
    }
    stop = true;
    host.join();
    EXPECT_EQ(brokenPrefixes, 0);
}

} // namespace
