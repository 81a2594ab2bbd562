#pragma once

#include "solid/modeler/Entity.h"
#include "solid/modeler/Vectors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Polyvar {

class Curve;
class Face;
class Vertex;

// One directed side of one face loop. The loop is circular and doubly linked through next/prev;
// the partner ring (through `partner`, circular, singly linked) holds every edge on the same
// geometric segment. A lone edge is its own partner; in a closed two-manifold body every edge has
// exactly one partner, running the other way.
//
// Invariants every operation here keeps: a loop is circular through next and prev, every edge of
// a loop has its face, and a partner ring is circular.
class Edge : public Entity {
public:
    // Makes an edge starting at `vertex` (flags 0, no link, the given curve, the default colour,
    // its own partner). With a face: inserted after `after` (the face's first edge when null), or
    // made a loop of its own when the face has no edges; it becomes the face's first edge. Without
    // a face but with `after`: inserted after it, face left null. With `partner`: joins its ring.
    Edge(Vertex* vertex, Face* face, Edge* after, Edge* partner, Curve* curve);
    ~Edge() override;

    // The partner is another edge whose own partner is this edge.
    bool isManifold() const;
    // Unit vector from the start to the end vertex; zero when shorter than 1e-12 or not in a loop.
    void direction(Vector3& out) const;
    // The end vertex (the next edge's start); null for an edge outside a loop.
    Vertex* endVertex() const;

    // --- Partner rings ---
    // Whether `other` is a member of this edge's ring.
    bool isInRingOf(const Edge* other) const;
    // Number of members of this edge's ring (1 for a lone edge).
    std::size_t ringSize() const;
    // Joins the two rings by exchanging the partner links of a and b, after checking that b is
    // not in a's ring already (exchanging within one ring would split it). True when joined.
    static bool joinRings(Edge* a, Edge* b);
    // Takes this edge out of its ring (it becomes its own partner).
    void removeFromRing();

    // --- Edge operations ---
    // Merges the partner's face into this edge's face across this edge (see EdgeJoining.cpp).
    // Only for a manifold edge between two different faces; the emptied face stays in the body.
    void mergeFaces();
    // Splits every member of the ring at x; throws eVertexPointerIsNull (24) when x is null.
    void splitAt(Vertex* x);
    // Cuts every edge of this edge's ring in two at x (the boolean engine's split): each second
    // half starts at x, follows its first half in the same face, takes its flags and colour, and
    // the halves are re-paired so that each is the partner of the halves covering the same piece.
    // A second half of an intersection edge joins its face's work chain; any other takes over the
    // first half's `link` (a new edge waiting to follow the first half now follows the second).
    // The halves made are appended to `made` when given. Throws eVertexPointerIsNull (24) for a
    // null x, with nothing changed.
    void splitRingAt(Vertex* x, std::vector<Edge*>* made);
    // Removes this edge's start vertex from the middle of a straight run (see EdgeSplitting.cpp).
    void removeStartVertex();
    // Takes the edge out of its face (first-edge slot), its ring and its loop; it is not deleted.
    void unlink();
    // Merges the end vertex into the start vertex and deletes this edge's whole ring.
    void collapse();
    // Sets the colour, on every member of the ring as well with `wholeRing`.
    void setColor(std::uint32_t newColor, bool wholeRing);
    // n x d / |n x d| with n the face's unit normal and d the edge vector: in the face plane,
    // perpendicular to the edge, pointing into the face of a counter-clockwise loop. Zero when the
    // edge has no face or the product is not longer than 1e-12.
    void inFaceNormal(Vector3& out) const;

    // Whether the vertex between this edge and its predecessor is redundant: both edges manifold,
    // the neighbouring face's corner plain too, same marks, curves and colour, and the two edges
    // straight in line (BodyCleanUp.cpp).
    bool canRemoveStartVertex() const;
    // The smaller sort key of the two end vertices.
    double sortKey() const;
    // Puts the partner ring of a non-manifold edge in angular order about the edge, this edge
    // first (EdgeOrderPartners.cpp). Throws eNullNormalVector (8) for a member without an in-face
    // normal, eNonManifoldEdgesMustHaveEvenNumberOfPartners (140) for an odd ring and
    // ePartnerEdgesOfNonManifoldEdgeCannotBeOrdered (139) when two neighbours run the same way.
    void orderPartners();

    Edge* link = nullptr;     // working: the next edge of a chain; the copy during a body copy
    Vertex* vertex = nullptr; // start vertex; the end vertex is next->vertex
    Face* face = nullptr;     // the face whose loop holds the edge; null while loose
    Edge* next = nullptr;
    Edge* prev = nullptr;
    Edge* partner = this;
    Curve* curve = nullptr;
    std::uint32_t color;
};

// Makes sure face a's loop holds an edge from va to vb and face b's loop one from vb to va, and
// makes them partners. Returns a's edge, or null when a face's loop holds neither vertex (edges
// already inserted into a's existing loop stay; the two made for an empty a are deleted).
Edge* joinFaces(Face* a, Face* b, Vertex* va, Vertex* vb);

// Builds a four-edge loop through w[0..3] in face a (in mode 1 running w0, w3, w2, w1, otherwise
// w0, w1, w2, w3), each edge joining the ring of partners[i] when `partners` is given and that
// entry is set. In mode 2 also builds the reversed loop in face b, partnered edge by edge.
// Returns the first edge made, which becomes a's first edge; b's first edge is its partner there.
Edge* makeQuadLoop(Vertex* const w[4], Edge* const partners[4], int mode, Face* a, Face* b);

// Orders two edges by their sort keys: -1, 0 or 1 (ascending).
int compareEdgeKeys(const Edge* a, const Edge* b);

} // namespace Polyvar
