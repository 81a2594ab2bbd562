// The deep copy of a body.

#include "solid/modeler/Body.h"
#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Vertex.h"
#include "solid/modeler/VertexSurfaceData.h"

#include <algorithm>
#include <iterator>

namespace Polyvar {

namespace {

// Reads the copy pointer that copyInto leaves in each source surface, so it gives the right clone
// only after the surface loop there has run. A face or vertex record without a surface maps to
// null.
Surface* cloneOf(const Surface* s)
{
    return s != nullptr ? s->copy : nullptr;
}

Curve* cloneOf(const Curve* c)
{
    return c != nullptr ? c->copy : nullptr;
}

} // namespace

// Works in dependency order: surfaces and curves, then vertices, then faces with their edges. Each
// source entity remembers its clone (copy, or link for an edge), and later steps translate
// pointers through these. The source is therefore written to, and two copies of one body must not
// run at once.
Body& Body::copyInto(Body& target)
{
    // Clearing the target would otherwise destroy the source before it is read.
    if (&target == this) {
        return target;
    }
    target.clear(true);
    // Carries the negated mark over; the loops below are copied in their present direction, so
    // mark and orientation still agree.
    target.flags = flags;
    std::copy(std::begin(cachedBox), std::end(cachedBox), std::begin(target.cachedBox));

    // Lists are rebuilt at their tails, so every copy keeps its source's list order.
    Surface** surfaceTail = &target.surfaces;
    for (Surface* s = surfaces; s != nullptr; s = s->next) {
        Surface* clone = s->clone();
        clone->next = nullptr;
        *surfaceTail = clone;
        surfaceTail = &clone->next;
        s->copy = clone;
    }
    Curve** curveTail = &target.curves;
    for (Curve* c = curves; c != nullptr; c = c->next) {
        Curve* clone = c->clone();
        clone->next = nullptr;
        *curveTail = clone;
        curveTail = &clone->next;
        c->copy = clone;
    }

    Vertex** vertexTail = &target.vertices;
    for (Vertex* v = vertices; v != nullptr; v = v->next) {
        Vertex* copy = new Vertex(v->point, nullptr);
        *vertexTail = copy;
        vertexTail = &copy->next;
        copy->flags = v->flags;
        copy->useCount = v->useCount;
        v->copy = copy;
        VertexSurfaceData** dataTail = &copy->surfaceData;
        for (const VertexSurfaceData* data = v->surfaceData; data != nullptr; data = data->next) {
            auto* dataCopy = new VertexSurfaceData(cloneOf(data->surface), data->normal);
            dataCopy->flags = data->flags;
            *dataTail = dataCopy;
            dataTail = &dataCopy->next;
        }
    }

    // A non-null link means "already copied" below. Other passes use the field too (cleanUp chains
    // edges through it), so leftovers must go from every loop before the first edge is copied.
    for (Face* f = faces; f != nullptr; f = f->next) {
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            e->link = nullptr;
            e = e->next;
        } while (e != f->edges);
    }

    Face** faceTail = &target.faces;
    for (Face* f = faces; f != nullptr; f = f->next) {
        Face* copy = new Face();
        *faceTail = copy;
        faceTail = &copy->next;
        copy->color = f->color;
        copy->data = f->data;
        copy->surface = cloneOf(f->surface);
        if (f->edges == nullptr) {
            continue;
        }
        Edge* firstCopy = nullptr;
        Edge* previousCopy = nullptr;
        Edge* e = f->edges;
        do {
            Edge* edgeCopy = new Edge(e->vertex->copy, copy, previousCopy, nullptr, cloneOf(e->curve));
            edgeCopy->flags = e->flags;
            edgeCopy->color = e->color;
            e->link = edgeCopy;
            // Join the ring of the first member met round the source ring that has its copy.
            for (Edge* member = e->partner; member != e; member = member->partner) {
                // One join is enough, as earlier copies of this ring are already joined. For a
                // ring A, B, C copied in that order, A finds no copy, B reaches A past C, and C
                // meets A at once.
                if (member->link != nullptr) {
                    Edge::joinRings(member->link, edgeCopy);
                    break;
                }
            }
            if (firstCopy == nullptr) {
                firstCopy = edgeCopy;
            }
            previousCopy = edgeCopy;
            e = e->next;
        } while (e != f->edges);
        copy->edges = firstCopy;
    }
    return target;
}

} // namespace Polyvar
