/*
 * Pins down the bit layout of the 12-byte terrestrial point and how it is loaded from a stored
 * record. A table of fields gives the position, setter and getter of each one, and a single loop
 * runs them against records of all zeros and all ones, so that a write outside a field's own bits
 * is caught. The packed offsets are tested separately, since one call sets all three. The
 * remaining tests load stored records, first through setFromStoredRecord and then through
 * fromStoredWords, which must agree with it.
 */
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Serves both as the mask of a full 32-bit field and as the background on which a wrongly cleared
// bit shows.
constexpr std::uint32_t kOnes = 0xFFFFFFFFu;

struct Words {
    std::uint32_t w0;
    std::uint32_t w1;
    std::uint32_t w2;
};

Words wordsOf(const VoxelTerrestialPoint& point)
{
    return {point.getWord0(), point.getWord1(), point.getWord2()};
}

// One field: where it lies and how the record sets and reads it.
struct Field {
    const char* name;
    int word;
    int shift;
    std::uint32_t width;
    // Flags and bytes go through 32-bit values too, so that one loop can drive fields of different
    // types; a flag is set by any value but 0.
    std::function<void(VoxelTerrestialPoint&, std::uint32_t)> set;
    std::function<std::uint32_t(const VoxelTerrestialPoint&)> get;
};

std::vector<Field> fields()
{
    // Word 0 holds x in bits 0-11, y in bits 12-23, the layer in 24-30 and the selection flag in
    // 31. Word 1 holds z in bits 0-11, the normal in 12-25, filtered in 26 and clipped in 27. The
    // offsets are left out here because they have no setters of their own.
    return {
        {"normal index", 1, 12, 14, [](VoxelTerrestialPoint& p, std::uint32_t v) { p.setNormalIndex(v); },
         [](const VoxelTerrestialPoint& p) { return p.getNormalIndex(); }},
        {"layer info", 0, 24, 7,
         [](VoxelTerrestialPoint& p, std::uint32_t v) { p.setLayerInfo(static_cast<std::uint8_t>(v)); },
         [](const VoxelTerrestialPoint& p) { return std::uint32_t{p.getLayerInfo()}; }},
        {"temporary selection", 0, 31, 1,
         [](VoxelTerrestialPoint& p, std::uint32_t v) { p.setInTempSelection(v != 0); },
         [](const VoxelTerrestialPoint& p) { return std::uint32_t{p.getInTempSelection()}; }},
        {"filtered", 1, 26, 1, [](VoxelTerrestialPoint& p, std::uint32_t v) { p.setFiltered(v != 0); },
         [](const VoxelTerrestialPoint& p) { return std::uint32_t{p.isFiltered()}; }},
        {"clipped", 1, 27, 1, [](VoxelTerrestialPoint& p, std::uint32_t v) { p.setClipped(v != 0); },
         [](const VoxelTerrestialPoint& p) { return std::uint32_t{p.isClipped()}; }},
        {"colour", 2, 0, 32, [](VoxelTerrestialPoint& p, std::uint32_t v) { p.setColor(v); },
         [](const VoxelTerrestialPoint& p) { return p.getColor(); }},
    };
}

std::uint32_t fieldMask(const Field& f)
{
    // Shifting a 32-bit value by 32 is undefined, so the full-width colour needs its own case. For
    // the normal index, (1 << 14) - 1 = 0x3FFF moved up by 12 gives 0x03FFF000.
    return (f.width == 32 ? kOnes : (1u << f.width) - 1) << f.shift;
}

std::uint32_t word(const Words& words, int index)
{
    return index == 0 ? words.w0 : (index == 1 ? words.w1 : words.w2);
}

TEST(VoxelTerrestialPoint, IsTwelveBytesAsTheCardReadsThem)
{
    const VoxelTerrestialPoint point(0x01020304u, 0x05060708u, 0x090A0B0Cu);
    unsigned char bytes[12];
    std::memcpy(bytes, &point, sizeof(point));
    // The lowest byte of each word comes first, as on a little-endian machine, and the words
    // follow one another without padding.
    const unsigned char expected[12] = {4, 3, 2, 1, 8, 7, 6, 5, 0x0C, 0x0B, 0x0A, 9};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
    const VoxelTerrestialPoint zero;
    EXPECT_EQ(zero.getWord0() | zero.getWord1() | zero.getWord2(), 0u);
}

TEST(VoxelTerrestialPoint, FieldsRoundTripAtTheirBoundsWithoutTouchingTheirNeighbours)
{
    for (const Field& f : fields()) {
        const std::uint32_t mask = fieldMask(f);
        const std::uint32_t max = mask >> f.shift;
        // The third value is the field's top bit alone: 8192 for the 14-bit normal index. For a
        // one-bit flag it equals max.
        for (std::uint32_t value : {0u, max, max / 2 + 1}) {
            SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(value));
            // On a zero record only the field's bits appear; on an all-ones record only they change.
            VoxelTerrestialPoint zero;
            f.set(zero, value);
            EXPECT_EQ(f.get(zero), value);
            VoxelTerrestialPoint ones(kOnes, kOnes, kOnes);
            f.set(ones, value);
            EXPECT_EQ(f.get(ones), value);
            for (int w = 0; w < 3; ++w) {
                // In the two words that do not hold the field the mask is 0, so all their bits
                // must keep the background value.
                const std::uint32_t fieldBits = w == f.word ? mask : 0;
                EXPECT_EQ(word(wordsOf(zero), w) & ~fieldBits, 0u) << "word " << w;
                EXPECT_EQ(word(wordsOf(ones), w) | fieldBits, kOnes) << "word " << w;
                // The field's own bits must be the same on both backgrounds, which fails if a
                // setter only adds bits without clearing the old ones.
                EXPECT_EQ(word(wordsOf(zero), w) & fieldBits, word(wordsOf(ones), w) & fieldBits);
            }
        }
    }
}

TEST(VoxelTerrestialPoint, WideValuesAreMaskedToTheirFields)
{
    VoxelTerrestialPoint point(0, 0, 0);
    // 16384 is bit 14, one past the field. Unmasked it would land on bit 26 of the word, the
    // filtered flag.
    point.setNormalIndex(16384 + 5);
    // 189 has bit 7 set, which unmasked would reach bit 31 of word 0 and select the point.
    point.setLayerInfo(128 + 61);
    EXPECT_EQ(point.getNormalIndex(), 5u);
    EXPECT_EQ(point.getLayerInfo(), 61);
    EXPECT_FALSE(point.getInTempSelection());
    EXPECT_FALSE(point.isFiltered());
}

TEST(VoxelTerrestialPoint, OffsetsAreTwelveBitFields)
{
    VoxelTerrestialPoint ones(kOnes, kOnes, kOnes);
    ones.setWorldCoord(4095, 0, 4095);
    // Values that no 12-bit offset can have, so a coordinate the getter failed to write would be
    // noticed.
    int x = -1;
    int y = -1;
    int z = -1;
    ones.getWorldCoord(x, y, z);
    EXPECT_EQ(x, 4095);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 4095);
    // The top byte, layer and selection, stays 0xFF; y is cleared to 000 and x is FFF.
    EXPECT_EQ(ones.getWord0(), 0xFF000FFFu);
    EXPECT_EQ(ones.getWord1(), kOnes);
    EXPECT_EQ(ones.getWord2(), kOnes);

    VoxelTerrestialPoint zero;
    // Only the low 12 bits are kept, so offsets wrap and are not clamped: 4096 becomes 0, 4097
    // becomes 1 and 8191 becomes 4095.
    zero.setWorldCoord(4096, 4097, 8191);
    zero.getWorldCoord(x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(z, 4095);
    EXPECT_EQ(zero.getWord0(), 1u << 12);
    EXPECT_EQ(zero.getWord1(), 0xFFFu);
}

// x = 4095, y = 0, z = 4095, normal 16383, colour 0x11223344, plus the bits a memory record
// does not hold (classification, primitive class).
VoxelLeafNode storedRecord(bool deleted)
{
    VoxelLeafNode stored;
    stored.setOffsetFromBoundingBox(4095, 0, 4095);
    stored.setNormal(16383);
    stored.setRGBA(QBVector4T<std::uint8_t>(0x11, 0x22, 0x33, 0x44));
    // These two values must leave no trace in the point; the tests that compare whole words would
    // show it.
    stored.setLidarClassification(0xC7);
    stored.setPrimitiveClassification(0xA);
    stored.setDeleteFlag(deleted);
    return stored;
}

TEST(VoxelTerrestialPoint, LoadsAStoredRecord)
{
    VoxelTerrestialPoint point;
    // The return value is the record's delete flag.
    EXPECT_TRUE(point.setFromStoredRecord(storedRecord(true), true));
    EXPECT_EQ(point.getWord0(), 0x00000FFFu);
    // z, the normal index and the filtered flag fill bits 0-26 without a gap, 0x07FFFFFF in all.
    EXPECT_EQ(point.getWord1(), 0x00000FFFu | 16383u << 12 | 1u << 26);
    EXPECT_EQ(point.getWord2(), 0x11223344u);
    EXPECT_TRUE(point.isFiltered());
    EXPECT_FALSE(point.isClipped());
}

TEST(VoxelTerrestialPoint, FilteredIsStickyAndTheOtherFlagsStay)
{
    VoxelTerrestialPoint point;
    point.setFiltered(true);
    point.setClipped(true);
    point.setInTempSelection(true);
    point.setLayerInfo(61);
    // False reports that the record is not deleted; the point stays filtered all the same, because
    // loading can set that flag but does not clear it.
    EXPECT_FALSE(point.setFromStoredRecord(storedRecord(false), true));
    EXPECT_TRUE(point.isFiltered());
    EXPECT_TRUE(point.isClipped());
    EXPECT_TRUE(point.getInTempSelection());
    EXPECT_EQ(point.getLayerInfo(), 61);
    EXPECT_EQ(point.getNormalIndex(), 16383u);
}

TEST(VoxelTerrestialPoint, AlphaIsOneWithoutIntensity)
{
    VoxelTerrestialPoint point;
    point.setFromStoredRecord(storedRecord(false), false);
    // The stored alpha 0x44 is dropped and replaced by 1, not by 0 or 255.
    EXPECT_EQ(point.getRGBA(), QBVector4T<std::uint8_t>(0x11, 0x22, 0x33, 1));
    EXPECT_FALSE(point.isFiltered());
}

// The loads make new points straight from the stored words; a point made so must be the one a zero
// point becomes through setFromStoredRecord, for any bits a file holds (random words, with and
// without the delete bit and intensity).
TEST(VoxelTerrestialPoint, FromStoredWordsIsAZeroPointGivenTheRecord)
{
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t first = random();
        const std::uint64_t second = random();
        const bool hasIntensity = (i & 1) != 0;
        const VoxelLeafNode stored(first, second);
        VoxelTerrestialPoint expected;
        const bool deleted = expected.setFromStoredRecord(stored, hasIntensity);
        const VoxelTerrestialPoint made = VoxelTerrestialPoint::fromStoredWords(first, second, hasIntensity);
        ASSERT_EQ(made, expected) << std::hex << first << " " << second << " " << hasIntensity;
        // Starting from zero there is no earlier filtered flag to keep, so it must equal the
        // record's delete flag exactly.
        ASSERT_EQ(made.isFiltered(), deleted);
    }
}

} // namespace
