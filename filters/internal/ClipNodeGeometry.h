#pragma once

// The clip node's volume entries: a volume filter with the limit box that cuts it, copied and
// moved as one, so the node's four lists stay parallel.

#include <common/QBPlane.h>

#include <vector>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class GeometryVolumeFilter;
class MultiPlaneFilter;

// A volume and its limit box; not owning (release frees both).
struct ClipVolumeEntry {
    GeometryVolumeFilter* volume = nullptr;
    MultiPlaneFilter* limitBox = nullptr;

    // Frees both (either may be null) and forgets them.
    void release();
};

// The volume's clone (type and limit-box planes kept); null when the clone is not a volume
// filter (then it is released).
GeometryVolumeFilter* cloneVolumeFilter(const GeometryVolumeFilter& volume);
// The volume carried by the transform, keeping the volume's type; null when the moved filter is
// not a volume filter.
GeometryVolumeFilter* transformVolumeFilter(const GeometryVolumeFilter& volume, const QBTransform& transform);

// A clone of the volume (it keeps the limit-box planes it carried) and a new limit box of type 0
// holding the planes. The volume is null when it cannot be cloned.
ClipVolumeEntry makeClipVolumeEntry(const GeometryVolumeFilter& volume,
                                    const std::vector<QBPlane>& limitPlanes);
// The entry carried by the transform: the volume (with its type) and the limit box, and the moved
// volume takes the moved limit box's planes. Both null when the volume cannot be moved.
ClipVolumeEntry moveClipVolumeEntry(const ClipVolumeEntry& source, const QBTransform& transform);

} // namespace Marvane::Tessaline::SDK::Engine
