/*
 * Checks the arithmetic that turns a scan file's voxel table into byte offsets, and the checks
 * that refuse a damaged table. The first tests work on records made by hand, with chunk positions
 * chosen freely and no file behind them. The later ones let the builder write real files, open
 * them, read the header and then the voxel table, derive the layouts and compare them with what
 * the builder noted while writing. Throughout, 100 is the code expected on success and 1003 the
 * one expected on refusal.
 */
#include "scan/ScanFileLayout.h"

#include "scan/ScanFileRules.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include <tessaline/scan/VoxelNodes.h>

#include <common/QBMemoryMapFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using namespace Marvane::Tessaline::SDK::Engine::ScanFileLayout;
using tessaline::test::BuiltContainer;
using tessaline::test::BuiltScanFile;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;

// The format's example: three levels, interior nodes 1, 3, 0 and leaves 0, 2, 5.
OctreeLeafSaveData exampleRecord()
{
    // The points seen at level k are its interior nodes plus the leaves on levels 0 to k: 1, then
    // 3 + 2 = 5, then 0 + 2 + 5 = 7. The 1 + 5 + 5 = 11 node words and 7 points make a block of 44
    // + 112 = 156 bytes, a size that later tests rely on.
    OctreeLeafSaveData record;
    record.numLevels = 3;
    record.numPoints = 7;
    const std::uint32_t interior[] = {1, 3, 0};
    const std::uint32_t leaves[] = {0, 2, 5};
    for (int k = 0; k < 3; ++k) {
        record.interiorNodesPerLevel[k] = interior[k];
        record.leafNodesPerLevel[k] = leaves[k];
    }
    return record;
}

// A one-level record of n points (a root leaf per point is not a real tree, but its counts and
// block are those of n points).
OctreeLeafSaveData flatRecord(std::int32_t points, std::uint32_t interiorRoot = 1)
{
    // An interior root on level 0 and the points as leaves on level 1. For 500,000 points that is
    // 500,001 node words and a block of 2,000,004 + 8,000,000 = 10,000,004 bytes.
    OctreeLeafSaveData record;
    record.numLevels = 2;
    record.numPoints = points;
    record.interiorNodesPerLevel[0] = interiorRoot;
    record.leafNodesPerLevel[1] = static_cast<std::uint32_t>(points);
    return record;
}

TEST(ScanFileLayout, LevelOfDetailCountsOfTheFormatsExample)
{
    const OctreeLeafSaveData record = exampleRecord();
    EXPECT_EQ(lodPointCount(record, 0), 1u);
    EXPECT_EQ(lodPointCount(record, 1), 5u);
    EXPECT_EQ(lodPointCount(record, 2), 7u);
    // Levels past the tree's last one repeat the final point count, whereas their node words,
    // checked below, are 0.
    for (int k = 3; k < 32; ++k) {
        ASSERT_EQ(lodPointCount(record, k), 7u) << k;
    }
    const std::uint32_t words[] = {1, 5, 5};
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(nodeWordsOnLevel(record, k), k < 3 ? words[k] : 0u) << k;
    }
    EXPECT_EQ(storedNodeWords(record), 11u);
    EXPECT_EQ(containerBlockSize(record), 4u * 11 + 16u * 7);

    // The block starts at the chunk's offset, and its 11 node words put the points at 5000 + 44 =
    // 5044. The record follows the table's 8-byte count, at 98605 + 8 = 98613. Null for the two
    // side chunks leaves their offsets at 0.
    const OctreeFileChunk pointData(CHUNK_POINT_DATA, 5000, 156);
    const OctreeFileChunk voxelTable(CHUNK_VOXEL_TABLE, 98605, 8 + 368);
    const std::vector<ContainerFileLayout> layouts = deriveContainerLayouts(
        std::vector<OctreeLeafSaveData>{record}, pointData, voxelTable, nullptr, nullptr);
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].lodPointCounts[0], 1u);
    EXPECT_EQ(layouts[0].lodPointCounts[1], 5u);
    EXPECT_EQ(layouts[0].lodPointCounts[31], 7u);
    EXPECT_EQ(layouts[0].nodeWordsPerLevel[1], 5u);
    EXPECT_EQ(layouts[0].nodeWordsPerLevel[3], 0u);
    EXPECT_EQ(layouts[0].nodeDataOffset, 5000u);
    EXPECT_EQ(layouts[0].pointDataOffset, 5044u);
    EXPECT_EQ(layouts[0].recordOffset, 98613u);
    EXPECT_EQ(layouts[0].segmentIdOffset, 0u);
    EXPECT_EQ(layouts[0].timeStampOffset, 0u);
}

TEST(ScanFileLayout, BlocksSideDataAndRecordsFollowTheTableOrderIn64Bits)
{
    // 1,100 containers of 500,000 points: 11 GB of blocks, time stamps beyond 4 GiB.
    constexpr std::uint64_t kPoints = 500000;
    // Enough containers for both offsets checked at the end to pass 4 GiB: the last time stamps
    // start at 4,395,000,060. With 1,000 containers they would start just under 4.0 billion, which
    // still fits in 32 bits.
    constexpr std::size_t kContainers = 1100;
    std::vector<OctreeLeafSaveData> records(kContainers, flatRecord(static_cast<std::int32_t>(kPoints)));
    // One record with a different size, to show each block's own size counts.
    records[1] = exampleRecord();

    const OctreeFileChunk pointData(CHUNK_POINT_DATA, 1'000'000, 0);
    const OctreeFileChunk voxelTable(CHUNK_VOXEL_TABLE, 98605, 0);
    const OctreeFileChunk segmentIds(CHUNK_SEGMENT_IDS, 2'000'000, 0);
    const OctreeFileChunk timeStamps(CHUNK_TIME_STAMPS, 3'000'000, 0);
    const auto layouts = deriveContainerLayouts(records, pointData, voxelTable, &segmentIds, &timeStamps);
    ASSERT_EQ(layouts.size(), kContainers);

    const std::uint64_t flatBlock = 4 * (1 + kPoints) + 16 * kPoints;
    const std::uint64_t exampleBlock = 156;
    // Restates the sum of the earlier blocks in closed form, with the short record at index 1
    // counted once. For container 3 it gives 2 * 10,000,004 + 156 = 20,000,164.
    const auto earlierBlocks = [&](std::uint64_t i) {
        return i == 0 ? 0 : i == 1 ? flatBlock : flatBlock + exampleBlock + (i - 2) * flatBlock;
    };
    // The same for points: container 2 has 500,007 points before it, so its segment ids start at
    // 2,000,000 + 4 + 1,000,014 = 3,000,018.
    const auto earlierPoints = [&](std::uint64_t i) {
        return i == 0 ? 0 : i == 1 ? kPoints : kPoints + 7 + (i - 2) * kPoints;
    };
    for (std::uint64_t i : {0ull, 1ull, 2ull, 3ull, 600ull, 1099ull}) {
        SCOPED_TRACE(i);
        const ContainerFileLayout& layout = layouts[i];
        EXPECT_EQ(layout.nodeDataOffset, 1'000'000 + earlierBlocks(i));
        EXPECT_EQ(layout.pointDataOffset, layout.nodeDataOffset + 4 * layout.nodeWords);
        EXPECT_EQ(layout.recordOffset, 98605 + 8 + 368 * i);
        EXPECT_EQ(layout.segmentIdOffset, 2'000'000 + 4 + 2 * earlierPoints(i));
        EXPECT_EQ(layout.timeStampOffset, 3'000'000 + 4 + 8 * earlierPoints(i));
    }
    EXPECT_GT(layouts.back().nodeDataOffset, 4ull << 30);
    EXPECT_GT(layouts.back().timeStampOffset, 4ull << 30);
    EXPECT_EQ(layouts.back().nodeDataOffset, 1'000'000 + exampleBlock + 1098 * flatBlock);
}

// The stored count is 64 bits wide, but only its low half is used, read as signed: 0x100000003
// counts as 3, while 0xFFFFFFFF is -1 and refused. The table must then have room for the count and
// its records, and must lie within the file without its end wrapping past 64 bits.
TEST(ScanFileLayout, VoxelTableCountIsCheckedAgainstItsChunkAndTheFile)
{
    struct Case {
        const char* name;
        std::uint64_t stored;
        OctreeFileChunk table;
        std::uint64_t fileSize;
        QBCode expected;
        int count;
    };
    // The count's 8 bytes and three records make 1,112 bytes. Four records would need 1,480, so
    // that case is refused even in a file of 2^40 bytes.
    const std::uint64_t threeRecords = 8 + 368 * 3;
    const OctreeFileChunk table(CHUNK_VOXEL_TABLE, 98605, threeRecords);
    const std::uint64_t fileEnd = 98605 + threeRecords;
    const Case cases[] = {
        {"three records", 3, table, fileEnd, 100, 3},
        {"fewer than the chunk holds", 2, table, fileEnd, 100, 2},
        {"only the low 32 bits count", 0x1'0000'0003ull, table, fileEnd, 100, 3},
        {"zero records", 0, OctreeFileChunk(2, 98605, 8), 98613, 100, 0},
        {"negative as a signed 32-bit count", 0xFFFFFFFFull, table, fileEnd, 1003, -1},
        {"smallest negative", 0x80000000ull, table, fileEnd, 1003, -1},
        {"more than the chunk holds", 4, OctreeFileChunk(2, 98605, threeRecords), 1ull << 40, 1003, -1},
        {"the chunk runs past the file", 3, table, fileEnd - 1, 1003, -1},
        {"no room for the count itself", 0, OctreeFileChunk(2, 98605, 4), 98613, 1003, -1},
        {"a chunk past the file", 0, OctreeFileChunk(2, 200000, 8), 98613, 1003, -1},
        {"an offset near the top of 64 bits", 1, OctreeFileChunk(2, ~0ull - 100, ~0ull), ~0ull, 1003, -1},
        {"the largest count, where a file is that big", 0x7FFFFFFF,
         OctreeFileChunk(2, 98605, 8 + 368ull * 0x7FFFFFFF), 1ull << 41, 100, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // A refused count must leave this at -1.
        int count = -1;
        EXPECT_EQ(checkVoxelTableCount(c.stored, c.table, c.fileSize, count), c.expected) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

// Lowering a record to 6 points makes its block 16 bytes smaller, and that case shrinks the chunk
// to match, so only the level count of 7 is left to refuse. The level cases keep a chunk that fits
// for the same reason.
TEST(ScanFileLayout, VoxelRecordsAreCheckedBeforeContainersAreMade)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<OctreeLeafSaveData>&)> change;
        std::uint64_t chunkSize;
        std::uint64_t fileSize;
        QBCode expected;
    };
    // Two example records, 156 bytes each, from offset 1000.
    const std::uint64_t fits = 2 * 156;
    const std::uint64_t fileEnd = 1000 + fits;
    const Case cases[] = {
        {"sound records", [](auto&) {}, fits, fileEnd, 100},
        {"no records", [](auto& r) { r.clear(); }, 0, 1000, 100},
        {"levels 0", [](auto& r) { r[1].numLevels = 0; }, fits, fileEnd, 1003},
        {"levels 33", [](auto& r) { r[0].numLevels = 33; }, fits, fileEnd, 1003},
        {"negative levels", [](auto& r) { r[0].numLevels = -3; }, fits, fileEnd, 1003},
        {"32 levels", [](auto& r) { r[0].numLevels = 32; }, fits, fileEnd, 100},
        {"negative points", [](auto& r) { r[1].numPoints = -1; }, fits, fileEnd, 1003},
        {"a level count above the points", [](auto& r) { r[1].numPoints = 6; }, fits - 16, fileEnd, 1003},
        {"a shrinking level count",
         [](auto& r) {
             r[0].interiorNodesPerLevel[1] = 9; // level 1 holds 11 points, level 2 only 7
             // 20 is above both level counts and the chunk has room for the larger block, so the
             // drop from 11 to 7 is what gets refused. The next case keeps the 20 points without
             // the drop and passes, although its last level counts only 7.
             r[0].numPoints = 20;
         },
         10000, 11000, 1003},
        {"room for the grown record", [](auto& r) { r[0].numPoints = 20; }, 10000, 11000, 100},
        {"a block past the point chunk", [](auto&) {}, fits - 1, fileEnd, 1003},
        // A file cut short is not a damaged table: containersWithinFile tells its blocks.
        {"a block past the end of the file", [](auto&) {}, fits, fileEnd - 1, 100},
        {"words beyond the levels still measure the block", [](auto& r) { r[0].leafNodesPerLevel[20] = 100; },
         fits, fileEnd, 1003},
        {"a point count near the 32-bit limit", [](auto& r) { r[0].numPoints = 0x7FFFFFFF; }, fits, fileEnd,
         1003},
    };
    for (const Case& c : cases) {
        std::vector<OctreeLeafSaveData> records = {exampleRecord(), exampleRecord()};
        c.change(records);
        // The check is given the point chunk but no file size, which is why the cut file passes.
        // Node words count even on levels past numLevels: 100 leaves on level 20 add 400 bytes and
        // take the two blocks from 312 to 712, past the chunk.
        EXPECT_EQ(checkVoxelRecords(records, OctreeFileChunk(CHUNK_POINT_DATA, 1000, c.chunkSize)),
                  c.expected)
            << c.name;
    }
}

// A block counts only when it ends within the file. With 1,311 bytes the first block ends at 1,156
// and the second would end at 1,312, so one container is left.
TEST(ScanFileLayout, TheContainersWithinACutFileAreTheLeadingOnesWhoseBlocksEndInIt)
{
    // Three example records, 156 bytes each, from offset 1000.
    const std::vector<OctreeLeafSaveData> records(3, exampleRecord());
    const OctreeFileChunk pointData(CHUNK_POINT_DATA, 1000, 3 * 156);
    const struct {
        std::uint64_t fileSize;
        std::size_t within;
    } cases[] = {
        {1000 + 3 * 156, 3},
        {1000 + 3 * 156 + 50, 3},
        {1000 + 3 * 156 - 1, 2},
        {1000 + 2 * 156, 2},
        {1000 + 156 + 155, 1},
        {1000 + 155, 0},
        {999, 0},
        {0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containersWithinFile(records, pointData, c.fileSize), c.within) << c.fileSize;
        // blocksEnd gives the end of that many leading blocks: 1,312 for two, and the chunk's own
        // start for none, even when the file is shorter than that.
        EXPECT_EQ(blocksEnd(records, pointData, c.within), 1000 + 156 * c.within) << c.fileSize;
    }
    EXPECT_EQ(containersWithinFile({}, pointData, 0), 0u);
    // A chunk offset near the top of 64 bits never wraps into the file.
    EXPECT_EQ(containersWithinFile(records, OctreeFileChunk(CHUNK_POINT_DATA, ~0ull - 10, 3 * 156), ~0ull),
              0u);
}

// Keeps the header and the open file of one scan together. The header lives on the heap, so moving
// this struct leaves its address, and a span over its chunks, unchanged.
struct OpenedScan {
    std::unique_ptr<OctreeFileHeader> header = std::make_unique<OctreeFileHeader>();
    std::unique_ptr<QBMemoryMapFile> file;
    QBCode headerCode = 0;
};

OpenedScan openScan(const BuiltScanFile& built)
{
    OpenedScan scan;
    scan.file = std::make_unique<QBMemoryMapFile>(QBString(built.path.string()));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a scan. Callers check headerCode before they use the header.
    EXPECT_TRUE(scan.file->createFileHandleOnlyRead());
    scan.headerCode = readScanFileHeader(*scan.file, *scan.header, nullptr);
    return scan;
}

// A view into the header, which must outlive it. The length comes from usedChunkCount and not from
// the stored number: cases below expect -7 to read as 0 and 5000 as 4096.
std::span<const OctreeFileChunk> usedChunks(const OctreeFileHeader& header)
{
    return {header.chunks, static_cast<std::size_t>(header.usedChunkCount())};
}

// Takes a built file through the whole reading path and holds each result against the builder's
// own notes. The ASSERT macros end only this helper, so the calling test goes on with its next
// file.
void expectLayoutsMatchTheBuilder(const BuiltScanFile& built)
{
    OpenedScan scan = openScan(built);
    ASSERT_EQ(scan.headerCode, 100);
    EXPECT_EQ(scan.header->numPoints, built.totalPoints);
    std::vector<OctreeLeafSaveData> records;
    ASSERT_EQ(readVoxelTable(*scan.file, usedChunks(*scan.header), records), 100);
    ASSERT_EQ(records.size(), built.containers.size());

    OctreeFileChunk pointData;
    OctreeFileChunk voxelTable;
    OctreeFileChunk segmentIds;
    OctreeFileChunk timeStamps;
    ASSERT_TRUE(scan.header->findChunk(CHUNK_POINT_DATA, pointData));
    ASSERT_TRUE(scan.header->findChunk(CHUNK_VOXEL_TABLE, voxelTable));
    const bool hasIds = scan.header->findChunk(CHUNK_SEGMENT_IDS, segmentIds);
    // Time stamps need both the header flag and the chunk; without the flag the chunk is not
    // looked up. If either is missing, null is passed on and the stamp offsets are expected to be
    // 0.
    const bool hasStamps = (scan.header->flags & OctreeFileHeader::kFlagTimeStamps) != 0 &&
                           scan.header->findChunk(CHUNK_TIME_STAMPS, timeStamps);
    const auto layouts = deriveContainerLayouts(
        records, pointData, voxelTable, hasIds ? &segmentIds : nullptr, hasStamps ? &timeStamps : nullptr);
    // Asking for one point more has to fail, so the fit is exact. For 200 points the id chunk is 4
    // + 400 bytes long, its leading count included, and 201 points would need 406.
    if (hasIds) {
        EXPECT_TRUE(
            chunkHoldsPerPointData(segmentIds, kSegmentIdSize, built.totalPoints, built.bytes.size()));
        EXPECT_FALSE(
            chunkHoldsPerPointData(segmentIds, kSegmentIdSize, built.totalPoints + 1, built.bytes.size()));
    }
    // This chunk's size leaves its leading 4 bytes out: 600 points take 4,800 bytes, and 601 would
    // need 4,808.
    if (hasStamps) {
        EXPECT_TRUE(
            chunkHoldsPerPointData(timeStamps, kTimeStampSize, built.totalPoints, built.bytes.size()));
        EXPECT_FALSE(
            chunkHoldsPerPointData(timeStamps, kTimeStampSize, built.totalPoints + 1, built.bytes.size()));
    }

    for (std::size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        const BuiltContainer& expected = built.containers[i];
        const ContainerFileLayout& layout = layouts[i];
        const OctreeLeafSaveData& record = records[i];
        EXPECT_EQ(record.svoBound, QBBox({expected.cellMin[0], expected.cellMin[1], expected.cellMin[2]},
                                         {expected.cellMax[0], expected.cellMax[1], expected.cellMax[2]}));
        EXPECT_EQ(record.pointsBound,
                  QBBox({expected.pointsMin[0], expected.pointsMin[1], expected.pointsMin[2]},
                        {expected.pointsMax[0], expected.pointsMax[1], expected.pointsMax[2]}));
        EXPECT_EQ(static_cast<std::uint64_t>(record.containerDataSize), expected.blockSize);
        EXPECT_EQ(layout.numLevels, expected.numLevels);
        EXPECT_EQ(layout.numPoints, expected.numPoints);
        for (int k = 0; k < 32; ++k) {
            ASSERT_EQ(layout.lodPointCounts[k], expected.lodPointCounts[static_cast<std::size_t>(k)]) << k;
        }
        EXPECT_EQ(layout.nodeWords, expected.nodeWordCount);
        EXPECT_EQ(layout.blockSize, expected.blockSize);
        EXPECT_EQ(layout.nodeDataOffset, expected.nodeDataOffset);
        EXPECT_EQ(layout.pointDataOffset, expected.pointDataOffset);
        EXPECT_EQ(layout.recordOffset, expected.recordOffset);
        EXPECT_EQ(layout.segmentIdOffset, expected.segmentIdOffset);
        EXPECT_EQ(layout.timeStampOffset, expected.timeStampOffset);

        // The node words and point records read at the derived offsets are those written.
        std::vector<unsigned char> block(layout.blockSize);
        ASSERT_EQ(scan.file->setFilePointer(static_cast<long long>(layout.nodeDataOffset)),
                  static_cast<long long>(layout.nodeDataOffset));
        ASSERT_TRUE(scan.file->readFile(block.data(), static_cast<int>(block.size())));
        std::vector<std::uint32_t> leafPoints;
        for (std::uint64_t w = 0; w < layout.nodeWords; ++w) {
            const VoxelInteriorNode node = VoxelInteriorNode::deserialize(block.data() + 4 * w);
            ASSERT_EQ(node.getWord(), expected.nodeWords[w]) << "word " << w;
            // A leaf's child index names its point record and not another node.
            if (node.getLeafInfo() == 1) {
                leafPoints.push_back(node.getChildIndex());
            }
        }
        // Every leaf names one point record, each exactly once.
        std::sort(leafPoints.begin(), leafPoints.end());
        // The sorted indices must equal 0 to numPoints - 1. For three points, a record named twice
        // in place of another would show as 0, 1, 1.
        std::vector<std::uint32_t> all(static_cast<std::size_t>(expected.numPoints));
        std::iota(all.begin(), all.end(), 0u);
        EXPECT_EQ(leafPoints, all);
        // Points follow the node words directly, so in a container with one word they start at
        // byte 4 of the block.
        const unsigned char* points = block.data() + 4 * layout.nodeWords;
        for (std::size_t p = 0; p < expected.storedPoints.size(); ++p) {
            const VoxelLeafNode stored = VoxelLeafNode::deserialize(points + 16 * p);
            const auto& point = expected.storedPoints[p];
            ASSERT_EQ(stored.getOffsetFromBoundingBox(),
                      QBVector3T<float>(static_cast<float>(point.x), static_cast<float>(point.y),
                                        static_cast<float>(point.z)))
                << p;
            ASSERT_EQ(stored.getRGBA(),
                      QBVector4T<std::uint8_t>(point.red, point.green, point.blue, point.alpha));
            ASSERT_EQ(stored.getNormal(), point.normalIndex);
            ASSERT_EQ(stored.getLidarClassification(), point.lidarClassification);
            ASSERT_EQ(stored.getPrimitiveClassification(), point.primitiveClass);
            ASSERT_EQ(stored.getDeleteFlag(), point.deleted);
        }
    }
}

TEST(ScanFileLayout, BuilderFilesReadBackWithTheBuildersOffsetsAndRecords)
{
    TempDir dir;
    ScanFileDescription terrestrial = ScanFileDescription::grid(ScanKind::Terrestrial, 5, 40, 3);
    terrestrial.segments = true;
    terrestrial.umbrellaOctree = true;
    terrestrial.containers[2].points[0].deleted = true;
    expectLayoutsMatchTheBuilder(tessaline::test::writeScanFile(terrestrial, dir.file("terrestrial.tsl")));

    ScanFileDescription lidar = ScanFileDescription::grid(ScanKind::Lidar, 3, 200, 4);
    lidar.timeStamps = true;
    expectLayoutsMatchTheBuilder(tessaline::test::writeScanFile(lidar, dir.file("lidar.tsl")));

    // One point per container: a root leaf, one level.
    const auto single = tessaline::test::writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 2, 1),
                                                       dir.file("single.tsl"));
    EXPECT_EQ(single.containers[0].numLevels, 1);
    // Bit 27 alone is set: the helper below reads this word as a leaf whose child index is 0, the
    // container's only point.
    EXPECT_EQ(single.containers[0].nodeWords, std::vector<std::uint32_t>{1u << 27});
    expectLayoutsMatchTheBuilder(single);

    // With no containers the table must still read with success and give 0 records; the loop over
    // the layouts then does not run.
    const auto empty = tessaline::test::writeScanFile(ScanFileDescription::grid(ScanKind::Terrestrial, 0, 0),
                                                      dir.file("empty.tsl"));
    expectLayoutsMatchTheBuilder(empty);
}

TEST(ScanFileLayout, EachCorruptionGivesItsFailureWithoutTouchingTheRecords)
{
    struct Case {
        const char* name;
        std::function<void(ScanFileDescription&)> corrupt;
        QBCode expected;
        std::size_t records;
    };
    const Case cases[] = {
        {"sound file", [](ScanFileDescription&) {}, 100, 3},
        {"count -1", [](ScanFileDescription& d) { d.corruption.voxelTableCount = 0xFFFFFFFFull; }, 1003, 0},
        {"count beyond the table", [](ScanFileDescription& d) { d.corruption.voxelTableCount = 1'000'000; },
         1003, 0},
        {"count with high bits: its low 32 bits are 0",
         [](ScanFileDescription& d) { d.corruption.voxelTableCount = 1ull << 40; }, 100, 0},
        {"levels 0",
         [](ScanFileDescription& d) {
             d.corruption.levelsContainer = 1;
             d.corruption.levels = 0;
         },
         1003, 0},
        {"levels 33",
         [](ScanFileDescription& d) {
             d.corruption.levelsContainer = 2;
             d.corruption.levels = 33;
         },
         1003, 0},
        {"a block past the end of the file: the table is sound",
         [](ScanFileDescription& d) { d.corruption.blockPastEndOfFile = true; }, 100, 3},
        {"a point chunk too small", [](ScanFileDescription& d) { d.corruption.pointChunkTooSmall = true; },
         1003, 0},
        {"numChunks 0: no voxel table", [](ScanFileDescription& d) { d.corruption.numChunks = 0; }, 1003, 0},
        {"numChunks -7 reads as 0", [](ScanFileDescription& d) { d.corruption.numChunks = -7; }, 1003, 0},
        {"numChunks 1: no point chunk", [](ScanFileDescription& d) { d.corruption.numChunks = 1; }, 1003, 0},
        {"numChunks 5000 reads as 4096", [](ScanFileDescription& d) { d.corruption.numChunks = 5000; }, 100,
         3},
        {"cut inside the voxel table",
         [](ScanFileDescription& d) { d.corruption.truncateTo = 98605 + 8 + 368 + 100; }, 1003, 0},
        {"cut inside the point chunk: the table is sound",
         [](ScanFileDescription& d) { d.corruption.truncateTo = 98605 + 8 + 3 * 368 + 10; }, 100, 3},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three records put the end of the table at 98605 + 8 + 1,104 = 99,717. The cut at 99,081
        // falls inside the second record and is refused, while the one at 99,727 leaves the table
        // whole and costs only point data.
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 3, 30);
        c.corrupt(description);
        const auto built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        OpenedScan scan = openScan(built);
        // A wrong numChunks or a cut file still gives a good header here, so the damage has to
        // surface in readVoxelTable.
        ASSERT_EQ(scan.headerCode, 100);
        // The caller's records stay as they were when the table is refused.
        std::vector<OctreeLeafSaveData> records(2, exampleRecord());
        const QBCode code = readVoxelTable(*scan.file, usedChunks(*scan.header), records);
        EXPECT_EQ(code, c.expected);
        // An accepted table replaces the two old records, even when it holds none: a count of 2^40
        // has zero low bits, so the list ends empty.
        EXPECT_EQ(records.size(), c.expected == 100 ? c.records : 2u);
    }
}

} // namespace
