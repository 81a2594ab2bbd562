/*
 * Generates random convex test shapes and answers point queries on them from their face planes
 * alone. Each generator builds a shape description around the origin or on the grid, places it if
 * needed, and passes it through convexShape, which derives the planes last so that they match the
 * final points. All randomness comes from the caller's generator, so the order and number of draws
 * decide which shapes follow.
 */
#include "support/RandomShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solidtest {

// With unit normals this is exact inside, but outside it can fall short of the true distance: for
// the box [0, 10]^3 and the point (13, 14, 5) it gives 4, while the nearest edge is 5 away.
double ConvexShape::signedDistance(const Vector3& p) const
{
    double largest = -1e300;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        largest = std::max(largest, normals[i].dot(p) + offsets[i]);
    }
    return largest;
}

// Can be zero far from the shape: (20, 5, 10) lies on the extended top plane of the box [0, 10]^3.
double ConvexShape::planeDistance(const Vector3& p) const
{
    double nearest = 1e300;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        nearest = std::min(nearest, std::abs(normals[i].dot(p) + offsets[i]));
    }
    return nearest;
}

ConvexShape convexShape(const BodyShape& shape)
{
    ConvexShape convex;
    convex.shape = shape;
    // Plane i belongs to loop i; callers that pick planes by face order depend on this.
    for (std::size_t f = 0; f < shape.loops.size(); ++f) {
        Vector3 n;
        double d = 0;
        shapePlane(shape, static_cast<int>(f), n, d);
        convex.normals.push_back(n);
        convex.offsets.push_back(d);
    }
    return convex;
}

void randomRotation(std::mt19937& random, Vector3& x, Vector3& y, Vector3& z)
{
    std::normal_distribution<double> gauss;
    x = Vector3(gauss(random), gauss(random), gauss(random)).normalized();
    const Vector3 helper(gauss(random), gauss(random), gauss(random));
    // The cross product makes z perpendicular to x. Then y = z x x is already of unit length, and
    // x x y gives z back, so the columns are right-handed.
    z = x.cross(helper).normalized();
    y = z.cross(x);
}

BodyShape frustumShape(double halfWidth, double halfHeight, double near, double far)
{
    // Only the corners are replaced, the cube's loops stay. Bit 0 of the index picks the x side,
    // bit 1 the y side and bit 2 the depth, so corner 5 is right, low and far. Keep 0 < near <
    // far, or corners collapse or faces turn inward.
    BodyShape shape = cubeShape();
    for (int i = 0; i < 8; ++i) {
        const double depth = (i & 4) ? far : near;
        shape.points[static_cast<std::size_t>(i)] = {((i & 1) ? 1 : -1) * halfWidth * depth,
                                                     ((i & 2) ? 1 : -1) * halfHeight * depth, depth};
    }
    return shape;
}

ConvexShape randomConvexShape(std::mt19937& random, ShapeFamily family, const Vector3& centre)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    BodyShape shape;
    switch (family) {
    case ShapeFamily::RotatedBoxes:
    case ShapeFamily::IntegerGrid: {
        const Vector3 size{1 + 2 * unit(random), 1 + 2 * unit(random), 1 + 2 * unit(random)};
        shape = cubeShape(size * -0.5, size * 0.5);
        break;
    }
    case ShapeFamily::ConvexPrisms: {
        std::vector<double> angles;
        const int sides = 3 + static_cast<int>(random() % 9);
        for (int i = 0; i < sides; ++i) {
            angles.push_back(2 * std::numbers::pi * unit(random));
        }
        // unique compares neighbours only, and b - a measures a gap only in ascending order.
        std::sort(angles.begin(), angles.end());
        // Corners closer than 0.2 radians make slivers; the polygon stays convex either way.
        angles.erase(
            std::unique(angles.begin(), angles.end(), [](double a, double b) { return b - a < 0.2; }),
            angles.end());
        // The gap across the full turn is not seen by unique: angles 0.05 and 6.2 are only about
        // 0.13 apart. The fallback triangle has gaps of about 2.1 radians.
        if (angles.size() < 3 || 2 * std::numbers::pi - angles.back() + angles.front() < 0.2) {
            angles = {0.0, 2.1, 4.2};
        }
        const double radius = 0.7 + unit(random);
        std::vector<Vector2> polygon;
        for (double angle : angles) {
            polygon.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        const double height = 1 + 2 * unit(random);
        shape = prismShape(polygon, -height / 2, height / 2);
        break;
    }
    case ShapeFamily::Frustums: {
        const double near = 0.5 + unit(random);
        const double far = near + 1 + unit(random);
        shape = frustumShape(0.3 + 0.4 * unit(random), 0.3 + 0.4 * unit(random), near, far);
        // Centres the depth range on the origin, so that the rotation turns the frustum about its
        // middle and not about the apex.
        const double middle = (near + far) / 2;
        for (Vector3& p : shape.points) {
            p.z -= middle;
        }
        break;
    }
    }
    // Returns before a rotation is drawn, which keeps the box axis-aligned.
    if (family == ShapeFamily::IntegerGrid) {
        return convexShape(transformed(shape, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, centre));
    }
    Vector3 x;
    Vector3 y;
    Vector3 z;
    randomRotation(random, x, y, z);
    return convexShape(transformed(shape, x, y, z, centre));
}

void randomGridPair(std::mt19937& random, ConvexShape& a, ConvexShape& b)
{
    const auto randomBox = [&](Vector3& low, Vector3& high) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const int l = static_cast<int>(random() % 4);
            // The upper end lies in l + 1 to 4, so no box is flat; for l = 3 it must be 4.
            const int h = l + 1 + static_cast<int>(random() % static_cast<unsigned>(4 - l));
            low[axis] = l;
            high[axis] = h;
        }
    };
    for (;;) {
        Vector3 lowA;
        Vector3 highA;
        Vector3 lowB;
        Vector3 highB;
        randomBox(lowA, highA);
        randomBox(lowB, highB);
        int touching = 0; // axes along which the closed boxes meet in a single coordinate
        bool apart = false;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Negative for a gap, zero for contact. The comparison with zero is exact because the
            // coordinates are small integers.
            const double overlap = std::min(highA[axis], highB[axis]) - std::max(lowA[axis], lowB[axis]);
            apart = apart || overlap < 0;
            touching += overlap == 0 ? 1 : 0;
        }
        // Contact along two axes is an edge and along three a corner, so those pairs are drawn
        // again. [0, 2]^3 against [2, 4] x [2, 3] x [0, 1] has overlaps 0, 0 and 1 and is
        // rejected. A gap along one axis accepts the pair whatever the others do.
        if (apart || touching <= 1) {
            a = convexShape(cubeShape(lowA, highA));
            b = convexShape(cubeShape(lowB, highB));
            return;
        }
    }
}

} // namespace solidtest
