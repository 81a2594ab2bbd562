/*
 * Maintains the links between edges and answers questions about one edge from them. The
 * constructor places an edge in a loop first and then in a partner ring, and the ring methods
 * follow `partner` until they return to their start, so they end only while the ring is closed.
 * The geometric queries take the end vertex from the next edge and yield zero without one.
 */
#include "solid/modeler/Edge.h"

#include "solid/modeler/Face.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

namespace {

// Links `edge` into the loop of `after`, right after it. An edge that is in no loop yet is first
// made a loop of its own, so the two then form a loop of two.
void insertAfter(Edge* edge, Edge* after)
{
    if (after->next == nullptr || after->prev == nullptr) {
        after->next = after;
        after->prev = after;
    }
    edge->next = after->next;
    edge->prev = after;
    // The old successor is reached through after->next, so this must precede the overwrite below.
    after->next->prev = edge;
    after->next = edge;
}

} // namespace

Edge::Edge(Vertex* startVertex, Face* ownerFace, Edge* after, Edge* partnerEdge, Curve* sharedCurve)
    : vertex(startVertex), curve(sharedCurve), color(kDefaultColor)
{
    if (ownerFace != nullptr) {
        Edge* anchor = after != nullptr ? after : ownerFace->edges;
        if (anchor == nullptr) {
            next = this;
            prev = this;
        } else {
            insertAfter(this, anchor);
        }
        face = ownerFace;
        // With `after` null, successive edges therefore follow one another: making a, b, c gives
        // the loop a, b, c.
        ownerFace->edges = this;
    } else if (after != nullptr) {
        insertAfter(this, after);
    }
    if (partnerEdge != nullptr) {
        joinRings(partnerEdge, this);
    }
}

Edge::~Edge() = default;

bool Edge::isManifold() const
{
    // In a ring of three, the partner's partner is the third edge, so the test fails.
    return partner != this && partner != nullptr && partner->partner == this;
}

Vertex* Edge::endVertex() const
{
    return next != nullptr ? next->vertex : nullptr;
}

void Edge::direction(Vector3& out) const
{
    const Vertex* end = endVertex();
    if (end == nullptr || vertex == nullptr) {
        out = {};
        return;
    }
    out = unitOrZero(end->point - vertex->point);
}

bool Edge::isInRingOf(const Edge* other) const
{
    const Edge* member = this;
    do {
        if (member == other) {
            return true;
        }
        member = member->partner;
    } while (member != this);
    return false;
}

std::size_t Edge::ringSize() const
{
    std::size_t size = 0;
    const Edge* member = this;
    do {
        ++size;
        member = member->partner;
    } while (member != this);
    return size;
}

bool Edge::joinRings(Edge* a, Edge* b)
{
    // An edge counts as in its own ring, so joining it to itself is refused too.
    if (a == nullptr || b == nullptr || a->isInRingOf(b)) {
        return false;
    }
    // Rings a, x and b, y become the single ring a, y, b, x.
    Edge* const afterA = a->partner;
    a->partner = b->partner;
    b->partner = afterA;
    return true;
}

void Edge::removeFromRing()
{
    if (partner == this) {
        return;
    }
    // The ring has no back links, so the predecessor is found by walking round it.
    Edge* before = partner;
    while (before->partner != this) {
        before = before->partner;
    }
    before->partner = partner;
    partner = this;
}

void Edge::setColor(std::uint32_t newColor, bool wholeRing)
{
    color = newColor;
    if (wholeRing) {
        for (Edge* member = partner; member != this; member = member->partner) {
            member->color = newColor;
        }
    }
}

void Edge::inFaceNormal(Vector3& out) const
{
    const Vertex* end = endVertex();
    if (face == nullptr || end == nullptr) {
        out = {};
        return;
    }
    const Vector3 n = face->normal();
    out = unitOrZero(n.cross(end->point - vertex->point));
}

} // namespace Polyvar
