#pragma once

// How much of a scan or a voxel container the clip volumes keep. Scans and containers each hold
// an external flag (the project's crop), an internal flag (the clip manager's) and their
// combination, which culling and drawing read.

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

enum ClipFlag : std::uint32_t {
    // Clipped away whole.
    CLIP_FLAG_CLIPPED = 0,
    // Kept whole.
    CLIP_FLAG_KEPT = 1,
    // Partly clipped: the points decide one by one.
    CLIP_FLAG_PARTIAL = 2,
};

// 0 when either flag is 0 (nothing survives one of the two), else 2 when either is 2, else 1.
constexpr ClipFlag combineClipFlags(ClipFlag external, ClipFlag internal)
{
    if (external == CLIP_FLAG_CLIPPED || internal == CLIP_FLAG_CLIPPED) {
        return CLIP_FLAG_CLIPPED;
    }
    if (external == CLIP_FLAG_PARTIAL || internal == CLIP_FLAG_PARTIAL) {
        return CLIP_FLAG_PARTIAL;
    }
    return CLIP_FLAG_KEPT;
}

} // namespace Marvane::Tessaline::SDK::Engine
