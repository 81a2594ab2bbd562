#pragma once

// Prism-like modeler bodies from two rings of corner points, and the repair that tidies them.

#include "solid/modeler/Body.h"

#include <common/QBVector3T.h>

#include <vector>

namespace Marvane::Orvalis::SolidModeling {

// A body with one face per ring (ringA's, then ringB's) and one four-sided face between each pair
// of neighbouring corners, repaired (repairBody; "body repaired" is printed when the repair changed
// it). Rings of fewer than three points, or of different sizes, print their message on standard
// error and give an empty body; a ring with a non-finite coordinate gives an empty body silently.
// Throws no modeler error.
Polyvar::Body createBodyFromPoints(const std::vector<QBVector3T<double>>& ringA,
                                   const std::vector<QBVector3T<double>>& ringB);

// Merges coincident vertices, removes faces without area and edges of practically no length, runs
// the modeler's clean-up with every option, gives curves to whole partner rings, purges, and
// negates a body whose signed volume is still negative. True when a pass changed the body. Any
// exception inside puts the body back as it was and answers false.
bool repairBody(Polyvar::Body& body);

// The repair's own passes, each a walk over the faces in list order; true when it changed the body.
// Faces of area below 1e-12 are deleted, then the body is purged and cleaned up (no options).
bool removeDegenerateFaces(Polyvar::Body& body);
// Edges whose end lies within a squared distance of 1e-20 of their start are collapsed.
bool collapseShortEdges(Polyvar::Body& body);
// Every member of the partner ring of an edge with a curve gets that curve; purges on a change.
bool propagateEdgeCurves(Polyvar::Body& body);

} // namespace Marvane::Orvalis::SolidModeling
