/*
 * Builds solid bodies from six bounding planes and from axis-aligned boxes and checks the result
 * by its corners, signed volume and containment of chosen points. Plane lists start in the side
 * order left, right, bottom, top, near, far and are then swapped, flipped or spoiled before they
 * go to createFromFrustum or addBox. Good lists must give one body with outward faces whatever the
 * direction of their normals. Unusable planes and boxes must leave the body as it was and print
 * nothing to stderr.
 */
#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Body.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyWalk.h"
#include "support/RandomShapes.h"
#include "support/SolidBodies.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using tessaline::test::StderrCapture;

// Walks a copy of the first body and sorts the corners by x, then y, then z, so that the
// comparison does not depend on the order in which the body holds its vertices.
std::vector<Vector3> sortedCorners(const QBSolidBody& solid)
{
    Polyvar::Body body;
    copyFirstBody(solid, body);
    std::vector<Vector3> corners;
    for (const Polyvar::Vertex* v : verticesOf(body)) {
        corners.push_back(v->point);
    }
    std::sort(corners.begin(), corners.end(), [](const Vector3& a, const Vector3& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    return corners;
}

// The six planes of the box in the order left, right, bottom, top, near, far, with normals
// pointing out of the box (or into it).
std::vector<QBPlane> boxPlanes(const Vector3& low, const Vector3& high, double sign)
{
    // A point p is on the inner side of an outward plane when normal * p + distance is negative.
    // With low.x = 1 the left plane is -x + 1, which gives -1 at x = 2. A sign of -1 negates
    // normal and distance together, so the plane stays in place and just faces the other way.
    return {QBPlane(Vector3{-sign, 0, 0}, sign * low.x), QBPlane(Vector3{sign, 0, 0}, -sign * high.x),
            QBPlane(Vector3{0, -sign, 0}, sign * low.y), QBPlane(Vector3{0, sign, 0}, -sign * high.y),
            QBPlane(Vector3{0, 0, -sign}, sign * low.z), QBPlane(Vector3{0, 0, sign}, -sign * high.z)};
}

TEST(QBSolidBodyImpl, BoxPlanesInSideOrderGiveTheBoxCorners)
{
    const Vector3 low{1, 2, -1};
    const Vector3 high{3, 5, 0};
    std::vector<Vector3> expected;
    for (int i = 0; i < 8; ++i) {
        // The highest bit picks x and the lowest picks z, so the corners come out in the order
        // sortedCorners uses: i = 1 gives (1, 2, 0), i = 4 gives (3, 2, -1).
        expected.push_back({(i & 4) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 1) ? high.z : low.z});
    }
    const struct {
        const char* name;
        std::vector<int> order;
        double sign;
    } cases[] = {
        {"outward normals", {0, 1, 2, 3, 4, 5}, 1},
        {"inward normals", {0, 1, 2, 3, 4, 5}, -1},
        // Left and right exchanged: the near ring comes out the other way round and is turned.
        {"right before left", {1, 0, 2, 3, 4, 5}, 1},
        {"far before near", {0, 1, 2, 3, 5, 4}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QBPlane> planes = boxPlanes(low, high, c.sign);
        std::vector<QBPlane> ordered;
        for (int i : c.order) {
            ordered.push_back(planes[static_cast<std::size_t>(i)]);
        }
        StderrCapture capture;
        const QBSolidBody body = QBSolidBody::createFromFrustum(ordered);
        capture.release();
        EXPECT_EQ(capture.text(), "");
        ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
        EXPECT_EQ(sortedCorners(body), expected);
        // The box measures 2 by 3 by 1. The positive sign also shows that the faces point outwards
        // when the normals were given inwards or two sides were exchanged.
        EXPECT_NEAR(signedVolume(body.getTriangles()), 6.0, 1e-12);
        EXPECT_TRUE(body.getImpl().contains({2, 3, -0.5}));
        EXPECT_FALSE(body.getImpl().contains({2, 3, 0.5}));
    }
}

TEST(QBSolidBodyImpl, FrustumPlanesThatDoNotMeetAddNothing)
{
    const std::vector<QBPlane> box = boxPlanes({0, 0, 0}, {1, 1, 1}, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<QBPlane>> cases;
    // Neighbouring sides parallel: side 2 is a copy of side 0 moved.
    cases.push_back(box);
    // The plane x = 0.5 takes the place of the bottom side, so it has no line in common with the
    // left side.
    cases.back()[2] = QBPlane(Vector3{-1, 0, 0}, 0.5);
    // The near plane parallel to the side lines.
    cases.push_back(box);
    // The four sides meet in lines along z, and the plane x = 0.5 runs along them too, so it cuts
    // none of them in a single point.
    cases.back()[4] = QBPlane(Vector3{1, 0, 0}, -0.5);
    // A plane of no direction, and a non-finite one.
    cases.push_back(box);
    cases.back()[3] = QBPlane();
    cases.push_back(box);
    cases.back()[5] = QBPlane(Vector3{0, 0, 1}, nan);
    // Five planes and seven.
    cases.push_back(std::vector<QBPlane>(box.begin(), box.begin() + 5));
    cases.push_back(box);
    // The added plane is a sound one by itself; the list is refused for its length.
    cases.back().push_back(QBPlane(Vector3{1, 1, 0}, -1));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Starts with a unit box far from the planes, so a volume still at 1 means that nothing
        // was added and nothing was lost.
        QBSolidBody body = QBSolidBody::createFromBox(QBBox({5, 5, 5}, {6, 6, 6}));
        StderrCapture capture;
        body.getImpl().addBox(cases[i]);
        capture.release();
        EXPECT_EQ(capture.text(), "");
        EXPECT_NEAR(signedVolume(body.getTriangles()), 1.0, 1e-12);
        EXPECT_FALSE(body.getImpl().contains({0.5, 0.5, 0.5}));
    }
}

TEST(QBSolidBodyImpl, RandomPerspectiveFrustumsAreValidBodiesOfTheirVolume)
{
    std::mt19937 random(64);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE("frustum " + std::to_string(i));
        const double halfWidth = 0.1 + unit(random);
        const double halfHeight = 0.1 + unit(random);
        const double near = 0.1 + 2 * unit(random);
        // The far plane is at least 0.5 beyond the near one, and the near one at least 0.1 from
        // the eye, so the frustum is not flat and does not reach its apex.
        const double far = near + 0.5 + 10 * unit(random);
        Vector3 x;
        Vector3 y;
        Vector3 z;
        randomRotation(random, x, y, z);
        const Vector3 eye{20 * unit(random) - 10, 20 * unit(random) - 10, 5 * unit(random)};
        const ConvexShape shape =
            convexShape(transformed(frustumShape(halfWidth, halfHeight, near, far), x, y, z, eye));
        std::vector<QBPlane> planes = frustumPlanes(shape);
        // Mirror the side order or turn the normals in on some of them.
        if (i % 3 == 1) {
            std::swap(planes[0], planes[1]);
        }
        // The two changes can fall together: i = 10 leaves 1 when divided by 3 and 2 when divided
        // by 4, so it has its sides swapped and its normals turned.
        if (i % 4 == 2) {
            for (QBPlane& plane : planes) {
                plane = plane.getFlipped();
            }
        }
        const QBSolidBody body = QBSolidBody::createFromFrustum(planes);
        // A body is only kept once it passed validation.
        ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
        EXPECT_FALSE(body.getImpl().getBodies().front().isNegated());
        // A frustum of similar rectangles: h (A1 + A2 + sqrt(A1 A2)) / 3.
        const double nearArea = 4 * halfWidth * halfHeight * near * near;
        const double farArea = 4 * halfWidth * halfHeight * far * far;
        // With both half sizes 0.5, near 1 and far 2, the areas are 1 and 4 and the volume is 1 *
        // (1 + 4 + 2) / 3 = 7/3.
        const double volume = (far - near) * (nearArea + farArea + std::sqrt(nearArea * farArea)) / 3;
        const std::vector<QBTriangle> triangles = body.getTriangles();
        EXPECT_TRUE(isClosedTriangleSet(triangles));
        // The tolerance grows with the volume, because the random sizes spread the volumes over
        // several orders of magnitude.
        EXPECT_NEAR(signedVolume(triangles), volume, 1e-9 * volume);
        EXPECT_TRUE(body.getImpl().contains(eye + z * ((near + far) / 2)));
        // Halfway between the eye and the near plane, so on the axis but in front of the frustum.
        EXPECT_FALSE(body.getImpl().contains(eye + z * (near / 2)));
    }
}

TEST(QBSolidBodyImpl, BoxesAreAddedAndUnited)
{
    QBSolidBody body;
    body.getImpl().addBox(QBBox({0, 0, 0}, {2, 1, 1}));
    body.getImpl().addBox(QBBox({1, 0, 0}, {3, 1, 2}));
    ASSERT_EQ(body.getImpl().getBodies().size(), 1u);
    // The boxes have volumes 2 and 4 and share the unit cube from x 1 to 2, which must be counted
    // once.
    EXPECT_NEAR(signedVolume(body.getTriangles()), 2 + 4 - 1, 1e-12);
    EXPECT_TRUE(body.getImpl().contains({2.5, 0.5, 1.5}));
    EXPECT_FALSE(body.getImpl().contains({0.5, 0.5, 1.5}));

    const double inf = std::numeric_limits<double>::infinity();
    // A default box, one whose high x is below its low x, one without finite bounds and one with a
    // NaN corner.
    const QBBox nothing[] = {QBBox(), QBBox({0, 0, 0}, {-1, 1, 1}), QBBox({-inf, 0, 0}, {inf, 1, 1}),
                             QBBox({0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 1, 1})};
    for (const QBBox& box : nothing) {
        StderrCapture capture;
        body.getImpl().addBox(box);
        capture.release();
        EXPECT_EQ(capture.text(), "");
        EXPECT_NEAR(signedVolume(body.getTriangles()), 5, 1e-12);
        EXPECT_EQ(body.getImpl().intersectsBox(box), 0);
    }
}

} // namespace
