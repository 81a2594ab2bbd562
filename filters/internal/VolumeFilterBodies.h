#pragma once

// The solid bodies of the volume filters, built from their geometry and limit-box planes.

#include "solid/QBSolidBody.h"
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBPlane.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// The union of the prisms of the volumes; with limit-box planes, cut to the limit-box body.
Orvalis::SolidModeling::QBSolidBody triangleVolumesBody(const std::vector<ekTriangleSelectionVolume>& volumes,
                                                        const std::vector<QBPlane>& limitBoxPlanes);

// The part of the limit-box body where |n . x + d| <= halfThickness (n, d the plane as given);
// an empty body without limit-box planes.
Orvalis::SolidModeling::QBSolidBody slabBody(const QBPlane& plane, double halfThickness,
                                             const std::vector<QBPlane>& limitBoxPlanes);

} // namespace Marvane::Tessaline::SDK::Engine
