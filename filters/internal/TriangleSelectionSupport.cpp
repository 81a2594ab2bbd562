/*
 * Moves triangle volumes into another spatial reference on a copy, which replaces the caller's
 * list only after the last corner has been transformed.
 */
#include "filters/internal/TriangleSelectionSupport.h"

#include <common/QBBox.h>
#include <spatialref/QBSpatialReference.h>

namespace Marvane::Tessaline::SDK::Engine {

bool reprojectTriangleVolumes(const QBSpatialReference& reference,
                              std::vector<ekTriangleSelectionVolume>& volumes, QBBox& box)
{
    std::vector<ekTriangleSelectionVolume> moved = volumes;
    QBBox bounds;
    // Emptied so that only moved corners shape the box; an empty volume list therefore hands back
    // a cleared box.
    bounds.clear();
    for (ekTriangleSelectionVolume& volume : moved) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!reference.transform(volume.nearTriangle[i]) || !reference.transform(volume.farTriangle[i])) {
                return false;
            }
            bounds.updateBounds(volume.nearTriangle[i]);
            bounds.updateBounds(volume.farTriangle[i]);
        }
        // Must follow the corner loop, since the planes derive from all six moved corners.
        rebuildPlanes(volume);
    }
    volumes = std::move(moved);
    box = bounds;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
