#pragma once

// The engine filter over an SDK filter: lets a query carry a host's (or a volume filter's)
// AQBSpatialFilter where the engine's filter machinery takes an EngineSpatialFilter. It owns a
// copy of the SDK filter, made by the filter's clone; answers pass through unchanged (0 inside,
// 1 outside, 2 partly inside). Boxes are handed over as their minimum and maximum corners, points
// and point lists as coordinates; the scan and container arguments are not used.
//
// A wrapper with no SDK filter (none given, or its clone answered null) lets everything pass.
//
// Threads: the checks are const and may run on every thread of a query at once, as the wrapped
// filter's do.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>

class AQBSpatialFilter;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API PointCloudSpatialFilter : public EngineSpatialFilter {
public:
    // Keeps filter->clone(); list-optimised when the filter's getType() is FILTER_TYPE_POINT_LIST.
    explicit PointCloudSpatialFilter(const AQBSpatialFilter* filter);
    // A clone of the other's SDK filter of its own, and the same flag.
    PointCloudSpatialFilter(const PointCloudSpatialFilter& other);
    PointCloudSpatialFilter& operator=(const PointCloudSpatialFilter& other);
    // Frees the SDK filter (its free()).
    ~PointCloudSpatialFilter() override;

    // One body for both: the SDK filter's checkVoxel(box minimum, box maximum).
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // The SDK filter's transformFilter, wrapped (the wrapper clones it, and the transformed form
    // is freed); null when the SDK filter answers none.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    EngineSpatialFilter* clone() const override;
    void free() override;
    // The SDK filter's checkPointList over the points' x, y and z arrays (the bounds are not
    // used).
    void checkPointList(const QBVector3T<double>* points, unsigned int count, FilterResult* result,
                        const QBBox& bounds, const VoxelContainer* container) const override;
    bool isCheckPointListOptimized() const override { return m_listOptimized; }

    bool hasFilter() const { return m_filter != nullptr; }
    const AQBSpatialFilter* getFilter() const { return m_filter; }

private:
    void release();

    AQBSpatialFilter* m_filter = nullptr;
    bool m_listOptimized = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
