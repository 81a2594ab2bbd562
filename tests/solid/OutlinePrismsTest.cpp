// Polygon selections as triangle volumes: the weld of their caps, the outlines, and the prisms.

#include "solid/OutlinePrisms.h"

#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Random.h"
#include "support/SolidBodies.h"
#include "support/StderrCapture.h"

#include <common/QBPlane.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::bodyFromTriangleVolumes;
using Marvane::Orvalis::SolidModeling::outlineRingsFromTriangles;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Marvane::Orvalis::SolidModeling::triangleVolumeCorners;
using Impl = QBSolidBody::Impl;
using tessaline::test::StderrCapture;
using P3 = QBVector3T<double>;

struct Tri2 {
    Vector2 a;
    Vector2 b;
    Vector2 c;
};

// A triangle of the polygon swept into a volume: its corners on the near cap and, matching, on the
// far cap, with the five planes a selection gives (caps first, then the three sides).
struct TriangleVolume {
    P3 nearCorners[3];
    P3 farCorners[3];
    // Index 0 is the near cap, 1 the far cap, and 2 + k the side through the edge from corner k to
    // corner k + 1. triangleVolumeCorners and the tests that replace a single plane rely on this
    // order.
    std::vector<QBPlane> planes;
};

// Straight: the triangle at z = z0 and at z = z1.
TriangleVolume straightVolume(const Tri2& t, double z0, double z1)
{
    TriangleVolume v;
    const Vector2 corners[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
        v.nearCorners[k] = {corners[k].x, corners[k].y, z0};
        v.farCorners[k] = {corners[k].x, corners[k].y, z1};
    }
    // With z0 below z1, as in the calls here, both cap normals point out of the volume.
    v.planes = {QBPlane(P3(0, 0, -1), v.nearCorners[0]), QBPlane(P3(0, 0, 1), v.farCorners[0])};
    for (int k = 0; k < 3; ++k) {
        // Two near corners and the far partner of the first fix the side, since the sweep is
        // parallel to z and the fourth corner lies in the same plane.
        v.planes.emplace_back(v.nearCorners[k], v.nearCorners[(k + 1) % 3], v.farCorners[k]);
    }
    return v;
}

// In perspective from an eye at the origin: the triangle on the near plane z = 1, the far cap at
// z = 3 (every far corner three times its near one); the sides pass through the eye.
TriangleVolume perspectiveVolume(const Tri2& t)
{
    TriangleVolume v;
    const Vector2 corners[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
        v.nearCorners[k] = {corners[k].x, corners[k].y, 1};
        v.farCorners[k] = v.nearCorners[k] * 3.0;
    }
    v.planes = {QBPlane(P3(0, 0, -1), v.nearCorners[0]), QBPlane(P3(0, 0, 1), v.farCorners[0])};
    for (int k = 0; k < 3; ++k) {
        // Each far corner is a multiple of its near corner, so a plane through the eye and a near
        // edge contains the matching far edge as well.
        v.planes.emplace_back(P3(0, 0, 0), v.nearCorners[k], v.nearCorners[(k + 1) % 3]);
    }
    return v;
}

std::vector<std::vector<QBPlane>> planeLists(const std::vector<TriangleVolume>& volumes)
{
    std::vector<std::vector<QBPlane>> lists;
    for (const TriangleVolume& v : volumes) {
        lists.push_back(v.planes);
    }
    return lists;
}

// The corners of the near caps, three per triangle, and of the far caps.
void cornerLists(const std::vector<TriangleVolume>& volumes, std::vector<P3>& allA, std::vector<P3>& allB)
{
    for (const TriangleVolume& v : volumes) {
        // Both lists grow in the same order, so entry i of allA and entry i of allB are the two
        // ends of one swept corner. The outline code depends on that pairing to carry the near
        // ring over to the far cap.
        allA.insert(allA.end(), std::begin(v.nearCorners), std::end(v.nearCorners));
        allB.insert(allB.end(), std::begin(v.farCorners), std::end(v.farCorners));
    }
}

// The volume of one triangle volume from its six corners (caps and the two halves of each side).
double volumeOf(const TriangleVolume& v)
{
    const P3* a = v.nearCorners;
    const P3* b = v.farCorners;
    // The far cap is listed in reverse so that neighbouring triangles run through their common
    // edges in opposite directions. The surface is then consistently oriented, and the absolute
    // value removes the remaining choice between inward and outward.
    std::vector<QBTriangle> surface = {QBTriangle(a[0], a[1], a[2]), QBTriangle(b[0], b[2], b[1])};
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        surface.emplace_back(a[k], b[k], b[n]);
        surface.emplace_back(a[k], b[n], a[n]);
    }
    return std::abs(signedVolume(surface));
}

// Whether the point lies strictly inside the triangle volume, by at least `margin` from each plane.
bool insideVolume(const TriangleVolume& v, const P3& p, double margin)
{
    // The mean of the six corners lies strictly inside the convex volume, so its side of a plane
    // is the inner side whichever way the plane's normal points.
    P3 centre(0, 0, 0);
    for (int k = 0; k < 3; ++k) {
        centre = centre + (v.nearCorners[k] + v.farCorners[k]) / 6.0;
    }
    for (const QBPlane& plane : v.planes) {
        const double side = plane.distanceToPlane(centre);
        const double d = plane.distanceToPlane(p);
        // The negated comparison also refuses a product of zero, so a point exactly on a plane is
        // outside even with a margin of 0.
        if (!(d * side > 0) || std::abs(d) <= margin) {
            return false;
        }
    }
    return true;
}

// Measures to the unbounded planes and not to the faces, so it may call a point close that is far
// from the surface itself. That errs on the careful side for a filter. Without volumes it returns
// 1e300.
double distanceToNearestPlane(const std::vector<TriangleVolume>& volumes, const P3& p)
{
    double nearest = 1e300;
    for (const TriangleVolume& v : volumes) {
        for (const QBPlane& plane : v.planes) {
            nearest = std::min(nearest, plane.distanceToPlane(p, false));
        }
    }
    return nearest;
}

// Ear clipping of a simple counter-clockwise polygon.
std::vector<Tri2> triangulate(std::vector<Vector2> polygon)
{
    // Twice the signed area of o, a, b: positive when the path turns left at a, zero when the
    // three are in line.
    auto cross = [](const Vector2& o, const Vector2& a, const Vector2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Tri2> triangles;
    while (polygon.size() > 3) {
        bool clipped = false;
        for (std::size_t i = 0; i < polygon.size() && !clipped; ++i) {
            const Vector2& prev = polygon[(i + polygon.size() - 1) % polygon.size()];
            const Vector2& ear = polygon[i];
            const Vector2& next = polygon[(i + 1) % polygon.size()];
            // A reflex or straight corner cannot be an ear of a counter-clockwise polygon.
            if (cross(prev, ear, next) <= 0) {
                continue;
            }
            bool empty = true;
            for (const Vector2& q : polygon) {
                // Compared by address, so another entry with the same coordinates as one of the
                // three would still be tested.
                if (&q == &prev || &q == &ear || &q == &next) {
                    continue;
                }
                // The test includes the border, so a corner that merely touches the candidate
                // triangle blocks it too.
                if (cross(prev, ear, q) >= 0 && cross(ear, next, q) >= 0 && cross(next, prev, q) >= 0) {
                    empty = false;
                    break;
                }
            }
            if (empty) {
                // The triangle copies its corners before the erase below, which invalidates prev,
                // ear and next. Setting clipped then ends the scan, and the next round starts
                // again from the first corner.
                triangles.push_back({prev, ear, next});
                polygon.erase(polygon.begin() + static_cast<std::ptrdiff_t>(i));
                clipped = true;
            }
        }
        // Without an ear the outer loop would never shrink the polygon, so the test fails here and
        // the triangles found so far are returned.
        if (!clipped) {
            ADD_FAILURE() << "polygon is not simple";
            return triangles;
        }
    }
    triangles.push_back({polygon[0], polygon[1], polygon[2]});
    return triangles;
}

// The sign is kept on purpose: a body whose faces point inwards would give a negative volume and
// miss the positive values expected by the tests.
double bodyVolume(const QBSolidBody& body)
{
    return signedVolume(body.getTriangles());
}

TEST(OutlinePrisms, TriangleVolumeCornersMeetTheSideLinesWithTheCaps)
{
    const TriangleVolume v = straightVolume({{0, 0}, {2, 0}, {0, 1}}, -1, 2);
    std::vector<P3> ringA;
    std::vector<P3> ringB;
    ASSERT_TRUE(triangleVolumeCorners(v.planes, ringA, ringB));
    // Corner lines P2 n P3, P3 n P4, P4 n P2: the second, third and first corner.
    const P3 expectedA[3] = {{2, 0, -1}, {0, 1, -1}, {0, 0, -1}};
    ASSERT_EQ(ringA.size(), 3u);
    ASSERT_EQ(ringB.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((ringA[k] - expectedA[k]).length(), 0, 1e-12);
        // The sweep runs from z = -1 to z = 2, so each far corner is 3 above its near one, in the
        // same order.
        EXPECT_NEAR((ringB[k] - (expectedA[k] + P3(0, 0, 3))).length(), 0, 1e-12);
    }
    // Two parallel sides have no corner line: false, the rings untouched.
    std::vector<QBPlane> parallel = v.planes;
    // The same normal as side 2 with another offset, so sides 2 and 3 never meet.
    parallel[3] = QBPlane(parallel[2].getNormal(), parallel[2].getDistance() + 1);
    // The single marker point shows whether the failed call cleared or filled the ring.
    std::vector<P3> untouched = {{7, 7, 7}};
    EXPECT_FALSE(triangleVolumeCorners(parallel, untouched, ringB));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(OutlinePrisms, TrianglesSharingAnEdgeGiveOneOutlineOfFourAndOneQuadPrism)
{
    const std::vector<TriangleVolume> square = {straightVolume({{0, 0}, {1, 0}, {1, 1}}, 0, 2),
                                                straightVolume({{0, 0}, {1, 1}, {0, 1}}, 0, 2)};
    std::vector<P3> allA;
    std::vector<P3> allB;
    cornerLists(square, allA, allB);
    const auto outlines = outlineRingsFromTriangles(allA, allB);
    ASSERT_EQ(outlines.size(), 1u);
    // The diagonal from (0,0) to (1,1) belongs to both triangles and drops out; the four outer
    // edges remain.
    EXPECT_EQ(outlines[0].ringA.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(outlines[0].ringB[i], outlines[0].ringA[i] + P3(0, 0, 2));
    }
    Polyvar::Body body = bodyFromTriangleVolumes(planeLists(square));
    // Four sides and two caps: the diagonal leaves no edge on the caps. The volume is 1 x 1 x 2.
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_TRUE(body.checkNewBody());
    EXPECT_NEAR(body.volume(), 2.0, 1e-12);
    // Sizes that do not make triangles give no outline.
    allA.pop_back();
    EXPECT_TRUE(outlineRingsFromTriangles(allA, allB).empty());
}

TEST(OutlinePrisms, DisjointTrianglesGiveTwoPrismsUnited)
{
    const std::vector<TriangleVolume> apart = {straightVolume({{0, 0}, {1, 0}, {0, 1}}, 0, 1),
                                               straightVolume({{3, 0}, {4, 0}, {3, 1}}, 0, 1)};
    std::vector<P3> allA;
    std::vector<P3> allB;
    cornerLists(apart, allA, allB);
    EXPECT_EQ(outlineRingsFromTriangles(allA, allB).size(), 2u);
    const QBSolidBody body = QBSolidBody::createFromTriangleVolumes(planeLists(apart));
    // The two prisms do not touch, yet they are kept as one body with two separate pieces. Each
    // has base area 0.5 and height 1, so together they hold 1.
    ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
    EXPECT_NEAR(bodyVolume(body), 1.0, 1e-12);
    EXPECT_TRUE(body.getImpl().contains({0.2, 0.2, 0.5}));
    EXPECT_TRUE(body.getImpl().contains({3.2, 0.2, 0.5}));
    // This point lies in the gap between the pieces, inside their common bounding box but in
    // neither prism.
    EXPECT_FALSE(body.getImpl().contains({2, 0.2, 0.5}));
}

TEST(OutlinePrisms, VolumesThatAreNotFivePlanesMeetingInCornersAreSkipped)
{
    const TriangleVolume good = straightVolume({{0, 0}, {1, 0}, {0, 1}}, 0, 1);
    std::vector<QBPlane> four(good.planes.begin(), good.planes.begin() + 4);
    std::vector<QBPlane> six = good.planes;
    six.push_back(good.planes[0]);
    std::vector<QBPlane> parallelCaps = good.planes;
    parallelCaps[1] = QBPlane(P3(1, 0, 0), 5.0); // parallel to side x = 0: no far corner there
    // Too few planes, too many, a cap that misses a corner line, and none at all.
    const std::vector<std::vector<QBPlane>> bad = {four, six, parallelCaps, {}};

    const QBSolidBody none = QBSolidBody::createFromTriangleVolumes(bad);
    // The faceless body is a valid new body: it becomes the first body and holds no volume.
    EXPECT_FALSE(none.getImpl().hasFaces());
    EXPECT_FALSE(none.getImpl().contains({0.2, 0.2, 0.5}));
    EXPECT_EQ(none.getImpl().intersectsBox(QBBox({0, 0, 0}, {1, 1, 1})), 0);
    // Volume united in later counts as it should.
    QBSolidBody later(none);
    later.getImpl().unite(QBSolidBody::createFromBox(QBBox({0, 0, 0}, {1, 2, 1})).getImpl());
    EXPECT_NEAR(bodyVolume(later), 2.0, 1e-12);
    EXPECT_TRUE(later.getImpl().contains({0.5, 1.5, 0.5}));
    EXPECT_EQ(bodyFromTriangleVolumes(bad).faces, nullptr);

    std::vector<std::vector<QBPlane>> mixed = bad;
    // The good volume goes in the middle, so a bad entry before it must not end the loop and one
    // after it must not discard the result. What remains is a single prism of area 0.5 and height
    // 1.
    mixed.insert(mixed.begin() + 2, good.planes);
    const QBSolidBody one = QBSolidBody::createFromTriangleVolumes(mixed);
    EXPECT_NEAR(bodyVolume(one), 0.5, 1e-12);
}

TEST(OutlinePrisms, CornersWithin1e9AreWeldedAnd1e8ApartAreNot)
{
    struct Case {
        double offset;
        std::size_t outlines;
    } cases[] = {{0.9e-9, 1}, {1e-8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const std::vector<TriangleVolume> square = {
            straightVolume({{0, 0}, {1, 0}, {1, 1}}, 0, 1),
            straightVolume({{c.offset, 0}, {1, 1 + c.offset}, {0, 1}}, 0, 1)};
        std::vector<P3> allA;
        std::vector<P3> allB;
        cornerLists(square, allA, allB);
        EXPECT_EQ(outlineRingsFromTriangles(allA, allB).size(), c.outlines);
    }
}

TEST(OutlinePrisms, ARingOfTrianglesAroundAHoleExcludesTheHole)
{
    // The square annulus between [-2, 2]^2 and [-1, 1]^2, two triangles per side.
    const Vector2 outer[4] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    const Vector2 inner[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<TriangleVolume> ring;
    for (int i = 0; i < 4; ++i) {
        const int n = (i + 1) % 4;
        // Each side of the ring is a quad split from outer[i] to inner[n]. The edges between
        // neighbouring triangles cancel in pairs, so just the outer and the inner square are left
        // as outlines.
        ring.push_back(straightVolume({outer[i], outer[n], inner[n]}, 0, 1));
        ring.push_back(straightVolume({outer[i], inner[n], inner[i]}, 0, 1));
    }
    std::vector<P3> allA;
    std::vector<P3> allB;
    cornerLists(ring, allA, allB);
    const auto outlines = outlineRingsFromTriangles(allA, allB);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].ringA.size(), 4u);
    EXPECT_EQ(outlines[1].ringA.size(), 4u);
    const QBSolidBody body = QBSolidBody::createFromTriangleVolumes(planeLists(ring));
    // The area is 16 - 4 = 12 and the height 1. Filling the hole would give 16.
    EXPECT_NEAR(bodyVolume(body), 12.0, 1e-9);
    EXPECT_FALSE(body.getImpl().contains({0, 0, 0.5}));
    EXPECT_TRUE(body.getImpl().contains({1.5, 0, 0.5}));
    EXPECT_TRUE(body.getImpl().contains({-1.5, 1.7, 0.5}));
}

TEST(OutlinePrisms, TrianglesTouchingAtACornerGiveTwoSimpleOutlines)
{
    const TriangleVolume first = straightVolume({{0, 0}, {1, 0}, {1, 1}}, 0, 1);
    const TriangleVolume second = straightVolume({{1, 1}, {2, 1}, {2, 2}}, 0, 1);
    // In either order; with the second first the walk passes the shared corner twice.
    const std::vector<std::vector<TriangleVolume>> orders = {{first, second}, {second, first}};
    for (const auto& bowTie : orders) {
        std::vector<P3> allA;
        std::vector<P3> allB;
        cornerLists(bowTie, allA, allB);
        const auto outlines = outlineRingsFromTriangles(allA, allB);
        // No edge is shared, so six edges remain, and two of them start at the common corner
        // (1,1). A walk that returned a single ring of six would pass that corner twice and not be
        // simple, hence two rings of three.
        ASSERT_EQ(outlines.size(), 2u);
        EXPECT_EQ(outlines[0].ringA.size(), 3u);
        EXPECT_EQ(outlines[1].ringA.size(), 3u);
        Polyvar::Body body = bodyFromTriangleVolumes(planeLists(bowTie));
        EXPECT_TRUE(body.checkNewBody());
        const QBSolidBody solid = QBSolidBody::createFromTriangleVolumes(planeLists(bowTie));
        EXPECT_NEAR(bodyVolume(solid), 1.0, 1e-12);
        EXPECT_TRUE(solid.getImpl().contains({0.7, 0.3, 0.5}));
        EXPECT_TRUE(solid.getImpl().contains({1.7, 1.3, 0.5}));
    }
}

// Compares the united body with an answer that needs no boolean operation: a point is inside when
// one of the triangle volumes contains it. Two generators are seeded, the modeler's own and the
// one that draws the shapes and points.
TEST(OutlinePrisms, RandomSimplePolygonsGiveTheUnionOfTheirTriangleVolumes)
{
    Polyvar::reseedRandomForTesting(124);
    std::mt19937 random(124);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int pointsInside = 0;
    for (int polygonIndex = 0; polygonIndex < 10; ++polygonIndex) {
        const bool perspective = polygonIndex % 2 == 1;
        SCOPED_TRACE(std::string(perspective ? "perspective " : "straight ") + std::to_string(polygonIndex));
        // Star-shaped about the origin, so simple; counter-clockwise.
        const int n = 5 + static_cast<int>(random() % 12);
        std::vector<Vector2> polygon;
        for (int i = 0; i < n; ++i) {
            // The jitter stays below 0.7 of a step, so the angles strictly increase. Neighbours
            // are less than 1.7 steps apart, at most about 122 degrees for n = 5, which keeps the
            // origin inside.
            const double angle = 2 * std::numbers::pi * (i + 0.7 * unit(random)) / n;
            const double radius = 0.3 + 1.2 * unit(random);
            polygon.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        std::vector<TriangleVolume> volumes;
        double expectedVolume = 0;
        for (const Tri2& t : triangulate(polygon)) {
            volumes.push_back(perspective ? perspectiveVolume(t) : straightVolume(t, -0.5, 0.75));
            // The triangles of one polygon do not overlap, so their volumes simply add up.
            expectedVolume += volumeOf(volumes.back());
        }
        QBSolidBody body = QBSolidBody::createFromTriangleVolumes(planeLists(volumes));
        ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
        EXPECT_NEAR(bodyVolume(body), expectedVolume, 1e-9 * expectedVolume);
        QBSolidBody accelerated(body);
        // The copy answers through the other containment mode, and its structure is brought up to
        // date before the first query. The original keeps its mode, so both ways are compared on
        // the same points.
        accelerated.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
        accelerated.getImpl().updateAccelerationStructure();
        // The sampling box reaches a little past the shape so that outside points occur too. Radii
        // go up to 1.5, and in perspective the far cap is three times as large, 4.5, hence 5.
        std::uniform_real_distribution<double> xy(perspective ? -5.0 : -1.6, perspective ? 5.0 : 1.6);
        std::uniform_real_distribution<double> z(perspective ? 0.5 : -0.7, perspective ? 3.5 : 1.0);
        for (int i = 0; i < 300; ++i) {
            const P3 p(xy(random), xy(random), z(random));
            // Near a plane rounding could decide either way, so such points are left out. This
            // includes points near the inner planes between triangles, where the body has no face.
            if (distanceToNearestPlane(volumes, p) <= 1e-5) {
                continue;
            }
            const bool expected = std::any_of(volumes.begin(), volumes.end(), [&p](const TriangleVolume& v) {
                return insideVolume(v, p, 0);
            });
            pointsInside += expected ? 1 : 0;
            EXPECT_EQ(body.getImpl().contains(p), expected) << p.x << ", " << p.y << ", " << p.z;
            EXPECT_EQ(accelerated.getImpl().contains(p), expected) << p.x << ", " << p.y << ", " << p.z;
        }
    }
    // Guards against an empty comparison: if the sampling missed the shapes, every check above
    // would pass with false on both sides.
    EXPECT_GT(pointsInside, 200);
}

TEST(OutlinePrisms, AFailedUnionOfThePrismsPrintsItsLineAndAddsNothing)
{
    // Two separate prisms have to be united with each other, which is the step the armed fault is
    // meant to reach.
    const std::vector<TriangleVolume> apart = {straightVolume({{0, 0}, {1, 0}, {0, 1}}, 0, 1),
                                               straightVolume({{3, 0}, {4, 0}, {3, 1}}, 0, 1)};
    QBSolidBody body = QBSolidBody::createFromBox(QBBox({10, 10, 10}, {11, 11, 11}));
    StderrCapture capture;
    // Armed after the box has been made and right before the call under test, so that it is this
    // call that meets the fault.
    Polyvar::armBooleanFaultForTesting(Polyvar::eBadBodyGeometry, 1);
    body.getImpl().addTriangleVolumes(planeLists(apart));
    capture.release();
    // The text is compared in full, so a change to the method name, the numbers or the layout of
    // the message has to be repeated here.
    EXPECT_EQ(capture.text(), "Polyvar Exception in Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::"
                              "addTriangleVolumes:492 : 3 : eBadBodyGeometry\n");
    // The box alone has volume 1, so no part of the prisms was added. The body is nevertheless
    // marked as needing an update.
    EXPECT_NEAR(bodyVolume(body), 1.0, 1e-12);
    EXPECT_TRUE(body.getImpl().getNeedsUpdate());
}

} // namespace
