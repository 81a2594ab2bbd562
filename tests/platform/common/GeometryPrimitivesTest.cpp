/*
 * Checks triangles, spheres, lines, segments and rays against results worked out by hand. Tables
 * of named cases run through one loop, so a failure prints the name of its case, and kTriangle
 * serves both the ray test and the sphere test. The shared triangle is constant, so the tests do
 * not depend on their order.
 */
#include <common/QBLine3d.h>
#include <common/QBLineSegment3d.h>
#include <common/QBRay.h>
#include <common/QBSphere.h>
#include <common/QBTriangle.h>

#include "GeometryExpect.h"
#include <gtest/gtest.h>

#include <vector>

namespace {

// Lies in the plane z = 0 with legs of length 2 along x and y, so a point of that plane with
// positive x and y is inside while x + y < 2.
const QBTriangle kTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0});

// A hit on an edge or corner may belong to a neighbouring triangle too, and counting it could
// count one crossing twice. Such rays, and those that start on the triangle or run in its plane,
// must answer Ambiguous.
TEST(QBTriangle, RayCrossingsAreCountedOnlyWhenSafe)
{
    struct Case {
        const char* name;
        QBRay ray;
        QBTriangle::Intersection expected;
    };
    // The slanted ray reaches z = 0 after one step of (1.5, 1.5, -1), at (0.5, 0.5, 0), which is
    // inside. The one beside it lands at x + y = 3, beyond the hypotenuse.
    const std::vector<Case> cases = {
        {"through the inside", QBRay({0.5, 0.5, 1}, {0, 0, -1}), QBTriangle::Crossing},
        {"from below", QBRay({0.5, 0.5, -3}, {0, 0, 1}), QBTriangle::Crossing},
        {"slanted", QBRay({-1, -1, 1}, QBVector3T<double>(1.5, 1.5, -1).normalized()), QBTriangle::Crossing},
        {"beside it", QBRay({1.5, 1.5, 1}, {0, 0, -1}), QBTriangle::NoIntersection},
        {"behind the origin", QBRay({0.5, 0.5, 1}, {0, 0, 1}), QBTriangle::NoIntersection},
        {"parallel above", QBRay({0.5, 0.5, 1}, {1, 0, 0}), QBTriangle::NoIntersection},
        {"through an edge", QBRay({1, 0, 1}, {0, 0, -1}), QBTriangle::Ambiguous},
        {"through the hypotenuse", QBRay({1, 1, 1}, {0, 0, -1}), QBTriangle::Ambiguous},
        {"through a corner", QBRay({2, 0, 1}, {0, 0, -1}), QBTriangle::Ambiguous},
        {"starting on it", QBRay({0.5, 0.5, 0}, {0, 0, 1}), QBTriangle::Ambiguous},
        {"lying in its plane", QBRay({-1, 0.5, 0}, {1, 0, 0}), QBTriangle::Ambiguous},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kTriangle.intersects(c.ray), c.expected) << c.name;
    }
    // Three corners on one line span no area, so there is no plane to cross; the answer is a plain
    // miss, not Ambiguous.
    const QBTriangle degenerate({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(degenerate.intersects(QBRay({1, 0, 0}, {-1, 1, 0})), QBTriangle::NoIntersection);
    // Index 7 answers the last corner, so it is not wrapped: 7 % 3 would give corner 1.
    EXPECT_EQ(kTriangle.getPoint(7), kTriangle.getPoint(2));
    EXPECT_DOUBLE_EQ(kTriangle.getArea(), 2.0);
}

TEST(QBSphere, SmallestSphereOfATriangle)
{
    struct Case {
        const char* name;
        QBTriangle triangle;
        QBVector3T<double> centre;
        double radius;
    };
    // For the obtuse case the circumsphere would have its centre at (0, -7.5, 0) and radius 8.5,
    // while radius 4 about the origin already holds the third corner at distance 1.
    const std::vector<Case> cases = {
        // Right angle at the origin: the sphere on the hypotenuse.
        {"right", kTriangle, {1, 1, 0}, std::sqrt(2.0)},
        // Obtuse: the sphere on the longest side, not the (larger) circumsphere.
        {"obtuse", QBTriangle({-4, 0, 0}, {4, 0, 0}, {0, 1, 0}), {0, 0, 0}, 4.0},
        // Equilateral: the circumsphere about the centroid.
        {"equilateral",
         QBTriangle({1, 0, 5}, {-0.5, std::sqrt(3.0) / 2, 5}, {-0.5, -std::sqrt(3.0) / 2, 5}),
         {0, 0, 5},
         1.0},
        {"one point", QBTriangle({3, 3, 3}, {3, 3, 3}, {3, 3, 3}), {3, 3, 3}, 0.0},
        {"on a line", QBTriangle({0, 0, 0}, {1, 0, 0}, {4, 0, 0}), {2, 0, 0}, 2.0},
    };
    for (const auto& c : cases) {
        const QBSphere s = QBSphere::createMinBounding(c.triangle);
        EXPECT_TRUE(nearVector(s.getCenter(), c.centre, 1e-12)) << c.name;
        EXPECT_NEAR(s.getRadius(), c.radius, 1e-12) << c.name;
        // The corners that define the sphere lie on its surface, where rounding can push them
        // slightly outside; contains must still accept them.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(s.contains(c.triangle.getPoint(i))) << c.name;
        }
    }
}

TEST(QBSphere, SmallestSphereOfTwoSpheres)
{
    const QBSphere a({0, 0, 0}, 1);
    const QBSphere b({4, 0, 0}, 1);
    // Along x the two spheres reach from -1 to 5, so the centre is 2 and the radius 3.
    const QBSphere both = QBSphere::createMinBounding(a, b);
    EXPECT_TRUE(nearVector(both.getCenter(), {2, 0, 0}, 1e-15));
    EXPECT_DOUBLE_EQ(both.getRadius(), 3.0);
    // Reaches only to x = 0.75, so it lies within a, and the answer must have the radius of a in
    // either argument order.
    const QBSphere inner({0.5, 0, 0}, 0.25);
    EXPECT_DOUBLE_EQ(QBSphere::createMinBounding(a, inner).getRadius(), 1.0);
    EXPECT_DOUBLE_EQ(QBSphere::createMinBounding(inner, a).getRadius(), 1.0);
    // Along y these span -3 to 3 and 0 to 4, together -3 to 4: centre 0.5, radius 3.5.
    const QBSphere uneven = QBSphere::createMinBounding(QBSphere({0, 0, 0}, 3), QBSphere({0, 2, 0}, 2));
    EXPECT_TRUE(nearVector(uneven.getCenter(), {0, 0.5, 0}, 1e-15));
    EXPECT_DOUBLE_EQ(uneven.getRadius(), 3.5);
}

TEST(QBLine3d, ClosestPointsOfLinesAndSegments)
{
    // The second argument is a direction, here of length 2. A projection that took it for a unit
    // vector would miss x = 5.
    const QBLine3d line({0, 0, 1}, {2, 0, 0});
    EXPECT_TRUE(nearVector(line.closestPoint({5, 3, 1}), {5, 0, 1}, 1e-15));
    EXPECT_DOUBLE_EQ(line.distanceTo({5, 3, 1}), 3.0);
    // The comparison is exact, so a NaN from a direction without length would fail it.
    EXPECT_EQ(QBLine3d().closestPoint({1, 2, 3}), QBVector3T<double>(0, 0, 0));

    // Points that project outside the segment answer its nearer end: x = -3 gives 0, x = 9 gives
    // 4. The point (7, 4, 0) is 3 past the end and 4 aside, hence distance 5.
    const QBLineSegment3d segment({0, 0, 0}, {4, 0, 0});
    EXPECT_DOUBLE_EQ(segment.getLength(), 4.0);
    EXPECT_TRUE(nearVector(segment.closestPoint({2, 5, 0}), {2, 0, 0}, 1e-15));
    EXPECT_TRUE(nearVector(segment.closestPoint({-3, 1, 0}), {0, 0, 0}, 1e-15));
    EXPECT_TRUE(nearVector(segment.closestPoint({9, 0, 0}), {4, 0, 0}, 1e-15));
    EXPECT_DOUBLE_EQ(segment.distanceTo({7, 4, 0}), 5.0);

    const QBRay ray({1, 1, 1}, {0, 0, -1});
    EXPECT_EQ(ray.getPointAt(2), QBVector3T<double>(1, 1, -1));
}

} // namespace
