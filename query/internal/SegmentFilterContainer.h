#pragma once

// A query's segment filter (not owned; null for none): containers by the segment's box, points by
// their segment ids.

#include <tessaline/filters/PointCloudSegmentFilter.h>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

class SegmentFilterContainer {
public:
    // The id that names no segment: the filter then rejects every container and point.
    static constexpr int kNoSegment = -1;

    explicit SegmentFilterContainer(const PointCloudSegmentFilter* filter) : m_segmentFilter(filter) {}

    bool hasSegmentFilter() const { return m_segmentFilter != nullptr; }
    const PointCloudSegmentFilter* getSegmentFilter() const { return m_segmentFilter; }
    // No filter: 0 (inside). Id kNoSegment: 2. No segment box: 1. Else 1 when the segment's box
    // meets the container's world cell box, 2 when not.
    SegmentFilterResult checkVoxel(const VoxelContainer* container) const;
    // No filter: true. Id kNoSegment: false. Else whether the ids are equal.
    bool checkPoint(int segmentId) const;

protected:
    const PointCloudSegmentFilter* m_segmentFilter;
};

} // namespace Marvane::Tessaline::SDK::Engine
