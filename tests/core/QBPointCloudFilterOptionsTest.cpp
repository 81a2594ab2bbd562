/*
 * Checks that the filter options behave as a plain value holding a mode, with a setter that can be
 * chained, and that the angle factors agree with the standard library's pi in double and float.
 */
#include <tessaline/GlobalConstants.h>
#include <tessaline/core/QBPointCloudFilterOptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace Engine = Marvane::Tessaline::SDK::Engine;
using Engine::QBPointCloudFilterOptions;

TEST(QBPointCloudFilterOptions, StartsOffAndChainsSetMode)
{
    QBPointCloudFilterOptions options;
    EXPECT_EQ(options.getMode(), QBPointCloudFilterOptions::MODE_OFF);
    // The numbers are checked beside the names: off, exact and accelerated must stay 0, 1 and 2.
    EXPECT_EQ(static_cast<int>(options.getMode()), 0);
    // Equal addresses show that setMode returns the object itself and not a copy.
    EXPECT_EQ(&options.setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED), &options);
    EXPECT_EQ(static_cast<int>(options.getMode()), 2);
    const auto copy = options;
    EXPECT_EQ(copy.getMode(), QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    QBPointCloudFilterOptions assigned;
    assigned = QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT);
    EXPECT_EQ(static_cast<int>(assigned.getMode()), 1);
    // Values without a name are stored as given.
    EXPECT_EQ(static_cast<int>(assigned.setMode(static_cast<QBPointCloudFilterOptions::Mode>(7)).getMode()),
              7);
}

TEST(GlobalConstants, AngleFactorsAreExactInBothPrecisions)
{
    EXPECT_EQ(Engine::DEG2RAD, std::numbers::pi / 180.0);
    EXPECT_EQ(Engine::RAD2DEG, 180.0 / std::numbers::pi);
    EXPECT_EQ(Engine::DEG2RAD_F, std::numbers::pi_v<float> / 180.0f);
    // Here the quotient is formed in double and then rounded to float, while DEG2RAD_F above is
    // divided in float.
    EXPECT_EQ(Engine::RAD2DEG_F, static_cast<float>(180.0 / std::numbers::pi));
    EXPECT_NEAR(Engine::DEG2RAD_F * Engine::RAD2DEG_F, 1.0f, 1e-6f);
    EXPECT_NEAR(90.0 * Engine::DEG2RAD, std::numbers::pi / 2, 1e-15);
}

} // namespace
