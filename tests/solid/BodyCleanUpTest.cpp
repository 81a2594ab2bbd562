#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

// The pass kept the solid: the same volume (relative 1e-12) and the same membership as the
// convex oracle for random points clearly off the oracle's planes.
void expectSameSolid(Body& body, const BodyShape& oracle, double volumeBefore)
{
    EXPECT_TRUE(isConsistent(body));
    EXPECT_NEAR(body.volume(), volumeBefore, 1e-12 * std::abs(volumeBefore));
    reseedRandomForTesting(21);
    std::mt19937 random(9);
    const double* box = body.boundingBox(1e-5);
    std::uniform_real_distribution<double> px(box[0] - 0.3, box[3] + 0.3);
    std::uniform_real_distribution<double> py(box[1] - 0.3, box[4] + 0.3);
    std::uniform_real_distribution<double> pz(box[2] - 0.3, box[5] + 0.3);
    for (int i = 0; i < 300; ++i) {
        const Vector3 p{px(random), py(random), pz(random)};
        bool nearPlane = false;
        for (std::size_t f = 0; f < oracle.loops.size(); ++f) {
            Vector3 n;
            double d = 0;
            shapePlane(oracle, static_cast<int>(f), n, d);
            nearPlane = nearPlane || std::abs(n.dot(p) + d) <= 1e-5;
        }
        if (nearPlane) {
            continue;
        }
        Entity* entity = nullptr;
        ASSERT_EQ(body.classifyPoint(p, entity), convexSignedDistance(oracle, p) < 0 ? 4 : 0)
            << p.x << "," << p.y << "," << p.z;
    }
}

TEST(BodyCleanUp, VolumeAndNegation)
{
    Body body;
    const BuiltBody built = buildBody(body, cubeShape());
    EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    std::vector<std::vector<Vector3>> loops;
    for (const Face* f : facesOf(body)) {
        loops.push_back(loopPoints(f));
    }
    body.negate();
    EXPECT_NEAR(body.volume(), -1.0, 1e-12);
    EXPECT_TRUE(body.isNegated());
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(isClosedManifold(body));
    // Each loop runs the other way through the same corners.
    const std::vector<Vector3> reversed = loopPoints(built.faces[0]);
    EXPECT_EQ(reversed.front(), loops[0][1]);
    body.negate();
    EXPECT_FALSE(body.isNegated());
    EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    std::size_t i = 0;
    for (const Face* f : facesOf(body)) {
        EXPECT_EQ(loopPoints(f), loops[i++]);
    }
    Body box;
    Body::box(box, {0, 0, 0}, {2, 3, 4});
    EXPECT_NEAR(box.volume(), 24.0, 1e-12);
}

TEST(BodyCleanUp, PostBooleanMergesARemovableCoplanarSeamAndItsStraightVertices)
{
    Body body;
    const BuiltBody built = buildBody(body, splitBoxShape());
    for (Face* f : built.faces) {
        f->flags |= EntityFlags::kFaceConvex;
    }
    body.markCoplanarEdges(); // marks the seam removable
    const double before = body.volume();
    body.postBoolean();
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_EQ(body.vertexCount(), 8u);
    EXPECT_EQ(edgesOf(body).size(), 24u);
    EXPECT_TRUE(isClosedManifold(body));
    for (const Face* f : facesOf(body)) {
        EXPECT_EQ(f->edgeCount(), 4u);
    }
    // The merged top lost the convex flag; the others keep theirs.
    EXPECT_EQ(built.faces[1]->flags & EntityFlags::kFaceConvex, 0u);
    EXPECT_NE(built.faces[0]->flags & EntityFlags::kFaceConvex, 0u);
    expectSameSolid(body, cubeShape({0, 0, 0}, {2, 1, 1}), before);
}

TEST(BodyCleanUp, PostBooleanLeavesSeamsThatMayNotBeMerged)
{
    struct Case {
        const char* what;
        bool markSeam;
        bool differentColour;
        bool inPlaneArgument;
    };
    const Case cases[] = {
        {"seam not removable", false, false, false},
        {"faces of different colours", true, true, false},
        {"faces in the plane passed in", true, false, true},
    };
    for (const Case& c : cases) {
        Body body;
        const BuiltBody built = buildBody(body, splitBoxShape());
        if (c.markSeam) {
            body.markCoplanarEdges();
        }
        if (c.differentColour) {
            built.faces[2]->color = 5;
        }
        const double before = body.volume();
        const double topPlane[4] = {0, 0, 1, -1};
        body.postBoolean(c.inPlaneArgument ? topPlane : nullptr);
        EXPECT_EQ(body.faceCount(), 7u) << c.what;
        EXPECT_TRUE(isClosedManifold(body)) << c.what;
        expectSameSolid(body, cubeShape({0, 0, 0}, {2, 1, 1}), before);
    }
}

TEST(BodyCleanUp, PostBooleanCutsOffSpikes)
{
    // The top face gains a zero-width spike to a vertex in its middle: ... 4 -> 10 -> 4 ...
    BodyShape shape = cubeShape();
    shape.points.push_back({0.5, 0.5, 1});
    shape.loops[5] = {4, 8, 4, 5, 7, 6};
    Body body;
    buildBody(body, shape);
    const double before = body.volume();
    body.postBoolean();
    EXPECT_EQ(body.vertexCount(), 8u);
    EXPECT_EQ(facesOf(body)[5]->edgeCount(), 4u);
    EXPECT_TRUE(isClosedManifold(body));
    expectSameSolid(body, cubeShape(), before);
}

TEST(BodyCleanUp, MergeVerticesWithinTheCoincidenceDistanceOnly)
{
    struct Case {
        double offset;
        bool merged;
    };
    // 1e-6 itself sits on the boundary of the squared test (1e-12) and rounds either way; just
    // above it the vertices stay apart.
    for (const Case& c : {Case{1.001e-6, false}, Case{1e-7, true}}) {
        // Face 0 uses its own copy of corner 4, moved by the offset.
        const BodyShape shape = withMovedPoint(withDuplicateVertex(cubeShape(), 0, 1), 8, {0, 0, c.offset});
        Body body;
        const BuiltBody built = buildBody(body, shape);
        Vertex* original = built.vertices[4];
        Vertex* copy = built.vertices[8];
        const double before = body.volume();
        EXPECT_EQ(body.mergeVertices(), c.merged) << c.offset;
        EXPECT_TRUE(isConsistent(body));
        const std::vector<Vertex*> left = verticesOf(body);
        EXPECT_EQ(left.size(), c.merged ? 8u : 9u);
        // The list is rebuilt in descending key order either way.
        for (std::size_t i = 1; i < left.size(); ++i) {
            EXPECT_GE(vertexKey(left[i - 1]->point), vertexKey(left[i]->point));
        }
        if (c.merged) {
            const std::set<Vertex*> kept(left.begin(), left.end());
            Vertex* survivor = kept.count(original) != 0 ? original : copy;
            int startingThere = 0;
            for (const Edge* e : edgesOf(body)) {
                EXPECT_EQ(kept.count(e->vertex), 1u);
                startingThere += e->vertex == survivor ? 1 : 0;
            }
            EXPECT_EQ(startingThere, 3); // the three faces at that corner
        }
        expectSameSolid(body, cubeShape(), before);
    }
    Body empty;
    EXPECT_FALSE(empty.mergeVertices());
}

TEST(BodyCleanUp, RemovesAZeroLengthEdgeAndATwoEdgeFace)
{
    BodyShape shape = withDuplicateVertex(cubeShape(), 0, 1); // face 0 runs 0, 8, 6, 2 with 8 at corner 4
    shape.loops[0] = {0, 4, 8, 6, 2};                         // ... and 4 -> 8 has no length
    shape.loops.push_back({0, 1});                            // a face of two edges
    Body body;
    buildBody(body, shape);
    const double before = body.volume();
    body.cleanUp(false, false, false);
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_EQ(body.vertexCount(), 8u);
    EXPECT_EQ(edgesOf(body).size(), 24u);
    EXPECT_TRUE(isClosedManifold(body)); // rings rebuilt from the shared vertices
    expectSameSolid(body, cubeShape(), before);
}

TEST(BodyCleanUp, SplitsAnEdgeAtATJunctionAndPairsThePieces)
{
    // The split box with quadrilateral front and back faces: the seam's ends 5 and 8 lie in the
    // middle of the front edge 6 -> 4 and the back edge 9 -> 7, which have no partners.
    BodyShape shape = splitBoxShape();
    shape.loops[3] = {0, 1, 6, 4};
    shape.loops[4] = {3, 9, 7, 2};
    Body body;
    buildBody(body, shape);
    EXPECT_FALSE(isClosedManifold(body));
    const double before = body.volume();
    body.cleanUp(true, false, false);
    EXPECT_EQ(body.faceCount(), 7u);
    EXPECT_EQ(body.vertexCount(), 10u);
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_EQ(facesOf(body)[3]->edgeCount(), 5u);
    expectSameSolid(body, cubeShape({0, 0, 0}, {2, 1, 1}), before);

    // Without splitting, the junction stays open.
    Body unsplit;
    buildBody(unsplit, shape);
    unsplit.cleanUp(false, false, false);
    EXPECT_FALSE(isClosedManifold(unsplit));
}

TEST(BodyCleanUp, ANegativeBodyEndsPositiveWithTheNegatedFlagClear)
{
    BodyShape shape = cubeShape();
    for (int f = 0; f < 6; ++f) {
        shape = withFlippedLoop(shape, f);
    }
    for (bool negatedBefore : {false, true}) {
        Body body;
        buildBody(body, shape);
        if (negatedBefore) {
            body.flags |= EntityFlags::kBodyNegated;
        }
        EXPECT_NEAR(body.volume(), -1.0, 1e-12);
        body.cleanUp(false, false, false);
        EXPECT_NEAR(body.volume(), 1.0, 1e-12);
        EXPECT_FALSE(body.isNegated());
        expectSameSolid(body, cubeShape(), 1.0);
    }
    Body empty;
    empty.cleanUp(true, true, true);
    EXPECT_EQ(empty.faces, nullptr);
}

TEST(BodyCleanUp, CanRemoveStartVertexOnlyInTheMiddleOfAStraightRun)
{
    Body body;
    const BuiltBody built = buildBody(body, splitBoxShape());
    // In the front pentagon 0, 1, 6, 5, 4 the vertex 5 lies between 6 and 4 on a straight line.
    Face* front = built.faces[3];
    Edge* fromZero = nullptr;
    Edge* fromFive = nullptr;
    Edge* fromSix = nullptr;
    for (Edge* e : loopOf(front)) {
        fromZero = e->vertex == built.vertices[0] ? e : fromZero;
        fromFive = e->vertex == built.vertices[5] ? e : fromFive;
        fromSix = e->vertex == built.vertices[6] ? e : fromSix;
    }
    // Vertex 5 is also a corner of both top faces, so the neighbour's corner is not plain.
    EXPECT_FALSE(fromFive->canRemoveStartVertex());
    EXPECT_FALSE(fromSix->canRemoveStartVertex()); // a real corner
    // Edge keys are the lower key of their two ends: 0 -> 1 starts at the origin (key 0).
    EXPECT_EQ(fromZero->sortKey(), 0.0);
    EXPECT_DOUBLE_EQ(fromSix->sortKey(), vertexKey({1, 0, 1}));
    EXPECT_EQ(compareEdgeKeys(fromZero, fromSix), -1);
    EXPECT_EQ(compareEdgeKeys(fromSix, fromZero), 1);
    EXPECT_EQ(compareEdgeKeys(fromFive, fromFive), 0);
}

} // namespace
