#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

BodyShape allFlipped(BodyShape shape)
{
    for (std::size_t f = 0; f < shape.loops.size(); ++f) {
        shape = withFlippedLoop(shape, static_cast<int>(f));
    }
    return shape;
}

// Every face's normal points away from the given point (outward for a convex shell round it) or
// towards it.
int facesPointingAwayFrom(Body& body, const Vector3& centre)
{
    int away = 0;
    for (Face* f : facesOf(body)) {
        away += f->normal().dot(centre) + f->planeCoefficients()[3] < 0 ? 1 : 0;
    }
    return away;
}

TEST(BodyShells, AReversedCubeIsTurnedOutward)
{
    // Whole-segment rings pair edges whatever their direction, as the clean-up's rebuilt rings do.
    Body body;
    buildBody(body, allFlipped(cubeShape()), Pairing::WholeSegment);
    body.flags |= 2; // negated: the flag is cleared with the turn
    body.orientShells();
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    EXPECT_FALSE(body.isNegated());
}

TEST(BodyShells, OneReversedFaceIsTurnedWhenTheWalkReachesIt)
{
    for (int reversed = 0; reversed < 6; ++reversed) {
        Body body;
        const BuiltBody built =
            buildBody(body, withFlippedLoop(cubeShape(), reversed), Pairing::WholeSegment);
        EXPECT_FALSE(isClosedManifold(body));
        body.orientShells();
        EXPECT_TRUE(isClosedManifold(body)) << reversed;
        EXPECT_NEAR(body.volume(), 1.0, 1e-12) << reversed;
        EXPECT_EQ(facesPointingAwayFrom(body, {0.5, 0.5, 0.5}), 6) << reversed;
        EXPECT_EQ(facesOf(body), built.faces) << "one shell keeps the face order";
    }
}

TEST(BodyShells, TwoDisjointCubesStayTwoOutwardShells)
{
    Body body;
    buildBody(body, combined(cubeShape(), allFlipped(cubeShape({3, 0, 0}, {4, 1, 1}))),
              Pairing::WholeSegment);
    body.orientShells();
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_EQ(body.faceCount(), 12u);
    EXPECT_NEAR(body.volume(), 2.0, 1e-12);
}

TEST(BodyShells, ACubeInsideACubeEndsInwardSoTheBodyIsTheGap)
{
    reseedRandomForTesting(13);
    for (bool innerFirst : {false, true}) {
        const BodyShape outer = cubeShape({0, 0, 0}, {3, 3, 3});
        const BodyShape inner = cubeShape({1, 1, 1}, {2, 2, 2});
        Body body;
        buildBody(body, innerFirst ? combined(inner, outer) : combined(outer, inner), Pairing::WholeSegment);
        body.orientShells();
        EXPECT_TRUE(isConsistent(body));
        EXPECT_EQ(body.faceCount(), 12u);
        EXPECT_NEAR(body.volume(), 26.0, 1e-12);
        // Inner faces face the inner centre now, outer faces away from it.
        EXPECT_EQ(facesPointingAwayFrom(body, {1.5, 1.5, 1.5}), 6);
        Entity* entity = nullptr;
        EXPECT_EQ(body.classifyPoint({0.5, 0.5, 0.5}, entity), 4);
        EXPECT_EQ(body.classifyPoint({1.5, 1.5, 1.5}, entity), 0);
        EXPECT_EQ(body.classifyPoint({2.5, 1.5, 1.5}, entity), 4);
    }
}

TEST(BodyShells, AcrossANonManifoldEdgeTheNeighbourIsTheNearestFaceRoundIt)
{
    // Two cubes sharing the edge x = 1, y = 1 through a ring of four, the second one reversed.
    // Round that edge the walk takes the nearest face through the material, which is always the
    // same cube's: each cube is a shell of its own, and the reversed one is turned as a shell.
    Body body;
    buildBody(body, withSharedPoints(combined(cubeShape(), allFlipped(cubeShape({1, 1, 0}, {2, 2, 1})))),
              Pairing::WholeSegment);
    body.orientShells();
    EXPECT_TRUE(isConsistent(body));
    EXPECT_NEAR(body.volume(), 2.0, 1e-12);
    EXPECT_TRUE(body.checkNewBody());
}

TEST(BodyShells, AnEdgeWithoutInFaceNormalRaises8)
{
    // A degenerate triangle (three points on one line) on a cube edge puts an edge without an
    // in-face normal into that edge's ring.
    BodyShape shape = cubeShape();
    shape.points.push_back({0.5, 0, 0});
    shape.loops.push_back({0, 1, 8});
    Body body;
    buildBody(body, shape, Pairing::WholeSegment);
    try {
        body.orientShells();
        FAIL() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eNullNormalVector);
    }
    EXPECT_TRUE(isConsistent(body)); // nothing was moved
    EXPECT_EQ(body.faceCount(), 7u);
}

TEST(BodyCloseHoles, AnOpenCubeGainsOneQuadrilateralPartneredAllRound)
{
    Body body;
    buildBody(body, withoutFace(cubeShape(), 5));
    EXPECT_FALSE(isClosedManifold(body));
    body.closeHoles();
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_EQ(body.faceCount(), 6u);
    Face* made = body.faces;
    EXPECT_EQ(made->edgeCount(), 4u);
    EXPECT_NEAR(made->normal().z, 1.0, 1e-12);
    EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    EXPECT_TRUE(body.checkNewBody());
}

TEST(BodyCloseHoles, TwoHolesGainTwoFaces)
{
    Body body;
    buildBody(body, withoutFace(withoutFace(cubeShape(), 5), 4)); // top and bottom
    body.closeHoles();
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_NEAR(body.volume(), 1.0, 1e-12);
}

TEST(BodyCloseHoles, ANonPlanarHoleLeavesTheBodyUnchanged)
{
    for (bool secondHolePlanar : {false, true}) {
        // The top corner 7 raised by 0.01 makes the top hole non-planar; with a planar hole at the
        // bottom as well, neither is closed.
        BodyShape shape = withMovedPoint(withoutFace(cubeShape(), 5), 7, {0, 0, 0.01});
        if (secondHolePlanar) {
            shape = withoutFace(shape, 4);
        }
        Body body;
        buildBody(body, shape);
        const unsigned faces = body.faceCount();
        const std::size_t edges = edgesOf(body).size();
        body.closeHoles();
        EXPECT_TRUE(isConsistent(body));
        EXPECT_EQ(body.faceCount(), faces);
        EXPECT_EQ(edgesOf(body).size(), edges);
        int lone = 0;
        for (const Edge* e : edgesOf(body)) {
            lone += e->partner == e ? 1 : 0;
        }
        EXPECT_EQ(lone, secondHolePlanar ? 8 : 4);
    }
}

TEST(BodyCloseHoles, ABoundaryThatDoesNotCloseIntoALoopIsLeftOpen)
{
    // Two triangles meeting at one vertex: two open edges end there and only one of them can be
    // indexed, so the walk round the boundary finds that vertex gone the second time.
    BodyShape shape;
    shape.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    shape.loops = {{0, 1, 2}, {0, 3, 4}};
    Body body;
    buildBody(body, shape);
    body.closeHoles();
    EXPECT_TRUE(isConsistent(body));
    EXPECT_EQ(body.faceCount(), 2u);
    for (const Edge* e : edgesOf(body)) {
        EXPECT_EQ(e->partner, e);
    }
    // A single triangle's boundary does close: it gains its back.
    Body triangle;
    buildBody(triangle, withoutFace(shape, 1));
    triangle.closeHoles();
    EXPECT_EQ(triangle.faceCount(), 2u);
    EXPECT_TRUE(isClosedManifold(triangle));
}

} // namespace
