// The maker of axis-parallel box bodies.

#include "solid/modeler/Body.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Tolerances.h"

#include <algorithm>
#include <cmath>

namespace Polyvar {

void Body::box(Body& body, const Vector3& origin, const Vector3& sizes)
{
    // A size that is NaN fails "> 1e-6" and is refused with the zero sizes; infinite sizes and
    // origins would make vertices at infinity, which no later test can handle.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!(std::abs(sizes[axis]) > kMinBoxSize) || !std::isfinite(sizes[axis]) ||
            !std::isfinite(origin[axis]) || !std::isfinite(origin[axis] + sizes[axis])) {
            throw eBoxSizesMustNotBeZero;
        }
    }
    Vector3 low;
    Vector3 high;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        low[axis] = std::min(origin[axis], origin[axis] + sizes[axis]);
        high[axis] = std::max(origin[axis], origin[axis] + sizes[axis]);
    }
    // The maker builds the body afresh; whatever it held is deleted first rather than lost.
    body.clear(true);
    // The bottom as a two-sided quadrilateral: its front (counter-clockwise about +z) is swept up
    // to become the top, its back stays as the bottom, and the sweep adds the four sides.
    Face* bottom = new Face({low.x, low.y, low.z}, {high.x, low.y, low.z}, {high.x, high.y, low.z},
                            {low.x, high.y, low.z}, &body);
    const std::array<double, 12> lift = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, high.z - low.z};
    bottom->sweep(lift, &body);
    for (Face* f = body.faces; f != nullptr; f = f->next) {
        f->flags |= EntityFlags::kFaceConvex;
    }
}

} // namespace Polyvar
