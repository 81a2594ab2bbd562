#pragma once

// The children of one legacy octree node as refinement reads them (ekSvoTree::getChildren):
// entries 0 .. childCount - 1 in octant order, the rest at their initial values.

#include <tessaline/Export.h>
#include <tessaline/scan/ekSVOChildInfo.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API ekSVOChild {
    QBVector3T<float> childCentres[8];
    // Red, green, blue, alpha.
    QBVector4T<std::uint8_t> childColors[8];
    std::uint16_t childNormals[8] = {};
    // Child mask 0, slice id 0xFFFFFF, offset 0xFFFF until filled.
    ekSVOChildInfo childInfos[8];
    std::uint32_t childCount = 0;
    // 1 when at least one child is a leaf.
    std::uint32_t hasLeafChild = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
