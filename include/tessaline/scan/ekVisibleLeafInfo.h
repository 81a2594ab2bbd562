#pragma once

// One entry of a legacy tree's visible-leaf (and streaming-leaf) list: the host names a render
// block it sees, the key it sorts by and how many levels below the block's draw level to draw.

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API ekVisibleLeafInfo {
    std::uint64_t reserved = 0;
    // Index into the tree's render blocks.
    std::int32_t renderBlockIndex = 0;
    // sortVisibilityList puts the largest first.
    float sortKey = 0.0f;
    // Levels subtracted from the block's draw level when it is drawn.
    std::int32_t levelReduction = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
