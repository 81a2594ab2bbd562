// Interference of two bodies: apart, crossing, or one within the other.

#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

int Body::interfere(Body& a, Body& b)
{
    BooleanWorkLease work;
    return interfereCore(*work, a, b);
}

int Body::interfereCore(BooleanWork& work, Body& a, Body& b)
{
    if (a.isNegated() || b.isNegated()) {
        throw eInputBodiesMustNotBeNegated;
    }
    if (a.faces == nullptr || b.faces == nullptr) {
        return 1;
    }
    if (&a == &b) {
        return 2;
    }
    if (!boxesOverlap(a.boundingBox(kBoxMargin), b.boundingBox(kBoxMargin))) {
        return 1;
    }
    work.begin(a, b);
    const bool crossing = work.runInterference();
    work.end();
    if (crossing) {
        return 2;
    }
    if (a.vertices == nullptr || b.vertices == nullptr) {
        return 1;
    }
    Entity* entity = nullptr;
    if (b.classifyPoint(a.vertices->point, entity) != 0) {
        return 2;
    }
    // No face crosses, and a does not start inside b: b lies within a or apart from it. A vertex
    // of b on a's boundary does not say which (a box touching a from outside has some), so b's
    // vertices are tried in order until one lies clearly inside or outside.
    for (Vertex* v = b.vertices; v != nullptr; v = v->next) {
        const int answer = a.classifyPoint(v->point, entity);
        if (answer == 0) {
            return 1;
        }
        if (answer == 4) {
            return 0;
        }
    }
    return 2;
}

} // namespace Polyvar
