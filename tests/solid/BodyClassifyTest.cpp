#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Ray.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

// A random rotation as three orthonormal columns (right-handed).
void randomRotation(std::mt19937& random, Vector3& x, Vector3& y, Vector3& z)
{
    std::normal_distribution<double> gauss;
    x = Vector3(gauss(random), gauss(random), gauss(random)).normalized();
    Vector3 helper(gauss(random), gauss(random), gauss(random));
    z = x.cross(helper).normalized();
    y = z.cross(x);
}

// Random convex bodies: rotated boxes and rotated prisms over convex polygons (points on a circle
// at random angles).
BodyShape randomConvexShape(std::mt19937& random, int index)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    BodyShape shape;
    if (index % 2 == 0) {
        shape =
            cubeShape({0, 0, 0}, {0.5 + 3 * unit(random), 0.5 + 3 * unit(random), 0.5 + 3 * unit(random)});
    } else {
        std::vector<double> angles;
        const int sides = 3 + static_cast<int>(random() % 10);
        for (int i = 0; i < sides; ++i) {
            angles.push_back(6.283185307179586 * unit(random));
        }
        std::sort(angles.begin(), angles.end());
        angles.erase(
            std::unique(angles.begin(), angles.end(), [](double a, double b) { return b - a < 0.05; }),
            angles.end());
        if (angles.size() < 3) {
            angles = {0.0, 2.0, 4.0};
        }
        std::vector<Vector2> polygon;
        const double radius = 0.5 + 2 * unit(random);
        for (double angle : angles) {
            polygon.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        shape = prismShape(polygon, 0, 0.5 + 3 * unit(random));
    }
    Vector3 x;
    Vector3 y;
    Vector3 z;
    randomRotation(random, x, y, z);
    return transformed(shape, x, y, z, {4 * unit(random) - 2, 4 * unit(random) - 2, 4 * unit(random) - 2});
}

TEST(BodyClassify, AgreesWithTheHalfSpaceOracleOnRandomConvexBodies)
{
    reseedRandomForTesting(11);
    std::mt19937 random(3);
    int inside = 0;
    int outside = 0;
    for (int b = 0; b < 40; ++b) {
        const BodyShape shape = randomConvexShape(random, b);
        Body body;
        buildBody(body, shape);
        const double* box = body.boundingBox(1e-5);
        std::uniform_real_distribution<double> px(box[0] - 0.5, box[3] + 0.5);
        std::uniform_real_distribution<double> py(box[1] - 0.5, box[4] + 0.5);
        std::uniform_real_distribution<double> pz(box[2] - 0.5, box[5] + 0.5);
        for (int i = 0; i < 300; ++i) {
            const Vector3 p{px(random), py(random), pz(random)};
            const double signedDistance = convexSignedDistance(shape, p);
            // Keep points clearly off every plane (the oracle's largest signed distance is the
            // nearest plane only inside; outside, check each plane).
            bool nearPlane = false;
            for (std::size_t f = 0; f < shape.loops.size(); ++f) {
                Vector3 n;
                double d = 0;
                shapePlane(shape, static_cast<int>(f), n, d);
                nearPlane = nearPlane || std::abs(n.dot(p) + d) <= 1e-5;
            }
            if (nearPlane) {
                continue;
            }
            Entity marker;
            Entity* entity = &marker; // must be reset
            const int answer = body.classifyPoint(p, entity);
            EXPECT_EQ(entity, nullptr);
            const int expected = signedDistance < 0 ? 4 : 0;
            ASSERT_EQ(answer, expected) << "body " << b << ", point " << p.x << "," << p.y << "," << p.z;
            (expected == 4 ? inside : outside) += 1;
        }
    }
    // Both answers were exercised.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
}

TEST(BodyClassify, ExactAnswersOnTheUnitCube)
{
    reseedRandomForTesting(1);
    Body body;
    const BuiltBody built = buildBody(body, cubeShape());
    Entity* entity = nullptr;

    // At a vertex: an edge starting at that vertex.
    EXPECT_EQ(body.classifyPoint({0, 0, 0}, entity), 1);
    auto* atVertex = dynamic_cast<Edge*>(entity);
    ASSERT_NE(atVertex, nullptr);
    EXPECT_EQ(atVertex->vertex, built.vertices[0]);
    EXPECT_EQ(body.classifyPoint({1, 1, 1}, entity), 1);
    ASSERT_NE(dynamic_cast<Edge*>(entity), nullptr);
    EXPECT_EQ(dynamic_cast<Edge*>(entity)->vertex, built.vertices[7]);

    // On an edge: that edge (either of its two sides).
    EXPECT_EQ(body.classifyPoint({0.5, 0, 0}, entity), 2);
    auto* onEdge = dynamic_cast<Edge*>(entity);
    ASSERT_NE(onEdge, nullptr);
    EXPECT_EQ((std::set<Vertex*>{onEdge->vertex, onEdge->next->vertex}),
              (std::set<Vertex*>{built.vertices[0], built.vertices[1]}));

    // On a face: the face.
    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 0}, entity), 3);
    EXPECT_EQ(entity, built.faces[4]);
    EXPECT_EQ(body.classifyPoint({1, 0.25, 0.75}, entity), 3);
    EXPECT_EQ(entity, built.faces[1]);

    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 0.5}, entity), 4);
    EXPECT_EQ(entity, nullptr);
    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 1.5}, entity), 0);
    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 1 + 2e-6}, entity), 0); // inside the grown box, off the face

    body.negate();
    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 0.5}, entity), 0);
    EXPECT_EQ(body.classifyPoint({5, 5, 5}, entity), 4);
    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 1 + 2e-6}, entity), 4);
    EXPECT_EQ(body.classifyPoint({0.5, 0.5, 0}, entity), 3);
}

TEST(BodyClassify, APointInAFacePlaneOnTheLineOfAnEdgeButOffTheFaceIsOutside)
{
    // The top face at z = 0 is the triangle (1, 0), (2, 0), (0, 1). The point (0.5, 0, 0) lies in
    // its plane and its box, on the line of the edge (1, 0) - (2, 0), but outside the triangle
    // (and outside the prism): it is neither on that edge nor on the face.
    reseedRandomForTesting(5);
    Body body;
    buildBody(body, prismShape({{1, 0}, {2, 0}, {0, 1}}, -1, 0));
    Entity* entity = nullptr;
    EXPECT_EQ(body.classifyPoint({0.5, 0, 0}, entity), 0);
    EXPECT_EQ(body.classifyPoint({1.5, 0, 0}, entity), 2); // on that edge
    EXPECT_EQ(body.classifyPoint({1, 0.25, 0}, entity), 3);
}

// A unit square face at z = 0 (normal +z) with the given extra loop points.
struct SquareFace {
    Body body;
    Face* face = nullptr;
    std::vector<Vertex*> vertices;

    explicit SquareFace(std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
    {
        BodyShape shape;
        shape.points = std::move(points);
        shape.loops.emplace_back();
        for (std::size_t i = 0; i < shape.points.size(); ++i) {
            shape.loops[0].push_back(static_cast<int>(i));
        }
        const BuiltBody built = buildBody(body, shape);
        face = built.faces[0];
        vertices = built.vertices;
    }

    int cast(const Vector3& origin, const Vector3& direction, Entity*& entity, double& distance,
             double nearest = 1e30, double tolerance = 1e-6)
    {
        const Ray ray{origin, direction};
        const double wide[6] = {-10, -10, -10, 10, 10, 10};
        return face->intersectRay(ray, wide, tolerance, entity, nearest, distance, false);
    }
};

TEST(FaceIntersectRay, AnswersForHitsMissesAndTheInPlaneCases)
{
    reseedRandomForTesting(2);
    SquareFace square;
    struct Case {
        Vector3 origin;
        Vector3 direction;
        double nearest;
        int expected;
        double distance; // checked for answers 6
        const char* what;
    };
    const Case cases[] = {
        {{0.5, 0.5, -1}, {0, 0, 1}, 1e30, 6, 1.0, "hit from below"},
        {{0.25, 0.5, 2}, {0, 0, -1}, 1e30, 6, 2.0, "hit from above"},
        {{0.5, 0.5, -1}, {0, 0, 1}, 1.0, 0, 0, "not nearer than the nearest so far"},
        {{0.5, 0.5, -1}, {0, 0, -1}, 1e30, 0, 0, "plane behind the ray"},
        {{2, 2, -1}, {0, 0, 1}, 1e30, 0, 0, "beside the face"},
        {{0.5, 0.5, 1}, {1, 0, 0}, 1e30, 0, 0, "parallel"},
        {{0.5, 0.5, 1}, {1, 0, 1e-11}, 1e30, 0, 0, "nearly parallel"},
        {{0, 0, -1}, {0, 0, 1}, 1e30, 4, 0, "through a vertex"},
        {{0.5, 0, -1}, {0, 0, 1}, 1e30, 5, 0, "through an edge"},
        {{0.5, 0.5, 0}, {0, 0, 1}, 1e30, 3, 0, "origin inside the face"},
        {{0.5, 0.5, 5e-7}, {1, 0, 0}, 1e30, 3, 0, "origin within the tolerance of the face"},
        {{1, 1, 0}, {0, 0, 1}, 1e30, 1, 0, "origin at a vertex"},
        {{1, 0.5, 0}, {0, 0, 1}, 1e30, 2, 0, "origin on an edge"},
        {{1.5, 0.5, 0}, {0, 0, 1}, 1e30, 0, 0, "origin in the plane beside the face"},
    };
    for (const Case& c : cases) {
        Entity marker;
        Entity* entity = &marker;
        double distance = -1;
        const int answer = square.cast(c.origin, c.direction, entity, distance, c.nearest);
        EXPECT_EQ(answer, c.expected) << c.what;
        if (answer == 6) {
            EXPECT_NEAR(distance, c.distance, 1e-12) << c.what;
        }
        if (answer == 3 || answer == 6) {
            EXPECT_EQ(entity, square.face) << c.what;
        }
        if (answer == 1 || answer == 4) {
            auto* edge = dynamic_cast<Edge*>(entity);
            ASSERT_NE(edge, nullptr) << c.what;
            EXPECT_EQ(edge->vertex->point, Vector3(c.origin.x, c.origin.y, 0)) << c.what;
        }
        if (answer == 2 || answer == 5) {
            auto* edge = dynamic_cast<Edge*>(entity);
            ASSERT_NE(edge, nullptr) << c.what;
            const Vector3 a = edge->vertex->point;
            const Vector3 b = edge->next->vertex->point;
            EXPECT_NEAR(distancePointLine(a, b - a, {c.origin.x, c.origin.y, 0}), 0.0, 1e-12) << c.what;
        }
    }
}

TEST(FaceIntersectRay, AnOriginOnTheLineOfAnEdgeBeyondItsEndIsNotOnTheEdge)
{
    // The triangle (1, 0), (2, 0), (0, 1): (0.5, 0) lies in its box on the line of the edge
    // (1, 0) - (2, 0), outside the triangle.
    reseedRandomForTesting(4);
    SquareFace triangle({{1, 0, 0}, {2, 0, 0}, {0, 1, 0}});
    Entity* entity = nullptr;
    double distance = 0;
    EXPECT_EQ(triangle.cast({0.5, 0, 0}, {0, 0, 1}, entity, distance), 0);
    EXPECT_EQ(triangle.cast({1.25, 0, 0}, {0, 0, 1}, entity, distance), 2);
    EXPECT_EQ(triangle.cast({1.25, 0.25, 0}, {0, 0, 1}, entity, distance), 3);
}

TEST(FaceIntersectRay, ATestLineThroughAVertexRetriesInARotatedProjection)
{
    // A house-shaped pentagon: the test line through (0.5, 1) meets the corners (0, 1) and (2, 1),
    // so the first projection is ambiguous and a rotated one decides.
    reseedRandomForTesting(4);
    SquareFace house({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}});
    Entity* entity = nullptr;
    double distance = 0;
    EXPECT_EQ(house.cast({0.5, 1, 0}, {0, 0, 1}, entity, distance), 3);
    EXPECT_EQ(house.cast({0.5, 1, -3}, {0, 0, 1}, entity, distance), 6);
    EXPECT_EQ(house.cast({-0.5, 1, -3}, {0, 0, 1}, entity, distance), 0);
}

TEST(FaceIntersectRay, AnEdgeWithoutProjectedLengthIsSkipped)
{
    // Vertices 2 and 3 coincide at (1, 0.5): their edge has no direction. With the tolerance 0.1
    // it passes the first filter for a point at height 0.45 (0.05 below it) and must not count as
    // a crossing: only the edge (1, 0) - (1, 0.5) crosses the test line. (The shallow edge
    // (1, 0.5) - (3, 0.6) passes within the tolerance of the point's line but not near the point.)
    reseedRandomForTesting(4);
    SquareFace face({{0, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {1, 0.5, 0}, {3, 0.6, 0}, {3, 1, 0}, {0, 1, 0}});
    Entity* entity = nullptr;
    double distance = 0;
    EXPECT_EQ(face.cast({0.3, 0.45, 0}, {0, 0, 1}, entity, distance, 1e30, 0.1), 3);
    EXPECT_EQ(entity, face.face);
}

TEST(FaceIntersectRay, AllLoopsModeCountsOverEveryLoopOfTheWorkChain)
{
    // A square with a square hole, as two separate loops of one face (the boolean engine's cut
    // faces look like this): outer loop counter-clockwise, hole clockwise. The chain of `work`
    // names one edge of each loop.
    reseedRandomForTesting(8);
    BodyShape shape;
    shape.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
    shape.loops = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    Body body;
    const BuiltBody built = buildBody(body, shape);
    Face* face = built.faces[0];
    // Move the hole's edges into the first face.
    Edge* const outer = face->edges;
    Edge* const hole = built.faces[1]->edges;
    const std::vector<Edge*> holeLoop = loopOf(built.faces[1]);
    for (Edge* e : holeLoop) {
        e->face = face;
    }
    built.faces[1]->edges = nullptr;
    // The hole edge twice on the chain: the second must be passed over (already walked).
    Edge* again = hole->next;
    face->work = outer;
    outer->link = hole;
    hole->link = again;
    again->link = nullptr;

    const double wide[6] = {-10, -10, -10, 10, 10, 10};
    Entity* entity = nullptr;
    double distance = 0;
    const Ray inHole{{2, 2, -1}, {0, 0, 1}};
    EXPECT_EQ(face->intersectRay(inHole, wide, 1e-6, entity, 1e30, distance, true), 0);
    EXPECT_EQ(face->intersectRay(inHole, wide, 1e-6, entity, 1e30, distance, false), 6); // outer loop only
    const Ray inRing{{0.5, 2, -1}, {0, 0, 1}};
    EXPECT_EQ(face->intersectRay(inRing, wide, 1e-6, entity, 1e30, distance, true), 6);
    const Ray onHoleEdge{{1, 2, 0}, {0, 0, 1}};
    EXPECT_EQ(face->intersectRay(onHoleEdge, wide, 1e-6, entity, 1e30, distance, true), 2);
    face->work = nullptr;
    // Give the hole back to its face, so the body deletes every edge once.
    for (Edge* e : holeLoop) {
        e->face = built.faces[1];
    }
    built.faces[1]->edges = hole;
}

TEST(ClipRayToBox, SegmentFromTheOriginToTheExit)
{
    const double box[6] = {0, 0, 0, 4, 2, 1};
    double segment[6];
    clipRayToBox(box, segment, Ray{{1, 1, 0.5}, {1, 0, 0}});
    const double alongX[6] = {1, 1, 0.5, 4, 1, 0.5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(segment[i], alongX[i]) << i;
    }
    const Vector3 d = Vector3(1, 1, 1).normalized();
    clipRayToBox(box, segment, Ray{{1, 1, 0.5}, d});
    // Leaves through z = 1 after 0.5 along each axis.
    const double diagonal[6] = {1, 1, 0.5, 1.5, 1.5, 1.0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(segment[i], diagonal[i], 1e-12) << i;
    }
    clipRayToBox(box, segment, Ray{{3, 1, 0.5}, {-1, 0, 0}});
    EXPECT_DOUBLE_EQ(segment[0], 0.0);
    EXPECT_DOUBLE_EQ(segment[3], 3.0);
}

TEST(BodyEncloses, NestedDisjointAndTouchingBodies)
{
    reseedRandomForTesting(6);
    Body large;
    buildBody(large, cubeShape({0, 0, 0}, {3, 3, 3}));
    Body small;
    buildBody(small, cubeShape({1, 1, 1}, {2, 2, 2}));
    Body apart;
    buildBody(apart, cubeShape({5, 5, 5}, {6, 6, 6}));
    Body same;
    buildBody(same, cubeShape({0, 0, 0}, {3, 3, 3}));
    EXPECT_TRUE(large.encloses(small));
    EXPECT_FALSE(small.encloses(large));
    EXPECT_FALSE(large.encloses(apart));
    EXPECT_FALSE(apart.encloses(large));
    // Every sample of an identical body lies on the boundary: not enclosed.
    EXPECT_FALSE(large.encloses(same));
    Body empty;
    EXPECT_FALSE(large.encloses(empty));
}

} // namespace
