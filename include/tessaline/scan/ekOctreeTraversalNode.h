#pragma once

// One node of a legacy octree query's result: the node, its cube in scan and in world
// coordinates, and (where the query fills them) the slice id and offset of its sibling group.

#include <tessaline/Export.h>
#include <tessaline/scan/ekSVOStorageNode.h>

#include <common/QBBox.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API ekOctreeTraversalNode {
    std::uint64_t reserved = 0;
    ekSVOStorageNode node;
    QBBox localBox;
    QBBox worldBox;
    // 0 in query results.
    std::int32_t depth = 0;
    // The parent's child slice id and child offset (getNeigbours, getRandomPoint); 0 elsewhere.
    std::int32_t sliceId = 0;
    std::int32_t offset = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
