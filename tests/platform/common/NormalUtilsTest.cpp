/*
 * Checks the coding of a direction as an integer index and its decoding to a unit float normal.
 * The main path runs from a direction through indexForNormal and normalForIndex to the angle
 * between input and output, which must not exceed kMaxAngularErrorRadians. Indices below
 * kCodeCount stand for normals, those from there up to kIndexCount decode to the zero vector, and
 * wider values are masked first.
 */
#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

double angleBetween(const QBVector3T<double>& a, const QBVector3T<float>& b)
{
    // Both vectors are normalised in double, so the length of the input does not matter and the
    // float normal adds no error through its length.
    const double c = a.normalized().dot(QBVector3T<double>(b).normalized());
    // Rounding can carry the cosine of equal directions just past 1, where acos would answer NaN.
    return std::acos(std::clamp(c, -1.0, 1.0));
}

// Encodes, checks the index range, decodes, and answers the angle it lost.
double roundTripError(const QBVector3T<double>& direction)
{
    const int index = NormalUtils::indexForNormal(direction);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns double.
    EXPECT_GE(index, 0);
    EXPECT_LE(index, NormalUtils::kTableNormalCount - 1);
    return angleBetween(direction, NormalUtils::normalForIndex(index));
}

TEST(NormalUtils, AxesDiagonalsAndChosenDirectionsDecodeWithinTheCodingError)
{
    // The axis directions must stay the first six entries, since the last loop of this test picks
    // them by index.
    std::vector<QBVector3T<double>> directions;
    for (int axis = 0; axis < 3; ++axis) {
        for (double sign : {1.0, -1.0}) {
            QBVector3T<double> v;
            v[static_cast<std::size_t>(axis)] = sign;
            directions.push_back(v);
        }
    }
    // Gives 8 cube diagonals and, because the inner y also serves as a z value, 12 diagonals with
    // one zero component.
    for (int x : {-1, 1}) {
        for (int y : {-1, 1}) {
            for (int z : {-1, 1}) {
                directions.push_back({double(x), double(y), double(z)}); // cube diagonals
            }
            directions.push_back({double(x), double(y), 0}); // equator diagonals
            directions.push_back({double(x), 0, double(y)});
            directions.push_back({0, double(x), double(y)});
        }
    }
    // Near the poles, the fold of the lower half, and the seams of the folded corners.
    const std::vector<QBVector3T<double>> chosen = {
        {1e-9, 0, 1},       {0, 1e-9, -1},       {0.3, 0.3, -0.9},       {0.58638, 0.55884, -0.58639},
        {1, 1e-12, -1e-12}, {-1e-12, 1, -1e-12}, {0.001, -0.999, -0.02}, {-0.25, 0.6, 0.1},
        {5, 5, -5},         {0.5, -0.5, -1e-7},
    };
    directions.insert(directions.end(), chosen.begin(), chosen.end());
    // Many of these are not unit vectors, such as (5, 5, -5), so this also checks that only the
    // direction counts.
    for (const auto& d : directions) {
        EXPECT_LE(roundTripError(d), NormalUtils::kMaxAngularErrorRadians)
            << d.x << ", " << d.y << ", " << d.z;
    }
    // The grid holds the six axis directions exactly.
    for (int i = 0; i < 6; ++i) {
        // An angle of exactly 0 needs a cosine that comes out as 1, or above it and clamped; no
        // tolerance is granted.
        EXPECT_EQ(roundTripError(directions[static_cast<std::size_t>(i)]), 0.0);
    }
}

TEST(NormalUtils, DenseRandomSweepStaysWithinTheCodingError)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 engine(20240611);
    // Three independent normal deviates point in every direction with equal likelihood, whereas
    // uniform values from a cube would crowd towards its corners. Their lengths vary, which the
    // coding has to ignore.
    std::normal_distribution<double> gaussian;
    double worst = 0.0;
    constexpr int kSamples = 400000;
    for (int i = 0; i < kSamples; ++i) {
        const QBVector3T<double> d(gaussian(engine), gaussian(engine), gaussian(engine));
        const int index = NormalUtils::indexForNormal(d);
        ASSERT_LT(index, NormalUtils::kCodeCount);
        const double error = angleBetween(d, NormalUtils::normalForIndex(index));
        worst = std::max(worst, error);
    }
    EXPECT_LE(worst, NormalUtils::kMaxAngularErrorRadians);
}

TEST(NormalUtils, EveryCodeIsAUnitNormalThatEncodesToItself)
{
    // The table is a flat array with x, y and z of index i at 3 * i, 3 * i + 1 and 3 * i + 2, and
    // must agree with normalForIndex exactly.
    const float* table = NormalUtils::getNormals();
    for (int index = 0; index < NormalUtils::kCodeCount; ++index) {
        const QBVector3T<float> n = NormalUtils::normalForIndex(index);
        EXPECT_EQ(n, QBVector3T<float>(table[3 * index], table[3 * index + 1], table[3 * index + 2]));
        ASSERT_NEAR(n.length(), 1.0f, 1e-6f) << "index " << index;
        // Folded-corner edges hold the same normal twice; those codes may come back as their twin.
        const int again = NormalUtils::indexForNormal(n);
        // Compares directions, not indices, so a twin passes. The tolerance is needed because acos
        // turns a rounding error of 1e-16 in the cosine into about 1.5e-8 radians.
        ASSERT_LT(angleBetween(QBVector3T<double>(n), NormalUtils::normalForIndex(again)), 1e-6)
            << "index " << index;
    }
}

TEST(NormalUtils, IndicesWithoutACodeAndOutOfRangeValuesStayInBounds)
{
    const float* table = NormalUtils::getNormals();
    // The table reaches up to kIndexCount, so a reader that indexes it directly with an unused
    // index gets zeros instead of leaving the array.
    for (int index = NormalUtils::kCodeCount; index < NormalUtils::kIndexCount; ++index) {
        EXPECT_EQ(NormalUtils::normalForIndex(index), QBVector3T<float>(0, 0, 0)) << "index " << index;
        EXPECT_EQ(table[3 * index + 2], 0.0f);
    }
    // Values wider than 14 bits are masked, as the index fields of records are.
    EXPECT_EQ(NormalUtils::normalForIndex(NormalUtils::kIndexCount + 5), NormalUtils::normalForIndex(5));
    // In two's complement -1 has all its bits set, so the mask leaves 16383, the last index.
    EXPECT_EQ(NormalUtils::normalForIndex(-1), NormalUtils::normalForIndex(NormalUtils::kIndexCount - 1));

    // A vector without a direction codes as +z.
    const int up = NormalUtils::indexForNormal(QBVector3T<double>(0, 0, 1));
    EXPECT_EQ(NormalUtils::indexForNormal(QBVector3T<double>(0, 0, 0)), up);
    // One NaN component is enough to lose the direction, although y is 1.
    EXPECT_EQ(NormalUtils::indexForNormal(QBVector3T<float>(NAN, 1, 0)), up);
    EXPECT_EQ(NormalUtils::normalForIndex(up), QBVector3T<float>(0, 0, 1));
}

} // namespace
