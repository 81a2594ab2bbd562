#pragma once

// What the rewrite of a scan does with one voxel container.

namespace Marvane::Tessaline::SDK::Engine {

enum VoxelContainerStatus : int {
    // No point of the container is deleted: its block is copied as it stands.
    VOXEL_CONTAINER_UNCHANGED = 0,
    // Every point is deleted: the container is dropped.
    VOXEL_CONTAINER_REMOVED = 1,
    // Some points are deleted: the container's octree is built again from the others.
    VOXEL_CONTAINER_REBUILT = 2,
};

} // namespace Marvane::Tessaline::SDK::Engine
