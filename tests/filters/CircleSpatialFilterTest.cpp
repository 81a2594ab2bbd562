// The circle (infinite cylinder) filter's axis, point and box answers.

#include "filters/VolumeFilterKinds.h"
#include <tessaline/filters/CircleSpatialFilter.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Checks a cylinder filter of endless length in three tests: how the constructor normalises the
// axis, how points and boxes are classified, and what a zero axis means. Each test builds its own
// filters from plain arrays, so they share no state and run in any order. Answers come through the
// pointAnswer and boxAnswer helpers as inside, outside or partial.
TEST(CircleSpatialFilter, TheAxisIsStoredUnitLength)
{
    const double centre[3] = {0, 0, 0};
    const double axis[3] = {0, 0, 2};
    EXPECT_EQ(CircleSpatialFilter(centre, axis, 1.0).getAxis(), QBVector3T<double>(0, 0, 1));
    const float floatCentre[3] = {1, 2, 3};
    const float floatAxis[3] = {3, 0, 4};
    const CircleSpatialFilter widened(floatCentre, floatAxis, 1.0);
    EXPECT_EQ(widened.getCenter(), QBVector3T<double>(1, 2, 3));
    EXPECT_NEAR(widened.getAxis().x, 0.6, 1e-12);
    EXPECT_NEAR(widened.getAxis().z, 0.8, 1e-12);
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(CircleSpatialFilter(centre, zero, 1.0).getAxis(), QBVector3T<double>(0, 0, 0));
}

TEST(CircleSpatialFilter, PointAndBoxAnswers)
{
    const double centre[3] = {0, 0, 0};
    const double axis[3] = {0, 0, 2};
    const CircleSpatialFilter circle(centre, axis, 1.0);
    // A row with min equal to max stands for a single point, so points and boxes go through the
    // same boxAnswer call.
    struct Case {
        const char* name;
        QBVector3T<double> min;
        QBVector3T<double> max;
        AQBSpatialFilter::FilterResult expected;
    };
    // Radius 1 around z, so only x and y count: (0.8, 0.8) lies 1.13 from the axis and is outside.
    // In the diagonal row, growing the box by 1 makes it start at -0.25 in x and y, which takes in
    // the axis, hence partial; starting at x = 1.1 it grows only to 0.1 and misses.
    const Case cases[] = {
        {"a far point along the axis", {0.5, 0, 1000}, {0.5, 0, 1000}, AQBSpatialFilter::FILTER_INSIDE},
        {"a point beside it", {0.8, 0.8, 0}, {0.8, 0.8, 0}, AQBSpatialFilter::FILTER_OUTSIDE},
        {"a box within", {-0.3, -0.3, -50}, {0.3, 0.3, 50}, AQBSpatialFilter::FILTER_INSIDE},
        {"a box with some corners within", {0.5, 0, 0}, {2, 0.5, 1}, AQBSpatialFilter::FILTER_PARTIAL},
        {"an edge crosses it, no corner", {-3, 0.5, 0}, {3, 0.8, 1}, AQBSpatialFilter::FILTER_PARTIAL},
        // No corner and no edge within the radius, yet the cylinder runs through the middle.
        {"a box it passes through", {-10, -10, -10}, {10, 10, 10}, AQBSpatialFilter::FILTER_PARTIAL},
        {"a box beside it", {2, 2, -10}, {3, 3, 10}, AQBSpatialFilter::FILTER_OUTSIDE},
        // Outside, yet within the radius of the axis on each axis alone: the grown-box test is
        // conservative there and reads every point.
        {"beside the cylinder, diagonally", {0.75, 0.75, -1}, {2, 2, 1}, AQBSpatialFilter::FILTER_PARTIAL},
        {"beside the cylinder, further out", {1.1, 0.2, -1}, {2, 2, 1}, AQBSpatialFilter::FILTER_OUTSIDE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxAnswer(circle, c.min, c.max), c.expected) << c.name;
    }
}

// With no direction the filter acts as a sphere: z = 1.6 is 0.6 from the centre, beyond the radius
// 0.5, though a z axis would ignore that offset. The box from 0 to 2 has its corners 1.73 away but
// contains the centre, hence partial.
TEST(CircleSpatialFilter, AZeroAxisMeasuresToTheCentrePoint)
{
    const double centre[3] = {1, 1, 1};
    const double zero[3] = {0, 0, 0};
    const CircleSpatialFilter point(centre, zero, 0.5);
    EXPECT_EQ(pointAnswer(point, {1.4, 1, 1}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(point, {1, 1, 1.6}), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(boxAnswer(point, {0, 0, 0}, {2, 2, 2}), AQBSpatialFilter::FILTER_PARTIAL);
    EXPECT_EQ(boxAnswer(point, {3, 3, 3}, {4, 4, 4}), AQBSpatialFilter::FILTER_OUTSIDE);
}

} // namespace
} // namespace tessaline::test
