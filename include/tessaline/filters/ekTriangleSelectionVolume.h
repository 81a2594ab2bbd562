#pragma once

// The closed five-sided prism that one screen triangle of a selection gesture cuts out of the
// view: a near and a far triangular cap joined by three side faces along the viewing rays. It is
// a plain value, copied freely into filters, lists and load records.
//
// Faces are built from three corners a, b, c with the normal of (b - a) x (c - a), so that a
// triangle wound counter-clockwise on the screen (window y growing downward) gives five outward
// normals. A volume with a face of zero normal (collinear corners: a reversed winding, rays
// almost parallel to the far plane) holds nothing: every test below answers false for it.

#include <tessaline/Export.h>

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <array>
#include <vector>

class QBBox;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpVolumeInfo;

class TESSALINE_ENGINE_API ekTriangleSelectionVolume {
public:
    // The faces in the order near cap, far cap, side 1-2, side 0-1, side 2-0; every normal points
    // out of the volume, so a point inside has a negative signed distance to all five.
    std::array<QBPlane, 5> planes;
    // World coordinates of the near cap's corners.
    std::array<QBVector3T<double>, 3> nearTriangle;
    // farTriangle[i] lies on the viewing ray through nearTriangle[i].
    std::array<QBVector3T<double>, 3> farTriangle;

    // Whether the volume touches the box: false when one face has all eight corners beyond
    // +0.0001 (the point test's tolerance), so a box whose points the point test keeps is never
    // answered "outside", and a box exactly touching a face touches.
    bool intersects(const QBBox& box) const;
    // Separating axes over the five faces of each and the cross products of their edge pairs.
    // Volumes that only share a face plane do not intersect; a volume intersects itself.
    bool intersects(const ekTriangleSelectionVolume& other) const;
    // Whether the volume reaches into the slab of points within `thickness` of the plane: true
    // unless every corner lies above +thickness or every corner below -thickness. So a volume
    // wholly inside the slab, or dipping into it from one side, intersects it.
    bool intersects(const QBPlane& plane, double thickness) const;
    // Whether some face has the zero normal (the volume holds nothing).
    bool isDegenerate() const;
};

// The five planes again from the six corners, in the order of `planes` (after the corners were
// moved by a transform).
TESSALINE_ENGINE_API void rebuildPlanes(ekTriangleSelectionVolume& volume);

// The volume list into the element: "NumVolumes", and under "VolumeLists" one "Volume" per volume
// ("Index" i) with its "Planes" (five "Plane": "Index", "X", "Y", "Z", "D") and its "Points" (six
// "Position": the near corners, then the far corners). A null element writes nothing.
TESSALINE_ENGINE_API void writeVolumeList(CqmpVolumeInfo* info,
                                          const std::vector<ekTriangleSelectionVolume>& volumes);

} // namespace Marvane::Tessaline::SDK::Engine
