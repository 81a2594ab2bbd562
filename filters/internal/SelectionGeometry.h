#pragma once

// Geometry shared by the selection volumes and the volume filters.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// The plane through a, b, c with the unit normal of (b - a) x (c - a), the convention of every
// three-point plane of the selection volumes and the volume filters (the common plane type's own
// three-point constructor takes (a - b) x (c - b), the opposite side). Collinear points give the
// default plane, whose zero normal marks a volume that holds nothing.
inline QBPlane planeThroughPoints(const QBVector3T<double>& a, const QBVector3T<double>& b,
                                  const QBVector3T<double>& c)
{
    return QBPlane(b, a, c);
}

inline bool hasZeroNormal(const QBPlane& plane)
{
    const QBVector3T<double>& n = plane.getNormal();
    return n.x == 0.0 && n.y == 0.0 && n.z == 0.0;
}

// The volume list into the element, with or without the corners' "Points" (the rectangle and
// fence filters leave them out).
void writeVolumeListElements(CqmpVolumeInfo* info, const std::vector<ekTriangleSelectionVolume>& volumes,
                             bool withPoints);

} // namespace Marvane::Tessaline::SDK::Engine
