#pragma once

// What the engine's own tests and benchmarks reach of the project's occlusion culling that no
// host can: setOccluderTarget takes no target, so the occluder cull method is otherwise never
// taken, and the umbrella-octree walk has no caller. Not exported; nothing in the engine calls it.

#include <tessaline/project/PointCloudProject.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class IOccluderTarget;
class UmbrellaOctreeData;
class VoxelContainer;

namespace internal {

class OcclusionSeam {
public:
    struct NeighbourStatistics {
        int minimum = 0;
        int maximum = 0;
        int average = 0;
    };

    // Gives the project `target` as its occluder target, as setOccluderTarget would if it took
    // one: the project owns it from then on (Delete when the project is destroyed, Clear when it
    // is unloaded) and Deletes a target it owned before. Null takes the target away (Deleted).
    static void setOccluderTarget(PointCloudProject& project, IOccluderTarget* target);
    // The minimum, maximum and average of the last buildNeighbourList.
    static NeighbourStatistics neighbourStatistics(const PointCloudProject& project);
    static std::vector<int> getIntersectionContainers(PointCloudProject& project, UmbrellaOctreeData* nodes,
                                                      int nodeCount, VoxelContainer* container);
};

} // namespace internal
} // namespace Marvane::Tessaline::SDK::Engine
