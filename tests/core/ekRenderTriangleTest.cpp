#include "support/LogCapture.h"
#include <tessaline/core/ekFace.h>

#include <common/QBVector3T.h>

#include <gtest/gtest.h>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using V3f = QBVector3T<float>;
using V3 = QBVector3T<double>;

// The right triangle (0,0,0), (1,0,0), (0,1,0), counter-clockwise seen from +z.
ekRenderTriangle unitTriangle()
{
    ekRenderTriangle triangle;
    const V3f corners[3] = {V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0)};
    for (int i = 0; i < 3; ++i) {
        ekRenderVert corner;
        corner.position = corners[i];
        triangle.setVertexAt(i, corner);
    }
    triangle.calculatePlane();
    return triangle;
}

TEST(ekRenderTriangle, PlaneComesFromCornersOneZeroTwo)
{
    ekRenderTriangle triangle = unitTriangle();
    EXPECT_EQ(triangle.getPlane()->getNormal(), V3(0, 0, 1));
    EXPECT_EQ(*triangle.getCenter(), V3f(1.0f / 3.0f, 1.0f / 3.0f, 0));
    EXPECT_EQ(triangle.getEdgeAt(2)->getP2(), triangle.getVertexAt(0));
    EXPECT_TRUE(triangle.isPlanar());

    triangle.invert();
    EXPECT_EQ(triangle.getVertexAt(0)->position, V3f(0, 1, 0));
    EXPECT_EQ(triangle.getVertexAt(1)->position, V3f(1, 0, 0));
    EXPECT_EQ(triangle.getPlane()->getNormal(), V3(0, 0, -1));
}

TEST(ekRenderTriangle, RayTestWritesThePlaneHitEvenOutsideTheFace)
{
    struct Case {
        V3 origin;
        V3 direction;
        bool result;
        V3 hit;
    };
    const V3 untouched(-9, -9, -9);
    const Case cases[] = {
        {V3(0.2, 0.2, 5), V3(0, 0, -1), true, V3(0.2, 0.2, 0)},
        // From the back side too.
        {V3(0.2, 0.2, -5), V3(0, 0, 2), true, V3(0.2, 0.2, 0)},
        // Over the plane but outside the triangle: false, with the meeting point written.
        {V3(2, 2, 5), V3(0, 0, -1), false, V3(2, 2, 0)},
        // Parallel to the plane, or pointing away from it: the plane is not met.
        {V3(0.2, 0.2, 5), V3(1, 0, 0), false, untouched},
        {V3(0.2, 0.2, 5), V3(0, 0, 1), false, untouched},
    };
    const ekRenderTriangle triangle = unitTriangle();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << ", " << c.origin.y << ", " << c.origin.z);
        V3 hit = untouched;
        EXPECT_EQ(triangle.intersectsRay(c.origin, c.direction, hit), c.result);
        EXPECT_EQ(hit, c.hit);
    }
}

TEST(ekRenderTriangle, PointInsideComparesInDoubleWhereTheQuadRoundsToSingle)
{
    // The triangle (0,0,0), (1,0,0), (1,1,0) and the unit square share the edge x = 1, along
    // which s = x - 1. Just above the band, s = 0.00125 + 1e-11 rounds to the float below
    // 0.00125: the quad counts the point as on the edge, the triangle as outside it.
    ekRenderTriangle triangle;
    const V3f corners[3] = {V3f(0, 0, 0), V3f(1, 0, 0), V3f(1, 1, 0)};
    for (int i = 0; i < 3; ++i) {
        triangle.getVertexAt(i)->position = corners[i];
    }
    triangle.calculatePlane();
    ekRenderQuad quad;
    const V3f squareCorners[4] = {V3f(0, 0, 0), V3f(1, 0, 0), V3f(1, 1, 0), V3f(0, 1, 0)};
    for (int i = 0; i < 4; ++i) {
        quad.getVertexAt(i)->position = squareCorners[i];
    }
    quad.calculatePlane();

    const V3 justOutside(1.0 + ekFace::kPlanarTolerance + 1e-11, 0.5, 0);
    EXPECT_FALSE(triangle.pointInside(justOutside));
    EXPECT_TRUE(quad.pointInside(justOutside));
    const V3 inBand(1.001, 0.5, 0);
    EXPECT_TRUE(triangle.pointInside(inBand));
    EXPECT_TRUE(quad.pointInside(inBand));
    EXPECT_FALSE(triangle.pointInside(V3(0.2, 0.5, 0)));
}

TEST(ekRenderTriangle, CopyFaceTakesTheFirstThreeCornersOfAQuad)
{
    ekRenderQuad quad;
    const V3f corners[4] = {V3f(0, 0, 1), V3f(2, 0, 1), V3f(2, 2, 1), V3f(0, 2, 1)};
    for (int i = 0; i < 4; ++i) {
        quad.getVertexAt(i)->position = corners[i];
        quad.getVertexAt(i)->flags = static_cast<std::uint32_t>(i);
    }
    ekRenderTriangle triangle;
    triangle.copyFace(&quad);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(triangle.getVertexAt(i)->position, corners[i]);
        EXPECT_EQ(triangle.getVertexAt(i)->flags, static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(triangle.getPlane()->getDistance(), -1.0);

    tessaline::test::LogCapture log;
    triangle.copyFace(nullptr);
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(triangle.getVertexAt(1)->position, corners[1]);
}

} // namespace
