#include "solid/BodyFromPoints.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Face.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"
#include "support/RandomShapes.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::collapseShortEdges;
using Marvane::Orvalis::SolidModeling::createBodyFromPoints;
using Marvane::Orvalis::SolidModeling::removeDegenerateFaces;
using Marvane::Orvalis::SolidModeling::repairBody;
using Ring = std::vector<QBVector3T<double>>;
using tessaline::test::StderrCapture;

Ring translated(const Ring& ring, const QBVector3T<double>& offset)
{
    Ring out;
    for (const QBVector3T<double>& p : ring) {
        out.push_back(p + offset);
    }
    return out;
}

// Positions of a loop, turned so the smallest (lexicographically) comes first, for comparing loops
// without caring where they start.
std::vector<Vector3> canonicalLoop(const Polyvar::Face* face)
{
    std::vector<Vector3> points = loopPoints(face);
    const auto smallest =
        std::min_element(points.begin(), points.end(), [](const Vector3& a, const Vector3& b) {
            return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
        });
    std::rotate(points.begin(), smallest, points.end());
    return points;
}

void expectValidClosed(Polyvar::Body& body)
{
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(isClosedManifold(body));
    EXPECT_TRUE(body.checkNewBody());
    EXPECT_FALSE(body.isNegated());
}

TEST(CreateBodyFromPoints, TranslatedTriangleGivesAPrismOfFiveFacesAndSixVertices)
{
    const Ring a = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    StderrCapture capture;
    Polyvar::Body body = createBodyFromPoints(a, translated(a, {0, 0, 2}));
    capture.release();
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(body.faceCount(), 5u);
    EXPECT_EQ(body.vertexCount(), 6u);
    expectValidClosed(body);
    EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    // The face list ends with the cap of ring B, then the cap of ring A; the sides come first.
    const std::vector<Polyvar::Face*> faces = facesOf(body);
    ASSERT_EQ(faces.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(faces[static_cast<std::size_t>(i)]->edgeCount(), 4u);
    }
    // Ring A lies below ring B, so its cap faces down and its loop runs against the ring's order.
    const std::vector<Vector3> capA = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    const std::vector<Vector3> capB = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    EXPECT_EQ(canonicalLoop(faces[4]), capA);
    EXPECT_EQ(canonicalLoop(faces[3]), capB);
}

TEST(CreateBodyFromPoints, TooFewOrMismatchedPointsPrintTheirMessageAndGiveAnEmptyBody)
{
    const Ring square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Ring pentagon = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0.5, 1.5, 1}, {0, 1, 1}};
    const struct {
        const char* name;
        Ring a;
        Ring b;
        std::string message;
    } cases[] = {
        {"two points",
         {{0, 0, 0}, {1, 0, 0}},
         {{0, 0, 1}, {1, 0, 1}},
         "Error : Insufficient Point Count (2) : Marvane::Orvalis::SolidModeling::createBodyFromPoints "
         "537\n"},
        {"no points",
         {},
         {},
         "Error : Insufficient Point Count (0) : Marvane::Orvalis::SolidModeling::createBodyFromPoints "
         "537\n"},
        {"four and five points", square, pentagon,
         "Error : Missmatch size : Marvane::Orvalis::SolidModeling::createBodyFromPoints 544\n"},
        {"a non-finite corner", square, translated(square, {0, std::numeric_limits<double>::infinity(), 1}),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture capture;
        Polyvar::Body body = createBodyFromPoints(c.a, c.b);
        capture.release();
        EXPECT_EQ(capture.text(), c.message);
        EXPECT_EQ(body.faces, nullptr);
        EXPECT_EQ(body.vertices, nullptr);
        EXPECT_EQ(body.flags, 0u);
        EXPECT_EQ(body.cachedBox[0], 1e30);
        EXPECT_EQ(body.cachedBox[3], -1e30);
    }
}

TEST(CreateBodyFromPoints, RepeatedCornersAreRepairedAway)
{
    const Ring withRepeat = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const struct {
        const char* name;
        Ring b;
        unsigned faces;
        unsigned vertices;
        double volume;
    } cases[] = {
        // The side between the equal corners has no area: the box of a unit square.
        {"in both rings", translated(withRepeat, {0, 0, 1}), 6, 8, 1.0},
        // Ring B has five distinct corners: ring A's cap loses its zero-length edge and the
        // side there becomes a triangle.
        {"in ring A only", {{0, 0, 1}, {1, 0, 1}, {1, 0.5, 1}, {1, 1, 1}, {0, 1, 1}}, 7, 9, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture capture;
        Polyvar::Body body = createBodyFromPoints(withRepeat, c.b);
        capture.release();
        EXPECT_EQ(capture.text(), "body repaired\n");
        EXPECT_EQ(body.faceCount(), c.faces);
        EXPECT_EQ(body.vertexCount(), c.vertices);
        expectValidClosed(body);
        EXPECT_NEAR(body.volume(), c.volume, 1e-12);
    }
}

TEST(CreateBodyFromPoints, RandomConvexRingsOfEitherOrientationGiveValidPrisms)
{
    std::mt19937 random(60);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE("ring " + std::to_string(i));
        // A convex polygon in the plane of a random frame (x, y), extruded along z, possibly
        // sheared, by a height of either sign; half the rings run clockwise.
        Vector3 x;
        Vector3 y;
        Vector3 z;
        randomRotation(random, x, y, z);
        std::vector<double> angles;
        const int corners = 3 + static_cast<int>(random() % 14);
        for (int k = 0; k < corners; ++k) {
            angles.push_back(2 * std::numbers::pi * (k + 0.8 * unit(random)) / corners);
        }
        if (i % 2 == 1) {
            std::reverse(angles.begin(), angles.end());
        }
        const double radius = 0.5 + 3 * unit(random);
        const Vector3 centre{10 * unit(random), -5 * unit(random), 3 * unit(random)};
        Ring a;
        std::vector<Vector2> polygon;
        for (double angle : angles) {
            polygon.push_back({radius * std::cos(angle), radius * std::sin(angle)});
            a.push_back(centre + x * polygon.back().x + y * polygon.back().y);
        }
        double area = 0;
        for (std::size_t k = 0; k < polygon.size(); ++k) {
            const Vector2& p = polygon[k];
            const Vector2& q = polygon[(k + 1) % polygon.size()];
            area += 0.5 * (p.x * q.y - q.x * p.y);
        }
        const double height = (i % 4 < 2 ? 1 : -1) * (0.2 + 5 * unit(random));
        const Vector3 shear =
            (x * (unit(random) - 0.5) + y * (unit(random) - 0.5)) * (i % 3 == 0 ? 1.0 : 0.0);
        StderrCapture capture;
        Polyvar::Body body = createBodyFromPoints(a, translated(a, z * height + shear));
        capture.release();
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(body.faceCount(), static_cast<unsigned>(corners + 2));
        expectValidClosed(body);
        EXPECT_NEAR(body.volume(), std::abs(area * height), 1e-9 * std::abs(area * height));
    }
}

TEST(RepairBody, CollapsesAnEdgeOfNoLengthAndAnswersWhetherItChanged)
{
    // A cube whose top face carries an extra corner 1e-11 from another (squared distance 1e-22):
    // beyond the reach of the vertex merge's exact test only when it is not merged first, so the
    // pass itself is run here.
    BodyShape shape = cubeShape();
    shape.points.push_back({1, 1, 1 - 1e-11});
    for (std::vector<int>& loop : shape.loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const int from = loop[k];
            const int to = loop[(k + 1) % loop.size()];
            if ((from == 3 && to == 7) || (from == 7 && to == 3)) {
                // Split the edge 3-7 at the new point in both faces that share it.
                loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(k) + 1, 8);
                break;
            }
        }
    }
    Polyvar::Body body;
    buildBody(body, shape);
    ASSERT_TRUE(isConsistent(body));
    const unsigned edgesBefore = static_cast<unsigned>(edgesOf(body).size());
    EXPECT_TRUE(collapseShortEdges(body));
    EXPECT_TRUE(isConsistent(body));
    EXPECT_EQ(edgesOf(body).size(), edgesBefore - 2);
    EXPECT_FALSE(collapseShortEdges(body));
    EXPECT_FALSE(removeDegenerateFaces(body));
    body.purge();
    EXPECT_EQ(body.vertexCount(), 8u);
    EXPECT_TRUE(body.checkNewBody());

    // A body that needs nothing answers false and stays valid.
    Polyvar::Body clean;
    buildBody(clean, cubeShape());
    EXPECT_FALSE(repairBody(clean));
    expectValidClosed(clean);
    EXPECT_NEAR(clean.volume(), 1.0, 1e-12);
}

TEST(RepairBody, RemovesAFaceWithoutAreaAndTurnsAnInwardBodyOutward)
{
    // The unit cube with a zero-area sliver face along the edge 1-5: a third face there, whose
    // loop runs through the two edge ends and a point on the edge.
    Polyvar::Body inward;
    buildBody(inward, cubeShape());
    inward.negate();
    inward.flags = 0; // loops inward, flag clear: volume -1
    ASSERT_NEAR(inward.volume(), -1.0, 1e-12);
    EXPECT_FALSE(repairBody(inward));
    expectValidClosed(inward);
    EXPECT_NEAR(inward.volume(), 1.0, 1e-12);

    BodyShape shape = cubeShape();
    shape.points.push_back({0, 0, 0.5});
    shape.loops.push_back({0, 8, 4});
    Polyvar::Body sliver;
    buildBody(sliver, shape, Pairing::WholeSegment);
    EXPECT_TRUE(removeDegenerateFaces(sliver));
    EXPECT_EQ(sliver.faceCount(), 6u);
    EXPECT_TRUE(isConsistent(sliver));
    EXPECT_FALSE(removeDegenerateFaces(sliver));
}

} // namespace
