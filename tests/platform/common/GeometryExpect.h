/*
 * Both helpers return a gtest AssertionResult, so a test wraps them in EXPECT_TRUE and a failure
 * prints the values that differed. Vectors are judged by the length of their difference, matrices
 * element by element.
 */
#pragma once

// Tolerant comparisons of the common library's vectors and matrices for the tests here.

#include <common/QBRotationMatrix.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <cmath>

template <typename T>
::testing::AssertionResult nearVector(const QBVector3T<T>& actual, const QBVector3T<T>& expected,
                                      double tolerance)
{
    // The tolerance bounds the distance, not each component: being off by 3 and 4 on two axes
    // counts as 5. A NaN distance fails the test below.
    const double error = std::sqrt(static_cast<double>((actual - expected).squaredLength()));
    if (error <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within " << tolerance
           << " of (" << expected.x << ", " << expected.y << ", " << expected.z << "), off by " << error;
}

inline ::testing::AssertionResult nearMatrix(const QBRotationMatrix& actual, const QBRotationMatrix& expected,
                                             double tolerance)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Written as a negated <= rather than >, so that a NaN element counts as a mismatch.
            if (!(std::abs(actual(r, c) - expected(r, c)) <= tolerance)) {
                return ::testing::AssertionFailure() << "element (" << r << ", " << c << ") is "
                                                     << actual(r, c) << ", expected " << expected(r, c);
            }
        }
    }
    return ::testing::AssertionSuccess();
}
