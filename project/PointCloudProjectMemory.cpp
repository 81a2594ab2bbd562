// The memory budget of the loaded points: their total, the eviction of the least recently
// visible containers at the start of every loader pass, dropping every loaded point at once, and
// the hand-over of loaded points to a host's point manager.
//
// The loader thread evicts while the host's thread culls, draws and may drop the cache itself, so
// nothing here reads a point buffer's length without the container's point lock: the total and
// the choice of candidates read the containers' atomic held counts, and eviction sorts a snapshot
// of the last-visible times (the host stamps them while the loader sorts).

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
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::uint64_t kLidarPointBytes = sizeof(VoxelLidarPoint);
constexpr std::uint64_t kTerrestrialPointBytes = sizeof(VoxelTerrestialPoint);
constexpr std::uint64_t kSideEntryBytes = sizeof(std::uint16_t);
static_assert(kLidarPointBytes == 20 && kTerrestrialPointBytes == 12);

// Empties the buffer and gives its storage back (clear would keep the capacity).
template <typename T>
void release(std::vector<T>& buffer)
{
    std::vector<T>().swap(buffer);
}

// Nothing loaded: a container that lost its points loads again from level 0.
void markUnloaded(VoxelContainer& container)
{
    container.setLoadedLevel(-1);
    container.setDrawnLevel(-1);
    container.updateHeldPointCounts();
}

// One container's eviction under its point lock; answers the bytes counted as freed: lidar points
// as held (20 bytes each), terrestrial points as reserved (12 bytes each), and the side buffer as
// reserved (2 bytes each). A lidar container's time stamps go with its points.
std::uint64_t evict(VoxelContainer& container)
{
    const std::lock_guard<QBMutex> pointLock(container.getPointLock());
    std::uint64_t freed = 0;
    if (!container.getLidarPoints().empty()) {
        freed += container.getLidarPoints().size() * kLidarPointBytes;
        release(container.getLidarPoints());
        release(container.getTimeStamps());
        container.setClipIndex(0);
    } else if (!container.getTerrestialPoints().empty()) {
        freed += container.getTerrestialPoints().capacity() * kTerrestrialPointBytes;
        release(container.getTerrestialPoints());
        container.setClipIndex(0);
    }
    if (!container.getSideBuffer().empty()) {
        freed += container.getSideBuffer().capacity() * kSideEntryBytes;
        release(container.getSideBuffer());
    }
    markUnloaded(container);
    return freed;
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

unsigned long long PointCloudProject::freeLRUCache()
{
    // Through the virtual table: a host's project may count memory its own way.
    const unsigned long long allocated = getAllocatedMemory();
    if (allocated <= getMaximumMemory()) {
        return 0;
    }
    // The last-visible times are copied once: culling on the host's thread stamps them while this
    // sorts, and a sort over keys that change under it is undefined.
    std::vector<std::pair<double, VoxelContainer*>> candidates;
    for (const VoxelTreeRunTime* scan : getAllScans()) {
        if (scan == nullptr) {
            continue;
        }
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            if (container->getHeldLidarPointCount() > 0 || container->getHeldTerrestrialPointCount() > 0) {
                candidates.emplace_back(container->getLastVisibleTime(), container);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    const std::uint64_t target = bytesOfMebibytes(getAmountOfMemoryToBeFreed());
    std::uint64_t freed = 0;
    for (const auto& [lastVisible, container] : candidates) {
        freed += evict(*container);
        if (freed >= target) {
            break;
        }
    }
    return freed;
}

unsigned long long PointCloudProject::freeAllCache(bool resetRegionFlags)
{
    const unsigned long long allocated = getAllocatedMemory();
    for (VoxelTreeRunTime* scan : getAllScans()) {
        if (scan == nullptr) {
            continue;
        }
        if (resetRegionFlags) {
            scan->setRegionFlagInvalid();
        }
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            const std::lock_guard<QBMutex> pointLock(container->getPointLock());
            release(container->getLidarPoints());
            release(container->getTimeStamps());
            release(container->getTerrestialPoints());
            container->setClipIndex(0);
            if (resetRegionFlags) {
                container->setRegionFlagInvalid();
            }
            markUnloaded(*container);
        }
    }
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
