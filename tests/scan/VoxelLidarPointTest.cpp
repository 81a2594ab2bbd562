/*
 * Holds the 20-byte point to its exact memory layout and checks how stored records turn into such
 * points. The layout is read from a copy of the object's bytes, so a setter and a getter that
 * agree on a wrong place still fail. The later tests fill points from VoxelLeafNode records, first
 * through setFromStoredRecord and then straight from the two stored words, and demand the same
 * point from both ways.
 */
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Joins bytes 16 to 19, lowest first, without the accessors under test. The bytes are widened to
// an unsigned type before the shifts because they would otherwise promote to int, which a high
// byte shifted by 24 can overflow.
std::uint32_t miscAt16(const VoxelLidarPoint& point)
{
    unsigned char bytes[20];
    std::memcpy(bytes, &point, sizeof(point));
    return std::uint32_t{bytes[16]} | std::uint32_t{bytes[17]} << 8 | std::uint32_t{bytes[18]} << 16 |
           std::uint32_t{bytes[19]} << 24;
}

// With all bits set the coordinates are NaNs, which do not equal themselves, so tests that start
// here compare the colour and the misc word.
VoxelLidarPoint allOnes()
{
    VoxelLidarPoint point;
    unsigned char bytes[20];
    std::memset(bytes, 0xFF, sizeof(bytes));
    std::memcpy(&point, bytes, sizeof(point));
    return point;
}

struct Field {
    const char* name;
    int shift;
    std::uint32_t width;
    std::function<void(VoxelLidarPoint&, std::uint32_t)> set;
    std::function<std::uint32_t(const VoxelLidarPoint&)> get;
};

TEST(VoxelLidarPoint, IsTwentyBytesAsTheCardReadsThem)
{
    VoxelLidarPoint point;
    unsigned char bytes[20];
    std::memcpy(bytes, &point, sizeof(point));
    for (unsigned char b : bytes) {
        ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(point.getWorldCoord(), QBVector3T<float>(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(point.getRGBA(), QBVector4T<std::uint8_t>(0, 0, 0, 0));
    EXPECT_EQ(point.getNormalIndex(), 0);
    EXPECT_EQ(point.getLidarClassification(), 0);
    EXPECT_EQ(point.getLayerInfo(), 0);
    EXPECT_FALSE(point.getInTempSelection() || point.isFiltered() || point.isClipped());

    // These coordinates are exact in a float and the four colour bytes differ, so a swapped
    // channel or a shifted offset shows.
    point.setWorldCoord(1.5f, -2.0f, 4095.25f);
    point.setRGBA(QBVector4T<std::uint8_t>(0xA1, 0xB2, 0xC3, 0xD4));
    point.setLidarClassification(0x5A);
    std::memcpy(bytes, &point, sizeof(point));
    float xyz[3];
    std::memcpy(xyz, bytes, sizeof(xyz));
    EXPECT_EQ(xyz[0], 1.5f);
    EXPECT_EQ(xyz[1], -2.0f);
    EXPECT_EQ(xyz[2], 4095.25f);
    EXPECT_EQ(bytes[12], 0xA1);
    EXPECT_EQ(bytes[13], 0xB2);
    EXPECT_EQ(bytes[14], 0xC3);
    EXPECT_EQ(bytes[15], 0xD4);
    EXPECT_EQ(miscAt16(point), 0x5Au << 14);
}

// The widths 14 + 8 + 7 + 1 + 1 + 1 fill all 32 bits, and comparing the whole word catches a stray
// bit in any neighbour.
TEST(VoxelLidarPoint, MiscFieldsRoundTripAtTheirBoundsWithoutTouchingTheirNeighbours)
{
    const std::vector<Field> fields = {
        {"normal index", 0, 14, [](VoxelLidarPoint& p, std::uint32_t v) { p.setNormalIndex(v); },
         [](const VoxelLidarPoint& p) { return static_cast<std::uint32_t>(p.getNormalIndex()); }},
        {"classification", 14, 8,
         [](VoxelLidarPoint& p, std::uint32_t v) { p.setLidarClassification(static_cast<std::uint8_t>(v)); },
         [](const VoxelLidarPoint& p) { return std::uint32_t{p.getLidarClassification()}; }},
        {"layer info", 22, 7,
         [](VoxelLidarPoint& p, std::uint32_t v) { p.setLayerInfo(static_cast<std::uint8_t>(v)); },
         [](const VoxelLidarPoint& p) { return std::uint32_t{p.getLayerInfo()}; }},
        {"temporary selection", 29, 1,
         [](VoxelLidarPoint& p, std::uint32_t v) { p.setInTempSelection(v != 0); },
         [](const VoxelLidarPoint& p) { return std::uint32_t{p.getInTempSelection()}; }},
        {"filtered", 30, 1, [](VoxelLidarPoint& p, std::uint32_t v) { p.setFiltered(v != 0); },
         [](const VoxelLidarPoint& p) { return std::uint32_t{p.isFiltered()}; }},
        {"clipped", 31, 1, [](VoxelLidarPoint& p, std::uint32_t v) { p.setClipped(v != 0); },
         [](const VoxelLidarPoint& p) { return std::uint32_t{p.isClipped()}; }},
    };
    for (const Field& f : fields) {
        const std::uint32_t mask = ((1u << f.width) - 1) << f.shift;
        const std::uint32_t max = mask >> f.shift;
        // For the 7-bit layer info the mask is 0x1FC00000 and the values are 0, 127 and 64. The
        // last is the field's top bit alone, which a mask one bit too narrow would lose.
        for (std::uint32_t value : {0u, max, max / 2 + 1}) {
            SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(value));
            VoxelLidarPoint zero;
            f.set(zero, value);
            EXPECT_EQ(f.get(zero), value);
            EXPECT_EQ(miscAt16(zero), value << f.shift);
            // Starting from ones proves that the setter clears the old field before writing; a
            // plain OR would leave it full.
            VoxelLidarPoint ones = allOnes();
            f.set(ones, value);
            EXPECT_EQ(f.get(ones), value);
            EXPECT_EQ(miscAt16(ones), ~mask | value << f.shift);
            // Position and colour stay as they were.
            EXPECT_EQ(ones.getRGBA(), QBVector4T<std::uint8_t>(0xFF, 0xFF, 0xFF, 0xFF));
        }
    }
    VoxelLidarPoint wide;
    // Both arguments are one bit too wide: 16387 keeps 3 and 189 keeps 61. The lost bits would
    // land on the classification at bit 14 and the temporary selection at bit 29.
    wide.setNormalIndex(16384 + 3);
    wide.setLayerInfo(128 + 61);
    EXPECT_EQ(miscAt16(wide), 3u | 61u << 22);
}

TEST(VoxelLidarPoint, NormalThroughTheNormalCoding)
{
    VoxelLidarPoint point = allOnes();
    const QBVector3T<float> up(0.0f, 0.0f, 1.0f);
    // The point keeps a 14-bit index instead of the vector, so the normal comes back within a
    // tolerance. The 18 bits above the index must stay set, which gives 0x3FFFF.
    point.setNormal(up);
    EXPECT_EQ(point.getNormalIndex(), NormalUtils::indexForNormal(up) & 0x3FFF);
    const QBVector3T<float> back = point.getNormal();
    EXPECT_NEAR(back.z, 1.0f, 1e-3f);
    EXPECT_EQ(miscAt16(point) >> 14, 0x3FFFFu);
}

VoxelLeafNode storedRecord(bool deleted)
{
    VoxelLeafNode stored;
    stored.setOffsetFromBoundingBox(262143, 0, 1000);
    stored.setLidarClassification(0xA5);
    stored.setNormal(0x2ABC);
    stored.setRGBA(QBVector4T<std::uint8_t>(1, 2, 3, 4));
    stored.setPrimitiveClassification(0x7);
    stored.setDeleteFlag(deleted);
    return stored;
}

TEST(VoxelLidarPoint, LoadsAStoredRecordWithItsClass)
{
    VoxelLidarPoint point;
    EXPECT_TRUE(point.setFromStoredRecord(storedRecord(true), true));
    // The stored offsets arrive as they are, with no cell origin added and no scaling. The delete
    // flag becomes bit 30, filtered, and is also the return value; the primitive class leaves no
    // trace in the misc word.
    EXPECT_EQ(point.getWorldCoord(), QBVector3T<float>(262143.0f, 0.0f, 1000.0f));
    EXPECT_EQ(point.getRGBA(), QBVector4T<std::uint8_t>(1, 2, 3, 4));
    EXPECT_EQ(point.getLidarClassification(), 0xA5);
    EXPECT_EQ(point.getNormalIndex(), 0x2ABC);
    EXPECT_EQ(miscAt16(point), 0x2ABCu | 0xA5u << 14 | 1u << 30);
}

TEST(VoxelLidarPoint, FilteredIsStickyAlphaIsOneWithoutIntensity)
{
    VoxelLidarPoint point;
    point.setFiltered(true);
    point.setClipped(true);
    point.setInTempSelection(true);
    point.setLayerInfo(9);
    // The result reports the record's delete flag, false here, although the point stays filtered.
    // Clipped, selection and layer info survive too, so a reused point carries them over. Without
    // intensity the stored alpha 4 gives way to 1.
    EXPECT_FALSE(point.setFromStoredRecord(storedRecord(false), false));
    EXPECT_TRUE(point.isFiltered());
    EXPECT_TRUE(point.isClipped());
    EXPECT_TRUE(point.getInTempSelection());
    EXPECT_EQ(point.getLayerInfo(), 9);
    EXPECT_EQ(point.getRGBA(), QBVector4T<std::uint8_t>(1, 2, 3, 1));
}

// The loads make new points straight from the stored words; a point made so must be the one a zero
// point becomes through setFromStoredRecord, for any bits a file holds (random words, with and
// without the delete bit and intensity).
TEST(VoxelLidarPoint, FromStoredWordsIsAZeroPointGivenTheRecord)
{
    // The fixed seed gives the same 20000 pairs on each run, so a failure can be repeated.
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t first = random();
        const std::uint64_t second = random();
        const bool hasIntensity = (i & 1) != 0;
        const VoxelLeafNode stored(first, second);
        VoxelLidarPoint expected;
        const bool deleted = expected.setFromStoredRecord(stored, hasIntensity);
        const VoxelLidarPoint made = VoxelLidarPoint::fromStoredWords(first, second, hasIntensity);
        ASSERT_EQ(made, expected) << std::hex << first << " " << second << " " << hasIntensity;
        ASSERT_EQ(made.isFiltered(), deleted);
    }
}

} // namespace
