// Point data built by appending: counts follow the positions, normals as a whole only when they
// pair with the points, and the status they set.

#include <tessaline/query/GenericPointCloudData.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Marvane::Tessaline::SDK::Engine::GenericPointCloudData;

// Checked by the compiler, so making the type copyable breaks the build of this test before any
// test can run.
static_assert(!std::is_copy_constructible_v<GenericPointCloudData>);
static_assert(!std::is_copy_assignable_v<GenericPointCloudData>);

// Gives count vectors whose x runs from 0 and whose y is fixed, so x tells the index and y tells
// which list an element came from; line(3, 1.0) ends with (2, 1, 0), and a count of 0 gives an
// empty buffer.
QBBuffer<QBVector3T<double>> line(int count, double y)
{
    QBBuffer<QBVector3T<double>> points;
    for (int i = 0; i < count; ++i) {
        points.Append({static_cast<double>(i), y, 0.0});
    }
    return points;
}

TEST(GenericPointCloudData, AppendingPointListsKeepsOrderAndCountsTheTotal)
{
    GenericPointCloudData data;
    EXPECT_EQ(data.getPointCount(), 0u);
    EXPECT_TRUE(data.appendPoints(line(3, 1.0)));
    EXPECT_TRUE(data.appendPoints(line(2, 2.0)));
    EXPECT_TRUE(data.appendPoint({7.0, 7.0, 7.0}));
    EXPECT_EQ(data.getPointCount(), 6u);
    const auto& points = data.GetPoints();
    ASSERT_EQ(points.GetSize(), 6u);
    // Indices 2 and 3 are the two sides of the seam between the first list and the second, where a
    // lost or swapped element would show.
    EXPECT_EQ(points[2], QBVector3T<double>(2.0, 1.0, 0.0));
    EXPECT_EQ(points[3], QBVector3T<double>(0.0, 2.0, 0.0));
    EXPECT_EQ(points[5], QBVector3T<double>(7.0, 7.0, 7.0));
    EXPECT_EQ(data.HasNormal(), QBIPointCloudData::HAS_RESULT_NONE);
}

TEST(GenericPointCloudData, NormalsThatDoNotPairWithThePointsAreRefused)
{
    // Each case meets four points, so 3 and 5 miss by one on either side, and 0 shows that an
    // empty list is refused as well.
    const struct {
        const char* name;
        int normals;
    } cases[] = {{"one short", 3}, {"one too many", 5}, {"none", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenericPointCloudData data;
        data.appendPoints(line(4, 0.0));
        EXPECT_FALSE(data.appendNormals(line(c.normals, 1.0)));
        // A refusal must leave nothing behind: no normals stored in part, and no change of status.
        EXPECT_EQ(data.GetNormals().GetSize(), 0u);
        EXPECT_EQ(data.HasNormal(), QBIPointCloudData::HAS_RESULT_NONE);
    }
}

TEST(GenericPointCloudData, PairedNormalsAreAppendedAndMarkEveryPoint)
{
    GenericPointCloudData data;
    data.appendPoints(line(4, 0.0));
    ASSERT_TRUE(data.appendNormals(line(4, 1.0)));
    EXPECT_EQ(data.HasNormal(), QBIPointCloudData::HAS_RESULT_ALL);
    ASSERT_EQ(data.GetNormals().GetSize(), 4u);
    // The points have y = 0 and the normals y = 1, so this value can't have come from the points.
    EXPECT_EQ(data.GetNormals()[3], QBVector3T<double>(3.0, 1.0, 0.0));
}

TEST(GenericPointCloudData, SingleNormalsLeaveTheStatus)
{
    GenericPointCloudData data;
    data.appendPoint({0.0, 0.0, 0.0});
    // One normal for one point pairs up in number, yet the status stays as it was, unlike after
    // appendNormals with a full list.
    EXPECT_TRUE(data.appendNormal({0.0, 0.0, 1.0}));
    EXPECT_EQ(data.GetNormals().GetSize(), 1u);
    EXPECT_EQ(data.HasNormal(), QBIPointCloudData::HAS_RESULT_NONE);
}

} // namespace
