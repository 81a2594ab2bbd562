#pragma once

#include "solid/modeler/Entity.h"
#include "solid/modeler/Vectors.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Polyvar {

class Body;
class Edge;
class PointerArray;
class Surface;
class Vertex;
struct Ray;

// A planar face bounded by exactly one closed loop of edges. A face with holes keeps each hole
// joined to its outer boundary by a pair of bridge edges in the same face, partners of each other.
// Loops of a body that is not negated run counter-clockwise seen from outside the material.
class Face : public Entity {
public:
    // An empty face (flags 0, default colour, no links), inserted at the front of the body's faces
    // when a body is given.
    explicit Face(Body* body = nullptr);
    // A two-sided quadrilateral on the body: four new vertices at the corners, this face with the
    // loop c0 -> c1 -> c2 -> c3, and a back face whose loop runs the other way, each back edge the
    // partner of the opposite front edge. The face list then starts with this face, then the back.
    Face(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& c3, Body* body);
    // Frees the cached plane, box and cache; does not touch the edges.
    ~Face() override;

    // Links this face in at the front of the body's faces (when a body is given) and gives it a
    // loop of four new edges through the vertices: kind 0 in the given order, kind 1 in reverse,
    // kind 2 in the given order plus a back face with the reversed loop, inserted into the body
    // before this face (so it follows this face in the list). With `partners`, new edge i joins
    // the ring of partners[i]. `out` (when given) receives the loop's edges from `edges` on.
    // Returns the first edge.
    Edge* makeLoop(Vertex* const vertices[4], Edge* const partners[4], int kind, Body* body, Edge* out[4]);
    // Moves the face to the image of its vertices under the 3 x 4 row-major transform
    // (x' = t0 x + t1 y + t2 z + t3, ...) by giving each edge a new vertex, and joins the old
    // position to the new one with one quadrilateral side face per edge, inserted at the front of
    // the body's faces in loop order. Throws eBadTransform (12) when the three linear columns are
    // coplanar; nothing is changed then.
    void sweep(const std::array<double, 12>& transform, Body* body);

    // Computes and caches `plane` (Newell's rule in general, see FaceGeometry.cpp); returns the
    // area (half the length of the unnormalised normal).
    double computePlane();
    // Computes and caches `box`: the loop's extent grown by 1e-5; +1e30 / -1e30 without edges.
    void computeBox();
    // False when the normal's length differs from 1 by 1e-10 or more, or some vertex lies farther
    // than the tolerance from the plane.
    bool isPlanar(double tolerance);
    // Number of edges of the loop (0 for no loop).
    unsigned edgeCount() const;
    // Frees plane, box and cache; the next reader computes them again.
    void invalidate();
    // Removes every edge of the loop from its ring and deletes it; the face is left without edges
    // and without surface, its caches released.
    void deleteEdges();
    // True when the face is not planar within 1e-6 or its loop crosses or touches itself (two
    // passes through one vertex are allowed when their corners do not overlap, as a bridge makes).
    bool isSelfIntersecting();

    // The face-versus-ray test (FaceIntersectRay.cpp). Answers 0 (no hit), 1 / 2 / 3 (the ray's
    // origin lies in the face plane at a vertex, on an edge, inside the polygon), 4 / 5 (the ray
    // passes through a vertex or an edge: ambiguous), 6 (the ray hits the polygon's inside nearer
    // than `nearest`; `distance` holds the hit distance) or -1 (six projections in a row met a
    // vertex on the test line). `entity` is the edge starting at the vertex, the edge or the face;
    // it is not written by the early rejections. With `allLoops`, every loop of the `work` chain
    // is walked (the boolean engine's cut faces); otherwise the loop of `edges`.
    int intersectRay(const Ray& ray, const double segmentBox[6], double tolerance, Entity*& entity,
                     double nearest, double& distance, bool allLoops);
    // Turns the face over: negates a cached plane, reverses the loop (every edge keeps its segment
    // and runs the other way; partner rings are untouched), frees the cache and clears the valid flag.
    void turnOver();

    // The cached plane, computed when missing.
    const double* planeCoefficients();
    // The cached plane's unit normal (zero for a degenerate face), computed when missing.
    Vector3 normal();
    // The cached box, computed when missing.
    const double* boxBounds();

    // --- Working links and links ---
    // Meaningful only inside one operation: the boolean engine chains the loops cut from the
    // face here (edges through Edge::link); interference chains faces.
    Entity* work = nullptr;
    Edge* edges = nullptr; // one edge of the loop; null for a face without edges
    Surface* surface = nullptr;
    Face* next = nullptr; // next face of the body
    Face* prev = nullptr; // working back link

    // --- Cached geometry (valid while set) ---
    std::unique_ptr<double[]> plane; // a, b, c (unit normal), d with a x + b y + c z + d = 0
    std::unique_ptr<double[]> box;   // min x, y, z, max x, y, z, grown by 1e-5
    std::unique_ptr<PointerArray> cache;

    std::uint32_t color;
    std::uint64_t data = 0; // opaque, copied unchanged by copies and splits
};

// The face that ends the boolean engine's sorted face lists. Built whole before main (edgeless,
// default colour, box allocated as the empty box) and never written afterwards, so every thread
// may read it. Never part of a body.
Face* sentinelFace();

} // namespace Polyvar
