#include "solid/FlatBoundingVolumeTree.h"

#include "solid/QBBoundingVolumeNode.h"
#include "solid/QBBoundingVolumeSphere.h"
#include "solid/QBBoundingVolumeTree.h"
#include "solid/QBSolidBody.h"
#include "solid/modeler/Random.h"
#include "support/BooleanCases.h"
#include "support/RandomShapes.h"
#include "support/SolidBodies.h"

#include <common/QBTriangle.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::buildBoundingVolumeTree;
using Marvane::Orvalis::SolidModeling::FlatBoundingVolumeTree;
using Marvane::Orvalis::SolidModeling::makeRayDirections;
using Marvane::Orvalis::SolidModeling::QBBoundingVolume;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeNode;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeSphere;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeTree;
using P3 = QBVector3T<double>;

QBBoundingVolumeTree builtTree(const std::vector<QBTriangle>& triangles)
{
    QBBoundingVolumeTree tree;
    buildBoundingVolumeTree(tree, triangles);
    makeRayDirections(tree);
    return tree;
}

// The node walk's answer for one ray, as contains takes it: -1 ambiguous, otherwise the crossings.
int nodeWalk(const QBBoundingVolumeTree& tree, const QBRay& ray)
{
    int hits = 0;
    int r = tree.root->volume->intersect(ray);
    if (r == QBBoundingVolume::kHit) {
        r = tree.root->left->countHits(ray, hits);
        if (r != QBBoundingVolume::kAmbiguous && tree.root->right != nullptr) {
            r = tree.root->right->countHits(ray, hits);
        }
    }
    return r == QBBoundingVolume::kAmbiguous ? -1 : hits;
}

// Sphere tests of the node walk along the ray (the flat walk's visits when no plane bound skips).
std::size_t nodeWalkSpheres(const QBBoundingVolumeNode* node, const QBRay& ray)
{
    if (node == nullptr || node->isLeaf()) {
        return 0;
    }
    if (node->volume->intersect(ray) != QBBoundingVolume::kHit) {
        return 1;
    }
    return 1 + nodeWalkSpheres(node->left.get(), ray) + nodeWalkSpheres(node->right.get(), ray);
}

int flatWalk(const FlatBoundingVolumeTree& flat, const QBRay& ray)
{
    int hits = 0;
    return flat.countHits(ray.getOrigin(), ray.getDirection(), hits) == QBBoundingVolume::kAmbiguous ? -1
                                                                                                     : hits;
}

// Points that put rays through the awkward places: uniform in the bounds, the triangles' corners,
// the middles of their edges, points on their planes, and points on a coarse grid over the bounds
// (whose coordinates the axis-aligned faces of the bodies share).
std::vector<P3> probePoints(const QBBoundingVolumeTree& tree, const std::vector<QBTriangle>& triangles,
                            std::size_t uniform, std::mt19937& random)
{
    const P3 low = tree.bounds.getMin();
    const P3 high = tree.bounds.getMax();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<P3> points;
    for (std::size_t i = 0; i < uniform; ++i) {
        points.push_back({low.x + (high.x - low.x) * unit(random), low.y + (high.y - low.y) * unit(random),
                          low.z + (high.z - low.z) * unit(random)});
    }
    for (std::size_t i = 0; i < triangles.size(); i += 1 + triangles.size() / 200) {
        const QBTriangle& t = triangles[i];
        points.push_back(t.getPoint(0));
        points.push_back((t.getPoint(1) + t.getPoint(2)) * 0.5);
        const double u = unit(random);
        const double v = unit(random) * (1 - u);
        // in the plane, inside the triangle and beyond its first edge
        points.push_back(t.getPoint(0) + (t.getPoint(1) - t.getPoint(0)) * u +
                         (t.getPoint(2) - t.getPoint(0)) * v);
        // just off the plane, around the margins of the walk's plane bounds
        const P3 inPlane =
            t.getPoint(0) + (t.getPoint(1) - t.getPoint(0)) * u + (t.getPoint(2) - t.getPoint(0)) * v;
        const P3 normal = t.getAreaNormal().normalized();
        const double diagonal = (high - low).length();
        for (const double offset : {1e-12, -1e-10, 1e-9, -3e-9, 1e-7}) {
            points.push_back(inPlane + normal * (offset * diagonal));
        }
        points.push_back(t.getPoint(0) + (t.getPoint(1) - t.getPoint(0)) * (1 + u) -
                         (t.getPoint(2) - t.getPoint(0)) * v);
    }
    const int steps = 8;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            for (int k = 0; k <= steps; ++k) {
                points.push_back({low.x + (high.x - low.x) * i / steps, low.y + (high.y - low.y) * j / steps,
                                  low.z + (high.z - low.z) * k / steps});
            }
        }
    }
    return points;
}

// Compares the flat walk with the node walk: contains on every probe point, and single rays from
// the probe points along the first direction, the stored ones, the axes and directions lying in a
// triangle's plane (which the triangle test answers through its parallel branch).
// Answers the sphere tests of the first rays of the points in both walks, flat walk first.
std::pair<std::size_t, std::size_t> expectSameAnswers(const std::vector<QBTriangle>& triangles,
                                                      std::size_t uniform, unsigned seed)
{
    std::pair<std::size_t, std::size_t> visits{0, 0};
    const QBBoundingVolumeTree tree = builtTree(triangles);
    EXPECT_NE(tree.root, nullptr);
    const FlatBoundingVolumeTree* flat = tree.flatWalk();
    EXPECT_NE(flat, nullptr);
    if (flat == nullptr) {
        return visits;
    }
    std::mt19937 random(seed);
    const std::vector<P3> points = probePoints(tree, triangles, uniform, random);
    std::size_t inside = 0;
    std::size_t ambiguousRays = 0;
    std::size_t crossingRays = 0;
    std::vector<P3> directions = tree.rayDirections;
    for (const P3& axis : {P3(1, 0, 0), P3(0, 1, 0), P3(0, 0, 1), P3(-1, 0, 0), P3(0, -1, 0), P3(0, 0, -1)}) {
        directions.push_back(axis);
    }
    for (std::size_t n = 0; n < points.size(); ++n) {
        const P3& p = points[n];
        const bool expected = tree.containsByNodes(p);
        EXPECT_EQ(tree.contains(p), expected)
            << "point " << n << " (" << p.x << ", " << p.y << ", " << p.z << ")";
        if (tree.contains(p) != expected) {
            return visits;
        }
        const P3 away = (p - tree.bounds.getCenter()).normalized();
        visits.first += flat->countVisits(p, away).nodes;
        visits.second += nodeWalkSpheres(tree.root.get(), QBRay(p, away));
        inside += expected ? 1 : 0;
        // Every tenth point: the single rays.
        if (n % 10 != 0) {
            continue;
        }
        std::vector<P3> rays = directions;
        rays.push_back((p - tree.bounds.getCenter()).normalized());
        const QBTriangle& t = triangles[n % triangles.size()];
        rays.push_back((t.getPoint(1) - t.getPoint(0)).normalized());
        rays.push_back((t.getPoint(2) - p).normalized());
        for (const P3& d : rays) {
            const QBRay ray(p, d);
            const int expectedHits = nodeWalk(tree, ray);
            EXPECT_EQ(flatWalk(*flat, ray), expectedHits)
                << "point " << n << " (" << p.x << ", " << p.y << ", " << p.z << ") along (" << d.x << ", "
                << d.y << ", " << d.z << ")";
            if (flatWalk(*flat, ray) != expectedHits) {
                return visits;
            }
            ambiguousRays += expectedHits < 0 ? 1 : 0;
            crossingRays += expectedHits > 0 ? 1 : 0;
        }
    }
    // The probes reach both answers and the ambiguous rays, so the comparison covers every branch.
    EXPECT_GT(inside, 0u);
    EXPECT_LT(inside, points.size());
    EXPECT_GT(ambiguousRays, 0u);
    EXPECT_GT(crossingRays, 0u);
    return visits;
}

QBSolidBody caseBody(char which)
{
    Polyvar::reseedRandomForTesting(61);
    if (which == 'A') {
        QBSolidBody body = solidFromShape(caseACube());
        body.getImpl().unite(solidFromShape(caseATurnedCube()).getImpl());
        return body;
    }
    if (which == 'B') {
        QBSolidBody body = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {100, 100, 20}));
        for (const BodyShape& prism : prismsThroughBox(10, 5, 3.0, 1)) {
            body.getImpl().subtract(solidFromShape(prism).getImpl());
        }
        return body;
    }
    const std::vector<BodyShape> stars = caseCStars(3);
    QBSolidBody body = solidFromShape(stars.front());
    for (std::size_t i = 1; i < stars.size(); ++i) {
        body.getImpl().unite(solidFromShape(stars[i]).getImpl());
    }
    return body;
}

TEST(FlatBoundingVolumeTree, AnswersAsTheNodeWalkOnTheBooleanBenchmarkCases)
{
    for (const char which : {'A', 'B', 'C'}) {
        SCOPED_TRACE(std::string("case ") + which);
        const std::vector<QBTriangle> triangles = caseBody(which).getTriangles();
        ASSERT_GT(triangles.size(), 12u);
        const auto [flatVisits, nodeVisits] =
            expectSameAnswers(triangles, 20000, 200 + static_cast<unsigned>(which));
        // The plane bounds skip nodes whose spheres the rays hit, so the comparison covers them.
        EXPECT_LT(flatVisits, nodeVisits);
    }
}

TEST(FlatBoundingVolumeTree, AnswersAsTheNodeWalkOnRandomBodies)
{
    // Booleans of random boxes, turned boxes and prisms: shared planes, slivers of the cut caps,
    // edges and corners on the probe grid.
    std::mt19937 random(6101);
    std::uniform_real_distribution<double> around(-1.5, 1.5);
    const ShapeFamily families[] = {ShapeFamily::RotatedBoxes, ShapeFamily::ConvexPrisms,
                                    ShapeFamily::Frustums, ShapeFamily::IntegerGrid};
    Polyvar::reseedRandomForTesting(62);
    for (int body = 0; body < 12; ++body) {
        SCOPED_TRACE("body " + std::to_string(body));
        QBSolidBody solid = solidFromShape(randomConvexShape(random, families[body % 4], {0, 0, 0}).shape);
        for (int step = 0; step < 4; ++step) {
            const Vector3 centre{around(random), around(random), around(random)};
            const QBSolidBody other =
                step == 3 ? QBSolidBody::createFromBox(
                                QBBox(centre - Vector3{0.7, 0.5, 0.6}, centre + Vector3{0.7, 0.5, 0.6}))
                          : solidFromShape(
                                randomConvexShape(random, families[(body + step + 1) % 4], centre).shape);
            if (step % 2 == 0) {
                solid.getImpl().subtract(other.getImpl());
            } else {
                solid.getImpl().unite(other.getImpl());
            }
        }
        std::vector<QBTriangle> triangles = solid.getTriangles();
        if (triangles.size() < 4) {
            continue;
        }
        // The last bodies far from the origin, as surveyed coordinates are: rounding grows with
        // the coordinates while the body stays small.
        if (body >= 8) {
            const P3 far(612345.25, 4234567.5, 312.75);
            for (QBTriangle& t : triangles) {
                t = QBTriangle(t.getPoint(0) + far, t.getPoint(1) + far, t.getPoint(2) + far);
            }
        }
        expectSameAnswers(triangles, 2000, 300 + static_cast<unsigned>(body));
    }
}

TEST(FlatBoundingVolumeTree, AnswersAsTheNodeWalkOnTriangleSoups)
{
    // Open, overlapping and degenerate triangles (repeated corners, collinear corners, slivers):
    // the walks need no closed surface to agree.
    std::mt19937 random(6102);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::uniform_int_distribution<int> grid(-2, 2);
    for (int soup = 0; soup < 4; ++soup) {
        SCOPED_TRACE("soup " + std::to_string(soup));
        std::vector<QBTriangle> triangles;
        for (int i = 0; i < 300; ++i) {
            auto point = [&] {
                return soup % 2 == 0 ? P3(coordinate(random), coordinate(random), coordinate(random))
                                     : P3(grid(random), grid(random), grid(random));
            };
            const P3 a = point();
            const P3 b = point();
            switch (i % 10) {
            case 0:
                triangles.emplace_back(a, b, a);
                break;
            case 1:
                triangles.emplace_back(a, b, (a + b) * 0.5);
                break;
            case 2:
                triangles.emplace_back(a, b, a + (b - a) * 1e-3 + P3(1e-9, 0, 0));
                break;
            default:
                triangles.emplace_back(a, b, point());
            }
        }
        expectSameAnswers(triangles, 1000, 400 + static_cast<unsigned>(soup));
    }
}

TEST(FlatBoundingVolumeTree, OnlyTreesOfTheBuiltShapeAreLaidOut)
{
    const std::vector<QBTriangle> triangles =
        QBSolidBody::createFromBox(QBBox({0, 0, 0}, {2, 2, 2})).getTriangles();
    QBBoundingVolumeTree tree = builtTree(triangles);
    ASSERT_NE(tree.flatWalk(), nullptr);
    EXPECT_EQ(tree.flatWalk()->nodeCount(), 2 * triangles.size() - 1);

    // A copy has its own nodes and shares the layout, which mirrors them.
    const QBBoundingVolumeTree copy(tree);
    EXPECT_EQ(copy.flatWalk(), tree.flatWalk());
    EXPECT_TRUE(copy.contains({1, 1, 1}));
    const QBBoundingVolumeTree moved(std::move(tree));
    EXPECT_NE(moved.flatWalk(), nullptr);
    EXPECT_TRUE(moved.contains({1, 1, 1}));

    // A replaced root is walked through its nodes (here: a sphere node without children, which
    // counts a hit), and laid out again only when it has the built shape.
    QBBoundingVolumeTree replaced(copy);
    replaced.root = std::make_unique<QBBoundingVolumeNode>(
        std::make_unique<QBBoundingVolumeSphere>(P3(1, 1, 1), 5.0), nullptr, nullptr);
    EXPECT_EQ(replaced.flatWalk(), nullptr);
    EXPECT_TRUE(replaced.contains({1.5, 1, 1}));
    replaced.prepareFlatWalk();
    EXPECT_EQ(replaced.flatWalk(), nullptr);
    EXPECT_TRUE(replaced.contains({1.5, 1, 1}));
    replaced.root = copy.root->clone();
    replaced.prepareFlatWalk();
    EXPECT_NE(replaced.flatWalk(), nullptr);
    EXPECT_TRUE(replaced.contains({1, 1, 1}));
}

} // namespace
