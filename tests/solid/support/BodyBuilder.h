#pragma once

// Bodies for tests, built from vertex positions and index loops without the modeler's own edge
// operations: loops and partner rings are linked field by field, so a test of an edge operation
// never builds its input with the operation under test. Broken bodies (open faces, flipped loops,
// duplicate vertices, bow-tie faces) are made on purpose by editing the description first.

#include "solid/modeler/Vectors.h"

#include <vector>

namespace Polyvar {
class Body;
class Face;
class Vertex;
} // namespace Polyvar

namespace solidtest {

using Polyvar::Vector2;
using Polyvar::Vector3;

// A body description: positions, and per face one loop of position indices, counter-clockwise
// seen from outside the material.
struct BodyShape {
    std::vector<Vector3> points;
    std::vector<std::vector<int>> loops;
};

enum class Pairing {
    // Each edge a -> b is paired with the first still unpaired edge b -> a, as joinFaces pairs.
    Manifold,
    // Every edge on one segment (either way) goes into one ring, in creation order.
    WholeSegment,
};

// The entities made, in description order.
struct BuiltBody {
    std::vector<Polyvar::Vertex*> vertices;
    std::vector<Polyvar::Face*> faces;
};

// Empties the body (deleting what it held) and builds the description into it. The body's vertex
// and face lists come out in description order; each face's first edge starts at the loop's first
// index. Points no loop uses still become vertices.
BuiltBody buildBody(Polyvar::Body& body, const BodyShape& shape, Pairing pairing = Pairing::Manifold);

// --- Shapes (outward loops) ---
// Faces x-min, x-max, y-min, y-max, z-min, z-max.
BodyShape cubeShape(const Vector3& low = {0, 0, 0}, const Vector3& high = {1, 1, 1});
BodyShape tetrahedronShape();
// The box [0, 2] x [0, 1] x [0, 1] whose top is split at x = 1 into two squares (a coplanar seam
// 5 -> 8 / 8 -> 5; the front and back faces are pentagons through the seam's ends). Faces:
// bottom, top x < 1, top x > 1, y-min, y-max, x-min, x-max.
BodyShape splitBoxShape();
// The prism over a counter-clockwise polygon from z0 to z1: bottom, top, then one side per edge.
BodyShape prismShape(const std::vector<Vector2>& polygon, double z0, double z1);
// The regular polygon with the given number of sides and circumradius, counter-clockwise.
std::vector<Vector2> regularPolygon(int sides, double radius);
// Every point rotated by the rotation with columns x, y, z and then moved by `offset`.
BodyShape transformed(const BodyShape& shape, const Vector3& x, const Vector3& y, const Vector3& z,
                      const Vector3& offset);
// Both descriptions in one body (the second's indices shifted).
BodyShape combined(const BodyShape& a, const BodyShape& b);
// Points at exactly the same position made one (the first), so touching shapes share vertices.
BodyShape withSharedPoints(const BodyShape& shape);

// --- Deliberate damage ---
BodyShape withoutFace(const BodyShape& shape, int face);
BodyShape withFlippedLoop(const BodyShape& shape, int face);
// A new point at the position of the face's corner, used by that face alone.
BodyShape withDuplicateVertex(const BodyShape& shape, int face, int corner);
// Corners 1 and 2 of the face's loop exchanged, so the loop crosses itself.
BodyShape withBowTie(const BodyShape& shape, int face);
BodyShape withMovedPoint(const BodyShape& shape, int point, const Vector3& offset);

// --- Independent geometry ---
// The outward unit normal and offset of a loop of the description (Newell's sum over the loop).
void shapePlane(const BodyShape& shape, int face, Vector3& normal, double& offset);
// The signed distance of the point from the nearest face plane, negative inside, for a convex
// description: the half-space answer a classification must agree with.
double convexSignedDistance(const BodyShape& shape, const Vector3& point);

} // namespace solidtest
