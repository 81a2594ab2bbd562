#pragma once

// The closed five-sided prism that one screen triangle of a selection gesture cuts out of the
// view: a near and a far triangular cap joined by three side faces along the viewing rays. It is
// a plain value, copied freely into filters, lists and load records.

#include <tessaline/Export.h>

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <array>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekTriangleSelectionVolume {
public:
    // The faces in the order near cap, far cap, side 1-2, side 0-1, side 2-0; every normal points
    // out of the volume, so a point inside has a negative signed distance to all five.
    std::array<QBPlane, 5> planes;
    // World coordinates of the near cap's corners.
    std::array<QBVector3T<double>, 3> nearTriangle;
    // farTriangle[i] lies on the viewing ray through nearTriangle[i].
    std::array<QBVector3T<double>, 3> farTriangle;
};

} // namespace Marvane::Tessaline::SDK::Engine
