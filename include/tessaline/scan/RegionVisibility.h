#pragma once

// Whether a region, a scan or a voxel container is shown, from the region words of scans and
// containers and the layers of the region manager. Culling, drawing, point traversal and the
// project's extents ask it before they look at points.
//
// Regions: 0 the unassigned points, 61 deleted points, n from 1 the layer at position n - 1 of
// the region manager (removed layers keep their place and count as unassigned). The manager may
// be null (no selection manager): then every region but 61 is shown.
//
// Stateless; reads the words (atomics) and the manager's layers, which the host's thread leaves
// alone while these tests run.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class PointRegionManager;
class VoxelContainer;
class VoxelTreeRunTime;

class TESSALINE_ENGINE_API RegionVisibility {
public:
    // The region index of deleted points.
    static constexpr unsigned char kDeletedRegion = 61;

    RegionVisibility() = delete;

    // In order of precedence: false for 61; true without a manager, or when the region exceeds
    // the manager's number of layers, or names a position that holds no layer; the unassigned
    // region's visibility for region 0 and for a removed layer; else the layer's visibility.
    static bool isRegionVisible(unsigned char region, const PointRegionManager* manager);
    // False for a null scan, a hidden scan or one clipped away whole (combined clip flag 0); then
    // true when ignoreRegion or when the scan's region-valid bit is clear; else isRegionVisible of
    // its region index.
    static bool isScanVisible(const VoxelTreeRunTime* scan, const PointRegionManager* manager,
                              bool ignoreRegion);
    // True when neither the container's scan nor the container has its region-valid bit set (its
    // points decide one by one); else isRegionVisible of the scan's region index when the scan's
    // bit is set, otherwise of the container's.
    static bool isVoxelRegionVisible(const VoxelContainer& container, const PointRegionManager* manager);
    // The same, except that it answers false when neither bit is set: true only when the whole
    // container is known to be shown.
    static bool isWholeVoxelVisible(const VoxelContainer& container, const PointRegionManager* manager);
};

} // namespace Marvane::Tessaline::SDK::Engine
