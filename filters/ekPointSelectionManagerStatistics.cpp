// The statistics of the temporary selection: which layers' points it holds, whether it holds a
// point an assignment would move, and whether it overlaps a layer one may edit.

#include "filters/internal/ContainerLoop.h"
#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Walks the temporary selection down from scan to container to point, and stops at the first level
// that lies wholly inside it and carries one region for all its points. Region values drive the
// result: 0 is no layer, 1 to 60 are layers and 61 is deleted, which adds nothing. Each container
// collects into its own ContainerFindings, which mergeFindings then writes to the shared temporary
// selection under one mutex. The overlap with editable layers is worked out last, because it reads
// the merged set of regions.
constexpr std::uint8_t kDeletedRegion = 61;
constexpr std::uint8_t kLastLayerRegion = 60;

// Whether a point of the layer with this region value would move on assignment: the layer at
// position region - 1 is removed, or unlocked and visible. A value naming no layer (stale) counts
// as a removed layer; it is never used as a position beyond the list.
bool layerPointMoves(const PointRegionManager& regions, int region)
{
    // Region values start at 1 and list positions at 0, so region 3 looks up position 2.
    const ekLayer* layer = regions.getLayerAt(region - 1);
    if (layer == nullptr || layer->isLayerRemoved()) {
        return true;
    }
    return !layer->isLayerLocked() && layer->getLayerVisible();
}

// Differs from layerPointMoves on a removed or missing layer: its points would move, but there is
// no layer left to edit, so the answer here is false.
bool layerEditable(const PointRegionManager& regions, int region)
{
    const ekLayer* layer = regions.getLayerAt(region - 1);
    return layer != nullptr && !layer->isLayerRemoved() && !layer->isLayerLocked() &&
           layer->getLayerVisible();
}

// What one container found, merged into the temporary selection under the mutex at the end.
struct ContainerFindings {
    std::bitset<128> regions;
    // True once a point is found that an assignment would move, so a selection holding only points
    // of locked layers leaves it false.
    bool hasPoint = false;

    // Region 0 sets only the flag and no bit, so unassigned points never appear as an overlapped
    // layer.
    void addRegion(const PointRegionManager& manager, int region)
    {
        if (region == 0) {
            hasPoint = true;
            return;
        }
        // The mask keeps the index within 0 to 127, the size of the bitset; set() throws on a
        // larger one. Layer values pass unchanged, for example 60 & 0x7F is 60.
        regions.set(static_cast<std::size_t>(region & 0x7F));
        // The bit above is recorded for every layer, but the layer lookup stops once one movable
        // point is known.
        if (!hasPoint && layerPointMoves(manager, region)) {
            hasPoint = true;
        }
    }
};

// Called once per container rather than per point, which keeps the mutex hold short. Empty
// findings return before taking it.
void mergeFindings(PointTempSelectionManger& temp, const ContainerFindings& found, QBMutex& mutex)
{
    if (!found.hasPoint && found.regions.none()) {
        return;
    }
    const std::lock_guard<QBMutex> lock(mutex);
    for (std::size_t r = 0; r < found.regions.size(); ++r) {
        if (found.regions.test(r)) {
            temp.addOverlayLayerIndices(static_cast<int>(r));
        }
    }
    if (found.hasPoint) {
        temp.setHasPointInTempSelection(true);
    }
}

// Reads the point vector in place, so the caller must hold the container's point lock throughout.
template <typename Point>
void gatherPointRegions(const std::vector<Point>& points, const VoxelContainer& container,
                        const OperationTree& temp, const PointRegionManager& regions,
                        ContainerFindings& found)
{
    const ContainerPointDecoder decode(container);
    // With a valid inherited region the points' own bits are ignored, since the value above speaks
    // for them all. Their positions are still tested one by one.
    const bool inherited = container.isInheritRegionFlagValid();
    const std::uint8_t inheritedRegion = container.getInheritRegionIndex();
    for (const Point& point : points) {
        if (point.isClipped() || point.isFiltered()) {
            continue;
        }
        const std::uint8_t region = inherited ? inheritedRegion : point.getLayerInfo();
        if (region == kDeletedRegion) {
            continue;
        }
        // Any answer but outside counts as selected, so a partial answer for a point is included.
        if (temp.checkPoint(decode(point), &container) != EngineSpatialFilter::FILTER_OUTSIDE) {
            found.addRegion(regions, region);
        }
    }
}

} // namespace

// Returns true on every path, so the results are read from the temporary selection and not from
// the return value.
bool ekPointSelectionManager::computeTempSelectionStatistic(PointCloudProject& project)
{
    const OperationTree& temp = m_tempSelection->getImpOperationTree();
    if (temp.isEmpty()) {
        return true;
    }
    m_tempSelection->resetStatisticInfo();
    // Guards the overlap set and the has-point flag while the container loops run.
    QBMutex mutex;
    for (int s = 0; s < project.getAmountOfScans(); ++s) {
        VoxelTreeRunTime* scan = project.getScanAt(s);
        if (scan == nullptr || scan->isClipFlag(CLIP_FLAG_CLIPPED) || !scan->isVisible()) {
            continue;
        }
        const EngineSpatialFilter::FilterResult answer = temp.checkScan(scan->getTransformedBounds(), scan);
        if (answer == EngineSpatialFilter::FILTER_OUTSIDE) {
            continue;
        }
        // Wholly inside and with one region for the whole scan, so the region word answers without
        // visiting containers or taking point locks.
        if (answer == EngineSpatialFilter::FILTER_INSIDE && scan->isRegionFlagValid()) {
            const std::uint8_t region = scan->getRegionIndex();
            if (region == 0) {
                m_tempSelection->setHasPointInTempSelection(true);
            } else if (region <= kLastLayerRegion) {
                m_tempSelection->addOverlayLayerIndices(region);
            }
            continue;
        }
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        forEachContainerIndex(containers.size(), [&](std::size_t i) {
            if (VoxelContainer* container = containers[i]; container != nullptr) {
                computeTempSelectionStatistic(container, mutex);
            }
        });
    }
    bool overlap = false;
    // One editable layer is enough, so the search ends at the first. Values that name no layer
    // fail layerEditable and do not count.
    for (const int region : m_tempSelection->getOverlapLayerIndices()) {
        if (layerEditable(*m_regionManager, region)) {
            overlap = true;
            break;
        }
    }
    m_tempSelection->setHasOverlapWithExistingLayers(overlap);
    return true;
}

// Tests the container's cell box first and goes to the points only when the box is partly inside
// or its points have no common region.
void ekPointSelectionManager::computeTempSelectionStatistic(VoxelContainer* container, QBMutex& mutex)
{
    if (container->isClipFlag(CLIP_FLAG_CLIPPED)) {
        return;
    }
    const OperationTree& temp = m_tempSelection->getImpOperationTree();
    const EngineSpatialFilter::FilterResult answer =
        temp.checkVoxelContainer(container->getCorventTransformedSVOBound(), container);
    if (answer == EngineSpatialFilter::FILTER_OUTSIDE) {
        return;
    }
    if (answer == EngineSpatialFilter::FILTER_INSIDE && container->isInheritRegionFlagValid()) {
        const std::uint8_t region = container->getInheritRegionIndex();
        ContainerFindings found;
        // A deleted container (61) leaves the findings empty, and mergeFindings then returns
        // without touching the selection.
        if (region <= kLastLayerRegion) {
            found.addRegion(*m_regionManager, region);
        }
        mergeFindings(*m_tempSelection, found, mutex);
        return;
    }
    const VoxelTreeRunTime* scan = container->getOwner();
    // A container without an owning scan is read as terrestrial.
    if (scan != nullptr && scan->isLidarData()) {
        computeTempSelectionStatistic_Lidar(container, mutex);
    } else {
        computeTempSelectionStatistic_Terrestrial(container, mutex);
    }
}

// The inner block releases the point lock before the merge, so the point lock and the findings
// mutex are never held together.
void ekPointSelectionManager::computeTempSelectionStatistic_Lidar(VoxelContainer* container, QBMutex& mutex)
{
    ContainerFindings found;
    {
        const std::lock_guard<QBMutex> pointLock(container->getPointLock());
        gatherPointRegions(container->getLidarPoints(), *container, m_tempSelection->getImpOperationTree(),
                           *m_regionManager, found);
    }
    mergeFindings(*m_tempSelection, found, mutex);
}

// Same lock order as the lidar version, over the terrestrial point records.
void ekPointSelectionManager::computeTempSelectionStatistic_Terrestrial(VoxelContainer* container,
                                                                        QBMutex& mutex)
{
    ContainerFindings found;
    {
        const std::lock_guard<QBMutex> pointLock(container->getPointLock());
        gatherPointRegions(container->getTerrestialPoints(), *container,
                           m_tempSelection->getImpOperationTree(), *m_regionManager, found);
    }
    mergeFindings(*m_tempSelection, found, mutex);
}

} // namespace Marvane::Tessaline::SDK::Engine
