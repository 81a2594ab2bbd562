#include "scan/internal/PointStoragePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

template <typename T>
std::vector<T> bufferOf(std::size_t capacity)
{
    std::vector<T> buffer;
    buffer.reserve(capacity);
    buffer.resize(capacity / 2);
    return buffer;
}

TEST(PointStoragePool, CapacityClassesAreQuarterDoublings)
{
    struct Case {
        std::size_t capacity;
        std::size_t expected;
    };
    // 4 to 7 x 2^(k - 2) fall into four classes per doubling; below 4 each capacity is its own.
    const Case cases[] = {{1, 1},   {2, 2},     {3, 3},     {4, 8},     {5, 9},
                          {7, 11},  {8, 12},    {9, 12},    {10, 13},   {15, 15},
                          {16, 16}, {1023, 39}, {1024, 40}, {1280, 41}, {SIZE_MAX, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(PointStoragePool::classOf(c.capacity), c.expected) << c.capacity;
    }
    // Every capacity of a class lies below the next class's.
    for (std::size_t capacity = 1; capacity < 5000; ++capacity) {
        ASSERT_LE(PointStoragePool::classOf(capacity), PointStoragePool::classOf(capacity + 1)) << capacity;
    }
}

TEST(PointStoragePool, TakesABufferThatHoldsTheCountAndCountsItsBytes)
{
    PointStoragePool pool;
    EXPECT_EQ(pool.take<VoxelTerrestialPoint>(100).capacity(), 0u);

    pool.give(bufferOf<VoxelTerrestialPoint>(1000));
    pool.give(bufferOf<VoxelLidarPoint>(1000));
    pool.give(bufferOf<std::uint16_t>(1000));
    pool.give(bufferOf<std::uint64_t>(1000));
    pool.give(std::vector<VoxelLidarPoint>()); // no storage: not kept
    EXPECT_EQ(pool.pooledBytes(), 1000u * (12 + 20 + 2 + 8));

    // A count above the buffer's capacity, in the same class, does not get it; the type must match.
    EXPECT_EQ(pool.take<VoxelTerrestialPoint>(1001).capacity(), 0u);
    std::vector<VoxelTerrestialPoint> taken = pool.take<VoxelTerrestialPoint>(900);
    EXPECT_EQ(taken.capacity(), 1000u);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(pool.pooledBytes(), 1000u * (20 + 2 + 8));
    EXPECT_EQ(pool.take<VoxelTerrestialPoint>(900).capacity(), 0u);

    // Two classes up at most: a buffer of 1000 (class 39) serves 700 (class 37), not 600 (36).
    EXPECT_EQ(pool.take<VoxelLidarPoint>(600).capacity(), 0u);
    EXPECT_EQ(pool.take<VoxelLidarPoint>(700).capacity(), 1000u);
    EXPECT_EQ(pool.take<std::uint64_t>(1000).capacity(), 1000u);
    EXPECT_EQ(pool.take<std::uint16_t>(1).capacity(), 0u);
    EXPECT_EQ(pool.pooledBytes(), 2000u);
}

TEST(PointStoragePool, TrimFreesTheLargestFirstDownToWhatMayStay)
{
    PointStoragePool pool;
    pool.give(bufferOf<VoxelLidarPoint>(100));       // 2,000 bytes
    pool.give(bufferOf<VoxelTerrestialPoint>(1000)); // 12,000 bytes
    pool.give(bufferOf<VoxelTerrestialPoint>(10));   // 120 bytes
    ASSERT_EQ(pool.pooledBytes(), 14120u);

    EXPECT_EQ(pool.trimTo(20000), 0u);
    EXPECT_EQ(pool.trimTo(5000), 12000u);
    EXPECT_EQ(pool.pooledBytes(), 2120u);
    EXPECT_EQ(pool.take<VoxelTerrestialPoint>(1000).capacity(), 0u);
    EXPECT_EQ(pool.take<VoxelTerrestialPoint>(10).capacity(), 10u);
    pool.give(bufferOf<VoxelTerrestialPoint>(10));
    pool.releaseAll();
    EXPECT_EQ(pool.pooledBytes(), 0u);
    EXPECT_EQ(pool.take<VoxelLidarPoint>(100).capacity(), 0u);
}

} // namespace
