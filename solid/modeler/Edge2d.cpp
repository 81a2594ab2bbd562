#include "solid/modeler/Edge2d.h"

#include "solid/modeler/Edge.h"
#include "solid/modeler/Tolerances.h"

#include <algorithm>
#include <cmath>

namespace Polyvar {

namespace {

// Sides shorter than this keep their raw direction; side boxes are widened by it; points within
// it of a line lie on it.
constexpr double kSideTolerance = 1e-6;
// A corner's cross product within this of 0 is flat.
constexpr double kCornerTolerance = 1e-10;

} // namespace

Vertex* Edge2d::vertex() const
{
    return edge->vertex;
}

void Edge2d::update()
{
    du = next->u - u;
    dv = next->v - v;
    const double length = std::sqrt(du * du + dv * dv);
    if (length > kSideTolerance) {
        du /= length;
        dv /= length;
    }
    box[0] = std::min(u, next->u) - kSideTolerance;
    box[1] = std::min(v, next->v) - kSideTolerance;
    box[2] = std::max(u, next->u) + kSideTolerance;
    box[3] = std::max(v, next->v) + kSideTolerance;
}

void Edge2d::classify()
{
    if (prev->vertex() == next->vertex()) {
        kind = kReflex;
        return;
    }
    // Counter-clockwise loops turn left at convex corners: arriving x leaving > 0.
    const double cross = prev->du * dv - prev->dv * du;
    kind = cross > kCornerTolerance ? kConvex : (cross < -kCornerTolerance ? kReflex : kFlat);
}

double Edge2d::leftOf(double qu, double qv) const
{
    return du * (qv - v) - dv * (qu - u);
}

bool Edge2d::sees(double qu, double qv) const
{
    // The arriving side's line passes through this corner too.
    const double leftOfArriving = prev->du * (qv - v) - prev->dv * (qu - u);
    const double leftOfLeaving = leftOf(qu, qv);
    if (leftOfArriving > kSideTolerance || leftOfLeaving > kSideTolerance) {
        return true;
    }
    if (std::abs(leftOfArriving) <= kSideTolerance && std::abs(leftOfLeaving) <= kSideTolerance) {
        return prev->vertex() == next->vertex() && (qu - u) * (next->u - u) + (qv - v) * (next->v - v) < 0.0;
    }
    return false;
}

} // namespace Polyvar
