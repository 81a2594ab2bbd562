/*
 * Gives direct access to a project's occluder target and neighbour counts and forwards the octree
 * query unchanged, keeping no state of its own.
 */
#include "project/internal/OcclusionSeam.h"

#include <tessaline/project/IOccluderTarget.h>

namespace Marvane::Tessaline::SDK::Engine::internal {

void OcclusionSeam::setOccluderTarget(PointCloudProject& project, IOccluderTarget* target)
{
    IOccluderTarget* previous = project.m_occluderTarget;
    // Setting the same target again must not delete it, or the project would be left holding a
    // dangling pointer. A project that does not own its shared objects drops the old pointer
    // without deleting it.
    if (previous != nullptr && previous != target && project.ownsSharedObjects()) {
        previous->Delete();
    }
    project.m_occluderTarget = target;
}

OcclusionSeam::NeighbourStatistics OcclusionSeam::neighbourStatistics(const PointCloudProject& project)
{
    NeighbourStatistics statistics;
    statistics.minimum = project.m_minNeighbours;
    statistics.maximum = project.m_maxNeighbours;
    statistics.average = project.m_averageNeighbours;
    return statistics;
}

std::vector<int> OcclusionSeam::getIntersectionContainers(PointCloudProject& project,
                                                          UmbrellaOctreeData* nodes, int nodeCount,
                                                          VoxelContainer* container)
{
    return project.getIntersectionContainers(nodes, nodeCount, container);
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
