/*
 * Checks rotation matrices and quaternions, mostly by comparing two ways to reach the same
 * rotation. Matrices act on column vectors from the left, so in a product the right-hand factor is
 * applied first. Euler angles go into the constructor in degrees but come back in radians, hence
 * the factor RAD2DEG. Quaternions are compared with equals, which ignores an overall sign, since q
 * and -q turn space the same way.
 */
#include <common/Math.h>
#include <common/QBQuaternion.h>
#include <common/QBRotationMatrix.h>

#include "GeometryExpect.h"
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(QBRotationMatrix, ElementaryRotationsAreActiveAndRightHanded)
{
    const double quarter = Math::PI / 2;
    struct Case {
        QBRotationMatrix rotation;
        QBVector3T<double> from;
        QBVector3T<double> to;
    };
    // Each positive quarter turn carries one axis onto the next in the cycle x, y, z, x. The
    // tolerance is needed because the cosine of the rounded quarter is not exactly 0.
    const std::vector<Case> cases = {
        {QBRotationMatrix::rotX(quarter), {0, 1, 0}, {0, 0, 1}},
        {QBRotationMatrix::rotY(quarter), {0, 0, 1}, {1, 0, 0}},
        {QBRotationMatrix::rotZ(quarter), {1, 0, 0}, {0, 1, 0}},
        {QBRotationMatrix::rotZ(-quarter), {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(nearVector(c.rotation * c.from, c.to, 1e-15));
        EXPECT_NEAR(c.rotation.determinant(), 1.0, 1e-15);
    }
    // Degrees in the Euler constructor: (0, 0, 90) is rotZ(pi / 2); the scale acts first.
    EXPECT_TRUE(nearMatrix(QBRotationMatrix({0, 0, 90}, {1, 1, 1}), QBRotationMatrix::rotZ(quarter), 1e-15));
    // (1, 0, 0) is stretched to (2, 0, 0) and then turned to (0, 2, 0). Scaling after the turn
    // would give (0, 3, 0).
    EXPECT_TRUE(
        nearVector(QBRotationMatrix({0, 0, 90}, {2, 3, 4}) * QBVector3T<double>(1, 0, 0), {0, 2, 0}, 1e-15));
    // Order rotZ * rotY * rotX: x is applied first.
    EXPECT_TRUE(nearMatrix(QBRotationMatrix({90, 90, 0}, {1, 1, 1}),
                           QBRotationMatrix::rotY(quarter) * QBRotationMatrix::rotX(quarter), 1e-15));
}

TEST(QBRotationMatrix, EulerAnglesRoundTripAwayFromGimbalLock)
{
    // The middle angle stays strictly between -90 and 90, where x and z can be told apart. The
    // entries with 180 must come back as 180, not as -180.
    const std::vector<QBVector3T<double>> anglesDegrees = {
        {0, 0, 0},       {90, 0, 0},     {0, 45, 0},        {0, 0, -170},       {30, -60, 120},
        {-179, 89, 179}, {179, -89, -1}, {12.5, 33.25, -7}, {-90, 10, 90},      {45, 45, 45},
        {180, 0, 0},     {0, 0, 180},    {150, -30, 60},    {0.001, -0.002, 0}, {-45, 80, -135},
    };
    for (const auto& a : anglesDegrees) {
        // The scale is uneven on purpose: it must be taken out before angles are read from the
        // matrix.
        for (const auto& scale : {QBVector3T<double>(1, 1, 1), QBVector3T<double>(2, 0.5, 7)}) {
            const QBVector3T<double> back = QBRotationMatrix(a, scale).toEulerAngle() * Math::RAD2DEG;
            EXPECT_TRUE(nearVector(back, a, 1e-9))
                << "scale " << scale.x << ", " << scale.y << ", " << scale.z;
        }
    }
}

TEST(QBRotationMatrix, GimbalLockStillRebuildsTheSameRotation)
{
    // At y = 90 or -90 the x and z turns share one axis, so only their combination survives. It is
    // reported as x with z = 0: (30, 90, 20) comes back as (10, 90, 0), and (-70, -90, 45) as
    // (-25, -90, 0).
    for (const auto& a : {QBVector3T<double>(30, 90, 20), QBVector3T<double>(-70, -90, 45)}) {
        const QBRotationMatrix r(a, {1, 1, 1});
        const QBVector3T<double> e = r.toEulerAngle() * Math::RAD2DEG;
        EXPECT_NEAR(e.z, 0.0, 1e-9);
        EXPECT_TRUE(nearMatrix(QBRotationMatrix(e, {1, 1, 1}), r, 1e-9));
    }
}

TEST(QBRotationMatrix, CameraAxesComeBackFromTheThreeVectorConstructor)
{
    // A camera looking along -y with +x up: side = view x up.
    const QBVector3T<double> view(0, -1, 0);
    const QBVector3T<double> up(1, 0, 0);
    // (0, -1, 0) x (1, 0, 0) = (0, 0, 1).
    const QBVector3T<double> side = view.cross(up);
    // The rows are side, up and the negated view, which keeps the determinant at +1. The accessor
    // must undo that negation, so getView gives the original direction back exactly.
    const QBRotationMatrix r(side, up, view);
    EXPECT_TRUE(nearVector(r.getSide(), side, 0));
    EXPECT_TRUE(nearVector(getUp(r), up, 0));
    EXPECT_TRUE(nearVector(getView(r), view, 0));
    EXPECT_NEAR(r.determinant(), 1.0, 1e-15);
    // World-to-eye: the view direction becomes the eye's -z, the up direction its +y.
    EXPECT_TRUE(nearVector(r * view, {0, 0, -1}, 1e-15));
    EXPECT_TRUE(nearVector(r * up, {0, 1, 0}, 1e-15));
}

TEST(QBRotationMatrix, InverseTransposeAndFloatLayout)
{
    // The determinant is -24 + 40 - 15 = 1, so the inverse has whole-number entries that can be
    // written out exactly.
    const QBRotationMatrix m = QBRotationMatrix::fromRows({1, 2, 3}, {0, 1, 4}, {5, 6, 0});
    QBRotationMatrix inverse;
    ASSERT_TRUE(m.tryGetInverse(inverse));
    EXPECT_TRUE(nearMatrix(m * inverse, QBRotationMatrix(), 1e-12));
    EXPECT_TRUE(
        nearMatrix(inverse, QBRotationMatrix::fromRows({-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}), 1e-12));
    EXPECT_TRUE(
        nearMatrix(m.getTransposed(), QBRotationMatrix::fromColumns({1, 2, 3}, {0, 1, 4}, {5, 6, 0}), 0));
    // The second row is twice the first, so the determinant is 0 and there is no inverse.
    EXPECT_FALSE(QBRotationMatrix::fromRows({1, 2, 3}, {2, 4, 6}, {0, 0, 1}).tryGetInverse(inverse));

    // Nine floats column by column, so GLSL's mat3(v[0], v[1], v[2]) is the matrix.
    float f[9];
    QBRotationMatrix::convertToFloatPtr(m, f);
    // The first three values are the first column 1, 0, 5, not the first row 1, 2, 3. Small whole
    // numbers are exact in float, so they can be compared with ==.
    const float expected[9] = {1, 0, 5, 2, 1, 6, 3, 4, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f[i], expected[i]) << "index " << i;
    }
}

TEST(QBQuaternion, MatrixRoundTripsAndMatchesTheElementaryRotations)
{
    const double quarter = Math::PI / 2;
    EXPECT_TRUE(nearMatrix(QBQuaternion::fromAxisAngle({1, 0, 0}, quarter).toMatrix(),
                           QBRotationMatrix::rotX(quarter), 1e-15));
    EXPECT_TRUE(nearMatrix(QBQuaternion::fromAxisAngle({0, 0, 1}, 0.3).toMatrix(),
                           QBRotationMatrix::rotZ(0.3), 1e-15));

    // Each branch of the conversion: small angles (trace largest) and half turns about each axis.
    const std::vector<QBVector3T<double>> anglesDegrees = {
        {0, 0, 0},   {10, 20, 30},    {180, 0, 0},      {0, 180, 0},
        {0, 0, 180}, {170, -80, 100}, {-120, 30, -170}, {90, 90, 90},
    };
    for (const auto& a : anglesDegrees) {
        const QBRotationMatrix r(a, {1, 1, 1});
        const QBQuaternion q = r.toQuaternion();
        EXPECT_NEAR(q.length(), 1.0, 1e-12);
        EXPECT_TRUE(nearMatrix(q.toMatrix(), r, 1e-12)) << a.x << ", " << a.y << ", " << a.z;
        // Going back through a matrix may return the opposite sign, which equals accepts.
        EXPECT_TRUE(QBQuaternion::fromMatrix(q.toMatrix()).equals(q, 1e-12));
        // A scaled matrix gives the same rotation.
        EXPECT_TRUE(QBQuaternion::fromMatrix(QBRotationMatrix(a, {3, 0.5, 2})).equals(q, 1e-12));
    }
    // Stored order x, y, z, w; the constructor takes the scalar first.
    const QBQuaternion q(0.5, {0.1, 0.2, 0.3});
    EXPECT_EQ(q.x, 0.1);
    EXPECT_EQ(q.w, 0.5);
}

TEST(QBQuaternion, ProductComposesLikeMatrices)
{
    // The axes are not unit length. The product with the conjugate below is the identity only for
    // a unit quaternion, so fromAxisAngle has to normalise them.
    const QBQuaternion a = QBQuaternion::fromAxisAngle({1, 2, 3}, 0.7);
    const QBQuaternion b = QBQuaternion::fromAxisAngle({-1, 0, 4}, -1.9);
    // As with matrices, a * b turns by b first and then by a.
    EXPECT_TRUE(nearMatrix((a * b).toMatrix(), a.toMatrix() * b.toMatrix(), 1e-12));
    const QBVector3T<double> v(3, -1, 2);
    EXPECT_TRUE(nearVector(a.rotate(v), a.toMatrix() * v, 1e-12));
    EXPECT_TRUE((a * a.conjugate()).equals(QBQuaternion(), 1e-15));
}

TEST(QBQuaternion, SlerpEndPointsAndShorterArc)
{
    const QBQuaternion a = QBQuaternion::fromAxisAngle({0, 0, 1}, 0.2);
    const QBQuaternion b = QBQuaternion::fromAxisAngle({1, 1, 0}, 2.5);
    EXPECT_TRUE(QBQuaternion::slerp(a, b, 0.0).equals(a, 1e-12));
    EXPECT_TRUE(QBQuaternion::slerp(a, b, 1.0).equals(b, 1e-12));
    // b and -b are the same rotation; the path goes the short way either way.
    const QBQuaternion minusB(-b.w, -b.getVector());
    EXPECT_TRUE(QBQuaternion::slerp(a, minusB, 1.0).equals(b, 1e-12));
    // Since equals ignores the sign, the end point alone cannot show which way the path went; the
    // steps in between can.
    for (double t : {0.25, 0.5, 0.9}) {
        EXPECT_TRUE(QBQuaternion::slerp(a, minusB, t).equals(QBQuaternion::slerp(a, b, t), 1e-12)) << t;
    }

    // Half-way about one axis: half the angle.
    const QBQuaternion from = QBQuaternion::fromAxisAngle({0, 1, 0}, 0.4);
    const QBQuaternion to = QBQuaternion::fromAxisAngle({0, 1, 0}, 1.6);
    EXPECT_TRUE(
        QBQuaternion::slerp(from, to, 0.5).equals(QBQuaternion::fromAxisAngle({0, 1, 0}, 1.0), 1e-12));
    // Nearly equal rotations take the linear path and still give unit results.
    const QBQuaternion near = QBQuaternion::fromAxisAngle({0, 1, 0}, 0.4 + 1e-9);
    EXPECT_NEAR(QBQuaternion::slerp(from, near, 0.5).length(), 1.0, 1e-15);
}

TEST(QBQuaternion, EqualsTreatsOppositeSignsAsTheSameRotation)
{
    const QBQuaternion q = QBQuaternion::fromAxisAngle({0, 1, 1}, 1.0);
    EXPECT_TRUE(q.equals(QBQuaternion(-q.w, -q.getVector()), 1e-15));
    // A difference of 0.01 in the angle changes the quaternion by about 0.005, half as much, which
    // is still above the tolerance of 0.001.
    EXPECT_FALSE(q.equals(QBQuaternion::fromAxisAngle({0, 1, 1}, 1.01), 0.001));
    // A zero quaternion normalises to the identity rather than to NaN.
    EXPECT_TRUE(QBQuaternion(0, {0, 0, 0}).normalized().equals(QBQuaternion(), 0));
}

} // namespace
