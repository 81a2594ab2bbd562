#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Polyvar {

class Edge;
class Edge2d;
class Face;
class OutputTriangleCallback;

// Triangulates one planar face in two dimensions, on the projection onto the two axes other than
// the normal's dominant one, and reports every triangle to a callback. Triangles and
// quadrilaterals take a fast path; any other face is cut by diagonals from reflex corners into
// pieces that a zig-zag strip or ear clipping finishes (see Triangulator.cpp). A piece that no
// diagonal can cut, and a face that is not planar within 1e-6, are fanned from a reflex corner.
class Triangulator {
public:
    Triangulator();
    ~Triangulator();
    Triangulator(const Triangulator&) = delete;
    Triangulator& operator=(const Triangulator&) = delete;

    // Triangulates the face and reports each triangle. Throws eCallbackObjectPointerIsNull (47)
    // for a null callback. A face of fewer than three edges, or whose every corner is straight
    // (no usable projection), reports nothing.
    void run(Face* face, OutputTriangleCallback* callback);

    // --- The steps (each used by run) ---
    Edge2d* buildRing();
    void triangulateSmall();
    int decompose(Edge2d* ring);
    int connectTwoReflex(Edge2d* a, Edge2d* b, std::vector<Edge2d*>& pending);
    int clipEars(Edge2d* corner);
    void zigzag(Edge2d* start);
    void fan(Edge2d* start);
    bool findDiagonal(Edge2d* corner, Edge2d*& otherEnd);
    void consider(Edge2d* corner);
    bool isCandidate(const Edge2d* corner) const;
    double rayDistance(const Edge2d* side) const;
    void split(Edge2d* a, Edge2d* b);
    void emit(const Edge2d* a, const Edge2d* b, const Edge2d* c);

    // --- State ---
    Face* face = nullptr;
    OutputTriangleCallback* callback = nullptr;
    int u = 0; // projection axes
    int v = 1;
    // The diagonal search: the corner being connected and its point, the ray's direction (0 +u,
    // 1 +v, 2 -u, 3 -v), the side the ray hit, the best candidate and its direction (along, across)
    // normalised by their L1 length.
    Edge2d* corner = nullptr;
    double pointU = 0.0;
    double pointV = 0.0;
    int rayDirection = 0;
    Edge2d* hitSide = nullptr;
    Edge2d* bestCandidate = nullptr;
    double bestAlong = -1.0;
    double bestAcross = 0.0;

private:
    Edge2d* makeRecord();
    void emitEdges(Edge* a, Edge* b, Edge* c);
    std::size_t ringSize(const Edge2d* ring) const;

    // The records of the face; a record consumed by an emitting step is only unlinked, and all are
    // freed with the triangulator.
    std::vector<std::unique_ptr<Edge2d>> records;
};

// The corner of X's ring at X's vertex (a vertex the loop passes more than once) whose angle holds
// the direction from that vertex to (pu, pv); null when none does.
Edge2d* findCornerForDirection(double pu, double pv, Edge2d* x);

} // namespace Polyvar
