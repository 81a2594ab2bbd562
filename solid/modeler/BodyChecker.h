#pragma once

#include <cstdint>
#include <set>

namespace Polyvar {

class Body;
class Curve;
class Edge;
class Face;
class Surface;
class Vertex;

// The work object of one validation (Body::checkNewBody): whether a body is a well-formed closed
// polyhedron. Its steps, in order (the first failure ends the check):
//  1. a nested check (one started on this thread while another runs) accepts at once;
//  2. collect: every face, loop edge, vertex, surface and curve once, and their counts;
//  3. the cached box, when marked valid, must equal a fresh one (which replaces it);
//  4. the empty body is accepted;
//  5. at least 4 faces, 12 edges and 4 vertices;
//  6. no two vertices coincide;
//  7. loops and partner rings can be walked (links set, rings short and within the body) -- what
//     step 9 checks for each edge, checked up front so that step 8 never follows a broken link;
//  8. used marks cleared and the coplanar edge marks recomputed;
//  9. per face: edges present, surface known, per edge its links, partner ring (ordered through
//     Edge::orderPartners, alternating, marks agreeing, no two faces exactly opposite) and an even
//     ring size, at least 3 edges, an area above 1e-12, no self-intersection;
// 10. every vertex used, its surface data valid; every surface and curve used;
// 11. a volume above 1e-18 (below -1e-18 for a negated body).
class BodyChecker {
public:
    explicit BodyChecker(Body& bodyUnderTest);
    // Empties the sets and decrements the calling thread's nesting counter.
    ~BodyChecker();
    BodyChecker(const BodyChecker&) = delete;
    BodyChecker& operator=(const BodyChecker&) = delete;

    // Runs the steps above; every failure (the internal code -1997, the codes of
    // Edge::orderPartners and any other exception) turns into false.
    bool run();
    // Step 2; throws the internal code -1997 for an entity met twice or a loop that is not closed.
    void collect();
    // Step 6; throws the internal code -1997 when two vertices coincide.
    void checkVertexSpacing();

    // The calling thread's nesting counter. Per thread: a check on another thread is not nested
    // in this one and must not be waved through.
    static std::int32_t& nestingCounter();

    Body* body;
    std::set<const Face*> faces;
    std::set<const Edge*> edges;
    std::set<const Vertex*> vertices;
    std::set<const Surface*> surfaces;
    std::set<const Curve*> curves;
    std::int32_t faceCount = 0;
    std::int32_t edgeCount = 0;
    std::int32_t vertexCount = 0;
    std::int32_t surfaceCount = 0;
    std::int32_t curveCount = 0;

private:
    void checkBox();
    void checkWalkable();
    void checkFaces();
    void checkEdge(Face* face, Edge* e);
    void checkUse();
    void checkVolume();
};

} // namespace Polyvar
