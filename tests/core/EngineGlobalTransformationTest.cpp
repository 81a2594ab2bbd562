/*
 * Checks that the transformation returns the matrix it was given, along with an inverse and a
 * scale that follow from it. The tests cover the default object, then the scale over several
 * rotations and axis lengths, then the inverse and copying.
 */
#include <tessaline/core/EngineGlobalTransformation.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::nearVector;
using V3 = QBVector3T<double>;

TEST(EngineGlobalTransformation, DefaultIsTheIdentityWithScaleOne)
{
    const EngineGlobalTransformation t;
    EXPECT_EQ(t.getImpMatrix(), QBTransform());
    EXPECT_EQ(t.getInvertMatrix(), QBTransform());
    EXPECT_DOUBLE_EQ(t.getScale(), 1.0);
}

TEST(EngineGlobalTransformation, ScaleIsTheRootMeanSquareOfTheAxisLengths)
{
    struct Case {
        V3 anglesDegrees;
        V3 scale;
        double expected;
    };
    const Case cases[] = {
        {V3(0, 0, 0), V3(2, 2, 2), 2.0},
        // A rotation does not change the axis lengths.
        {V3(30, -45, 120), V3(2, 2, 2), 2.0},
        {V3(30, -45, 120), V3(1, 1, 1), 1.0},
        // sqrt((1 + 4 + 4) / 3).
        {V3(0, 0, 0), V3(1, 2, 2), std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        EngineGlobalTransformation t;
        // A new object for each case keeps earlier results out, and the non-zero translation would
        // show up in the scale if it were counted.
        t.setImpMatrix(QBTransform(QBRotationMatrix(c.anglesDegrees, c.scale), V3(5, 6, 7)));
        EXPECT_NEAR(t.getScale(), c.expected, 1e-12) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
}

TEST(EngineGlobalTransformation, KeepsTheTransformAndItsInverse)
{
    const QBTransform m(QBRotationMatrix(V3(10, 20, 30), V3(2, 2, 2)), V3(100, -50, 3));
    EngineGlobalTransformation t;
    t.setImpMatrix(m);
    EXPECT_EQ(t.getImpMatrix(), m);
    const V3 p(1.5, -2.0, 8.0);
    // A round trip through both matrices must give p back; with a scale of 2 a mere transpose of
    // the rotation part would fail.
    EXPECT_TRUE(nearVector(t.getInvertMatrix() * (m * p), p, 1e-12));

    // Copies carry all three members.
    EngineGlobalTransformation copy;
    // The target starts as the identity with scale 1, so a matrix left uncopied would differ from
    // the source here.
    copy = t;
    EXPECT_EQ(copy.getImpMatrix(), m);
    EXPECT_EQ(copy.getInvertMatrix(), t.getInvertMatrix());
    EXPECT_NEAR(EngineGlobalTransformation(t).getScale(), 2.0, 1e-12);
}

} // namespace
