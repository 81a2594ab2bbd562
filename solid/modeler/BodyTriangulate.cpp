// Replacing one face of a body by triangles, in place.

#include "solid/modeler/Body.h"
#include "solid/modeler/Callback.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Triangulator.h"
#include "solid/modeler/Vertex.h"

#include <vector>

namespace Polyvar {

using namespace EntityFlags;

namespace {

// Deletes the diagonals the callback made (the sides that belong to no face) and forgets the
// vertices' lists of them, when the triangles are not used.
void discardDiagonals(Callback& callback, Face* face)
{
    for (std::uint32_t i = 0; i < callback.edges.size(); ++i) {
        Edge* e = static_cast<Edge*>(callback.edges.at(i));
        if (e != nullptr && e->face == nullptr) {
            delete e;
        }
    }
    Edge* e = face->edges;
    do {
        e->vertex->startingEdges = nullptr;
        e = e->next;
    } while (e != face->edges);
}

} // namespace

void Body::triangulate(Face* face)
{
    const unsigned n = face->edgeCount();
    // A triangle is done; a loop of one or two edges has no triangle to become.
    if (n <= 3) {
        return;
    }
    Edge* e = face->edges;
    do {
        e->vertex->startingEdges = nullptr;
        e = e->next;
    } while (e != face->edges);
    const std::uint32_t entries = 3 * (n - 2);
    Callback callback;
    callback.edges.resize(entries);
    try {
        Triangulator triangulator;
        triangulator.run(face, &callback);
    } catch (...) {
        discardDiagonals(callback, face);
        throw;
    }
    if (callback.edges.size() != entries) {
        discardDiagonals(callback, face);
        return;
    }

    Surface* const surface = face->surface;
    const std::uint32_t color = face->color;
    face->invalidate();
    face->edges = nullptr;
    for (std::uint32_t k = 0; k < n - 2; ++k) {
        Face* const triangle = k == 0 ? face : new Face(this);
        triangle->surface = surface;
        triangle->color = color;
        for (std::uint32_t j = 0; j < 3; ++j) {
            Edge* const side = static_cast<Edge*>(callback.edges.at(3 * k + j));
            if (side->face == nullptr) {
                side->color = color;
                side->flags |= kEdgeApproximating;
            } else if ((side->flags & kEdgeRemovable) != 0) {
                Edge* m = side;
                do {
                    m->flags = (m->flags & ~kEdgeRemovable) | kEdgeApproximating;
                    m = m->partner;
                } while (m != side);
            }
            // Into the triangle's loop after its first edge; the last made becomes the first.
            if (triangle->edges == nullptr) {
                side->next = side;
                side->prev = side;
            } else {
                side->next = triangle->edges->next;
                side->prev = triangle->edges;
                triangle->edges->next->prev = side;
                triangle->edges->next = side;
            }
            side->face = triangle;
            triangle->edges = side;
        }
    }
    // The two halves of each diagonal: a -> b finds b -> a in b's list of diagonals.
    for (std::uint32_t i = 0; i < entries; ++i) {
        Edge* const side = static_cast<Edge*>(callback.edges.at(i));
        if (side->partner != side) {
            continue;
        }
        Vertex* const a = side->vertex;
        Vertex* const b = side->next->vertex;
        for (Edge* x = b->startingEdges; x != nullptr; x = x->link) {
            if (x->next->vertex == a && !side->isInRingOf(x)) {
                Edge::joinRings(side, x);
                break;
            }
        }
    }
    releaseAuxiliaryCache();
    flags &= ~kBodyDerivedValid;
}

} // namespace Polyvar
