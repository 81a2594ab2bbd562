#pragma once

// How much of a scan or a voxel container the clip volumes keep. Scans and containers each hold
// an external flag (the project's crop), an internal flag (the clip manager's) and their
// combination, which culling and drawing read.

#include <atomic>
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

// Stores the combination of the two flags into `combined`. The project writes the external flag
// and the clip loops the internal one, on different threads and possibly at once; a writer that
// read one flag before the other thread stored it would leave a stale combination behind. So after
// each store the flags are read again and the store repeated until it matches them: the last store
// is always followed by a read of the flags as they finally stand.
inline void storeCombinedClipFlag(std::atomic<ClipFlag>& combined, const std::atomic<ClipFlag>& external,
                                  const std::atomic<ClipFlag>& internal)
{
    ClipFlag value = combineClipFlags(external.load(), internal.load());
    for (;;) {
        combined.store(value);
        const ClipFlag now = combineClipFlags(external.load(), internal.load());
        if (now == value) {
            return;
        }
        value = now;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
