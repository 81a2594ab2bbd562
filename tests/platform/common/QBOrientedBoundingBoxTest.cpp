/*
 * Checks the fitting of a turned box around a set of points. The fitted boxes of non-empty sets
 * pass through expectInvariants, which asks for a right-handed frame of unit axes and for every
 * input point to lie inside. On top of that come exact sizes for a known box, a comparison with
 * the axis-aligned box, the empty range, and the corner numbering of a box built by hand.
 */
#include <common/QBBox.h>
#include <common/QBOrientedBoundingBox.h>
#include <common/QBRotationMatrix.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The ASSERT leaves only this helper on an empty box; the calling test carries on with its own
// checks.
void expectInvariants(const QBOrientedBoundingBox& box, const std::vector<QBVector3T<double>>& points)
{
    ASSERT_FALSE(box.isEmpty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.getAxis(i).length(), 1.0, 1e-12);
        for (int j = i + 1; j < 3; ++j) {
            EXPECT_NEAR(box.getAxis(i).dot(box.getAxis(j)), 0.0, 1e-12);
        }
    }
    EXPECT_NEAR(box.getAxis(0).cross(box.getAxis(1)).dot(box.getAxis(2)), 1.0, 1e-12); // right-handed
    // The slack grows with the distance from the origin, because rounding does too: for points
    // about 5.4e5 away it is about 5.4e-4.
    for (const auto& p : points) {
        EXPECT_TRUE(box.contains(p, 1e-9 * (1.0 + p.length()))) << p.x << ", " << p.y << ", " << p.z;
    }
}

TEST(QBOrientedBoundingBox, FitsTheCornersOfATurnedBoxTightly)
{
    // The corners of a 4 x 2 x 1 box turned and moved far from the origin, as the transformed
    // container boxes of a scan are.
    const QBRotationMatrix turn({20, -35, 50}, {1, 1, 1});
    const QBVector3T<double> offset(5e5, -2e5, 300);
    std::vector<QBVector3T<double>> corners;
    QBVector3T<double> local[8];
    QBBox({-2, -1, -0.5}, {2, 1, 0.5}).getCorners(local);
    for (const auto& c : local) {
        corners.push_back(turn * c + offset);
    }
    // Unit scale keeps the lengths, so the volume must be 4 * 2 * 1 = 8, and since the local box
    // is centred on 0 its centre must land on the offset.
    const QBOrientedBoundingBox box = QBOrientedBoundingBox::approximateTightFitFromRange(corners);
    expectInvariants(box, corners);
    EXPECT_NEAR(box.getVolume(), 8.0, 1e-6);
    EXPECT_NEAR((box.getCenter() - offset).length(), 0.0, 1e-6);
}

TEST(QBOrientedBoundingBox, HoldsEveryPointOfScatteredAndDegenerateSets)
{
    // A fixed seed gives the same cloud on each run of a build, so a failure can be repeated.
    std::mt19937_64 engine(5);
    std::normal_distribution<double> gaussian;
    std::vector<std::vector<QBVector3T<double>>> sets;
    std::vector<QBVector3T<double>> cloud;
    for (int i = 0; i < 500; ++i) {
        cloud.push_back(
            {3 * gaussian(engine), gaussian(engine) + 0.5 * gaussian(engine), 0.2 * gaussian(engine)});
    }
    sets.push_back(cloud);
    sets.push_back({{1, 1, 1}});                                  // one point
    sets.push_back({{0, 0, 0}, {1, 2, 3}, {2, 4, 6}});            // on one line
    sets.push_back({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 5}}); // in one plane
    // Flat sets leave one or more directions undetermined, yet the axes must still be unit length
    // and perpendicular.
    for (const auto& points : sets) {
        const auto box =
            QBOrientedBoundingBox::approximateTightFitFromRange(points.data(), points.data() + points.size());
        expectInvariants(box, points);
    }
    // The axis-aligned choice is taken when it is smaller, so the fit is never worse than it.
    QBBox aligned;
    for (const auto& p : cloud) {
        aligned.updateBounds(p);
    }
    const QBVector3T<double> size = aligned.getSize();
    EXPECT_LE(QBOrientedBoundingBox::approximateTightFitFromRange(cloud).getVolume(),
              size.x * size.y * size.z * (1 + 1e-9));
}

TEST(QBOrientedBoundingBox, EmptyRangeGivesTheEmptyBox)
{
    const std::vector<QBVector3T<double>> none;
    const auto box = QBOrientedBoundingBox::approximateTightFitFromRange(none);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_FALSE(box.contains({0, 0, 0}));
    EXPECT_TRUE(box.getBoundingBox().isEmpty());
    EXPECT_EQ(box.getVolume(), 0.0);
    EXPECT_TRUE(QBOrientedBoundingBox().isEmpty());
}

TEST(QBOrientedBoundingBox, CornersFollowTheBoxCornerOrder)
{
    // Half sizes are 2, 1 and 0.5. Corner 0 takes all three axes negatively: (1, 2, 3) - (0, 2, 0)
    // - (-1, 0, 0) - (0, 0, 0.5) = (2, 0, 2.5). Corner 4 differs only along the third axis, by
    // twice 0.5.
    const QBOrientedBoundingBox box({1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {2, 1, 0.5});
    QBVector3T<double> c[8];
    box.getCorners(c);
    EXPECT_EQ(c[0], QBVector3T<double>(2, 0, 2.5));
    EXPECT_EQ(c[4] - c[0], QBVector3T<double>(0, 0, 1));
    EXPECT_EQ(box.getBoundingBox(), QBBox({0, 0, 2.5}, {2, 4, 3.5}));
}

} // namespace
