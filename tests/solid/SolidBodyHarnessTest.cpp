// The solid-body layer's part of the property harness: chains of combinations on one solid body,
// made the way the filter layer makes them (start boxes, frustums, lasso prisms, boxes, sections),
// checked at every step for a valid closed body that agrees with the chain's half-space oracle (in
// exact and in accelerated containment), and for a closed triangle set that encloses the body's volume. Small
// fixed sets run in CI; TESSALINE_MODELER_PAIRS=<n> runs n chains by hand.

#include "solid/BodyFromPoints.h"
#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Body.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Random.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"
#include "support/RandomShapes.h"
#include "support/SolidBodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::createBodyFromPoints;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Impl = QBSolidBody::Impl;

int chainsToRun(int inCi)
{
    const char* value = std::getenv("TESSALINE_MODELER_PAIRS");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : inCi;
}

// One operand of a chain: the solid body, where a point lies against it, and the planes of its
// faces (extended), near which the oracle is not asked.
struct Operand {
    QBSolidBody body;
    std::function<bool(const Vector3&)> inside;
    ConvexShape planes;
    std::string name;
};

// Whether the point lies inside the counter-clockwise polygon (even-odd crossings).
bool insidePolygon(const std::vector<Vector2>& polygon, const Vector2& p)
{
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vector2& a = polygon[i];
        const Vector2& b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

Operand convexOperand(std::mt19937& random, const Vector3& centre)
{
    std::uniform_int_distribution<int> kind(0, 3);
    Operand operand;
    switch (kind(random)) {
    case 0:
    case 1: {
        // A view frustum or a turned limit box: six planes.
        const ShapeFamily family = kind(random) % 2 == 0 ? ShapeFamily::Frustums : ShapeFamily::RotatedBoxes;
        operand.planes = randomConvexShape(random, family, centre);
        operand.body = QBSolidBody::createFromFrustum(frustumPlanes(operand.planes));
        operand.name = family == ShapeFamily::Frustums ? "frustum" : "turned box";
        break;
    }
    case 2: {
        // A convex prism from its two rings.
        operand.planes = randomConvexShape(random, ShapeFamily::ConvexPrisms, centre);
        const std::size_t n = operand.planes.shape.points.size() / 2;
        const std::vector<Vector3>& points = operand.planes.shape.points;
        Polyvar::Body prism =
            createBodyFromPoints({points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n)},
                                 {points.begin() + static_cast<std::ptrdiff_t>(n), points.end()});
        operand.body.getImpl().addNewBody(prism);
        operand.name = "convex prism";
        break;
    }
    default: {
        // An axis-aligned box.
        std::uniform_real_distribution<double> size(0.5, 2.5);
        const Vector3 half{size(random) / 2, size(random) / 2, size(random) / 2};
        operand.planes = convexShape(cubeShape(centre - half, centre + half));
        operand.body = QBSolidBody::createFromBox(QBBox(centre - half, centre + half));
        operand.name = "box";
        break;
    }
    }
    const ConvexShape shape = operand.planes;
    operand.inside = [shape](const Vector3& p) { return shape.signedDistance(p) < 0; };
    return operand;
}

// A lasso: a star-shaped polygon of 5 to 12 points, extruded along a random axis.
Operand lassoOperand(std::mt19937& random, const Vector3& centre)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int points = 5 + static_cast<int>(random() % 8);
    std::vector<Vector2> polygon;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * std::numbers::pi * (i + 0.6 * unit(random)) / points;
        const double radius = 0.4 + 1.2 * unit(random);
        polygon.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    const double depth = 0.8 + 2 * unit(random);
    Vector3 x;
    Vector3 y;
    Vector3 z;
    randomRotation(random, x, y, z);
    const BodyShape shape = transformed(prismShape(polygon, -depth / 2, depth / 2), x, y, z, centre);
    Operand operand;
    operand.planes = convexShape(shape);
    const std::size_t n = polygon.size();
    Polyvar::Body prism =
        createBodyFromPoints({shape.points.begin(), shape.points.begin() + static_cast<std::ptrdiff_t>(n)},
                             {shape.points.begin() + static_cast<std::ptrdiff_t>(n), shape.points.end()});
    operand.body.getImpl().addNewBody(prism);
    operand.inside = [=](const Vector3& p) {
        const Vector3 q = p - centre;
        return std::abs(q.dot(z)) < depth / 2 && insidePolygon(polygon, {q.dot(x), q.dot(y)});
    };
    operand.name = "lasso";
    return operand;
}

// The structural checks of the body's first body, and its triangles against its volume.
void checkBody(const QBSolidBody& solid)
{
    ASSERT_LE(solid.getImpl().getBodies().size(), 1u);
    Polyvar::Body body;
    copyFirstBody(solid, body);
    EXPECT_TRUE(isConsistent(body));
    if (body.faces == nullptr) {
        EXPECT_TRUE(solid.getTriangles().empty());
        return;
    }
    EXPECT_FALSE(body.isNegated());
    EXPECT_TRUE(isClosedManifold(body));
    for (Polyvar::Face* f : facesOf(body)) {
        EXPECT_TRUE(f->isPlanar(1e-6));
    }
    EXPECT_TRUE(body.checkNewBody());
    const std::vector<QBTriangle> triangles = solid.getTriangles();
    EXPECT_TRUE(isClosedTriangleSet(triangles));
    const double volume = body.volume();
    EXPECT_GT(volume, 0.0);
    EXPECT_NEAR(signedVolume(triangles), volume, 1e-9 * std::abs(volume) + 1e-12);
}

// A copy of the body that tests containment through its ray tree.
QBSolidBody acceleratedCopy(const QBSolidBody& body)
{
    QBSolidBody copy(body);
    copy.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
    copy.getImpl().updateAccelerationStructure();
    return copy;
}

// Points drawn in the box, each clearly off every guard plane, must be contained exactly when the
// oracle says so, in both containment modes. Answers how many points were asked.
int checkMembership(const QBSolidBody& body, const std::function<bool(const Vector3&)>& inside,
                    const std::vector<std::shared_ptr<const ConvexShape>>& guards, std::mt19937& random,
                    int points)
{
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    const QBSolidBody accelerated = acceleratedCopy(body);
    int asked = 0;
    int disagreements = 0;
    for (int i = 0; i < points && disagreements <= 3; ++i) {
        const Vector3 p{coordinate(random), coordinate(random), coordinate(random)};
        bool nearAPlane = false;
        for (const auto& guard : guards) {
            nearAPlane = nearAPlane || guard->planeDistance(p) <= 1e-5;
        }
        if (nearAPlane) {
            continue;
        }
        ++asked;
        const bool expected = inside(p);
        if (body.getImpl().contains(p) != expected) {
            ++disagreements;
            ADD_FAILURE() << "point " << p.x << ", " << p.y << ", " << p.z << ": oracle "
                          << (expected ? "inside" : "outside");
        }
        if (accelerated.getImpl().contains(p) != expected) {
            ++disagreements;
            ADD_FAILURE() << "accelerated, point " << p.x << ", " << p.y << ", " << p.z << ": oracle "
                          << (expected ? "inside" : "outside");
        }
    }
    return asked;
}

TEST(SolidBodyHarness, RandomChainsOfCombinationsStayValidAndAgreeWithTheOracle)
{
    const int chains = chainsToRun(6);
    const int steps = 20;
    Polyvar::reseedRandomForTesting(60);
    std::mt19937 random(6001);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> around(-1.2, 1.2);
    int nonEmptySteps = 0;
    int operations[4] = {0, 0, 0, 0};
    for (int chain = 0; chain < chains; ++chain) {
        SCOPED_TRACE("chain " + std::to_string(chain));
        std::vector<std::shared_ptr<const ConvexShape>> guards;
        std::function<bool(const Vector3&)> inside;
        QBSolidBody body;
        if (chain % 2 == 0) {
            // The start box of the per-scan bodies, a cube of half-size 20000 about the origin.
            body = QBSolidBody::createFromBox(QBBox(QBVector3T<double>(0, 0, 0), 20000.0));
            inside = [](const Vector3&) { return true; };
        } else {
            Operand first = convexOperand(random, {0, 0, 0});
            body = first.body;
            inside = first.inside;
            guards.push_back(std::make_shared<const ConvexShape>(first.planes));
        }
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const Vector3 centre{around(random), around(random), around(random)};
            const double choice = unit(random);
            const std::function<bool(const Vector3&)> before = inside;
            if (choice < 0.2) {
                // A cut by a plane through the region, its normal of any length.
                Vector3 x;
                Vector3 y;
                Vector3 n;
                randomRotation(random, x, y, n);
                const double d = -n.dot(centre);
                const double scale = 0.1 + 5 * unit(random);
                body.getImpl().section(QBPlane(n * scale, d * scale));
                inside = [=](const Vector3& p) { return before(p) && n.dot(p) + d < 0; };
                ConvexShape plane;
                plane.normals = {n};
                plane.offsets = {d};
                guards.push_back(std::make_shared<const ConvexShape>(plane));
                ++operations[3];
            } else {
                Operand operand =
                    unit(random) < 0.4 ? lassoOperand(random, centre) : convexOperand(random, centre);
                SCOPED_TRACE(operand.name);
                ASSERT_EQ(operand.body.getImpl().getBodies().size(), 1u);
                const std::function<bool(const Vector3&)> part = operand.inside;
                if (choice < 0.55) {
                    body.getImpl().unite(operand.body.getImpl());
                    inside = [=](const Vector3& p) { return before(p) || part(p); };
                    ++operations[0];
                } else if (choice < 0.85) {
                    body.getImpl().subtract(operand.body.getImpl());
                    inside = [=](const Vector3& p) { return before(p) && !part(p); };
                    ++operations[1];
                } else {
                    body.getImpl().intersect(operand.body.getImpl());
                    inside = [=](const Vector3& p) { return before(p) && part(p); };
                    ++operations[2];
                }
                guards.push_back(std::make_shared<const ConvexShape>(operand.planes));
            }
            checkBody(body);
            checkMembership(body, inside, guards, random, 60);
            nonEmptySteps += body.getImpl().hasFaces() ? 1 : 0;
            if (HasFailure()) {
                return;
            }
        }
    }
    // Every kind of step ran, and most steps left something to test.
    for (int count : operations) {
        EXPECT_GT(count, 0);
    }
    EXPECT_GT(nonEmptySteps, chains * steps / 2);
}

TEST(SolidBodyHarness, TrianglesOfRandomBooleansAreClosedAndEncloseTheBodysVolume)
{
    // Pairs of the modeler's harness families, grid pairs with shared faces and edges among them,
    // combined through the solid bodies.
    const int pairs = chainsToRun(12);
    Polyvar::reseedRandomForTesting(66);
    std::mt19937 random(6601);
    std::uniform_real_distribution<double> offset(-1.2, 1.2);
    const ShapeFamily families[] = {ShapeFamily::RotatedBoxes, ShapeFamily::ConvexPrisms,
                                    ShapeFamily::Frustums};
    for (int i = 0; i < pairs; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        ConvexShape a;
        ConvexShape b;
        if (i % 3 == 2) {
            randomGridPair(random, a, b);
        } else {
            a = randomConvexShape(random, families[i % 3], {0, 0, 0});
            b = randomConvexShape(random, families[(i / 3) % 3],
                                  {offset(random), offset(random), offset(random)});
        }
        const QBSolidBody bodyB = solidFromShape(b.shape);
        void (Impl::*const operations[])(const Impl&) = {&Impl::unite, &Impl::subtract, &Impl::intersect};
        std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
        for (auto operation : operations) {
            QBSolidBody body = solidFromShape(a.shape);
            (body.getImpl().*operation)(bodyB.getImpl());
            checkBody(body);
            // The ray tree answers as the modeler for points clearly off both operands' planes.
            const QBSolidBody accelerated = acceleratedCopy(body);
            for (int k = 0; k < 100; ++k) {
                const Vector3 p{coordinate(random), coordinate(random), coordinate(random)};
                if (a.planeDistance(p) <= 1e-5 || b.planeDistance(p) <= 1e-5) {
                    continue;
                }
                EXPECT_EQ(accelerated.getImpl().contains(p), body.getImpl().contains(p))
                    << p.x << ", " << p.y << ", " << p.z;
            }
        }
    }
}

} // namespace
