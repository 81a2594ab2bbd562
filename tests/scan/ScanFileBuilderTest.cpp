// The test writer's side chunks and umbrella octree, read back by the format's tables: later
// scan tests rely on them.

#include "support/ScanFileBuilder.h"

#include <tessaline/scan/OctreeFileHeader.h>

#include "ByteReading.h"
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using scantest::f64At;
using scantest::u32At;
using scantest::u64At;
using tessaline::test::BuiltScanFile;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;

// Joins two bytes, lowest first. No length is passed on, so the caller must keep offset + 2 within
// bytes.
std::uint16_t u16At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(scantest::readLE(bytes.data() + offset, 2));
}

// Four containers of 25 points give the 100 points behind the sizes below. Per-point values run in
// container order and, inside a container, in stored order, so one running point count locates a
// value in both chunks.
TEST(ScanFileBuilder, SideChunksHoldOneValuePerPointInRecordOrder)
{
    ScanFileDescription d = ScanFileDescription::grid(ScanKind::Lidar, 4, 25, 9);
    d.segments = true;
    d.segmentCount = 6;
    d.timeStamps = true;
    d.extraChunks = {{CHUNK_PREVIEW_IMAGE, "first"}, {CHUNK_PREVIEW_IMAGE, "second"}};
    const BuiltScanFile built = tessaline::test::buildScanFile(d);
    const auto& bytes = built.bytes;

    EXPECT_EQ(u32At(bytes, 297), built.chunks.size());
    EXPECT_EQ(u32At(bytes, 208), 0x100u) << "the time-stamp flag";
    EXPECT_EQ(u64At(bytes, 216), 100u);

    const auto* info = built.chunk(CHUNK_SEGMENT_INFO);
    const auto* ids = built.chunk(CHUNK_SEGMENT_IDS);
    const auto* stamps = built.chunk(CHUNK_TIME_STAMPS);
    ASSERT_TRUE(info && ids && stamps);
    EXPECT_EQ(info->size, 4u + 80u * 6);
    EXPECT_EQ(u32At(bytes, info->offset), 6u);
    // Segment 3's record: its 3D box from (3, 3, 3) at offset 24 of the record.
    EXPECT_EQ(f64At(bytes, info->offset + 4 + 80 * 3 + 24), 3.0);
    EXPECT_EQ(ids->size, 4u + 2 * 100) << "chunk 7's size counts its leading count";
    EXPECT_EQ(u32At(bytes, ids->offset), 6u);
    EXPECT_EQ(stamps->size, 8u * 100) << "chunk 13's size leaves its leading total out";
    EXPECT_EQ(u32At(bytes, stamps->offset), 100u);

    // Points in the containers already passed. For the third container it is 50, so its segment
    // ids start 4 + 100 bytes into their chunk and its time stamps 4 + 400 bytes into theirs.
    std::uint64_t earlier = 0;
    for (const auto& c : built.containers) {
        EXPECT_EQ(c.segmentIdOffset, ids->offset + 4 + 2 * earlier);
        EXPECT_EQ(c.timeStampOffset, stamps->offset + 4 + 8 * earlier);
        for (std::size_t p = 0; p < c.storedPoints.size(); ++p) {
            ASSERT_EQ(u16At(bytes, c.segmentIdOffset + 2 * p), c.storedPoints[p].segmentId);
            ASSERT_LT(c.storedPoints[p].segmentId, 6);
            ASSERT_EQ(u64At(bytes, c.timeStampOffset + 8 * p), c.storedPoints[p].timeStamp);
        }
        earlier += c.storedPoints.size();
    }

    // Two preview entries, the first one first.
    std::vector<std::uint64_t> previews;
    for (const auto& chunk : built.chunks) {
        if (chunk.id == CHUNK_PREVIEW_IMAGE) {
            previews.push_back(chunk.offset);
        }
    }
    ASSERT_EQ(previews.size(), 2u);
    // The lookup by id has to return the first of two chunks that share an id, so its five bytes
    // must spell the first payload.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(built.chunk(CHUNK_PREVIEW_IMAGE)->offset),
                          bytes.begin() + static_cast<long>(built.chunk(CHUNK_PREVIEW_IMAGE)->offset) + 5),
              "first");
    EXPECT_EQ(built.chunks.back().offset + built.chunks.back().size, bytes.size());
}

TEST(ScanFileBuilder, PointsAreShuffledAndLevelsArePrefixCounts)
{
    ScanFileDescription d = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 300, 5);
    const BuiltScanFile built = tessaline::test::buildScanFile(d);
    const auto& c = built.containers[0];
    // The stored order is a permutation of the described points, not the described order.
    EXPECT_NE(c.storedPoints, d.containers[0].points);
    std::multiset<std::uint64_t> described;
    std::multiset<std::uint64_t> stored;
    for (std::size_t i = 0; i < 300; ++i) {
        const auto& a = d.containers[0].points[i];
        const auto& b = c.storedPoints[i];
        // Packs a position into one key, with 18 bits each for y and z: (1, 2, 3) becomes 2^36 + 2
        // * 2^18 + 3. Different positions get different keys as long as y and z are below 262,144.
        // The multisets keep repeated positions, so those must match in number too.
        described.insert(std::uint64_t{a.x} << 36 | std::uint64_t{a.y} << 18 | a.z);
        stored.insert(std::uint64_t{b.x} << 36 | std::uint64_t{b.y} << 18 | b.z);
    }
    EXPECT_EQ(described, stored);
    // Level counts grow to all the points at the last level and stay there.
    std::uint32_t previous = 0;
    for (int k = 0; k < 32; ++k) {
        const std::uint32_t count = c.lodPointCounts[static_cast<std::size_t>(k)];
        EXPECT_GE(count, previous) << k;
        previous = count;
        // Levels count from 0, so the last one is numLevels - 1. With 5 levels, entries 4 to 31
        // must be 300.
        if (k >= c.numLevels - 1) {
            EXPECT_EQ(count, 300u) << k;
        }
    }
    EXPECT_EQ(c.lodPointCounts[0], 1u) << "level 0 is the root alone";
    // Interior plus leaf nodes of each level are the node words of that level.
    std::uint64_t words = 0;
    for (int k = 0; k < 32; ++k) {
        words += c.interiorNodesPerLevel[static_cast<std::size_t>(k)] +
                 c.leafNodesPerLevel[static_cast<std::size_t>(k)];
    }
    EXPECT_EQ(words, c.nodeWordCount);
    EXPECT_EQ(c.blockSize, 4 * words + 16 * 300);
}

TEST(ScanFileBuilder, UmbrellaOctreeLeavesAreTheContainers)
{
    ScanFileDescription d = ScanFileDescription::grid(ScanKind::Terrestrial, 11, 3);
    d.umbrellaOctree = true;
    const BuiltScanFile built = tessaline::test::buildScanFile(d);
    const auto* chunk = built.chunk(CHUNK_UMBRELLA_OCTREE);
    ASSERT_NE(chunk, nullptr);
    const auto& bytes = built.bytes;
    std::uint64_t nodes = 0;
    // The chunk opens with 32 counts of 4 bytes, one per level, which is the 128 added below; the
    // first level without nodes ends the sum. Counts of 1, 2 and 11 would give 14 nodes and 128 +
    // 1,008 = 1,136 bytes.
    for (int level = 0; level < 32 && u32At(bytes, chunk->offset + 4 * level) != 0; ++level) {
        nodes += u32At(bytes, chunk->offset + 4 * level);
    }
    EXPECT_EQ(chunk->size, 128 + 72 * nodes);
    EXPECT_EQ(u32At(bytes, chunk->offset), 1u) << "one root";

    std::set<std::uint32_t> containers;
    for (std::uint64_t n = 0; n < nodes; ++n) {
        const std::uint64_t at = chunk->offset + 128 + 72 * n;
        const std::uint16_t mask = u16At(bytes, at + 6);
        const std::uint32_t container = u32At(bytes, at + 60);
        const std::uint32_t firstChild = u32At(bytes, at + 64);
        // An empty child mask marks a leaf. Its container index is checked first, because it is
        // then used to index built.containers.
        if (mask == 0) {
            ASSERT_LT(container, 11u);
            containers.insert(container);
            // The leaf's box is its container's cell.
            const auto& cell = built.containers[container];
            EXPECT_DOUBLE_EQ(f64At(bytes, at + 8), cell.cellMin[0]);
            // The box is six doubles from byte 8, minimum corner first, so 8 + 24 + 16 reaches the
            // maximum z.
            EXPECT_DOUBLE_EQ(f64At(bytes, at + 8 + 24 + 16), cell.cellMax[2]);
        } else {
            EXPECT_EQ(container, 0xFFFFFFFFu);
            // Children sit side by side from firstChild, one per set bit: first child 3 with four
            // bits set covers nodes 3 to 6 and needs at least 7 nodes. The sum is taken in 64 bits
            // so that a large index cannot wrap.
            EXPECT_LE(firstChild + static_cast<std::uint64_t>(std::popcount(mask)), nodes);
            // Children come after their parent, so a walk down the tree moves forward and cannot
            // loop.
            EXPECT_GT(firstChild, n);
        }
    }
    // The set drops repeats, so 11 entries mean that each container is named by at least one leaf.
    EXPECT_EQ(containers.size(), 11u);
    // The header's octree box is the umbrella's root box.
    EXPECT_EQ(f64At(bytes, 112), f64At(bytes, chunk->offset + 128 + 8));
}

} // namespace
