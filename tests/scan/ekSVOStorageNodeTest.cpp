// The packed records of legacy octrees: the 13-byte node, the 6-byte child reference and the
// 12-byte draw record.

#include "support/LegacyOctreeFileWriter.h"
#include "support/LogCapture.h"
#include <tessaline/scan/ekDrawVoxelV2.h>
#include <tessaline/scan/ekSVOChildInfo.h>
#include <tessaline/scan/ekSVOStorageNode.h>

#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Checks three packed records bit by bit, both through their accessors and as raw memory.
// bytesOf() exposes the bytes of a record and nodeFromFileBytes() does the reverse, so a wrong
// shift, mask or byte order cannot hide behind a getter and setter that share the same mistake.
// The node and the child reference hold a child mask, slice id and offset, and the draw record
// packs its fields into three 32-bit words. Values too large for a field are used to show that its
// neighbours survive.
std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

// Copies the bytes straight over the object, bypassing the setters. This works only while the
// node's memory layout equals the 13-byte file layout, without padding.
ekSVOStorageNode nodeFromFileBytes(const std::array<std::uint8_t, 13>& bytes)
{
    ekSVOStorageNode node;
    std::memcpy(static_cast<void*>(&node), bytes.data(), bytes.size());
    return node;
}

TEST(ekSVOStorageNode, IsInvalidUntilEnabled)
{
    ekSVOStorageNode node;
    EXPECT_FALSE(node.isValid());
    // A fresh node is 0xFF throughout; enable() then clears only the word in bytes 0 to 3 and the
    // offset in bytes 11 and 12.
    EXPECT_EQ(bytesOf(&node, 13), std::vector<std::uint8_t>(13, 0xFF));
    node.enable();
    EXPECT_TRUE(node.isValid());
    // The word and offset are 0; colour and slice id stay 0xFF.
    EXPECT_EQ(bytesOf(&node, 13),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(node.getNumChilds(), 0);
    EXPECT_FALSE(node.isLeaf());
}

TEST(ekSVOStorageNode, ReadsTheFieldsOfTheFileLayout)
{
    // Children in octants 1, 3 and 6, leaf bit, normal 9000, slice 0x010203, offset 0x0405.
    const std::uint32_t word = 0x4Au | 1u << 8 | 9000u << 10 | 0xAB000000u;
    // 0x4A is 0100 1010 in binary, which gives octants 1, 3 and 6. The 0xAB in the top byte lies
    // outside the 14-bit normal, so getNormal() must mask it off to answer 9000.
    const ekSVOStorageNode node =
        nodeFromFileBytes(legacyNodeBytes(word, {10, 20, 30, 40}, 0x010203, 0x0405));
    EXPECT_TRUE(node.isValid());
    EXPECT_EQ(node.getChildBits(), 0x4A);
    EXPECT_EQ(node.getNumChilds(), 3);
    // The loop runs one past either end on purpose: octants -1 and 8 must answer false.
    for (int octant = -1; octant < 9; ++octant) {
        EXPECT_EQ(node.hasChild(octant), octant == 1 || octant == 3 || octant == 6) << octant;
    }
    EXPECT_TRUE(node.isLeaf());
    EXPECT_EQ(node.getNormal(), 9000);
    EXPECT_EQ(node.getSliceId(), 0x010203);
    EXPECT_EQ(node.getOffsetInSlice(), 0x0405);
    EXPECT_EQ(node.getColor(0), 10);
    EXPECT_EQ(node.getColor(3), 40);
    // The slice id is big-endian in its three bytes.
    ekSVOStorageNode copy = node;
    const unsigned char* id = copy.getSliceIdAsPointerUnSafe();
    EXPECT_EQ(bytesOf(id, 3), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ekSVOStorageNode, SettersKeepTheirFieldsApart)
{
    ekSVOStorageNode node;
    node.enable();
    // Starting from all ones shows that setNormal() clears its old bits before writing; merely
    // OR-ing the value in would leave 0x3FFF.
    node.setWord(0xFFFFFFFFu);
    node.setNormal(0x1234);
    EXPECT_EQ(node.getNormal(), 0x1234);
    // Bits 0-9 and 24-31 untouched.
    EXPECT_EQ(node.getWord() & ~(0x3FFFu << 10), 0xFF0003FFu);
    // Oversized values lose their high bits instead of spilling over: 0x7FFFF keeps its low 14
    // bits, 0x3FFF, and the slice id 0x7ABCDEF below keeps its low 24, 0xABCDEF.
    node.setNormal(0x7FFFF);
    EXPECT_EQ(node.getNormal(), 0x3FFF);
    node.setSliceId(0x7ABCDEF);
    EXPECT_EQ(node.getSliceId(), 0xABCDEF);
    node.setOffsetInSlice(65534);
    EXPECT_EQ(node.getOffsetInSlice(), 65534);
    EXPECT_EQ(node.getNormal(), 0x3FFF);
}

TEST(ekSVOChildInfo, HoldsMaskSliceAndOffsetInSixBytes)
{
    // The arguments are mask, offset, slice id. Slice 258 is stored big-endian as 00 01 02, while
    // offset 7 is stored little-endian as 07 00.
    const ekSVOChildInfo info(0x81, 7, 258);
    EXPECT_EQ(bytesOf(&info, 6), (std::vector<std::uint8_t>{0x81, 0x00, 0x01, 0x02, 0x07, 0x00}));
    EXPECT_TRUE(info.hasChild(0));
    EXPECT_TRUE(info.hasChild(7));
    for (int octant = 1; octant < 7; ++octant) {
        EXPECT_FALSE(info.hasChild(octant));
    }
    EXPECT_EQ(info.getNumChilds(), 2);

    // A default reference has no children, and its slice id and offset have every bit set.
    const ekSVOChildInfo none;
    EXPECT_EQ(none.getChildBits(), 0);
    EXPECT_EQ(none.getSliceId(), 0xFFFFFF);
    EXPECT_EQ(none.getOffsetInSlice(), 0xFFFF);

    const ekSVOStorageNode node = nodeFromFileBytes(legacyNodeBytes(0x30u | 1u << 8, {1, 2, 3, 4}, 77, 500));
    const ekSVOChildInfo fromNode(node);
    // 0x30 stands for octants 4 and 5. The node's leaf bit, bit 8 of its word, is not carried into
    // the 8-bit mask.
    EXPECT_EQ(fromNode.getChildInfo(), 0x30);
    EXPECT_EQ(fromNode.getSliceId(), 77);
    EXPECT_EQ(fromNode.getOffsetInSlice(), 500);
}

TEST(ekDrawVoxelV2, PacksCoordinatesNormalColourAndLayerInTheirBits)
{
    ekDrawVoxelV2 record;
    EXPECT_EQ(bytesOf(&record, 12), std::vector<std::uint8_t>(12, 0));
    // Fractions are cut off, not rounded: 4095.9 becomes 4095 and still counts as in range,
    // whereas rounding would give 4096, which needs a thirteenth bit.
    EXPECT_TRUE(record.setWorldCoord(4095.9f, 1.5f, 2048.0f));
    record.setLayerInfo(0xC3);
    record.setNormalIndex(0x3FFF);
    record.setRGBA(QBVector4T<std::uint8_t>(1, 2, 3, 4));
    const std::uint32_t* words = record.getWords();
    // Word 0 holds x in bits 0 to 11, y in 12 to 23 and the layer in 24 to 31. Word 1 holds z in
    // the low 12 bits with the normal index above it, and word 2 has red in its highest byte.
    EXPECT_EQ(words[0], 4095u | 1u << 12 | 0xC3u << 24);
    EXPECT_EQ(words[1], 2048u | 0x3FFFu << 12);
    EXPECT_EQ(words[2], 0x01020304u);
    EXPECT_EQ(record.getWorldCoord().x, 4095.0f);
    EXPECT_EQ(record.getWorldCoord().y, 1.0f);
    EXPECT_EQ(record.getLayerInfo(), 0xC3);
    EXPECT_EQ(record.getRGBA().w, 4);

    const QBVector3T<float> up(0.0f, 0.0f, 1.0f);
    record.setNormal(up);
    EXPECT_EQ(record.getNormalIndex(), static_cast<unsigned int>(NormalUtils::indexForNormal(up)));
    EXPECT_EQ(record.getNormal().z, 1.0f);
}

TEST(ekDrawVoxelV2, ClampsCoordinatesOutsideTwelveBitsWithoutTouchingTheNextField)
{
    ekDrawVoxelV2 record;
    record.setLayerInfo(0x5A);
    record.setNormalIndex(123);
    // The false result reports the clamping. Unclamped, 5000 is 4096 + 904, so x would read 904
    // and its extra bit would land in y.
    EXPECT_FALSE(record.setWorldCoord(5000.0f, -3.0f, 70000.0f));
    EXPECT_EQ(record.getWorldCoord().x, 4095.0f);
    EXPECT_EQ(record.getWorldCoord().y, 0.0f);
    EXPECT_EQ(record.getWorldCoord().z, 4095.0f);
    EXPECT_EQ(record.getLayerInfo(), 0x5A);
    EXPECT_EQ(record.getNormalIndex(), 123u);
}

TEST(ekDrawVoxelV2, RunTestLogsNineLinesARoundAndReadsBackWhatItStored)
{
    LogCapture log;
    ekDrawVoxelV2 record;
    record.runTest();
    const std::vector<std::wstring> lines = log.texts();
    // 5000 rounds of nine lines each: a separator, four lines for the values stored and four for
    // those read back.
    ASSERT_EQ(lines.size(), 45000u);
    EXPECT_EQ(log.count(L"-------------------------"), 5000u);
    // A stride of 499 samples eleven rounds, from 0 to 4990, the last of which still ends inside
    // the 45000 lines.
    for (std::size_t round = 0; round < 5000; round += 499) {
        const std::size_t first = round * 9;
        EXPECT_EQ(lines[first], L"-------------------------");
        EXPECT_EQ(lines[first + 1].rfind(L"Coord ", 0), 0u);
        EXPECT_EQ(lines[first + 4].rfind(L"Layer ", 0), 0u);
        // Whole-millimetre coordinates, colour and layer come back as they went in.
        EXPECT_EQ(lines[first + 1], lines[first + 5]);
        EXPECT_EQ(lines[first + 3], lines[first + 7]);
        EXPECT_EQ(lines[first + 4], lines[first + 8]);
    }
}

} // namespace
} // namespace tessaline::test
