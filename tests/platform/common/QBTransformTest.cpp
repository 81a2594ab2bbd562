/*
 * Checks the affine transform, the 4 x 4 projection type and the templated 4 x 4 matrix against
 * values worked out by hand and against one another. affineCases() supplies one list of
 * transforms, from the identity to a shear with a far translation, which the inverse and product
 * tests loop over. Matrices act on column vectors, so the translation sits in the last column and
 * the right factor of a product acts first. Tolerances are looser where coordinates are large,
 * since rounding error grows with them.
 */
#include <common/Math.h>
#include <common/QBMatrix4x4T.h>
#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include "GeometryExpect.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The name goes into the failure output, so a failing pass of a loop tells which transform broke.
// It must point at text that outlives the case, as string literals do.
struct AffineCase {
    const char* name;
    QBTransform transform;
};

// The off-diagonal terms skew the axes, which a rotation with a scale per axis does not do. The
// shear's determinant is 1 - 0.5 * 0.075 = 0.9625, so the result can still be inverted.
QBTransform sheared()
{
    QBRotationMatrix shear = QBRotationMatrix::fromRows({1, 0.5, 0}, {0, 1, -0.25}, {0.3, 0, 1});
    return QBTransform(shear * QBRotationMatrix({10, -20, 30}, {1, 1, 1}), {-3, 4, 1e5});
}

// The order matters: the product test takes cases[2] and cases[5] by index, so new cases belong at
// the end. The inverse test needs every entry to be invertible; the tiny scale is the hardest,
// with a determinant of 0.0001 cubed, or 1e-12, which a fixed threshold on the determinant could
// reject.
std::vector<AffineCase> affineCases()
{
    return {
        {"identity", QBTransform()},
        {"translation", QBTransform::makeTranslation({1.5, -2, 1000})},
        {"rotation, non-uniform scale and translation",
         QBTransform(QBRotationMatrix({30, -45, 120}, {2, 0.5, 3}), {10, -20, 5})},
        {"mirroring scale", QBTransform(QBRotationMatrix({0, 90, 0}, {-1, 1, 1}), {0, 0, 7})},
        {"tiny scale", QBTransform(QBRotationMatrix({5, 5, 5}, {0.0001, 0.0001, 0.0001}), {1, 2, 3})},
        {"shear and far translation", sheared()},
    };
}

TEST(QBTransform, GeneralAffineInverseRoundTrips)
{
    const std::vector<QBVector3T<double>> points = {{0, 0, 0}, {1, 2, 3}, {-50, 20, 0.25}, {1e4, -1e4, 3}};
    for (const auto& c : affineCases()) {
        SCOPED_TRACE(c.name);
        QBTransform inverse;
        ASSERT_TRUE(c.transform.tryGetInverse(inverse));
        EXPECT_TRUE((c.transform * inverse).equals(QBTransform(), 1e-9));
        EXPECT_TRUE((inverse * c.transform).equals(QBTransform(), 1e-9));
        for (const auto& p : points) {
            // The allowed error scales with the point: 1e-8 at the origin, about 1.4e-4 for (1e4,
            // -1e4, 3), whose length is about 14142.
            EXPECT_TRUE(nearVector(inverse * (c.transform * p), p, 1e-8 * (1.0 + p.length())));
        }
    }
}

TEST(QBTransform, SingularLinearPartHasNoInverse)
{
    // Scaling y by 0 flattens space onto a plane, so the determinant is 0. out starts as a
    // recognisable translation to show that a failed tryGetInverse leaves its argument alone,
    // while getInverse answers the identity.
    const QBTransform flat(QBRotationMatrix::scaling({1, 0, 1}), {1, 2, 3});
    QBTransform out = QBTransform::makeTranslation({9, 9, 9});
    EXPECT_FALSE(flat.tryGetInverse(out));
    EXPECT_EQ(out, QBTransform::makeTranslation({9, 9, 9}));
    EXPECT_EQ(flat.getInverse(), QBTransform());
}

TEST(QBTransform, ProductAppliesTheRightFactorFirst)
{
    // rotZ takes radians, whereas the angle triples given to the QBRotationMatrix constructor are
    // in degrees.
    const QBTransform rotate(QBRotationMatrix::rotZ(Math::PI / 2));
    const QBTransform move = QBTransform::makeTranslation({1, 0, 0});
    // Moved first, then turned: (0, 0, 0) -> (1, 0, 0) -> (0, 1, 0).
    EXPECT_TRUE(nearVector((rotate * move) * QBVector3T<double>(0, 0, 0), {0, 1, 0}, 1e-12));
    // Turned first, then moved: (0, 0, 0) stays, then -> (1, 0, 0).
    EXPECT_TRUE(nearVector((move * rotate) * QBVector3T<double>(0, 0, 0), {1, 0, 0}, 1e-12));

    const std::vector<AffineCase> cases = affineCases();
    const QBVector3T<double> p(0.5, -7, 2);
    for (const auto& a : cases) {
        for (const auto& b : cases) {
            // Runs over the 36 ordered pairs, since a product that swapped its factors could still
            // pass for pairs that commute, such as those with the identity.
            EXPECT_TRUE(nearVector((a.transform * b.transform) * p, a.transform * (b.transform * p), 1e-6))
                << a.name << " x " << b.name;
        }
    }
    // A linear map on either side, and the 4 x 4 form, compose the same way.
    const QBRotationMatrix turn = QBRotationMatrix::rotX(0.3);
    const QBTransform t = cases[2].transform;
    EXPECT_TRUE(nearVector((t * turn) * p, t * (turn * p), 1e-12));
    EXPECT_TRUE(nearVector((turn * t) * p, turn * (t * p), 1e-12));
    const QBVector4T<double> h =
        (QBProjection(t) * QBProjection(cases[5].transform)) * QBVector4T<double>(p, 1.0);
    EXPECT_TRUE(nearVector(h.truncate(), t * (cases[5].transform * p), 1e-6));
    // Both factors have the last row 0 0 0 1, so w stays 1 and the point needs no division by it.
    EXPECT_DOUBLE_EQ(h.w, 1.0);
}

TEST(QBTransform, ColumnMajorIsWhatGlLoadMatrixdReads)
{
    // Twelve different values make a transposed or misplaced element show. The linear part is
    // singular (its last row is twice the second minus the first), which does not matter because
    // nothing here inverts it.
    const QBTransform t(QBRotationMatrix::fromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), {10, 11, 12});
    double columns[16];
    t.toColumnMajor(columns);
    // glLoadMatrixd takes column 0 first: elements 0-3 are column 0, 12-14 the translation.
    const double expected[16] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(columns[i], expected[i]) << "index " << i;
    }
    double rows[16];
    t.toRowMajor(rows);
    const double expectedRows[16] = {1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rows[i], expectedRows[i]) << "index " << i;
    }

    QBTransform back;
    // Each reader must undo its own writer exactly. Reading these columns as rows would put 10,
    // 11, 12 into the bottom row.
    back.fromColumnMajor(columns);
    EXPECT_EQ(back, t);
    QBTransform fromRows;
    fromRows.fromRowMajor(rows);
    EXPECT_EQ(fromRows, t);

    // The projection type and its float form use the same layout.
    double projectionColumns[16];
    QBProjection(t).toColumnMajor(projectionColumns);
    float floats[16];
    QBProjection::convertToFloatPtr(QBProjection(t), floats);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(projectionColumns[i], expected[i]) << "index " << i;
        // Small integers are exact in float, so no tolerance is needed.
        EXPECT_EQ(floats[i], static_cast<float>(expected[i])) << "index " << i;
    }
}

TEST(QBTransform, AccessorsAndCameraAxes)
{
    QBTransform t(QBRotationMatrix({0, 0, 90}, {1, 1, 1}), {1, 2, 3});
    // A direction turns but does not move: with the translation (1, 2, 3) added, the result would
    // be (1, 3, 3).
    EXPECT_TRUE(nearVector(t.rotateOnly(QBVector3T<double>(1, 0, 0)), {0, 1, 0}, 1e-12));
    EXPECT_TRUE(nearVector(t.rotateOnly(QBVector3T<float>(1, 0, 0)), QBVector3T<float>(0, 1, 0), 1e-6));
    EXPECT_EQ(t.getTranslation(), QBVector3T<double>(1, 2, 3));
    t.zeroTranslation();
    EXPECT_EQ(t.getTranslation(), QBVector3T<double>(0, 0, 0));
    EXPECT_TRUE(nearMatrix(t.getRotation(), QBRotationMatrix::rotZ(Math::PI / 2), 1e-12));
    t.setTranslation({4, 5, 6});
    // Indices are row, then column: (0, 3) is the x translation, and row 3 stays 0 0 0 1.
    EXPECT_EQ(t(0, 3), 4.0);
    EXPECT_EQ(t(3, 3), 1.0);
    EXPECT_EQ(t(3, 0), 0.0);

    // A camera at the origin looking along +y with +z up: the eye's axes in world coordinates.
    const QBTransform camera(QBRotationMatrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    // The vectors given to the constructor come back as side, up and view with their signs kept,
    // although the matrix holds the view negated: +y has to map to -z below.
    EXPECT_TRUE(nearVector(getSide(camera), {1, 0, 0}, 0));
    EXPECT_TRUE(nearVector(getUp(camera), {0, 0, 1}, 0));
    EXPECT_TRUE(nearVector(getView(camera), {0, 1, 0}, 0));
    // Points ahead of it land on the eye's -z axis, points above it on +y.
    EXPECT_TRUE(nearVector(camera * QBVector3T<double>(0, 5, 0), {0, 0, -5}, 1e-12));
    EXPECT_TRUE(nearVector(camera * QBVector3T<double>(0, 0, 2), {0, 2, 0}, 1e-12));
}

TEST(QBMatrix4x4T, RowMajorDoublesTransformPointsAsStored)
{
    // A double[4][4] as the renderer's arc receives it: scale x by 2, then move by (5, 6, 7).
    const double rows[4][4] = {{2, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
    const QBMatrix4x4T<float> m(rows);
    // x is 2 * 1 + 5, y is 1 + 6 and z is 0 + 7. With the array taken as columns, 5, 6, 7 would
    // land in the w row instead.
    EXPECT_TRUE(nearVector(m.multiplyRowMajor(QBVector3T<float>(1, 1, 0)), QBVector3T<float>(7, 7, 7), 1e-6));
    const QBMatrix4x4T<double> same(&rows[0][0]);
    EXPECT_EQ(same(0, 3), 5.0);
    EXPECT_EQ(same(3, 0), 0.0);
    // A projective row: the point is divided by the resulting w.
    const double projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The last row copies z into w, so (2, 4, 2) gets w = 2 and becomes (1, 2, 1).
    EXPECT_TRUE(nearVector(QBMatrix4x4T<double>(projective).multiplyRowMajor(QBVector3T<double>(2, 4, 2)),
                           {1, 2, 1}, 1e-12));
}

TEST(QBProjection, GeneralInverseAndProductWithTransform)
{
    // An OpenGL-style perspective frustum (near 1, far 100) times a camera transform.
    QBProjection projection;
    // A new projection is the identity, so just the entries that differ are set, and (3, 3) has to
    // be cleared explicitly. The depth entries are -(far + near) / (far - near) and -2 * far *
    // near / (far - near).
    projection.submat(0, 0) = 1.5;
    projection.submat(1, 1) = 2.0;
    projection.submat(2, 2) = -101.0 / 99.0;
    projection.submat(2, 3) = -200.0 / 99.0;
    projection.submat(3, 2) = -1.0;
    projection.submat(3, 3) = 0.0;
    const QBTransform camera(QBRotationMatrix({20, 0, -35}, {1, 1, 1}), {1, -2, -30});
    const QBProjection combined = projection * camera;
    const QBProjection inverse = combined.getInverse();
    EXPECT_TRUE((combined * inverse).equals(QBProjection(), 1e-9));

    // A point on the near plane in front of the eye maps to depth -1, on the far plane to +1.
    const QBTransform eyeToWorld = camera.getInverse();
    for (const auto& [eyeZ, ndcZ] : {std::pair{-1.0, -1.0}, std::pair{-100.0, 1.0}}) {
        const QBVector3T<double> world = eyeToWorld * QBVector3T<double>(0, 0, eyeZ);
        const QBVector4T<double> clip = combined * QBVector4T<double>(world, 1.0);
        // w is -eyeZ, so the depth at -1 is (101 - 200) / 99 = -1, and at -100 it is (10100 - 200)
        // / 99 / 100 = 1.
        EXPECT_NEAR(clip.z / clip.w, ndcZ, 1e-9);
        const QBVector4T<double> back = inverse * clip;
        EXPECT_TRUE(nearVector(back.truncate() / back.w, world, 1e-9));
    }

    // Geo-referenced coordinates: a camera 1,700 units from a point near (636,000, 849,000, 460)
    // makes rows dominated by the translation; the matrix is still well conditioned and inverts.
    QBProjection far;
    far.submat(0, 0) = 1.35;
    far.submat(1, 1) = 2.41;
    far.submat(2, 2) = -(2362.0 + 1060.0) / (2362.0 - 1060.0);
    far.submat(2, 3) = -2.0 * 2362.0 * 1060.0 / (2362.0 - 1060.0);
    far.submat(3, 2) = -1.0;
    far.submat(3, 3) = 0.0;
    const QBRotationMatrix tilt = QBRotationMatrix::fromRows({1, 0, 0}, {0, std::sqrt(0.5), std::sqrt(0.5)},
                                                             {0, -std::sqrt(0.5), std::sqrt(0.5)});
    const QBVector3T<double> eye(636590.0, 848004.0, 1673.0);
    // The translation tilt * -eye sends the eye itself to the origin. The target is (0, 1212,
    // -1213) away from the eye, which the tilt turns to about (0, -0.7, -1715), between the near
    // distance 1060 and the far distance 2362.
    const QBTransform geoCamera(tilt, tilt * (eye * -1.0));
    const QBProjection geoCombined = far * geoCamera;
    QBProjection geoInverse;
    ASSERT_TRUE(geoCombined.tryGetInverse(geoInverse));
    const QBVector3T<double> target(636590.0, 849216.0, 460.0);
    const QBVector4T<double> clip = geoCombined * QBVector4T<double>(target, 1.0);
    const QBVector4T<double> back = geoInverse * clip;
    EXPECT_TRUE(nearVector(back.truncate() / back.w, target, 1e-6));

    QBProjection singular;
    // Clearing (3, 3) of the identity leaves a row of zeros, so the determinant is 0. The output
    // argument must then keep its earlier value to the last bit, hence the tolerance 0.
    singular.submat(3, 3) = 0.0;
    QBProjection untouched = combined;
    EXPECT_FALSE(singular.tryGetInverse(untouched));
    EXPECT_TRUE(untouched.equals(combined, 0.0));
}

} // namespace
