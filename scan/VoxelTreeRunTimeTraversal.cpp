// The scan's point traversal: every shown point of the scan, container by container, in batches
// of the host's size, as PointCloudTraversalData.
//
// Position: the container cursor (working-list index) and the point cursor (the next point of
// that container's loaded prefix to look at). A batch that fills up in the middle of a container
// stops on that point; one that fills up exactly at a container's end leaves the position on the
// finished container, whose points the next batch drops before it moves on.

#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/PointCloudTraversalData.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The file's point data.
constexpr unsigned int kPointDataChunk = 1;
// A count walk has no batch limit.
constexpr unsigned int kUnlimited = 0xFFFFFFFFu;
// The loaders take levels 0 to 31.
constexpr int kFinestLoadableLevel = VoxelContainer::kMaxLevels - 1;
// A container emptied by another thread (eviction) between its load and the point lock is
// loaded once more before the batch gives up.
constexpr int kLoadAttempts = 2;

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> VoxelTreeRunTime::" + text, true);
}

const PointRegionManager* regionManagerOf(const QBEngineState* state)
{
    const ekPointSelectionManager* selection = state != nullptr ? state->getPointSelectionManager() : nullptr;
    return selection != nullptr ? selection->getPointRegionManager() : nullptr;
}

// The level a container is walked at: the asked level, at least 1 and at most the container's
// level count (count(level count) is the finest level's count) and the loaders' last level.
int traversalLevel(const VoxelContainer& container, int level)
{
    return std::max(1, std::min({level, container.getLevelCount(), kFinestLoadableLevel}));
}

// Clipped away whole, or in a hidden region: the walk passes over it.
bool containerSkipped(const VoxelContainer& container, const PointRegionManager* regions)
{
    return container.isClipFlag(CLIP_FLAG_CLIPPED) ||
           !RegionVisibility::isVoxelRegionVisible(container, regions);
}

std::size_t heldPoints(const VoxelContainer& container, bool lidar)
{
    return lidar ? container.getLidarPoints().size() : container.getTerrestialPoints().size();
}

// Drops the loaded points (and their side values) with their storage, so a walk over a whole scan
// never holds more than the containers it is in. The caller holds the point lock.
void emptyContainer(VoxelContainer& container, bool lidar)
{
    if (lidar) {
        std::vector<VoxelLidarPoint>().swap(container.getLidarPoints());
        std::vector<std::uint64_t>().swap(container.getTimeStamps());
    } else {
        std::vector<VoxelTerrestialPoint>().swap(container.getTerrestialPoints());
        std::vector<std::uint16_t>().swap(container.getSideBuffer());
    }
    container.setLoadedLevel(-1);
    container.updateHeldPointCounts();
}

// Whether a point is shown: not clipped or filtered, its effective region neither deleted nor
// hidden, and inside the traversal filter when its container straddles it.
template <typename PointT>
bool pointShown(const PointT& point, const VoxelContainer& container, const PointRegionManager* regions,
                const AQBSpatialFilter* filter, bool testEachPoint)
{
    if (point.isClipped() || point.isFiltered()) {
        return false;
    }
    const std::uint8_t region = point.getInheritRegionIndex(&container);
    if (region == RegionVisibility::kDeletedRegion || !RegionVisibility::isRegionVisible(region, regions)) {
        return false;
    }
    if (!testEachPoint) {
        return true;
    }
    QBVector3T<double> world;
    if constexpr (std::is_same_v<PointT, VoxelLidarPoint>) {
        world = decodeLidarPointWorld(container, point);
    } else {
        world = decodeTerrestrialPointWorld(container, point);
    }
    const double xyz[3] = {world.x, world.y, world.z};
    return filter->checkPoint(xyz) != AQBSpatialFilter::FILTER_OUTSIDE;
}

} // namespace

void VoxelTreeRunTime::beginPointDataTraversal(RequireType require, AQBSpatialFilter* filter)
{
    m_traversalRequireType = require;
    m_traversalFilter = filter;
    resetTraversal();
}

QBCode VoxelTreeRunTime::getPointDataTraversal(QBIPointCloudData*& data, unsigned int maxPoints,
                                               unsigned int& count, int level)
{
    count = 0;
    // Point data of another kind cannot take the batch: refuse before the walk moves the position.
    PointCloudTraversalData* held = nullptr;
    if (data != nullptr) {
        held = dynamic_cast<PointCloudTraversalData*>(data);
        if (held == nullptr) {
            logError(L"getPointDataTraversal(): expected null or traversal data to append the batch to, got "
                     L"point data of another kind");
            return QBCodes::FAILED;
        }
    }
    std::unique_ptr<PointCloudTraversalData> batch;
    try {
        batch = std::make_unique<PointCloudTraversalData>(this, m_traversalRequireType);
    } catch (const std::bad_alloc&) {
        logError(L"getPointDataTraversal(): expected memory for a batch, got none");
        return QBCodes::FAILED;
    }
    batch->reset();
    const int containerCursor = m_traversalContainerCursor;
    const int pointCursor = m_traversalPointCursor;
    m_traversalData = batch.get();
    const QBCode walked = getPointsTraversalInternal(maxPoints, count, level, false);
    m_traversalData = nullptr;
    if (walked != QBCodes::SUCCESS) {
        return walked;
    }
    if (held != nullptr) {
        if (!held->combineTraversalData(batch.get())) {
            // The batch is lost: walk it again next time.
            logError(L"getPointDataTraversal(): expected memory to append " + std::to_wstring(count) +
                     L" points to the host's data, got none");
            setTraversalPosition(containerCursor, pointCursor);
            count = 0;
            return QBCodes::FAILED;
        }
        return QBCodes::SUCCESS;
    }
    data = batch.release();
    return QBCodes::SUCCESS;
}

QBCode VoxelTreeRunTime::getPointCountTraversal(unsigned int& count, int level)
{
    count = 0;
    std::unique_ptr<PointCloudTraversalData> batch;
    try {
        batch = std::make_unique<PointCloudTraversalData>(this, m_traversalRequireType);
    } catch (const std::bad_alloc&) {
        logError(L"getPointCountTraversal(): expected memory for a batch, got none");
        return QBCodes::FAILED;
    }
    batch->reset();
    if (isClipFlag(CLIP_FLAG_CLIPPED) || !isVisible()) {
        return QBCodes::SUCCESS;
    }
    if (isRegionFlagValid() &&
        !RegionVisibility::isRegionVisible(getRegionIndex(), regionManagerOf(m_world))) {
        return QBCodes::SUCCESS;
    }
    m_traversalData = batch.get();
    const QBCode walked = getPointsTraversalInternal(kUnlimited, count, level, true);
    m_traversalData = nullptr;
    return walked;
}

void VoxelTreeRunTime::endPointDataTraversal()
{
    if (m_traversalContainerCursor < 0 || m_traversalContainerCursor >= getAmountOfVoxelContainers()) {
        return;
    }
    VoxelContainer& container = *m_containers[static_cast<std::size_t>(m_traversalContainerCursor)];
    const std::lock_guard<QBMutex> pointLock(container.getPointLock());
    emptyContainer(container, isLidarData());
}

QBCode VoxelTreeRunTime::getPointsTraversalInternal(unsigned int maxPoints, unsigned int& count, int level,
                                                    bool countOnly)
{
    count = 0;
    const int containers = getAmountOfVoxelContainers();
    if (m_traversalContainerCursor < 0 || m_traversalContainerCursor > containers ||
        m_traversalPointCursor < 0) {
        logError(L"getPointsTraversalInternal(): expected a position within the " +
                 std::to_wstring(containers) + L" containers, got (" +
                 std::to_wstring(m_traversalContainerCursor) + L", " +
                 std::to_wstring(m_traversalPointCursor) + L")");
        resetTraversal();
        return QBCodes::FAILED;
    }
    QBMemoryMapFile file{QBString(m_fileName)};
    if (!file.createFileHandleOnlyRead()) {
        logError(L"getPointsTraversalInternal(): expected the scan file " + m_fileName +
                 L" to open for reading, got a failure");
        resetTraversal();
        return QBCodes::FAILED;
    }
    if (m_traversalData == nullptr) {
        logError(L"getPointsTraversalInternal(): expected traversal data to fill, got none");
        return QBCodes::FAILED;
    }
    const PointRegionManager* regions = regionManagerOf(m_world);
    if (!countOnly) {
        // Room for the whole batch up front, so appending never moves the arrays; never more than
        // the points the walk can still give, so a batch of "everything" reserves no more than
        // the scan holds.
        unsigned long long left = 0;
        for (int i = m_traversalContainerCursor; i < containers; ++i) {
            const VoxelContainer& container = *m_containers[static_cast<std::size_t>(i)];
            if (!containerSkipped(container, regions)) {
                left += container.getPointsOfLevel(traversalLevel(container, level));
            }
        }
        if (m_traversalContainerCursor < containers) {
            left -=
                std::min<unsigned long long>(left, static_cast<unsigned long long>(m_traversalPointCursor));
        }
        if (!m_traversalData->reserve(std::min<unsigned long long>(maxPoints, left))) {
            logError(L"getPointsTraversalInternal(): expected memory for a batch of " +
                     std::to_wstring(std::min<unsigned long long>(maxPoints, left)) + L" points, got none");
            return QBCodes::FAILED;
        }
    }
    OctreeFileChunk pointData;
    if (m_chunks.empty() || !getFileChunk(kPointDataChunk, pointData)) {
        logError(L"getPointsTraversalInternal(): expected the point-data chunk in the chunk table of " +
                 m_fileName + L", got none");
        resetTraversal();
        return QBCodes::FAILED;
    }
    if (m_traversalContainerCursor == containers) {
        return QBCodes::SUCCESS;
    }

    const bool lidar = isLidarData();
    const QBTransform& transform = getTransform();
    // A batch that fails is dropped whole by the caller: the position goes back to where it
    // began, so the next batch walks those points again instead of losing them.
    const int startContainer = m_traversalContainerCursor;
    const int startPoint = m_traversalPointCursor;
    const auto fail = [&]() {
        setTraversalPosition(startContainer, startPoint);
        count = 0;
        return QBCodes::FAILED;
    };
    for (int i = m_traversalContainerCursor; i < containers; ++i) {
        VoxelContainer& container = *m_containers[static_cast<std::size_t>(i)];
        if (containerSkipped(container, regions)) {
            setTraversalPosition(i + 1, 0);
            continue;
        }
        if (count >= maxPoints) {
            return QBCodes::SUCCESS;
        }
        const int loadLevel = traversalLevel(container, level);
        bool testEachPoint = false;
        if (m_traversalFilter != nullptr) {
            const QBBox& cell = container.getTransformedSVOBound();
            const double low[3] = {cell.getMin().x, cell.getMin().y, cell.getMin().z};
            const double high[3] = {cell.getMax().x, cell.getMax().y, cell.getMax().z};
            const AQBSpatialFilter::FilterResult answer = m_traversalFilter->checkVoxel(low, high);
            if (answer == AQBSpatialFilter::FILTER_OUTSIDE) {
                setTraversalPosition(i + 1, 0);
                continue;
            }
            // Anything but inside is tested point by point.
            testEachPoint = answer != AQBSpatialFilter::FILTER_INSIDE;
        }
        if (m_traversalPointCursor > container.getPointCount()) {
            logError(L"getPointsTraversalInternal(): expected a point cursor of at most " +
                     std::to_wstring(container.getPointCount()) + L" in container " + std::to_wstring(i) +
                     L", got " + std::to_wstring(m_traversalPointCursor));
            return fail();
        }
        // The walk takes the level's prefix, also when drawing loaded a finer one.
        const std::uint32_t levelPoints = container.getPointsOfLevel(loadLevel);
        const auto first = static_cast<std::uint32_t>(m_traversalPointCursor);
        std::unique_lock<QBMutex> pointLock(container.getPointLock(), std::defer_lock);
        if (first < levelPoints) {
            // The loaders take the file lock and the point lock themselves; the point lock is
            // taken afterwards, and a prefix that went missing meanwhile is loaded again.
            for (int attempt = 0; attempt < kLoadAttempts && !pointLock.owns_lock(); ++attempt) {
                if (lidar) {
                    container.loadLidarLODInternal(loadLevel, &file, true);
                } else {
                    container.loadTerrestialLODInternal(loadLevel, &file, true);
                }
                pointLock.lock();
                if (heldPoints(container, lidar) < levelPoints) {
                    pointLock.unlock();
                }
            }
            if (!pointLock.owns_lock()) {
                logError(L"getPointsTraversalInternal(): expected container " + std::to_wstring(i) + L" of " +
                         m_fileName + L" to load " + std::to_wstring(levelPoints) + L" points at level " +
                         std::to_wstring(loadLevel) + L", got " +
                         std::to_wstring(heldPoints(container, lidar)));
                return fail();
            }
            const QBVector3T<double>& cellMinimum = container.getSVOBound().getMin();
            for (std::uint32_t j = first; j < levelPoints; ++j) {
                if (count == maxPoints) {
                    return QBCodes::SUCCESS;
                }
                bool shown = false;
                bool appended = true;
                if (lidar) {
                    const VoxelLidarPoint& point = container.getLidarPoints()[j];
                    shown = pointShown(point, container, regions, m_traversalFilter, testEachPoint);
                    if (shown && !countOnly) {
                        appended = m_traversalData->appendLidarPoint(&point, cellMinimum, transform);
                    }
                } else {
                    const VoxelTerrestialPoint& point = container.getTerrestialPoints()[j];
                    shown = pointShown(point, container, regions, m_traversalFilter, testEachPoint);
                    if (shown && !countOnly) {
                        const std::vector<std::uint16_t>& side = container.getSideBuffer();
                        const std::uint16_t segment =
                            j < side.size() ? side[j] : PointCloudTraversalData::kNoSegmentId;
                        appended =
                            m_traversalData->appendTerrestialPoint(&point, cellMinimum, transform, segment);
                    }
                }
                if (!appended) {
                    logError(L"getPointsTraversalInternal(): expected memory for point " +
                             std::to_wstring(count) + L" of the batch, got none");
                    return fail();
                }
                setTraversalPosition(i, static_cast<int>(j + 1));
                if (shown) {
                    ++count;
                }
            }
        }
        // The container is finished. A full batch stays on it: the next one drops it.
        if (count < maxPoints) {
            if (!pointLock.owns_lock()) {
                pointLock.lock();
            }
            emptyContainer(container, lidar);
            setTraversalPosition(i + 1, 0);
        }
    }
    return QBCodes::SUCCESS;
}

} // namespace Marvane::Tessaline::SDK::Engine
