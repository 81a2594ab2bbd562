/*
 * Checks planes: how they are built, signed distances, intersections with planes, lines and rays,
 * movement by a transform, and least-squares fitting. A distance is positive on the side the
 * normal points to, and the tests lean on that sign throughout. Intersections return a bool and
 * write their result through an output argument, which must stay untouched when the answer is
 * false. The default plane stands for "no plane" and is what degenerate input produces.
 */
#include <common/QBBox.h>
#include <common/QBLine3d.h>
#include <common/QBPlane.h>
#include <common/QBTransform.h>

#include "GeometryExpect.h"
#include <gtest/gtest.h>

#include <vector>

namespace {

// One face of the unit cube with its expected normal, so that construction from corners can be
// checked against a known outside.
struct Face {
    const char* name;
    // Corners wound counter-clockwise as seen from outside the unit cube [0, 1]^3.
    QBVector3T<double> corners[4];
    QBVector3T<double> outward;
};

// Built once and returned by reference. The order matters, because the three-plane test picks
// faces by index.
const std::vector<Face>& cubeFaces()
{
    static const std::vector<Face> faces = {
        {"bottom", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
        {"top", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {0, 0, 1}},
        {"front", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, -1, 0}},
        {"back", {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {0, 1, 0}},
        {"left", {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {-1, 0, 0}},
        {"right", {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {1, 0, 0}},
    };
    return faces;
}

TEST(QBPlane, FaceCornersOneZeroTwoGiveTheOutwardNormal)
{
    const QBVector3T<double> inside(0.5, 0.5, 0.5);
    for (const auto& face : cubeFaces()) {
        SCOPED_TRACE(face.name);
        // The second argument is the corner the two edges start from: for the bottom face (0, 1,
        // 0) x (1, 1, 0) = (0, 0, -1), which points out. Swapping two of the corners would turn
        // the normal inward.
        const QBPlane plane(face.corners[1], face.corners[0], face.corners[2]);
        EXPECT_TRUE(nearVector(plane.getNormal(), face.outward, 1e-15));
        // The centre is half a unit behind each face, and one step along the normal brings it half
        // a unit in front.
        EXPECT_NEAR(plane.distanceToPlane(inside, true), -0.5, 1e-15);
        EXPECT_NEAR(plane.distanceToPlane(inside + face.outward, true), 0.5, 1e-15);
        for (const auto& corner : face.corners) {
            EXPECT_NEAR(plane.distanceToPlane(corner, true), 0.0, 1e-15);
        }
    }
}

TEST(QBPlane, SignedAndUnsignedDistances)
{
    // The normal has length 2 but is brought to unit length here: z = 4 must give 1, not 2.
    const QBPlane plane(QBVector3T<double>(0, 0, 2), QBVector3T<double>(0, 0, 3)); // z = 3, normal +z
    struct Case {
        QBVector3T<double> point;
        double distance;
    };
    for (const Case& c :
         std::vector<Case>{{{0, 0, 3}, 0}, {{5, -5, 4}, 1}, {{1, 1, -1}, -4}, {{0, 0, 2.5}, -0.5}}) {
        EXPECT_DOUBLE_EQ(plane.distanceToPlane(c.point, true), c.distance);
        EXPECT_DOUBLE_EQ(plane.distanceToPlane(c.point, false), c.distance < 0 ? -c.distance : c.distance);
    }
    // Without the second argument the distance is signed, and float points are accepted too: 1 - 3
    // = -2.
    EXPECT_DOUBLE_EQ(plane.distanceToPlane(QBVector3T<float>(0, 0, 1)), -2.0);
    EXPECT_TRUE(nearVector(plane.getPointInPlane(), {0, 0, 3}, 1e-15));

    // A plane from a normal and a distance keeps them until normalize.
    QBPlane raw(0, 0, 2, -6);
    EXPECT_DOUBLE_EQ(raw.distanceToPlane(QBVector3T<double>(0, 0, 0)), -6.0);
    raw.normalize();
    EXPECT_TRUE(raw.equals(plane, 1e-15));

    // The default plane gives 0 everywhere, so "outside when negative" tests admit all.
    EXPECT_EQ(QBPlane().distanceToPlane(QBVector3T<double>(1e6, -3, 2)), 0.0);
    // Points on one line give the default plane.
    EXPECT_EQ(QBPlane(QBVector3T<double>(0, 0, 0), QBVector3T<double>(1, 1, 1), QBVector3T<double>(2, 2, 2)),
              QBPlane());
}

TEST(QBPlane, ThreePlanesMeetInOnePoint)
{
    // Three faces of the unit cube meet at its corners; tilted planes elsewhere.
    const std::vector<Face>& f = cubeFaces();
    const auto facePlane = [&f](int i) { return QBPlane(f[i].corners[1], f[i].corners[0], f[i].corners[2]); };
    QBVector3T<double> p;
    // Top, back and right are z = 1, y = 1 and x = 1.
    ASSERT_TRUE(facePlane(1).intersect(facePlane(3), facePlane(5), p));
    EXPECT_TRUE(nearVector(p, {1, 1, 1}, 1e-15));

    const QBPlane a(QBVector3T<double>(1, 1, 0), QBVector3T<double>(2, 0, 0));
    const QBPlane b(QBVector3T<double>(0, 1, 1), QBVector3T<double>(0, 3, 0));
    const QBPlane c(QBVector3T<double>(1, -2, 5), QBVector3T<double>(0, 0, -1));
    // The equations are x + y = 2, y + z = 3 and x - 2y + 5z = -5, which meet at (-0.75, 2.75,
    // 0.25). Checking the distances avoids writing that point down.
    ASSERT_TRUE(a.intersect(b, c, p));
    for (const QBPlane* plane : {&a, &b, &c}) {
        EXPECT_NEAR(plane->distanceToPlane(p), 0.0, 1e-12);
    }
}

TEST(QBPlane, ParallelPlanesAndLinesAnswerFalseAndLeaveOutputs)
{
    const QBPlane z0(QBVector3T<double>(0, 0, 1), QBVector3T<double>(0, 0, 0));
    // The normal is opposite to that of z0, so parallel planes must be recognised whichever way
    // they face.
    const QBPlane z5(QBVector3T<double>(0, 0, -1), QBVector3T<double>(0, 0, 5));
    const QBPlane x0(QBVector3T<double>(1, 0, 0), QBVector3T<double>(0, 0, 0));
    const QBPlane y0(QBVector3T<double>(0, 1, 0), QBVector3T<double>(0, 0, 0));
    const QBPlane xy(QBVector3T<double>(1, 1, 0), QBVector3T<double>(0, 0, 0));
    // A value that none of the calls would produce, so any write to the output shows.
    const QBVector3T<double> marker(7, 7, 7);

    QBVector3T<double> p = marker;
    EXPECT_FALSE(z0.intersect(z5, x0, p)); // two parallel
    // These three planes are not parallel to each other, but they share a whole line, so there is
    // no single point to return.
    EXPECT_FALSE(x0.intersect(xy, y0, p)); // all hold the z axis
    EXPECT_FALSE(z0.intersect(z0, z0, p));
    EXPECT_FALSE(QBPlane().intersect(x0, z0, p));
    EXPECT_EQ(p, marker);

    QBLine3d line(marker, marker);
    EXPECT_FALSE(z0.intersect(z5, line));
    EXPECT_EQ(line.getPoint(), marker);

    // The line runs at height 1 along (1, 1, 0) and never reaches z = 0. The origin and direction
    // overload further down must refuse a parallel ray in the same way.
    EXPECT_FALSE(z0.intersect(QBLine3d({0, 0, 1}, {1, 1, 0}), p));
    EXPECT_FALSE(z0.intersect(QBLine3d(), p));
    EXPECT_FALSE(z0.intersect(QBVector3T<double>(0, 0, 1), QBVector3T<double>(1, 0, 0), p));
    EXPECT_EQ(p, marker);
}

TEST(QBPlane, TwoPlanesGiveTheirLineAndLinesAndRaysMeetPlanes)
{
    const QBPlane x1(QBVector3T<double>(1, 0, 0), QBVector3T<double>(1, 0, 0));
    const QBPlane y2(QBVector3T<double>(0, 1, 0), QBVector3T<double>(0, 2, 0));
    QBLine3d line;
    ASSERT_TRUE(x1.intersect(y2, line));
    // The direction follows the order of the planes: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    EXPECT_TRUE(nearVector(line.getDirection(), {0, 0, 1}, 1e-15));
    EXPECT_NEAR(x1.distanceToPlane(line.getPointAt(3.5)), 0.0, 1e-15);
    EXPECT_NEAR(y2.distanceToPlane(line.getPointAt(-8)), 0.0, 1e-15);

    const QBPlane z4(QBVector3T<double>(0, 0, 1), QBVector3T<double>(0, 0, 4));
    QBVector3T<double> p;
    ASSERT_TRUE(z4.intersect(line, p));
    EXPECT_TRUE(nearVector(p, {1, 2, 4}, 1e-15));

    // Rays: only hits ahead of the origin count.
    ASSERT_TRUE(z4.intersect(QBVector3T<double>(1, 1, 0), QBVector3T<double>(0, 0, 2), p));
    EXPECT_TRUE(nearVector(p, {1, 1, 4}, 1e-15));
    const QBVector3T<double> before = p;
    EXPECT_FALSE(z4.intersect(QBVector3T<double>(1, 1, 0), QBVector3T<double>(0, 0, -1), p));
    EXPECT_EQ(p, before);
}

TEST(QBPlane, TransformedPlaneKeepsSidesUnderGeneralAffineMaps)
{
    // The plane is x + 2y - z = 0.5. The third test point lies on it, so the zero case is covered
    // along with the sign.
    const QBPlane plane(QBVector3T<double>(1, 2, -1), QBVector3T<double>(0.5, 1, 2));
    // Uneven scale and shear would tilt a normal that is moved like a direction, and a mirror
    // reverses a normal rebuilt from three moved points. The sides must hold in all of these.
    const std::vector<QBTransform> transforms = {
        QBTransform(QBRotationMatrix({30, -10, 70}, {2, 0.5, 3}), {4, -1, 9}),
        QBTransform(QBRotationMatrix({0, 0, 0}, {-1, 1, 1}), {0, 0, 0}), // a mirror
        QBTransform(QBRotationMatrix::fromRows({1, 0.8, 0}, {0, 1, 0}, {0, 0.2, 1}), {1, 1, 1}),
    };
    const std::vector<QBVector3T<double>> points = {{0, 0, 0}, {3, -2, 1}, {0.5, 1, 2}, {-4, 4, 4}};
    for (const QBTransform& t : transforms) {
        const QBPlane moved = plane.getTransformed(t);
        EXPECT_NEAR(moved.getNormal().length(), 1.0, 1e-12);
        for (const auto& p : points) {
            const double before = plane.distanceToPlane(p);
            // Both the plane and the point are moved by the same t, so the sign can be compared
            // directly. The 1e-12 band keeps rounding at the plane itself from deciding the side.
            const double after = moved.distanceToPlane(t * p);
            // Distances scale with the map, but their sign (the side) and zero set stay.
            EXPECT_EQ(before > 1e-12, after > 1e-12);
            EXPECT_EQ(before < -1e-12, after < -1e-12);
        }
        EXPECT_NEAR(moved.distanceToPlane(t * plane.getPointInPlane()), 0.0, 1e-12);
    }
    // A rigid map keeps distances exactly.
    const QBTransform rigid(QBRotationMatrix({10, 20, 30}, {1, 1, 1}), {5, 6, 7});
    EXPECT_NEAR(plane.getTransformed(rigid).distanceToPlane(rigid * QBVector3T<double>(3, -2, 1)),
                plane.distanceToPlane(QBVector3T<double>(3, -2, 1)), 1e-12);
    // A map that flattens space has no image plane.
    EXPECT_EQ(plane.getTransformed(QBTransform(QBRotationMatrix::scaling({1, 1, 0}))), QBPlane());
}

TEST(QBPlane, FitPlaneFindsTheLeastSquaresNormal)
{
    // Points of the plane z = 0.5 x - 2 with small alternating offsets.
    std::vector<QBVector3T<double>> points;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const double x = i - 2.0, y = j * 0.5;
            // The shift of 1000 and -2000 puts the points far from the origin compared with their
            // spread of 4 by 2, so the fit must work relative to their centre. The offsets
            // alternate like a chessboard.
            points.push_back({x + 1000, y - 2000, 0.5 * x - 2 + ((i + j) % 2 ? 1e-4 : -1e-4)});
        }
    }
    QBPlane fitted;
    ASSERT_TRUE(QBPlane::fitPlane(points.data(), points.size(), fitted));
    QBVector3T<double> n = fitted.getNormal();
    // A fit has no preferred side, so the normal is turned upward before it is compared.
    if (n.z < 0) {
        n = -n;
    }
    EXPECT_TRUE(nearVector(n, QBVector3T<double>(-0.5, 0, 1).normalized(), 1e-4));
    for (const auto& p : points) {
        // The limit is twice the 1e-4 offset given to each point.
        EXPECT_NEAR(fitted.distanceToPlane(p), 0.0, 2e-4);
    }
    // Points on one line lie in infinitely many planes, and two points are too few, so both must
    // be refused.
    const std::vector<QBVector3T<double>> line = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    EXPECT_FALSE(QBPlane::fitPlane(line.data(), line.size(), fitted));
    EXPECT_FALSE(QBPlane::fitPlane(points.data(), 2, fitted));
}

} // namespace
