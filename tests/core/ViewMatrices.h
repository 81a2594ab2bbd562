#pragma once

// Projection matrices for the frustum and view tests, written out from the OpenGL formulas (eye
// looking down -z, near and far as positive distances), and a tolerant vector comparison.

#include <common/QBProjection.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tessaline::test {

// glFrustum: the near-plane rectangle [left, right] x [bottom, top] at distance zNear.
inline QBProjection perspective(double left, double right, double bottom, double top, double zNear,
                                double zFar)
{
    QBProjection p;
    p.submat(0, 0) = 2.0 * zNear / (right - left);
    p.submat(0, 2) = (right + left) / (right - left);
    p.submat(1, 1) = 2.0 * zNear / (top - bottom);
    p.submat(1, 2) = (top + bottom) / (top - bottom);
    p.submat(2, 2) = -(zFar + zNear) / (zFar - zNear);
    p.submat(2, 3) = -2.0 * zFar * zNear / (zFar - zNear);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    return p;
}

// The limit of perspective() as zFar grows without bound: rows 2 and 3 then agree in x, y and z.
inline QBProjection infinitePerspective(double left, double right, double bottom, double top, double zNear)
{
    QBProjection p = perspective(left, right, bottom, top, zNear, 2.0 * zNear);
    p.submat(2, 2) = -1.0;
    p.submat(2, 3) = -2.0 * zNear;
    return p;
}

// glOrtho: the box [left, right] x [bottom, top] x [-zFar, -zNear] of eye space.
inline QBProjection orthographic(double left, double right, double bottom, double top, double zNear,
                                 double zFar)
{
    QBProjection p;
    p.submat(0, 0) = 2.0 / (right - left);
    p.submat(0, 3) = -(right + left) / (right - left);
    p.submat(1, 1) = 2.0 / (top - bottom);
    p.submat(1, 3) = -(top + bottom) / (top - bottom);
    p.submat(2, 2) = -2.0 / (zFar - zNear);
    p.submat(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return p;
}

template <typename T>
::testing::AssertionResult nearVector(const QBVector3T<T>& actual, const QBVector3T<T>& expected,
                                      double tolerance)
{
    const double error = std::sqrt(static_cast<double>((actual - expected).squaredLength()));
    if (error <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within " << tolerance
           << " of (" << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

} // namespace tessaline::test
