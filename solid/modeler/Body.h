#pragma once

#include "solid/modeler/Entity.h"
#include "solid/modeler/PointerArray.h"
#include "solid/modeler/Vectors.h"

#include <cstddef>
#include <cstdint>

namespace Polyvar {

// The modeler's boolean operations, with the codes its boolean takes (the solid-body manager
// numbers its own operations differently, in a type of its own).
enum class BooleanOperation : std::int32_t {
    Union = 0,
    Subtract = 1, // a - b
    Intersect = 2,
};

class BooleanWork;
class Curve;
class Face;
class Surface;
class Vertex;

// A polyhedral solid: planar faces, each bounded by one loop of directed edges, and the vertices
// the edges start at. The body owns every entity reachable from its lists. Derived data (face
// planes and boxes, the body box, the auxiliary cache) are made lazily by the first reader and
// dropped by invalidate; they are not thread-safe caches, so a body is used by one thread at a time.
class Body : public Entity {
public:
    // An empty body: flags 0, empty lists, box min +1e30, max -1e30.
    Body();
    // clear(true).
    ~Body() override;
    // Takes over the other body's flags, lists, cached box and auxiliary cache; the other body is
    // left empty without deleting anything.
    Body(Body&& other) noexcept;
    // clear(true) on this body, then as move construction. Assigning a body to itself does nothing.
    Body& operator=(Body&& other) noexcept;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // Makes `target` (first emptied, deleting what it held) a deep copy of this body with the same
    // face, vertex and loop order and the same partner rings; returns it. Surfaces and curves are
    // cloned. Overwrites this body's working fields (vertex copy pointers, edge links, clone
    // records). Copying a body onto itself leaves it as it is.
    Body& copyInto(Body& target);
    // With true deletes every vertex, surface, curve, face and edge and the auxiliary cache; with
    // false only forgets them (their ownership has passed elsewhere). Either way the body ends
    // empty with flags 0 and the box reset.
    void clear(bool deleteEntities);
    // Releases the auxiliary cache and marks the cached box stale.
    void invalidate();
    // The cached box (min x, y, z, then max x, y, z). When stale it is computed over the vertices
    // and grown by `tolerance`; while it stays valid, later calls return it unchanged whatever
    // tolerance they pass. A body without vertices caches the inverted box
    // (1e30 - tolerance, -1e30 + tolerance), which every overlap test treats as empty.
    const double* boundingBox(double tolerance);
    // Deletes vertices, surfaces, curves and vertex surface data that nothing references.
    void purge();
    // Recomputes the edge marks 1 and 2: mark 2 on both edges of every manifold pair between two
    // distinct coplanar faces on the same surface.
    void markCoplanarEdges();

    // Makes `body` (emptied first) an axis-parallel box from origin to origin + sizes (negative
    // sizes allowed): six faces listed x-min, y-max, x-max, y-min, z-max, z-min, each with the
    // convex flag. Throws eBoxSizesMustNotBeZero (41), with the body untouched, when a size is at
    // most 1e-6 in magnitude or an input is not finite.
    static void box(Body& body, const Vector3& origin, const Vector3& sizes);

    // --- Booleans (BodyBoolean.cpp) ---
    // Combines a and b into `result` (emptied first): their union, a - b or their intersection.
    // The engine computes unions only: a difference is the complement of (complement a) u b and an
    // intersection that of (complement a) u (complement b). On success both operands are left
    // empty (their entities belong to the result or were deleted). a and b may be one body: the
    // union and the intersection are then the body itself (moved into the result), the difference
    // is empty, and any other operation code throws eBadInput (6). Any failure leaves both
    // operands empty and throws its code (an exception that is not an ErrorCode becomes 1999);
    // callers restore their operands from copies of their own.
    static Body& boolean(Body& a, Body& result, Body& b, BooleanOperation operation);
    // This body := this u other, this - other, this n other; other is left empty.
    Body& unite(Body& other);
    Body& subtract(Body& other);
    Body& intersect(Body& other);

    // --- Section and interference (BodySection.cpp, BodyInterfere.cpp) ---
    // Replaces the body by its part where a x + b y + c z + d <= 0 (the side the plane's normal
    // points away from). (a, b, c) must be a unit vector within 1e-10, else eBadPlane (9); a body
    // without faces is left as it is. Runs the boolean core (the body minus a slab bounded by the
    // plane), so it throws what a boolean throws and a failure leaves the body empty.
    void section(const double plane[4]);
    void sectionCore(BooleanWork& work, const double plane[4]);
    // Where b lies against a: 0 within a, 1 apart, 2 crossing (or touching so that a's first
    // vertex lies on b, or a within b). Neither body changes, apart from working fields (face
    // links and marks) and lazily computed caches. Throws eInputBodiesMustNotBeNegated (14) for a
    // negated operand, eBadPlane (9) for a face with a null normal, 1038 for a face pair over the
    // distance table, 1034 when no face lies round an edge.
    static int interfere(Body& a, Body& b);
    static int interfereCore(BooleanWork& work, Body& a, Body& b);

    // --- Triangulation (BodyTriangulate.cpp) ---
    // Replaces the planar face (of this body) by triangles in place: the first triangle keeps the
    // face, the others are new faces at the front of the list, all with its surface and colour.
    // New diagonals get the approximating flag (1) and are paired with each other; an edge of the
    // loop that carried the removable flag (2) carries the approximating flag instead, round its
    // ring. A face of three edges or fewer, or one the triangulator cannot cover with exactly
    // n - 2 triangles (all its corners straight), is left as it was.
    void triangulate(Face* face);

    // --- Point classification (BodyClassify.cpp) ---
    // Where the point lies: 0 outside, 1 on a vertex (entity: an edge starting there), 2 on an
    // edge (the edge), 3 on a face (the face), 4 inside. Cast up to 20 random rays and takes the
    // nearest face hit; the default (4 for a negated body, else 0) answers a point outside the box
    // and a point for which every ray was ambiguous. Fills face and body caches on the way.
    int classifyPoint(const Vector3& point, Entity*& entity);
    // Whether sample points of the inner body's edges show it to lie inside this body: the first
    // sample classified inside answers true, the first outside false; samples on this body's
    // boundary are passed over.
    bool encloses(Body& inner);

    // --- Clean-up passes (BodyCleanUp.cpp) ---
    // The signed volume -(sum of area x plane offset) / 3, refreshing every face plane. Positive
    // for loops counter-clockwise about outward normals.
    double volume();
    // Turns the body inside out: every loop reversed, planes negated, the negated flag toggled.
    Body& negate();
    // Merges faces across removable coplanar seams, removes spikes and straight vertices, purges.
    // With a plane, faces lying in that plane are left unmerged.
    void postBoolean(const double* plane = nullptr);
    // Merges vertices within a squared distance of 1e-12 of each other; true when any were. The
    // vertex list is rebuilt in descending key order either way.
    bool mergeVertices();
    // The general clean-up: coincident vertices merged, degenerate edges and faces removed, edges
    // split at vertices lying on them (withSplitEdges), partner rings rebuilt from shared end
    // vertices, shells oriented (withOrientShells) and holes closed (withCloseHoles), and a body
    // of negative volume turned positive with its negated flag cleared. May throw what
    // orientShells throws.
    void cleanUp(bool withSplitEdges, bool withOrientShells, bool withCloseHoles);
    // Splits every edge at the given vertices (sorted by key, ascending) that lie on it.
    void splitEdgesAtVertices(Vertex* const* sortedVertices, std::size_t count);

    // --- Shells and holes (BodyShells.cpp) ---
    // Makes the loops of each shell (faces connected across edges) run consistently, turns every
    // shell to enclose positive volume and turns inside out each shell nested in an odd number of
    // others. Throws eNullNormalVector (8) for an edge without an in-face normal (faces already
    // turned stay turned); a code raised while shells are tested for nesting empties the body and
    // is thrown again.
    void orientShells();
    // Closes every open boundary with new planar faces, or changes nothing when that is not
    // possible for every hole. Throws nothing of its own.
    void closeHoles();

    // --- Validation (BodyChecker.cpp) ---
    // Whether the body is a well-formed closed polyhedron (see BodyChecker). Reorders the partner
    // rings of non-manifold edges and refreshes the cached box; throws nothing.
    bool checkNewBody();

    bool isNegated() const;
    // Number of entries of each list.
    unsigned faceCount() const;
    unsigned vertexCount() const;
    // Deletes what the auxiliary cache lists and empties it.
    void releaseAuxiliaryCache();

    Face* faces = nullptr;       // list through Face::next; new faces go to the front
    Surface* surfaces = nullptr; // list through Surface::next
    Curve* curves = nullptr;     // list through Curve::next
    Vertex* vertices = nullptr;  // list through Vertex::next; new vertices go to the front
    // The cached box (min x, y, z, max x, y, z), valid while flag kBodyDerivedValid is set. Named
    // apart from the box maker `box`, which a member of the same name cannot share.
    double cachedBox[6];
    // A list of owned pointer arrays, released with the derived data; nothing fills it yet.
    PointerArray auxiliaryCache;

private:
    void takeOver(Body& other) noexcept;
    void resetToEmpty() noexcept;
};

} // namespace Polyvar
