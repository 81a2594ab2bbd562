#pragma once

// What the rectangle and lasso selections share beyond the selection base: the overlap with
// another selection and the re-projection of their volumes.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <vector>

class QBBox;
class QBSpatialReference;

namespace Marvane::Tessaline::SDK::Engine {

class ekPointSelect;

// Whether some pair of an own volume and one of the other selection's volumes intersects, for a
// rectangle or lasso other; false for a null other and for kinds without such an overlap rule.
bool triangleVolumesIntersectSelection(const std::vector<ekTriangleSelectionVolume>& own,
                                       const ekPointSelect* other);

// Every corner of every volume moved by the reference (near corner i, then far corner i), the
// planes rebuilt from them, and `box` the box of the moved corners. False, with the volumes and
// the box unchanged, when a corner cannot be transformed.
bool reprojectTriangleVolumes(const QBSpatialReference& reference,
                              std::vector<ekTriangleSelectionVolume>& volumes, QBBox& box);

} // namespace Marvane::Tessaline::SDK::Engine
