/*
 * Builds, moves, flips and clears the closed edge loop that bounds a face, and hands out its
 * cached plane and box. New loops come from makeLoop, which also links the face into the body;
 * sweep relies on it for the side faces. Code that rewires or deletes edges first copies the loop
 * with loopEdges, so the walk doesn't depend on links being changed. The plane and box are
 * computed on first read and kept until invalidate frees them, so a change of vertex positions has
 * to be followed by that call.
 */
#include "solid/modeler/Face.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/PointerArray.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Transf3d.h"
#include "solid/modeler/Vertex.h"

#include <utility>
#include <vector>

namespace Polyvar {

namespace {

// Doesn't check whether the face is already listed: linking it a second time would make the list
// circular.
void linkAtFront(Face* face, Body* body)
{
    if (body != nullptr) {
        face->next = body->faces;
        body->faces = face;
    }
}

// Element i + 1 (mod n) is the successor of element i. The walk stops only on returning to
// face->edges, so the loop must be closed.
std::vector<Edge*> loopEdges(const Face* face)
{
    std::vector<Edge*> edges;
    if (face->edges == nullptr) {
        return edges;
    }
    Edge* e = face->edges;
    do {
        edges.push_back(e);
        e = e->next;
    } while (e != face->edges);
    return edges;
}

// The sentinel: an edgeless face whose box is the empty box, allocated up front so that no reader
// ever fills a cache of it.
struct SentinelFace : Face {
    SentinelFace()
    {
        box.reset(new double[6]{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent, -kEmptyBoxExtent,
                                -kEmptyBoxExtent, -kEmptyBoxExtent});
    }
};

// Built during static initialisation, before any thread of the host can call the modeler.
[[maybe_unused]] Face* const sentinelAtStartUp = sentinelFace();

} // namespace

Face* sentinelFace()
{
    // As a function-local static it is built on the first call, so initialisers in other source
    // files can ask for it in any order.
    static SentinelFace face;
    return &face;
}

Face::Face(Body* body) : color(kDefaultColor)
{
    linkAtFront(this, body);
}

Face::Face(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& c3, Body* body)
    : color(kDefaultColor)
{
    Vertex* const corners[4] = {new Vertex(c0, body), new Vertex(c1, body), new Vertex(c2, body),
                                new Vertex(c3, body)};
    // makeLoop does the linking into the body, so this constructor must not do it as well.
    makeLoop(corners, nullptr, 2, body, nullptr);
}

// Defaulted here, where PointerArray is a complete type, because destroying the unique_ptr member
// needs its definition.
Face::~Face() = default;

Edge* Face::makeLoop(Vertex* const vertices[4], Edge* const partners[4], int kind, Body* body, Edge* out[4])
{
    // The back face goes in first, so this face, linked in after it, leads the list.
    Face* const back = kind == 2 ? new Face(body) : nullptr;
    linkAtFront(this, body);
    Edge* const first = makeQuadLoop(vertices, partners, kind, this, back);
    if (out != nullptr) {
        Edge* e = edges;
        for (int i = 0; i < 4; ++i) {
            out[i] = e;
            e = e->next;
        }
    }
    return first;
}

void Face::sweep(const std::array<double, 12>& transform, Body* body)
{
    const Transf3d t = Transf3d::fromRows(transform);
    if (!Transf3d::isRegular(t)) {
        throw eBadTransform;
    }
    const std::vector<Edge*> loop = loopEdges(this);
    const std::size_t n = loop.size();
    if (n == 0) {
        return;
    }
    // Both vertex sets are gathered before any edge moves: the last side needs the old start of
    // edge 0, which has been overwritten by then.
    std::vector<Vertex*> oldStart(n);
    std::vector<Vertex*> newStart(n);
    for (std::size_t i = 0; i < n; ++i) {
        oldStart[i] = loop[i]->vertex;
        newStart[i] = new Vertex(t.transformPoint(oldStart[i]->point), body);
    }
    // Side face i runs old a -> old b -> new b -> new a: its first edge takes over the moved
    // edge's old partners, its third partners the moved edge, and its second and fourth pair
    // with the neighbouring side faces.
    Edge* firstSideBack = nullptr;
    Edge* previousSideRise = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        Edge* const moved = loop[i];
        // An edge alone in its ring is its own partner, which counts as none. This must be read
        // before the edge leaves the ring.
        Edge* const oldPartners = moved->partner != moved ? moved->partner : nullptr;
        moved->removeFromRing();
        moved->vertex = newStart[i];
        // With n = 4, side 3 gets j = 0 and runs old 3, old 0, new 0, new 3, closing the band.
        const std::size_t j = (i + 1) % n;
        Vertex* const corners[4] = {oldStart[i], oldStart[j], newStart[j], newStart[i]};
        // Side 0 has no predecessor yet, so its fourth edge stays unpaired until the loop is done.
        Edge* const partners[4] = {oldPartners, nullptr, moved, previousSideRise};
        Edge* sideEdges[4] = {nullptr, nullptr, nullptr, nullptr};
        Face* side = new Face();
        side->makeLoop(corners, partners, 0, body, sideEdges);
        previousSideRise = sideEdges[1];
        if (i == 0) {
            firstSideBack = sideEdges[3];
        }
    }
    // Pairs the fourth edge of side 0 with the second edge of the last side; both lie on the
    // segment between old and new vertex 0.
    Edge::joinRings(firstSideBack, previousSideRise);
    invalidate();
    if (body != nullptr) {
        body->invalidate();
    }
}

void Face::turnOver()
{
    // Negating all four coefficients keeps the same plane with the opposite normal. The box stays
    // valid because no point moves.
    if (plane) {
        for (int i = 0; i < 4; ++i) {
            plane[i] = -plane[i];
        }
    }
    // The end vertices are collected before any edge changes. In a triangle A, B, C the edge A ->
    // B takes vertex B, and after the swap its successor starts at A, so it runs B -> A.
    const std::vector<Edge*> loop = loopEdges(this);
    std::vector<Vertex*> ends;
    ends.reserve(loop.size());
    for (Edge* e : loop) {
        ends.push_back(e->next->vertex);
    }
    for (std::size_t i = 0; i < loop.size(); ++i) {
        loop[i]->vertex = ends[i];
        std::swap(loop[i]->next, loop[i]->prev);
    }
    cache.reset();
    flags &= ~EntityFlags::kFaceValid;
}

unsigned Face::edgeCount() const
{
    if (edges == nullptr) {
        return 0;
    }
    unsigned count = 0;
    const Edge* e = edges;
    do {
        ++count;
        e = e->next;
    } while (e != edges);
    return count;
}

void Face::invalidate()
{
    plane.reset();
    box.reset();
    cache.reset();
}

void Face::deleteEdges()
{
    if (edges == nullptr) {
        return;
    }
    // Leaving the ring before deletion keeps partner edges in other faces from pointing at freed
    // memory. The vertices are not deleted.
    for (Edge* e : loopEdges(this)) {
        e->removeFromRing();
        delete e;
    }
    edges = nullptr;
    surface = nullptr;
    invalidate();
}

// The face owns the returned array; the pointer dangles once invalidate, sweep or deleteEdges has
// run.
const double* Face::planeCoefficients()
{
    if (!plane) {
        computePlane();
    }
    return plane.get();
}

// Returns a copy, which stays usable after the cached plane is freed.
Vector3 Face::normal()
{
    const double* p = planeCoefficients();
    return {p[0], p[1], p[2]};
}

const double* Face::boxBounds()
{
    if (!box) {
        computeBox();
    }
    return box.get();
}

} // namespace Polyvar
