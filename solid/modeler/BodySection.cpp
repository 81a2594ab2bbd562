// The section of a body by a plane: the body minus a slab that is bounded by the plane on one side
// and reaches past the body on the side the plane's normal points to.

#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Polyvar {

namespace {

// How far the slab's box reaches past the body's box on every side, and how far past the plane
// and the box its far face goes (a fraction of the box's extent along the axis).
constexpr double kSlabMargin = 10.0;
constexpr double kSlabFarFraction = 0.01;

} // namespace

void Body::section(const double plane[4])
{
    BooleanWorkLease work;
    sectionCore(*work, plane);
}

void Body::sectionCore(BooleanWork& work, const double plane[4])
{
    if (faces == nullptr) {
        return;
    }
    const Vector3 n{plane[0], plane[1], plane[2]};
    if (!(std::abs(n.length() - 1.0) < kUnitTolerance) || !std::isfinite(plane[3])) {
        throw eBadPlane;
    }
    const double* bodyBox = boundingBox(kBoxMargin);
    Vector3 low;
    Vector3 high;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        low[axis] = bodyBox[axis] - kSlabMargin;
        high[axis] = bodyBox[axis + 3] + kSlabMargin;
    }
    Body slab;
    Body::box(slab, low, high - low);
    for (Face* f = slab.faces; f != nullptr; f = f->next) {
        f->color = kDefaultColor;
        Edge* e = f->edges;
        do {
            e->color = kDefaultColor;
            e = e->next;
        } while (e != f->edges);
    }

    const double ax = std::abs(n.x);
    const double ay = std::abs(n.y);
    const double az = std::abs(n.z);
    const std::size_t k = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const bool positive = n[k] > 0.0;
    // The box face on the side of axis k the normal points away from becomes the section face;
    // the face opposite it is the slab's far side.
    Face* sectionFace = nullptr;
    Face* farFace = nullptr;
    for (Face* f = slab.faces; f != nullptr; f = f->next) {
        const double component = f->normal()[k];
        if (component < -0.5) {
            (positive ? sectionFace : farFace) = f;
        } else if (component > 0.5) {
            (positive ? farFace : sectionFace) = f;
        }
    }
    // Onto the plane along k: n . p + d = 0 solved for p_k.
    double nearest = positive ? -kEmptyBoxExtent : kEmptyBoxExtent;
    Edge* e = sectionFace->edges;
    do {
        Vector3& p = e->vertex->point;
        double rest = plane[3];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (axis != k) {
                rest += n[axis] * p[axis];
            }
        }
        p[k] = -rest / n[k];
        nearest = positive ? std::max(nearest, p[k]) : std::min(nearest, p[k]);
        e = e->next;
    } while (e != sectionFace->edges);
    const double extent = high[k] - low[k];
    const double far = positive ? std::max(nearest, high[k]) + kSlabFarFraction * extent
                                : std::min(nearest, low[k]) - kSlabFarFraction * extent;
    e = farFace->edges;
    do {
        e->vertex->point[k] = far;
        e = e->next;
    } while (e != farFace->edges);
    for (Face* f = slab.faces; f != nullptr; f = f->next) {
        f->invalidate();
    }
    slab.invalidate();

    Body result;
    runBoolean(work, *this, result, slab, BooleanOperation::Subtract, sectionFace);
    *this = std::move(result);
}

} // namespace Polyvar
