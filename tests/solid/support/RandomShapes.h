#pragma once

// Random convex shapes for the modeler's property tests, with the half-space oracle that says
// where a point lies without the modeler: rotated boxes, convex prisms, perspective frustums, and
// axis-aligned boxes on an integer grid (whose pairs share faces and edges, touch in T-contacts and
// have coincident faces of both orientations).

#include "support/BodyBuilder.h"

#include <random>
#include <vector>

namespace solidtest {

enum class ShapeFamily {
    RotatedBoxes,
    ConvexPrisms,
    Frustums,
    IntegerGrid,
};

// One convex shape: its description and its face planes (outward normal n, offset d).
struct ConvexShape {
    BodyShape shape;
    std::vector<Vector3> normals;
    std::vector<double> offsets;

    // Largest n . p + d over the planes: negative inside, positive outside.
    double signedDistance(const Vector3& p) const;
    // Distance to the nearest of the face planes (extended), the on-boundary guard of the oracle.
    double planeDistance(const Vector3& p) const;
};

ConvexShape convexShape(const BodyShape& shape);

// A random rotation as three orthonormal columns (right-handed).
void randomRotation(std::mt19937& random, Vector3& x, Vector3& y, Vector3& z);

// The frustum of a view from the origin along +z: the rectangles at depth near and far with
// half-sizes (halfWidth, halfHeight) x depth. Faces in the order of cubeShape.
BodyShape frustumShape(double halfWidth, double halfHeight, double near, double far);

// A random shape of the family, of size about 1 to 3, near `centre`.
ConvexShape randomConvexShape(std::mt19937& random, ShapeFamily family, const Vector3& centre);

// A pair of integer-grid boxes in [0, 4]^3 whose closed boxes overlap in a solid, touch in a face,
// or lie apart (never touching only along an edge or at a corner, where a union is not manifold).
void randomGridPair(std::mt19937& random, ConvexShape& a, ConvexShape& b);

} // namespace solidtest
