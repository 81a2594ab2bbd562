// The memory budget of the loaded points: their total, the eviction of the least recently
// visible containers at the start of every loader pass, dropping every loaded point at once, and
// the hand-over of loaded points to a host's point manager.
//
// The loader thread evicts while the host's thread culls, draws and may drop the cache itself, so
// nothing here reads a point buffer's length without the container's point lock: the total and
// the choice of candidates read the containers' atomic held counts and eviction bytes, and
// eviction orders a snapshot of the last-visible times (the host stamps them while the loader
// chooses). Emptied storage goes to the project's pool (scan/internal/PointStoragePool.h).

#include "scan/internal/PointStoragePool.h"
#include <tessaline/core/ekView.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

static_assert(sizeof(VoxelLidarPoint) == 20 && sizeof(VoxelTerrestialPoint) == 12);

// The buffers an eviction or freeAllCache takes out of containers, swapped out under each point
// lock and handed to the pool after the sweep, with no container lock held.
struct EmptiedBuffers {
    std::vector<std::vector<VoxelLidarPoint>> lidar;
    std::vector<std::vector<std::uint64_t>> timeStamps;
    std::vector<std::vector<VoxelTerrestialPoint>> terrestrial;
    std::vector<std::vector<std::uint16_t>> sideEntries;

    // Swaps the buffer out (leaving the container's empty, without storage), or, when there is no
    // room to keep it, frees its storage at once.
    template <typename T>
    static void take(std::vector<T>& buffer, std::vector<std::vector<T>>& into)
    {
        if (buffer.capacity() == 0) {
            return;
        }
        try {
            into.emplace_back();
        } catch (const std::bad_alloc&) {
            std::vector<T>().swap(buffer);
            return;
        }
        into.back().swap(buffer);
    }

    // The lists are emptied; storage the pool cannot keep is freed.
    void giveTo(PointStoragePool& pool)
    {
        pool.giveAll(lidar);
        pool.giveAll(timeStamps);
        pool.giveAll(terrestrial);
        pool.giveAll(sideEntries);
    }
};

// Nothing loaded: a container that lost its points loads again from level 0.
void markUnloaded(VoxelContainer& container)
{
    container.setLoadedLevel(-1);
    container.setDrawnLevel(-1);
    container.updateHeldPointCounts();
}

// One container's eviction under its point lock; answers the bytes counted as freed: its point
// storage as the memory budget counts it (getEvictionBytes), every buffer that holds storage. A
// lidar container's time stamps go with its points.
std::uint64_t evict(VoxelContainer& container, EmptiedBuffers& emptied)
{
    const std::lock_guard<QBMutex> pointLock(container.getPointLock());
    // Counted from the buffers as they are now, under the lock.
    container.updateHeldPointCounts();
    const std::uint64_t freed = container.getEvictionBytes();
    if (!container.getLidarPoints().empty() || !container.getTerrestialPoints().empty()) {
        container.setClipIndex(0);
    }
    EmptiedBuffers::take(container.getLidarPoints(), emptied.lidar);
    EmptiedBuffers::take(container.getTimeStamps(), emptied.timeStamps);
    EmptiedBuffers::take(container.getTerrestialPoints(), emptied.terrestrial);
    EmptiedBuffers::take(container.getSideBuffer(), emptied.sideEntries);
    markUnloaded(container);
    return freed;
}

// How far ahead the snapshot of the containers and the sweep over the chosen ones ask the memory
// for the next containers: the sweep visits them by age, in no order of where they lie, and waits
// for each one's memory otherwise.
constexpr std::size_t kSnapshotPrefetchDistance = 16;
constexpr std::ptrdiff_t kEvictionPrefetchDistance = 8;

// A container holding points, as eviction found it: its last-visible time and what evicting it
// counts, both read once.
struct Candidate {
    double lastVisible;
    std::uint64_t bytes;
    VoxelContainer* container;
};

bool olderThan(const Candidate& a, const Candidate& b)
{
    return a.lastVisible < b.lastVisible;
}

// amountOfMemoryToBeFreed is in MiB; an amount whose byte count does not fit 64 bits asks for
// everything.
std::uint64_t bytesOfMebibytes(unsigned long long mebibytes)
{
    constexpr unsigned kShift = 20;
    if (mebibytes > (std::numeric_limits<std::uint64_t>::max() >> kShift)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(mebibytes) << kShift;
}

enum class PointKind { Lidar, Terrestrial };

// Offers the first n loaded points of one listed container to the manager, under the point lock,
// and keeps what the manager took as the entry's handed count for the view.
void handOver(const VoxelLoadData& item, int view, std::uint16_t reduction, PointKind kind,
              PointManager& manager)
{
    if (item.container == nullptr || item.entry == nullptr) {
        QBLog::getLogFile()->addMessage(L"Error --> PointCloudProject::updatePointManager(): expected a "
                                        L"container and its working-set entry, "
                                        L"got a null pointer",
                                        true);
        return;
    }
    const VoxelContainer& container = *item.container;
    ScanContainerID& entry = *item.entry;
    const std::lock_guard<QBMutex> pointLock(container.getPointLock());
    LodRecord* record = entry.findLodRecord(view);
    std::uint64_t wanted = 0;
    if (record != nullptr) {
        const int level = std::max(static_cast<int>(record->level) - static_cast<int>(reduction), 0);
        wanted = std::min<std::uint64_t>(record->pointCount, container.getPointsOfLevel(level));
    }
    const std::uint64_t held =
        kind == PointKind::Lidar ? container.getLidarPoints().size() : container.getTerrestialPoints().size();
    int count = static_cast<int>(std::min({held, wanted, static_cast<std::uint64_t>(INT_MAX)}));
    if (kind == PointKind::Lidar) {
        manager.addLidarPoints(&container, count, entry.scanIndex, entry.containerIndex);
    } else {
        manager.addTerrestrialPoints(&container, count, entry.scanIndex, entry.containerIndex);
    }
    if (record != nullptr) {
        // Picking tests this many of the container's points: a manager may take fewer than it
        // was offered, but never more than the buffer holds.
        record->handedCount =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(held)));
    }
}

} // namespace

unsigned long long PointCloudProject::getHeldPointMemory() const
{
    unsigned long long bytes = 0;
    for (const VoxelTreeRunTime* scan : getAllScans()) {
        if (scan == nullptr) {
            continue;
        }
        for (const VoxelContainer* container : scan->getVoxelContainerList()) {
            bytes += container->getEvictionBytes();
        }
    }
    return bytes;
}

unsigned long long PointCloudProject::getBudgetMemory() const
{
    return getHeldPointMemory() + m_pointStoragePool->pooledBytes();
}

unsigned long long PointCloudProject::freeLRUCache()
{
    // The figure the eviction's tally is counted in: what it frees lowers it by as much.
    const unsigned long long allocated = getHeldPointMemory();
    const unsigned long long maximum = getMaximumMemory();
    PointStoragePool& pool = *m_pointStoragePool;
    if (allocated + pool.pooledBytes() <= maximum) {
        return 0;
    }
    if (allocated <= maximum) {
        // The points fit: the pool gives up what does not, and no point is evicted.
        pool.trimTo(maximum - allocated);
        return 0;
    }

    // The last-visible times are copied once: culling on the host's thread stamps them while this
    // chooses, and ordering by keys that change meanwhile is undefined.
    std::vector<Candidate> candidates;
    for (const VoxelTreeRunTime* scan : getAllScans()) {
        if (scan == nullptr) {
            continue;
        }
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        for (std::size_t c = 0; c < containers.size(); ++c) {
            // What is read here lies in the first 64 bytes of each container.
            if (c + kSnapshotPrefetchDistance < containers.size()) {
                __builtin_prefetch(containers[c + kSnapshotPrefetchDistance]);
            }
            VoxelContainer* container = containers[c];
            // Every container that holds point storage, points or not (the scan's clearCache
            // keeps the capacity; freeAllCache keeps the side buffer): the budget counts it.
            const std::uint64_t bytes = container->getEvictionBytes();
            if (bytes > 0) {
                candidates.push_back({container->getLastVisibleTime(), bytes, container});
            }
        }
    }

    // The oldest first, chosen in rounds without sorting every candidate: each round takes the k
    // oldest of those left (a partial selection), k from what is still to be freed at the average
    // size. A round whose containers together count less than what is still needed is evicted
    // whole, in any order, as the oldest-first walk would evict every one of them; only the round
    // in which the amount is reached is sorted, oldest first, and walked until it is.
    // The walk checks the amount after each container, so it frees one even when asked for none:
    // every candidate holds storage, and one byte is reached with the first. It frees at least
    // what brings the points back under the maximum: a fixed amount alone leaves the total
    // climbing when each pass brings in more than that amount.
    const std::uint64_t target =
        std::max<std::uint64_t>({1, bytesOfMebibytes(getAmountOfMemoryToBeFreed()), allocated - maximum});
    std::uint64_t candidateBytes = 0;
    for (const Candidate& candidate : candidates) {
        candidateBytes += candidate.bytes;
    }
    const std::uint64_t averageBytes =
        candidates.empty() ? 1 : std::max<std::uint64_t>(1, candidateBytes / candidates.size());
    EmptiedBuffers emptied;
    std::uint64_t freed = 0;
    auto next = candidates.begin();
    while (freed < target && next != candidates.end()) {
        const std::uint64_t need = target - freed;
        const auto left = static_cast<std::uint64_t>(candidates.end() - next);
        // A little more than the estimate, so that one round usually suffices.
        const std::uint64_t estimate = std::min(left, need / averageBytes);
        const auto k = static_cast<std::ptrdiff_t>(std::min(left, estimate + estimate / 8 + 16));
        const auto roundEnd = next + k;
        if (roundEnd != candidates.end()) {
            std::nth_element(next, roundEnd, candidates.end(), olderThan);
        }
        std::uint64_t roundBytes = 0;
        for (auto it = next; it != roundEnd; ++it) {
            roundBytes += it->bytes;
        }
        if (roundBytes >= need) {
            std::sort(next, roundEnd, olderThan);
        }
        for (; next != roundEnd && freed < target; ++next) {
            if (roundEnd - next > kEvictionPrefetchDistance) {
                next[kEvictionPrefetchDistance].container->prefetchPointBuffers();
            }
            freed += evict(*next->container, emptied);
        }
    }
    emptied.giveTo(pool);
    // What the points no longer hold may stay pooled as far as the maximum allows.
    const unsigned long long left = getHeldPointMemory();
    pool.trimTo(left < maximum ? maximum - left : 0);
    return freed;
}

unsigned long long PointCloudProject::freeAllCache(bool resetRegionFlags)
{
    const unsigned long long allocated = getAllocatedMemory();
    EmptiedBuffers emptied;
    for (VoxelTreeRunTime* scan : getAllScans()) {
        if (scan == nullptr) {
            continue;
        }
        if (resetRegionFlags) {
            scan->setRegionFlagInvalid();
        }
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            const std::lock_guard<QBMutex> pointLock(container->getPointLock());
            EmptiedBuffers::take(container->getLidarPoints(), emptied.lidar);
            EmptiedBuffers::take(container->getTimeStamps(), emptied.timeStamps);
            EmptiedBuffers::take(container->getTerrestialPoints(), emptied.terrestrial);
            container->setClipIndex(0);
            if (resetRegionFlags) {
                container->setRegionFlagInvalid();
            }
            markUnloaded(*container);
        }
    }
    PointStoragePool& pool = *m_pointStoragePool;
    emptied.giveTo(pool);
    const unsigned long long left = getHeldPointMemory();
    const unsigned long long maximum = getMaximumMemory();
    pool.trimTo(left < maximum ? maximum - left : 0);
    return allocated;
}

void PointCloudProject::updatePointManager(const ekView& view, std::vector<VoxelLoadData>& lidarContainers,
                                           std::vector<VoxelLoadData>& terrestrialContainers,
                                           PointManager& manager)
{
    const int index = getViewIndex(view);
    const std::uint16_t reduction = view.getLODReduction();
    for (const VoxelLoadData& item : lidarContainers) {
        handOver(item, index, reduction, PointKind::Lidar, manager);
    }
    for (const VoxelLoadData& item : terrestrialContainers) {
        handOver(item, index, reduction, PointKind::Terrestrial, manager);
    }
}

unsigned int PointCloudProject::fillPointCloudBuffer(const ekView& view,
                                                     const std::vector<ScanContainerID>& ids,
                                                     PointManager& manager)
{
    const int viewIndex = getViewIndex(view);
    std::vector<VoxelLoadData> lidarContainers;
    std::vector<VoxelLoadData> terrestrialContainers;
    try {
        lidarContainers.reserve(ids.size());
        terrestrialContainers.reserve(ids.size());
    } catch (const std::bad_alloc&) {
        QBLog::getLogFile()->addMessage(
            L"Error --> PointCloudProject::fillPointCloudBuffer(): out of memory; "
            L"nothing is handed over",
            true);
        manager.beginPoints(0, 0);
        return 0;
    }
    // Totals in 64 bits: a working set of many full containers passes 2^32 points.
    std::uint64_t lidarTotal = 0;
    std::uint64_t terrestrialTotal = 0;
    const auto scanCount = static_cast<std::int64_t>(m_scans.size());
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        // The list names the host's entries; the hand-over writes their handed counts.
        auto& entry = const_cast<ScanContainerID&>(*it);
        if (entry.scanIndex < 0 || entry.scanIndex >= scanCount) {
            continue;
        }
        const VoxelTreeRunTime* scan = m_scans[static_cast<std::size_t>(entry.scanIndex)];
        if (scan == nullptr) {
            continue;
        }
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        if (entry.containerIndex < 0 || static_cast<std::size_t>(entry.containerIndex) >= containers.size() ||
            containers[static_cast<std::size_t>(entry.containerIndex)] == nullptr) {
            continue;
        }
        const VoxelContainer* container = containers[static_cast<std::size_t>(entry.containerIndex)];
        const std::size_t listedBefore = lidarContainers.size() + terrestrialContainers.size();
        const std::lock_guard<QBMutex> pointLock(container->getPointLock());
        LodRecord* record = entry.findLodRecord(viewIndex);
        const std::uint32_t count = record != nullptr ? record->pointCount : 0;
        if (count != 0) {
            (scan->isLidarData() ? lidarTotal : terrestrialTotal) += count;
            // Under the point lock the held counts are the buffers' lengths.
            addNewVoxelData(scan, container, entry, lidarContainers, terrestrialContainers);
        }
        if (record != nullptr && lidarContainers.size() + terrestrialContainers.size() == listedBefore) {
            // Not handed this time: picking must not test points the manager no longer holds.
            record->handedCount = 0;
        }
    }
    constexpr std::uint64_t kMaxAnswer = std::numeric_limits<unsigned int>::max();
    manager.beginPoints(static_cast<unsigned int>(std::min(lidarTotal, kMaxAnswer)),
                        static_cast<unsigned int>(std::min(terrestrialTotal, kMaxAnswer)));
    updatePointManager(view, lidarContainers, terrestrialContainers, manager);
    return static_cast<unsigned int>(std::min(lidarTotal + terrestrialTotal, kMaxAnswer));
}

void PointCloudProject::addNewVoxelData(const VoxelTreeRunTime* scan, const VoxelContainer* container,
                                        const ScanContainerID& id,
                                        std::vector<VoxelLoadData>& lidarContainers,
                                        std::vector<VoxelLoadData>& terrestrialContainers)
{
    if (scan == nullptr || container == nullptr) {
        return;
    }
    // The held counts, not the buffers: a pass may be appending to them. The record carries
    // mutable pointers because the hand-over locks the container and writes the entry's handed
    // count.
    if (scan->isLidarData()) {
        if (container->getHeldLidarPointCount() > 0) {
            lidarContainers.push_back(
                VoxelLoadData{const_cast<VoxelContainer*>(container), const_cast<ScanContainerID*>(&id)});
        }
    } else if (container->getHeldTerrestrialPointCount() > 0) {
        terrestrialContainers.push_back(
            VoxelLoadData{const_cast<VoxelContainer*>(container), const_cast<ScanContainerID*>(&id)});
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
