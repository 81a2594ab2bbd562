#pragma once

// A query's rule for the starting level of detail of each voxel container. The density handles
// own one (or none, and then take every container's finest level).

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

class LODDecisionBaseContainer {
public:
    virtual ~LODDecisionBaseContainer();

    // The container's starting level, within 0 .. its level count - 1.
    virtual int calcLOD(const VoxelContainer* container) const = 0;

    // `lod` clamped into the container's levels: 0 when it is negative, else the smaller of lod
    // and the level count - 1 (never below 0). A null container answers 0, with a log line.
    static int safeLOD(const VoxelContainer* container, int lod);

protected:
    LODDecisionBaseContainer() = default;
    LODDecisionBaseContainer(const LODDecisionBaseContainer&) = default;
    LODDecisionBaseContainer& operator=(const LODDecisionBaseContainer&) = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
