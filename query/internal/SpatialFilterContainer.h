#pragma once

// A query's spatial filter (not owned; null for none), in the frame of the scans' world boxes.

#include <tessaline/filters/EngineSpatialFilter.h>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;
class VoxelTreeRunTime;

class SpatialFilterContainer {
public:
    explicit SpatialFilterContainer(const EngineSpatialFilter* filter) : m_spatialFilter(filter) {}

    bool hasSpatialFilter() const { return m_spatialFilter != nullptr; }
    const EngineSpatialFilter* getSpatialFilter() const { return m_spatialFilter; }
    // No filter: 0 (inside). Else the filter's checkScan of the scan's world bounds.
    EngineSpatialFilter::FilterResult checkTree(const VoxelTreeRunTime* scan) const;
    // No filter: 0. Else the filter's checkVoxelContainer of the container's world cell box.
    EngineSpatialFilter::FilterResult checkVoxel(const VoxelContainer* container) const;

protected:
    const EngineSpatialFilter* m_spatialFilter;
};

} // namespace Marvane::Tessaline::SDK::Engine
