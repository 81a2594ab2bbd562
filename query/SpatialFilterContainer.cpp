/*
 * Puts a query's spatial filter to a whole scan or to one voxel container, each time passing the
 * transformed bounds along with the object itself. With no filter held, both checks answer inside
 * without reading their argument, so nothing is excluded.
 */
#include "query/internal/SpatialFilterContainer.h"

#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

namespace Marvane::Tessaline::SDK::Engine {

EngineSpatialFilter::FilterResult SpatialFilterContainer::checkTree(const VoxelTreeRunTime* scan) const
{
    if (m_spatialFilter == nullptr) {
        return EngineSpatialFilter::FILTER_INSIDE;
    }
    return m_spatialFilter->checkScan(scan->getTransformedBounds(), scan);
}

EngineSpatialFilter::FilterResult SpatialFilterContainer::checkVoxel(const VoxelContainer* container) const
{
    if (m_spatialFilter == nullptr) {
        return EngineSpatialFilter::FILTER_INSIDE;
    }
    return m_spatialFilter->checkVoxelContainer(container->getTransformedSVOBound(), container);
}

} // namespace Marvane::Tessaline::SDK::Engine
