#pragma once

// The engine's filter interface: whether a scan, a voxel container or a point lies in a volume,
// answered 0 inside, 1 outside, 2 partly inside (boxes only), in the numbering of
// AQBSpatialFilter. The caller passes boxes and points in the frame the filter is defined in (for
// the engine's selection, clip and layer filters: world coordinates) together with the scan or
// container they belong to, through which filters with per-scan state find it.
//
// Implementations: the operation trees, the multi-filter, the point selections, the clip nodes and
// the query side's filter. Filters are value-like: clone and transformFilter return new objects
// that belong to the caller, released with free.
//
// Threads: the checks are const and run on the loader thread and the host's threads at once.

#include <tessaline/Export.h>
#include <tessaline/filters/SpatialFilterLogicTool.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBVector3T.h>

#include <vector>

class QBBox;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class PointClipManager;
class VoxelContainer;
class VoxelTreeRunTime;

class TESSALINE_ENGINE_API EngineSpatialFilter {
public:
    // The SDK's one numbering of filter answers.
    using FilterResult = AQBSpatialFilter::FilterResult;
    static constexpr FilterResult FILTER_INSIDE = AQBSpatialFilter::FILTER_INSIDE;
    static constexpr FilterResult FILTER_OUTSIDE = AQBSpatialFilter::FILTER_OUTSIDE;
    static constexpr FilterResult FILTER_PARTIAL = AQBSpatialFilter::FILTER_PARTIAL;

    EngineSpatialFilter() = default;
    // An interface: copies establish it and copy nothing.
    EngineSpatialFilter(const EngineSpatialFilter&) = default;
    EngineSpatialFilter& operator=(const EngineSpatialFilter&) = default;

    // The virtual operations, in this order.
    virtual ~EngineSpatialFilter() = default;
    // The scan's bounds and the scan.
    virtual FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const = 0;
    // The container's bounds and the container.
    virtual FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const = 0;
    // The point and the container that holds it.
    virtual FilterResult checkPoint(const QBVector3T<double>& point,
                                    const VoxelContainer* container) const = 0;
    // A new filter describing this volume after the transform (the trees and the multi-filter
    // answer null).
    virtual EngineSpatialFilter* transformFilter(const QBTransform& transform) const = 0;
    virtual EngineSpatialFilter* clone() const = 0;
    // Deletes the object through the virtual destructor.
    virtual void free() = 0;
    // result[i] = checkPoint(points[i], container) for i from 0 to count - 1, in order; the bounds
    // are not used by this default. Null arrays with a non-zero count do nothing.
    virtual void checkPointList(const QBVector3T<double>* points, unsigned int count, FilterResult* result,
                                const QBBox& bounds, const VoxelContainer* container) const;
    // Whether checkPointList does better than the loop above; callers with decoded positions ask
    // first. False here.
    virtual bool isCheckPointListOptimized() const;
    // False and an empty list here.
    virtual bool hasTriangleSelectionVolume() const;
    virtual std::vector<ekTriangleSelectionVolume> getTriangleSelectionVolume() const;
    // False and null here (point selections answer their clip manager).
    virtual bool hasClipManager() const;
    virtual const PointClipManager* getClipManager() const;
};

// The answer of the solid-body layer's box and body classification (0 outside, 1 inside, 2
// partly inside) as a filter answer: 0 -> 1, 1 -> 0, 2 -> 2, anything else -> 1.
TESSALINE_ENGINE_API EngineSpatialFilter::FilterResult
filterResultFromSolidBodyClassification(int classification);

// The empty triangle-volume list that the defaults of the filter interfaces hand back.
TESSALINE_ENGINE_API std::vector<ekTriangleSelectionVolume> noTriangleSelectionVolumes();

} // namespace Marvane::Tessaline::SDK::Engine
