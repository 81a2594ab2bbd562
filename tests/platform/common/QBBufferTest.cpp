/*
 * Exercises a growable array: appending, reserving, resizing, copying and giving memory back. Size
 * and capacity are separate, with capacity never below size, and each buffer owns its storage. The
 * cases that matter most are those where source and destination are the same buffer, since growth
 * may replace the storage being read.
 */
#include <common/QBBuffer.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

namespace {

TEST(QBBuffer, AppendGrowsAndKeepsTheElements)
{
    QBBuffer<QBVector3T<double>> points;
    EXPECT_EQ(points.GetSize(), 0u);
    // A new buffer holds no storage, so callers must check the size before using the pointer.
    EXPECT_EQ(points.GetData(), nullptr);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(points.Append(QBVector3T<double>(i, -i, 0.5 * i)));
        ASSERT_GE(points.GetCapacity(), points.GetSize());
    }
    EXPECT_EQ(points.GetSize(), 1000u);
    EXPECT_LT(points.GetCapacity(), 2048u); // doubling, not one allocation per element
    for (unsigned i = 0; i < points.GetSize(); ++i) {
        ASSERT_EQ(points[i], QBVector3T<double>(i, -double(i), 0.5 * i));
    }
    // Appending an element of the buffer itself while it grows.
    QBBuffer<int> numbers;
    numbers.Append(41);
    for (int i = 0; i < 10; ++i) {
        // The argument lives in the storage that growth replaces. If the old block were freed
        // before the value was read, 41 would be lost.
        numbers.Append(numbers[0]);
    }
    EXPECT_EQ(numbers.GetSize(), 11u);
    EXPECT_EQ(numbers[10], 41);
    // And the whole buffer onto itself.
    ASSERT_TRUE(numbers.Append(numbers));
    EXPECT_EQ(numbers.GetSize(), 22u);
    EXPECT_EQ(numbers[21], 41);
    // A null source is refused when elements are asked for, but appending nothing succeeds.
    EXPECT_FALSE(numbers.Append(static_cast<const int*>(nullptr), 3));
    EXPECT_TRUE(numbers.Append(static_cast<const int*>(nullptr), 0));
}

TEST(QBBuffer, ReserveResizeClearAndRelease)
{
    QBBuffer<unsigned short> ids;
    ids.Reserve(100);
    EXPECT_EQ(ids.GetCapacity(), 100u);
    EXPECT_EQ(ids.GetSize(), 0u);
    ids.Reserve(10); // never shrinks
    EXPECT_EQ(ids.GetCapacity(), 100u);
    ids.Append(7);
    ids.Resize(5);
    EXPECT_EQ(ids.GetSize(), 5u);
    EXPECT_EQ(ids[0], 7);
    // Elements added by Resize must be zeroed, not left as whatever the reserved memory held.
    for (unsigned i = 1; i < 5; ++i) {
        EXPECT_EQ(ids[i], 0);
    }
    ids.Resize(200);
    EXPECT_GE(ids.GetCapacity(), 200u);
    EXPECT_EQ(ids[0], 7);
    // Clear drops the elements but keeps the memory for reuse; only Release gives it back.
    ids.Clear();
    EXPECT_EQ(ids.GetSize(), 0u);
    EXPECT_GE(ids.GetCapacity(), 200u);
    ids.Release();
    EXPECT_EQ(ids.GetCapacity(), 0u);
    EXPECT_EQ(ids.GetData(), nullptr);
}

TEST(QBBuffer, CopiesAreDeep)
{
    QBBuffer<QBVector4T<unsigned char>> colours;
    colours.Append({1, 2, 3, 4});
    QBBuffer<QBVector4T<unsigned char>> copy(colours);
    copy[0] = {9, 9, 9, 9};
    EXPECT_EQ(colours[0], QBVector4T<unsigned char>(1, 2, 3, 4));
    QBBuffer<QBVector4T<unsigned char>> assigned;
    assigned = colours;
    // Releasing the source before reading the copy shows that the copy does not point into it.
    colours.Release();
    ASSERT_EQ(assigned.GetSize(), 1u);
    EXPECT_EQ(assigned[0], QBVector4T<unsigned char>(1, 2, 3, 4));
    QBBuffer<QBVector4T<unsigned char>> moved(std::move(assigned));
    EXPECT_EQ(moved.GetSize(), 1u);
    int sum = 0;
    for (const auto& c : moved) {
        sum += c.x + c.w;
    }
    EXPECT_EQ(sum, 5);
}

} // namespace
