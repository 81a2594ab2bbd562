#pragma once

// One occluder triangle of a scan: its corners in the scan's local coordinates, their texture
// coordinates in the triangle's own cut-out texture (in the atlas once VoxelOccluder packed it),
// and the voxel container it stands for.

#include <tessaline/Export.h>

#include <common/QBVector2T.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API OccluderTriangle {
    QBVector3T<float> positions[3];
    QBVector2T<float> uvCoords[3];
    // The index of the voxel container the triangle stands for, plus 1.
    float voxelId = 0.0f;
    // The container's radius: a factor of its projected size in the feedback image.
    float voxelRadius = 0.0f;
};

// The host hands triangles as packed records.
static_assert(sizeof(OccluderTriangle) == 68, "three positions, three texture coordinates, id and radius");

} // namespace Marvane::Tessaline::SDK::Engine
