#pragma once

// The overlap tables of the selection kinds (intersects(const ekPointSelect*)), in one place so
// that every pair answers the same in both directions. Each kind hands in its own geometry and
// itself; the other selection's kind is found here. Octree and multi selections answer for their
// pairs (the octree by its test of the other's box, the multi selection by its members). Pairs with the
// unassigned kind never overlap.
//
// Overlaps are conservative: a pair whose geometry may share a point answers true, so a new
// selection never takes points of a layer it was judged not to touch.

#include <tessaline/filters/ekSphereSelectionVolume.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBPlane.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class ekPointSelect;

// A rectangle's or lasso's volumes against `other`.
bool triangleVolumesOverlap(const std::vector<ekTriangleSelectionVolume>& own, const ekPointSelect* self,
                            const ekPointSelect* other);
// A plane selection's slab (points within halfThickness of the plane) against `other`.
bool planeSlabOverlaps(const QBPlane& plane, double halfThickness, const ekPointSelect* self,
                       const ekPointSelect* other);
// A sphere selection's spheres against `other`.
bool spheresOverlap(const std::vector<ekSphereSelectionVolume>& own, const ekPointSelect* self,
                    const ekPointSelect* other);

// Two slabs: planes whose normals are not parallel (|a . b| <= 0.9999) always meet; parallel
// ones meet when the distance between the planes is at most the sum of the half-thicknesses.
bool slabsMeet(const QBPlane& a, double halfThicknessA, const QBPlane& b, double halfThicknessB);

} // namespace Marvane::Tessaline::SDK::Engine
