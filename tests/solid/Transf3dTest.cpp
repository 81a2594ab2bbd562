/*
 * Checks a transform held as 16 numbers against matrices worked out by hand. Expected values are
 * listed row by row and compared element by element within 1e-12. Points are also sent through the
 * transforms, so a matrix is judged by what it does as well as by its elements. The inputs lean
 * towards the edges: no up vector, a view along the up vector, a null axis and dependent columns.
 */
#include "solid/modeler/Transf3d.h"

#include "solid/modeler/ErrorCode.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace Polyvar;

void expectRows(const Transf3d& t, const std::array<double, 16>& rows, const char* what)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(t.m[i], rows[static_cast<std::size_t>(i)], 1e-12) << what << ", element " << i;
    }
}

TEST(Transf3d, LookAtMatrices)
{
    struct Case {
        Vector3 eye, target, up;
        std::array<double, 16> rows;
        const char* what;
    };
    // An up vector of no length gives way to +z, and a view along that z takes +y instead. In the
    // first case the third row is the view axis (1, 0, 0), and up x view = (0, 1, 0) is the first
    // row.
    const Case cases[] = {
        {{1, 0, 0},
         {0, 0, 0},
         {0, 0, 0},
         {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1},
         "along x, null up"},
        {{0, 0, 1},
         {0, 0, 0},
         {0, 0, 0},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         "along the default up"},
        {{0, 0, -1},
         {0, 0, 0},
         {0, 0, 0},
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},
         "against the default up"},
        {{1, 2, 3}, {1, 2, 0}, {0, 1, 0}, {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, 0, 0, 0, 0, 1}, "moved target"},
    };
    for (const Case& c : cases) {
        Transf3d t;
        Transf3d::lookAt(t, c.eye, c.target, c.up);
        expectRows(t, c.rows, c.what);
        // The target maps to the origin and the eye onto the +z axis.
        const Vector3 target = t.transformPoint(c.target);
        EXPECT_NEAR(target.length(), 0.0, 1e-12) << c.what;
        const Vector3 eye = t.transformPoint(c.eye);
        EXPECT_NEAR(eye.z, (c.eye - c.target).length(), 1e-12) << c.what;
    }
}

TEST(Transf3d, LookAtWithEyeOnTargetRaises45)
{
    Transf3d t;
    try {
        Transf3d::lookAt(t, {1, 2, 3}, {1, 2, 3}, {0, 0, 1});
        FAIL() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eViewPointCoincidesWithTargetPoint);
    }
}

TEST(Transf3d, FromFrameAndRigidInverse)
{
    Transf3d frame;
    // The axes have lengths 2, 3 and 5 and come out as unit columns.
    Transf3d::fromFrame(frame, {1, 2, 3}, {0, 2, 0}, {0, 0, 3}, {5, 0, 0});
    expectRows(frame, {0, 0, 1, 1, 1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 0, 1}, "frame");
    Transf3d inverse;
    Transf3d::inverse(frame, inverse);
    const Vector3 p{0.3, -4, 7};
    const Vector3 back = inverse.transformPoint(frame.transformPoint(p));
    EXPECT_NEAR((back - p).length(), 0.0, 1e-12);
    // In place.
    Transf3d::inverse(frame, frame);
    // The rotation is transposed and applied to -(1, 2, 3), which gives the last column -2, -3,
    // -1.
    expectRows(frame, {0, 1, 0, -2, 0, 0, 1, -3, 1, 0, 0, -1, 0, 0, 0, 1}, "inverse in place");
    // A null axis stays null.
    Transf3d degenerate;
    // A length of 1e-13 already counts as null, so the axis is not scaled up to length 1.
    Transf3d::fromFrame(degenerate, {0, 0, 0}, {1e-13, 0, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(degenerate.column(0), Vector3(0, 0, 0));
}

TEST(Transf3d, RegularWhenColumnsSpanSpace)
{
    EXPECT_TRUE(Transf3d::isRegular(Transf3d()));
    // Small scale alone must not fail: the determinant is only 1e-9, yet the columns are
    // independent.
    EXPECT_TRUE(Transf3d::isRegular(Transf3d::fromRows({1e-3, 0, 0, 5, 0, 1e-3, 0, 0, 0, 0, 1e-3, 0})));
    EXPECT_FALSE(Transf3d::isRegular(Transf3d::fromRows({1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})));
    EXPECT_FALSE(Transf3d::isRegular(Transf3d::fromRows({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})));
    EXPECT_FALSE(Transf3d::isRegular(Transf3d::fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})));
}

} // namespace
