// Placing the boolean engine's new edges in the loop of their face at a vertex, and the sector
// test that orders edges around a vertex.
//
// New edges are linked lazily: an intersection edge gets its own predecessor and successor at
// once, and so does a neighbouring intersection edge, but a pre-existing neighbour keeps its links
// until the classification processes the face (it relinks every edge of the face's work chain).
// Meanwhile a pre-existing predecessor records the new edge in its `link`, so that a split of that
// predecessor can hand the new edge on to its second half (Edge::splitRingAt). Every pair of the
// sweep thus sees each face's original loop, split where needed, however many edges earlier pairs
// have added.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

using namespace EntityFlags;

bool isInsideSector(const Vector3& a, const Vector3& o, const Vector3& b, const Vector3& c,
                    const Vector3& normal)
{
    const Vector3 u = unitOrZero(a - o);
    const Vector3 w = unitOrZero(b - o);
    const Vector3 x = unitOrZero(c - o);
    if (u.squaredLength() <= kDirectionTolerance || w.squaredLength() <= kDirectionTolerance ||
        x.squaredLength() <= kDirectionTolerance) {
        throw InternalError::kNullDirectionAtVertex;
    }
    if ((x - u).squaredLength() <= kDirectionTolerance || (x - w).squaredLength() <= kDirectionTolerance) {
        return true;
    }
    // u x n points to the side of u that a clockwise sweep from u enters; x is past u when it lies
    // on that side (s1), and short of w when w lies on the clockwise side of x (s2). When the two
    // agree they decide; otherwise the sector is larger than a half turn exactly when w itself
    // lies counter-clockwise of u.
    const Vector3 uxn = u.cross(normal);
    const bool s1 = uxn.dot(x) > 0.0;
    const bool s2 = x.cross(normal).dot(w) > 0.0;
    if (s1 == s2) {
        return s1;
    }
    return uxn.dot(w) <= 0.0;
}

namespace {

bool isIntersectionEdge(const Edge* e)
{
    return (e->flags & kEdgeIntersection) != 0;
}

// The edge of c's ring in the same face that runs back along c (its opposite in the pair).
Edge* oppositeOf(Edge* c)
{
    for (Edge* m = c->partner; m != c; m = m->partner) {
        if (m->face == c->face && m->vertex != c->vertex) {
            return m;
        }
    }
    return nullptr;
}

} // namespace

void BooleanWork::insertEdgeAtVertex(Edge* edge, Edge* opposite, CrossingPoint* point, int faceIndex,
                                     Face* face)
{
    Vertex* const o = edge->vertex;
    const Vector3& at = o->point;
    const Vector3 target = opposite->vertex->point; // the far end of the new edge
    const Vector3 n = face->normal();
    edge->prev = opposite;
    opposite->next = edge;

    // The corner p -> o -> q whose interior holds the new edge's direction: first among the
    // intersection pairs already at o, which have split the vertex's corners.
    Edge* p = nullptr;
    Edge* q = nullptr;
    bool pairAtVertex = false;
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        if (c->vertex != o || !isIntersectionEdge(c)) {
            continue;
        }
        Edge* const d = oppositeOf(c);
        if (d == nullptr) {
            continue;
        }
        pairAtVertex = true;
        if (c->prev == d) {
            // The pair still ends at o as a loop of two: its only corner takes the edge.
            p = d;
            q = c;
            break;
        }
        if (isInsideSector(c->prev->vertex->point, at, c->next->vertex->point, target, n)) {
            p = c->prev;
            q = c;
            break;
        }
        Edge* const after = d->next;
        if (after == nullptr) {
            throw InternalError::kOppositeWithoutSuccessor;
        }
        if (!isIntersectionEdge(after) &&
            isInsideSector(d->vertex->point, at, after->next->vertex->point, target, n)) {
            p = d;
            q = after;
            break;
        }
    }
    const std::vector<Edge*>& fan = point->side[faceIndex].fan;
    if (p == nullptr) {
        if (pairAtVertex && fan.size() < 2) {
            throw InternalError::kNoCornerForNewEdge;
        }
        if (!fan.empty()) {
            // q: the fan edge met first turning clockwise from the new edge; p: the predecessor
            // of a fan edge whose reversed direction is met first turning counter-clockwise.
            q = fan.front();
            p = fan.front()->prev;
            for (std::size_t i = 1; i < fan.size(); ++i) {
                Edge* const x = fan[i];
                if (isInsideSector(target, at, q->next->vertex->point, x->next->vertex->point, n)) {
                    q = x;
                }
                if (isInsideSector(p->vertex->point, at, target, x->prev->vertex->point, n)) {
                    p = x->prev;
                }
            }
        }
    }
    if (p == nullptr) {
        return; // no edge at o yet: the new edge and its opposite stay a loop of two here
    }
    edge->prev = p;
    opposite->next = q;
    if (isIntersectionEdge(p)) {
        p->next = edge;
    } else {
        p->link = edge;
    }
    if (isIntersectionEdge(q)) {
        q->prev = opposite;
    }
}

} // namespace Polyvar
