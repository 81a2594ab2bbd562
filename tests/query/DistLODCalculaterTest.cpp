// The spacing calculator: halvings of the scaled box edge until it is no longer than the
// distance, and the answers where no finite number of halvings exists (these ran into undefined
// float-to-int conversions; the sanitizer lane checks that none is left).

#include <tessaline/query/DistLODCalculater.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Marvane::Tessaline::SDK::Engine::DistLODCalculater;
using Marvane::Tessaline::SDK::Engine::ILODCalculator;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int levelOf(double distance, double width, const QBTransform& transform = QBTransform())
{
    return DistLODCalculater(distance).calcLOD({0.0, 0.0, 0.0}, {width, 1.0, 1.0}, transform);
}

TEST(DistLODCalculater, HalvesTheScaledEdgeUntilItReachesTheDistance)
{
    const struct {
        double distance;
        double width;
        double scale;
        int level;
    } cases[] = {
        {0.01, 1.28, 1.0, 7},                       // 1.28 / 2^7 = 0.01 exactly
        {0.01, 1.29, 1.0, 8},                       // a little wider needs one halving more
        {0.01, 0.005, 1.0, 0},                      // already finer than the distance
        {0.01, 0.01, 1.0, 0},                       // equal counts as reached
        {0.01, 1.28, 2.0, 8},                       // a scale of 2 doubles the edge
        {0.01, 1.28, 0.5, 6},  {1.0, -4.0, 1.0, 0}, // an inverted box has no size to halve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "distance " << c.distance << ", width " << c.width << ", scale " << c.scale);
        EXPECT_EQ(levelOf(c.distance, c.width, QBTransform(QBRotationMatrix::uniformScaling(c.scale))),
                  c.level);
    }
}

TEST(DistLODCalculater, MeanScaleIsTheDiagonalLengthOverRootThree)
{
    // Scales (1, 2, 2): sqrt(9) / sqrt(3) = sqrt(3), so the 1.28 edge counts as 2.217.
    const QBTransform scaled(QBRotationMatrix::scaling({1.0, 2.0, 2.0}));
    // 2.217 / 0.3 = 7.39: three halvings (the largest scale, 2, would need four).
    EXPECT_EQ(levelOf(0.3, 1.28, scaled), 3);
    // 2.217 / 0.2 = 11.1: four halvings (the unscaled edge needs three).
    EXPECT_EQ(levelOf(0.2, 1.28, scaled), 4);
    EXPECT_EQ(levelOf(0.2, 1.28), 3);
}

TEST(DistLODCalculater, DistancesAndBoxesWithoutFiniteLevelAnswerTheFinestLevel)
{
    const struct {
        const char* name;
        double distance;
        double width;
    } cases[] = {
        {"distance 0", 0.0, 1.0},
        {"negative distance", -0.5, 1.0},
        {"NaN distance", kNaN, 1.0},
        {"infinite distance", kInf, 1.0},
        {"infinite box", 0.01, kInf},
        {"NaN box", 0.01, kNaN},
        {"ratio past the double range", 1e-300, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelOf(c.distance, c.width), DistLODCalculater::kFinestLevel);
    }
    // A NaN scale leaves no size either.
    EXPECT_EQ(levelOf(0.01, 1.0, QBTransform(QBRotationMatrix::uniformScaling(kNaN))),
              DistLODCalculater::kFinestLevel);
}

TEST(DistLODCalculater, ClonesKeepTheDistance)
{
    const auto original = std::make_unique<DistLODCalculater>(0.01);
    const ILODCalculator* clone = original->clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->calcLOD({0, 0, 0}, {1.28, 1, 1}, QBTransform()), 7);
    EXPECT_EQ(dynamic_cast<const DistLODCalculater&>(*clone).getDistance(), 0.01);
    clone->free();
}

} // namespace
