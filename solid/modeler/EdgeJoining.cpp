// Edge operations that build loops, join faces along an edge and take edges out of loops.

#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

namespace {

// Makes sure face f's loop holds an edge from a to b and returns it; null when the loop holds
// neither vertex. `madeLoop` reports that f had no edges and was given the loop a -> b -> a.
Edge* edgeFromTo(Face* f, Vertex* a, Vertex* b, bool& madeLoop)
{
    madeLoop = false;
    if (f->edges == nullptr) {
        Edge* fromA = new Edge(a, f, nullptr, nullptr, nullptr);
        new Edge(b, f, fromA, nullptr, nullptr);
        madeLoop = true;
        return fromA;
    }
    Edge* const first = f->edges;
    Edge* x = first->next;
    for (;;) {
        if (x->vertex == a) {
            if (x->next->vertex == b) {
                return x;
            }
            // The loop gains b right after a: the new edge runs a -> b and x now leaves b.
            Edge* made = new Edge(a, f, x->prev, nullptr, nullptr);
            x->vertex = b;
            return made;
        }
        if (x->vertex == b) {
            if (x->prev->vertex == a) {
                return x->prev;
            }
            // The loop gains a right before b.
            return new Edge(a, f, x->prev, nullptr, nullptr);
        }
        if (x == first) {
            return nullptr;
        }
        x = x->next;
    }
}

// Deletes the two-edge loop that edgeFromTo gave an empty face.
void deleteMadeLoop(Face* f)
{
    Edge* e = f->edges;
    Edge* other = e->next;
    delete e;
    delete other;
    f->edges = nullptr;
}

} // namespace

Edge* joinFaces(Face* a, Face* b, Vertex* va, Vertex* vb)
{
    bool madeInA = false;
    Edge* inA = edgeFromTo(a, va, vb, madeInA);
    if (inA == nullptr) {
        return nullptr;
    }
    bool madeInB = false;
    Edge* inB = edgeFromTo(b, vb, va, madeInB);
    if (inB == nullptr) {
        if (madeInA) {
            deleteMadeLoop(a);
        }
        return nullptr;
    }
    Edge::joinRings(inA, inB);
    return inA;
}

void Edge::mergeFaces()
{
    Edge* p = partner;
    Face* f = face;
    Face* g = p != nullptr ? p->face : nullptr;
    if (!isManifold() || g == nullptr || f == nullptr || g == f) {
        return;
    }
    for (Edge* x = g->edges;;) {
        x->face = f;
        x = x->next;
        if (x == g->edges) {
            break;
        }
    }
    // Splice the two loops at this edge and its partner: e's successor follows p's predecessor,
    // p's successor follows e's predecessor. A loop of only e or only p simply loses that edge.
    Edge* const ePrev = prev == this ? nullptr : prev;
    Edge* const eNext = next == this ? nullptr : next;
    Edge* const pPrev = p->prev == p ? nullptr : p->prev;
    Edge* const pNext = p->next == p ? nullptr : p->next;
    Edge* const firstOfMerged = ePrev != nullptr ? ePrev : pNext;
    if (pPrev != nullptr && eNext != nullptr) {
        pPrev->next = eNext;
        eNext->prev = pPrev;
    } else if (pPrev != nullptr) {
        // e was alone: the merged loop is g's loop without p.
        pPrev->next = pNext;
        pNext->prev = pPrev;
    } else if (eNext != nullptr) {
        // p was alone: the merged loop is f's loop without e.
        ePrev->next = eNext;
        eNext->prev = ePrev;
    }
    if (ePrev != nullptr && pNext != nullptr) {
        ePrev->next = pNext;
        pNext->prev = ePrev;
    }
    if (f->edges == this || f->edges == p) {
        f->edges = firstOfMerged;
    }
    f->invalidate();
    g->edges = nullptr;
    g->invalidate();
    delete p;
    delete this;
}

void Edge::unlink()
{
    const bool alone = next == nullptr || next == this;
    if (face != nullptr && face->edges == this) {
        face->edges = alone ? nullptr : next;
    }
    removeFromRing();
    if (!alone) {
        prev->next = next;
        next->prev = prev;
    }
    next = nullptr;
    prev = nullptr;
    face = nullptr;
}

Edge* makeQuadLoop(Vertex* const w[4], Edge* const partners[4], int mode, Face* a, Face* b)
{
    Edge* first = nullptr;
    Edge* previous = nullptr;
    for (int i = 0; i < 4; ++i) {
        Edge* const partner = partners != nullptr ? partners[i] : nullptr;
        // Mode 1 inserts each edge before the previous one, so the loop runs w0, w3, w2, w1.
        Edge* const after = previous == nullptr ? nullptr : (mode == 1 ? previous->prev : previous);
        Edge* made = new Edge(w[i], a, after, partner, nullptr);
        if (previous == nullptr) {
            first = made;
            if (a == nullptr) {
                made->next = made;
                made->prev = made;
            }
        }
        previous = made;
    }
    if (a != nullptr) {
        a->edges = first;
    }
    if (mode == 2) {
        // The reversed loop: for each edge x, an edge from x's end, inserted before the previous.
        Edge* firstBack = nullptr;
        Edge* previousBack = nullptr;
        Edge* x = first;
        do {
            Edge* const after = previousBack == nullptr ? nullptr : previousBack->prev;
            Edge* made = new Edge(x->next->vertex, b, after, x, x->curve);
            if (previousBack == nullptr) {
                firstBack = made;
                if (b == nullptr) {
                    made->next = made;
                    made->prev = made;
                }
            }
            previousBack = made;
            x = x->next;
        } while (x != first);
        if (b != nullptr) {
            b->edges = firstBack;
        }
    }
    return first;
}

} // namespace Polyvar
