#pragma once

// The clip stack of the engine, owned by the selection manager: the clip nodes whose volumes
// decide which scans, voxel containers and points are shown. Applying the stack writes the
// containers' internal clip flags (0 clipped whole, 1 kept whole, 2 partly clipped) and the clip
// bit of their loaded points; the loaders apply it to the points they have just appended.
//
// The stack holds no clip nodes yet (nothing can add one), and an empty stack keeps everything:
// applying it marks a container kept whole and clears the clip bits its points carried from an
// earlier partial clip.
//
// Threads: the loader thread applies the stack to a container while it holds the container's
// point lock (and asks the manager not to take it again); the host's threads take that lock
// themselves. The stack changes only while no application or load runs.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

class TESSALINE_ENGINE_API PointClipManager {
public:
    PointClipManager() = default;
    ~PointClipManager() = default;
    PointClipManager(const PointClipManager&) = delete;
    PointClipManager& operator=(const PointClipManager&) = delete;

    // The whole stack applied to one container, to its points from index `first` on; with lock
    // the container's point lock is taken for the point work, without it the caller holds it.
    // A null container is ignored.
    void applyClipNodeListEffect(VoxelContainer* container, bool lock, unsigned long long first) const;
    // The same without taking the point lock.
    void updateClipEffecOnVoxelContainer(VoxelContainer* container, unsigned long long first) const;

private:
    // A filter result of the stack for the container (0 inside: kept, 1 outside: clipped) written
    // into its internal flag and its points from `first` on.
    void applyClipNodeListEffectToPoint(VoxelContainer* container, int result, bool lock,
                                        unsigned long long first) const;
    // Internal flag := 0 (clipped) or 1 (kept); when it was 2, the clip bits of the points from
    // `first` on are cleared (under the point lock when asked).
    static void resetClipFlag(VoxelContainer* container, bool clipped, bool lock, unsigned long long first);
};

} // namespace Marvane::Tessaline::SDK::Engine
