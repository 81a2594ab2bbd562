/*
 * Holds a body's entities in four singly linked lists and handles their ownership, their deletion
 * and the data derived from them. Construction, moving and clearing all go through resetToEmpty,
 * which forgets pointers without freeing them, so ownership has to be settled before it runs.
 * boundingBox fills the cached box on demand and invalidate makes it stale. purge and
 * markCoplanarEdges walk the edge loops of the faces with entity flags as working marks, so they
 * need loops that close.
 */
#include "solid/modeler/Body.h"

#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"
#include "solid/modeler/VertexSurfaceData.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace Polyvar {

using namespace EntityFlags;

namespace {

// Deletes the entries of a singly linked list that `doomed` selects, keeping the others in order.
template <typename T, typename Doomed>
void deleteFromList(T*& head, Doomed doomed)
{
    // link addresses the pointer that leads to the current entry, so the head needs no case of its
    // own: dropping A from A, B, C writes B into head itself.
    T** link = &head;
    while (*link != nullptr) {
        T* entry = *link;
        if (doomed(entry)) {
            *link = entry->next;
            delete entry;
        } else {
            link = &entry->next;
        }
    }
}

// Gathers the edges before deleting any, because both the step to next and the closing test need
// edges that still exist. A chain ending in null is accepted as well as a closed ring.
void deleteLoop(Face* face)
{
    if (face->edges == nullptr) {
        return;
    }
    std::vector<Edge*> loop;
    Edge* e = face->edges;
    do {
        loop.push_back(e);
        e = e->next;
    } while (e != nullptr && e != face->edges);
    for (Edge* edge : loop) {
        delete edge;
    }
    face->edges = nullptr;
}

} // namespace

Body::Body()
{
    resetToEmpty();
}

Body::~Body()
{
    clear(true);
}

Body::Body(Body&& other) noexcept
{
    takeOver(other);
}

Body& Body::operator=(Body&& other) noexcept
{
    if (this != &other) {
        clear(true);
        takeOver(other);
    }
    return *this;
}

// Expects this body to own nothing, since its pointers are overwritten without a delete; operator=
// clears first for that reason. Resetting the other body last keeps the two from owning the same
// entities.
void Body::takeOver(Body& other) noexcept
{
    flags = other.flags;
    faces = other.faces;
    surfaces = other.surfaces;
    curves = other.curves;
    vertices = other.vertices;
    std::copy(std::begin(other.cachedBox), std::end(other.cachedBox), std::begin(cachedBox));
    auxiliaryCache = std::move(other.auxiliaryCache);
    other.resetToEmpty();
}

void Body::resetToEmpty() noexcept
{
    flags = 0;
    faces = nullptr;
    surfaces = nullptr;
    curves = nullptr;
    vertices = nullptr;
    for (int axis = 0; axis < 3; ++axis) {
        cachedBox[axis] = kEmptyBoxExtent;
        cachedBox[axis + 3] = -kEmptyBoxExtent;
    }
}

void Body::clear(bool deleteEntities)
{
    if (deleteEntities) {
        deleteFromList(vertices, [](Vertex*) { return true; });
        deleteFromList(surfaces, [](Surface*) { return true; });
        deleteFromList(curves, [](Curve*) { return true; });
        while (faces != nullptr) {
            Face* face = faces;
            faces = face->next;
            deleteLoop(face);
            delete face;
        }
    }
    // Without deletion the entities belong to someone else now; the cache is this body's own
    // derived data either way, so it goes with the body's contents.
    releaseAuxiliaryCache();
    resetToEmpty();
}

// The entries are stored untyped and need the cast, as delete must know whose destructor to run.
// Each entry has to be a PointerArray made with new.
void Body::releaseAuxiliaryCache()
{
    for (std::uint32_t i = 0; i < auxiliaryCache.size(); ++i) {
        delete static_cast<PointerArray*>(auxiliaryCache.at(i));
    }
    auxiliaryCache.resize(0);
}

void Body::invalidate()
{
    releaseAuxiliaryCache();
    flags &= ~kBodyDerivedValid;
}

const double* Body::boundingBox(double tolerance)
{
    if ((flags & kBodyDerivedValid) != 0) {
        return cachedBox;
    }
    // Starting from the inverted box lets the first vertex set both ends. Vertices with x from 0
    // to 2 and a tolerance of 0.1 cache -0.1 and 2.1 for that axis.
    for (int axis = 0; axis < 3; ++axis) {
        cachedBox[axis] = kEmptyBoxExtent;
        cachedBox[axis + 3] = -kEmptyBoxExtent;
    }
    for (const Vertex* v = vertices; v != nullptr; v = v->next) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            cachedBox[axis] = std::min(cachedBox[axis], v->point[axis]);
            cachedBox[axis + 3] = std::max(cachedBox[axis + 3], v->point[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        cachedBox[axis] -= tolerance;
        cachedBox[axis + 3] += tolerance;
    }
    flags |= kBodyDerivedValid;
    return cachedBox;
}

// Marks every vertex, surface and curve, clears the mark on those reached from a face, then
// deletes what is still marked. Only faces keep a surface alive: one named just by vertex surface
// data goes, and that data with it.
void Body::purge()
{
    for (Vertex* v = vertices; v != nullptr; v = v->next) {
        v->flags |= kPurgeMark;
    }
    for (Surface* s = surfaces; s != nullptr; s = s->next) {
        s->flags |= kPurgeMark;
    }
    for (Curve* c = curves; c != nullptr; c = c->next) {
        c->flags |= kPurgeMark;
    }
    for (Face* f = faces; f != nullptr; f = f->next) {
        if (f->surface != nullptr) {
            f->surface->flags &= ~kPurgeMark;
        }
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            e->vertex->flags &= ~kPurgeMark;
            if (e->curve != nullptr) {
                e->curve->flags &= ~kPurgeMark;
            }
            e = e->next;
        } while (e != f->edges);
    }
    const auto marked = [](const Entity* entity) { return (entity->flags & kPurgeMark) != 0; };
    deleteFromList(vertices, marked);
    // This pass has to come before the surfaces are deleted, because marked reads the flags of the
    // surface each record points to.
    for (Vertex* v = vertices; v != nullptr; v = v->next) {
        // Survivors are relinked in reversed order.
        VertexSurfaceData* kept = nullptr;
        VertexSurfaceData* data = v->surfaceData;
        while (data != nullptr) {
            VertexSurfaceData* following = data->next;
            if (data->surface != nullptr && marked(data->surface)) {
                delete data;
            } else {
                data->next = kept;
                kept = data;
            }
            data = following;
        }
        v->surfaceData = kept;
    }
    deleteFromList(surfaces, marked);
    deleteFromList(curves, marked);
}

void Body::markCoplanarEdges()
{
    // Old marks are cleared on all faces before any new one is set; in a single pass, a later face
    // would wipe marks just put on its edges from the other side. Both passes need partner rings
    // without a null.
    for (Face* f = faces; f != nullptr; f = f->next) {
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            Edge* member = e;
            do {
                member->flags &= ~kEdgeMarks;
                member = member->partner;
            } while (member != e);
            e = e->next;
        } while (e != f->edges);
    }
    for (Face* f = faces; f != nullptr; f = f->next) {
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            // Each manifold pair once: from the edge that orders before its partner.
            Edge* p = e->partner;
            Face* g = p->face;
            // Two faces without a surface count as sharing one, since null equals null.
            if (e->isManifold() && precedes(e, p) && g != nullptr && g != f && g->surface == f->surface &&
                samePlane(f->planeCoefficients(), g->planeCoefficients())) {
                e->flags |= kEdgeRemovable;
                p->flags |= kEdgeRemovable;
            }
            e = e->next;
        } while (e != f->edges);
    }
}

bool Body::isNegated() const
{
    return (flags & kBodyNegated) != 0;
}

unsigned Body::faceCount() const
{
    unsigned count = 0;
    for (const Face* f = faces; f != nullptr; f = f->next) {
        ++count;
    }
    return count;
}

unsigned Body::vertexCount() const
{
    unsigned count = 0;
    for (const Vertex* v = vertices; v != nullptr; v = v->next) {
        ++count;
    }
    return count;
}

} // namespace Polyvar
