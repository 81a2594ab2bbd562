/*
 * Answers whether a region, a scan or a container shows. The scan and container questions first
 * ask whether one region index holds for the whole, and then leave the decision to
 * isRegionVisible.
 */
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

namespace Marvane::Tessaline::SDK::Engine {

bool RegionVisibility::isRegionVisible(unsigned char region, const PointRegionManager* manager)
{
    // Tested before the manager, so deleted points stay hidden even when there is none.
    if (region == kDeletedRegion) {
        return false;
    }
    if (manager == nullptr || region > manager->getNumLayers()) {
        return true;
    }
    // Region 0 is unassigned and region n is layer n - 1: with 3 layers, region 3 reads layer 2,
    // while region 4 was already answered as visible. A removed layer's region falls through to
    // the unassigned setting.
    if (region != 0) {
        const ekLayer* layer = manager->getLayerAt(region - 1);
        if (layer == nullptr) {
            return true;
        }
        if (!layer->isLayerRemoved()) {
            return layer->getLayerVisible();
        }
    }
    return manager->getUnassignedRegionVisible();
}

bool RegionVisibility::isScanVisible(const VoxelTreeRunTime* scan, const PointRegionManager* manager,
                                     bool ignoreRegion)
{
    if (scan == nullptr || !scan->isVisible() || scan->isClipFlag(CLIP_FLAG_CLIPPED)) {
        return false;
    }
    // ignoreRegion skips only the region test; a hidden or clipped scan has already been refused.
    if (ignoreRegion || !scan->isRegionFlagValid()) {
        return true;
    }
    return isRegionVisible(scan->getRegionIndex(), manager);
}

bool RegionVisibility::isVoxelRegionVisible(const VoxelContainer& container,
                                            const PointRegionManager* manager)
{
    // A scan's valid word speaks for all its containers (getInheritRegionIndex prefers it).
    if (!container.isInheritRegionFlagValid()) {
        return true;
    }
    return isRegionVisible(container.getInheritRegionIndex(), manager);
}

bool RegionVisibility::isWholeVoxelVisible(const VoxelContainer& container, const PointRegionManager* manager)
{
    // Without one region for the container this answers false, where isVoxelRegionVisible answers
    // true: here the whole container has to be known visible.
    if (!container.isInheritRegionFlagValid()) {
        return false;
    }
    return isRegionVisible(container.getInheritRegionIndex(), manager);
}

} // namespace Marvane::Tessaline::SDK::Engine
