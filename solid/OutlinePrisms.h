#pragma once

// Polygon selections as solid bodies: triangle volumes (two cap planes and three sides each)
// welded on their caps into outlines, one prism per outline.

#include "solid/modeler/Body.h"

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <cstdint>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

// The two rings of one outline: the corners on the first cap plane, and the matching corners on
// the second.
struct OutlineRingPair {
    std::vector<QBVector3T<double>> ringA;
    std::vector<QBVector3T<double>> ringB;
};

// The corners of a triangle volume of planes P0, P1 (caps) and P2, P3, P4 (sides): the three side
// lines P2 n P3, P3 n P4, P4 n P2 met by each cap. False, with the rings untouched, when any of the
// nine intersections has no single solution or a corner is not finite.
bool triangleVolumeCorners(const std::vector<QBPlane>& planes, std::vector<QBVector3T<double>>& ringA,
                           std::vector<QBVector3T<double>>& ringB);

// The united outline prisms of every volume of five planes whose corners exist; other volumes are
// skipped (all skipped: a body without faces). Modeler errors of the unions pass to the caller.
Polyvar::Body bodyFromTriangleVolumes(const std::vector<std::vector<QBPlane>>& volumes);

// The outlines of the mesh the cap-A triangles (allA corners 3t, 3t + 1, 3t + 2) make once
// corners closer than 1e-9 are welded: the boundary of the mesh walked in edge-list order, each
// outline as ring pairs of the allA corners and the matching allB ones. An outline that passes one
// point twice is split there into simple outlines; outlines of fewer than three points are
// dropped. Empty when the lists' sizes are not one multiple of three.
std::vector<OutlineRingPair> outlineRingsFromTriangles(const std::vector<QBVector3T<double>>& allA,
                                                       const std::vector<QBVector3T<double>>& allB);

// One prism per outline (createBodyFromPoints), combined by nesting: an outline inside an even
// number of others is united, one inside an odd number is subtracted (a hole of the mesh), level
// by level from the outermost. Modeler errors pass to the caller.
Polyvar::Body unitePrismsFromOutlines(const std::vector<QBVector3T<double>>& allA,
                                      const std::vector<QBVector3T<double>>& allB);

// How many of the other outlines' cap-A rings enclose outline i's, for each outline, in the plane
// the rings lie in.
std::vector<std::uint32_t> outlineNestingDepths(const std::vector<OutlineRingPair>& outlines);

} // namespace Marvane::Orvalis::SolidModeling
