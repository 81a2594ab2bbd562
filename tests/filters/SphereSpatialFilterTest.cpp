// The sphere filter's point and box answers.

#include "filters/VolumeFilterKinds.h"
#include <tessaline/filters/SphereSpatialFilter.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Pins the boundary rules: the surface belongs to the ball, and equal corners are answered as a
// point. A partial answer does not promise an overlap, since the box at (0.8, 0.8, 0.8) has its
// nearest corner about 1.39 from the centre, yet is not ruled out.
TEST(SphereSpatialFilter, PointAndBoxAnswers)
{
    const double origin[3] = {0, 0, 0};
    const SphereSpatialFilter sphere(origin, 1.0);
    struct Case {
        const char* name;
        QBVector3T<double> min;
        QBVector3T<double> max;
        AQBSpatialFilter::FilterResult expected;
    };
    // Inside needs the whole box in the ball: the small box's farthest corner is about 0.41 away.
    // The cube from -1 to 1 has its corners about 1.73 away, so testing corners alone would miss
    // that it contains the ball.
    const Case cases[] = {
        {"a point on the sphere", {1, 0, 0}, {1, 0, 0}, AQBSpatialFilter::FILTER_INSIDE},
        {"a point just outside", {1.0001, 0, 0}, {1.0001, 0, 0}, AQBSpatialFilter::FILTER_OUTSIDE},
        {"equal corners inside", {0.5, 0, 0}, {0.5, 0, 0}, AQBSpatialFilter::FILTER_INSIDE},
        {"a small box inside", {-0.2, -0.2, -0.2}, {0.2, 0.3, 0.1}, AQBSpatialFilter::FILTER_INSIDE},
        {"the cube around it: no corner inside", {-1, -1, -1}, {1, 1, 1}, AQBSpatialFilter::FILTER_PARTIAL},
        {"a box over the surface", {0.5, 0, 0}, {1.5, 0.1, 0.1}, AQBSpatialFilter::FILTER_PARTIAL},
        {"beyond the bounding cube", {2, 2, 2}, {3, 3, 3}, AQBSpatialFilter::FILTER_OUTSIDE},
        // Corner of the bounding cube: no point of the ball, but the cube test is conservative.
        {"in the cube's corner", {0.8, 0.8, 0.8}, {0.9, 0.9, 0.9}, AQBSpatialFilter::FILTER_PARTIAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxAnswer(sphere, c.min, c.max), c.expected) << c.name;
    }
    EXPECT_EQ(pointAnswer(sphere, {1, 0, 0}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(sphere, {0, 1.01, 0}), AQBSpatialFilter::FILTER_OUTSIDE);
}

TEST(SphereSpatialFilter, ConstructorsAndSetters)
{
    // These floats are exactly representable in binary, so the centre can be compared for equality
    // after widening to double.
    const float centre[3] = {1.5f, -2.25f, 3.0f};
    SphereSpatialFilter sphere(centre, 0.5);
    EXPECT_EQ(sphere.getCenter(), QBVector3T<double>(1.5, -2.25, 3.0));
    EXPECT_EQ(sphere.getGeoVolType(), GeometryVolumeFilter::GEO_VOLUME_ADD);
    sphere.setCenter({10, 0, 0});
    sphere.setRadius(2.0);
    // The point is 1.9 from the new centre, within the new radius of 2 but beyond the old 0.5, so
    // both setters must have taken effect. The old centre is now at least 8.5 away and falls
    // outside.
    EXPECT_EQ(pointAnswer(sphere, {11.9, 0, 0}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(sphere, {1.5, -2.25, 3.0}), AQBSpatialFilter::FILTER_OUTSIDE);
    // A radius of 0 holds its centre alone.
    sphere.setRadius(0.0);
    EXPECT_EQ(pointAnswer(sphere, {10, 0, 0}), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(pointAnswer(sphere, {10, 0, 1e-9}), AQBSpatialFilter::FILTER_OUTSIDE);
}

} // namespace
} // namespace tessaline::test
