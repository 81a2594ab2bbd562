/*
 * Checks the small per-scan properties of VoxelTreeRunTime: how two clip flags merge, how region
 * and temporary-selection state share one 16-bit word, how intensities map to bytes and back, and
 * how class codes map to colours. The clip and region tests work on bare scans that need just a
 * TestEngineState. The intensity tests go through IntensityScan, which writes a small scan file,
 * loads it and hands out the loaded scan. The colour tests use static functions whose table
 * outlives a single test, so a test that changes an entry has to put it back.
 */
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;

// The combination acts as a minimum: CLIPPED on either side wins, then PARTIAL, and KEPT results
// only when both sides are KEPT. The nine cases are the full 3 x 3 table, so the rule is checked
// in both argument positions.
TEST(VoxelTreeRunTimeProperties, ClipFlagCombination)
{
    struct Case {
        ClipFlag external;
        ClipFlag internal;
        ClipFlag combined;
    };
    const std::vector<Case> cases = {
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED},
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_CLIPPED},
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_PARTIAL, CLIP_FLAG_CLIPPED},
        {CLIP_FLAG_KEPT, CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED},
        {CLIP_FLAG_KEPT, CLIP_FLAG_KEPT, CLIP_FLAG_KEPT},
        {CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL, CLIP_FLAG_PARTIAL},
        {CLIP_FLAG_PARTIAL, CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED},
        {CLIP_FLAG_PARTIAL, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL},
        {CLIP_FLAG_PARTIAL, CLIP_FLAG_PARTIAL, CLIP_FLAG_PARTIAL},
    };
    TestEngineState state;
    for (const Case& c : cases) {
        SCOPED_TRACE("external " + std::to_string(c.external) + ", internal " + std::to_string(c.internal));
        // Either setter recomputes the combination, whichever comes last.
        VoxelTreeRunTime externalLast(&state);
        externalLast.setInternalClipFlag(c.internal);
        externalLast.setExternalClipFlag(c.external);
        EXPECT_TRUE(externalLast.isClipFlag(c.combined));
        EXPECT_EQ(externalLast.getClipFlag(), c.combined);
        EXPECT_TRUE(externalLast.isInternalClipFlag(c.internal));

        // A second, fresh scan takes the setters in the opposite order, so a result left over from
        // the first scan cannot hide a setter that fails to recombine.
        VoxelTreeRunTime internalLast(&state);
        internalLast.setExternalClipFlag(c.external);
        internalLast.setInternalClipFlag(c.internal);
        EXPECT_EQ(internalLast.getClipFlag(), c.combined);
    }
}

// Bit 0 says the temporary-selection state is valid, bit 1 holds that state, bit 2 says the region
// is valid and bits 3 to 9 hold the region index. A new scan starts at 5: both valid bits set, not
// selected, index 0.
TEST(VoxelTreeRunTimeProperties, RegionWordBits)
{
    struct Case {
        const char* what;
        void (*apply)(VoxelTreeRunTime&);
        std::uint16_t word;
    };
    // Expected words are the start value 5 plus the index shifted by 3. For index 61 that is 5 +
    // 488 = 493; for index 200 the mask leaves 200 - 128 = 72.
    const std::vector<Case> cases = {
        {"deleted on the new word", [](VoxelTreeRunTime& s) { s.setRegionIndex(61); }, 493},
        {"the largest index", [](VoxelTreeRunTime& s) { s.setRegionIndex(127); }, 5 | 127 << 3},
        // Only 7 bits are stored: bits 10-15 stay 0.
        {"an index above 127 is masked", [](VoxelTreeRunTime& s) { s.setRegionIndex(200); }, 5 | 72 << 3},
        {"255 is masked to 127", [](VoxelTreeRunTime& s) { s.setRegionIndex(255); }, 5 | 127 << 3},
        {"setting an index makes it valid",
         [](VoxelTreeRunTime& s) {
             // Setting an index must also bring back bit 2, so clearing it first still ends at 5 +
             // 24 = 29.
             s.setRegionFlagInvalid();
             s.setRegionIndex(3);
         },
         5 | 3 << 3},
        {"a new index replaces the old one",
         [](VoxelTreeRunTime& s) {
             s.setRegionIndex(127);
             s.setRegionIndex(1);
         },
         5 | 1 << 3},
        {"invalid region keeps the index",
         [](VoxelTreeRunTime& s) {
             // Invalidating clears bit 2 and nothing else: 493 becomes 489, which still carries
             // index 61.
             s.setRegionIndex(61);
             s.setRegionFlagInvalid();
         },
         1 | 61 << 3},
        {"in the temporary selection", [](VoxelTreeRunTime& s) { s.setIsInTempSelection(true); }, 7},
        {"out of it again",
         [](VoxelTreeRunTime& s) {
             s.setIsInTempSelection(true);
             s.setIsInTempSelection(false);
         },
         5},
        {"a temporary-selection state makes it valid",
         [](VoxelTreeRunTime& s) {
             s.setInTempSelectionFlagInvalid();
             s.setIsInTempSelection(false);
         },
         5},
        {"both valid bits cleared",
         [](VoxelTreeRunTime& s) {
             // The two invalid calls clear separate bits, so the word goes from 5 to 4 and then to
             // 0.
             s.setInTempSelectionFlagInvalid();
             s.setRegionFlagInvalid();
         },
         0},
    };
    TestEngineState state;
    for (const Case& c : cases) {
        VoxelTreeRunTime scan(&state);
        // The expected words build on the start value, so a different one makes the remaining
        // checks meaningless and ends the test.
        ASSERT_EQ(scan.getRegionWord(), 5);
        c.apply(scan);
        EXPECT_EQ(scan.getRegionWord(), c.word) << c.what;
        // The getters are compared with bits taken from the expected word, so they are checked
        // independently of getRegionWord.
        EXPECT_EQ(scan.getRegionIndex(), (c.word >> 3) & 127) << c.what;
        EXPECT_EQ(scan.isRegionFlagValid(), (c.word & 4) != 0) << c.what;
        EXPECT_EQ(scan.getIsInTempSelection(), (c.word & 2) != 0) << c.what;
        EXPECT_EQ(scan.isInTempSelectionFlagValid(), (c.word & 1) != 0) << c.what;
    }
}

// A scan whose chunk 11 sets the intensity range.
class IntensityScan {
public:
    // m_scan keeps to the engine state passed here, so m_state is declared before it: built first,
    // destroyed last. Note that standardOtherInfo takes the maximum before the minimum.
    IntensityScan(float minimum, float maximum) : m_scan(&m_state)
    {
        ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 1, 3);
        description.otherInfo =
            tessaline::test::standardOtherInfo(false, true, maximum, minimum, 0, 0, {0.0, 0.0, 0.0, 0.0}, {});
        const auto built = tessaline::test::writeScanFile(description, m_dir.file("intensity.tsl"));
        // Fatal ASSERT macros cannot be used in a constructor because they return, so a failed
        // load is reported here and the test carries on.
        EXPECT_EQ(m_scan.loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
        EXPECT_EQ(m_scan.getMinIntensity(), minimum);
        EXPECT_EQ(m_scan.getMaxIntensity(), maximum);
    }
    const VoxelTreeRunTime& scan() const { return m_scan; }

private:
    TempDir m_dir;
    TestEngineState m_state;
    VoxelTreeRunTime m_scan;
};

// The value is scaled to 0..255, truncated towards zero and cut to its low 8 bits, so values
// outside the range wrap instead of being clamped. For 893.75 in -12.5 to 1800: 906.25 / 1812.5 =
// 0.5, times 255 is 127.5, giving 127. An empty range takes precedence over the NaN rule: NaN
// gives 255 there, not 0.
TEST(VoxelTreeRunTimeProperties, NormalizedIntensity)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Case {
        float minimum;
        float maximum;
        float value;
        unsigned short expected;
    };
    const std::vector<Case> cases = {
        {0.0f, 255.0f, 127.5f, 127},
        {0.0f, 255.0f, 0.0f, 0},
        {0.0f, 255.0f, 255.0f, 255},
        {0.0f, 255.0f, 0.99f, 0},
        // The low 8 bits of the two's complement: 510 wraps to 254, 1020 to 252, -255 to 1, -1
        // (truncated from -1.5) to 255; -0.5 truncates to 0.
        {0.0f, 255.0f, 510.0f, 254},
        {0.0f, 255.0f, 1020.0f, 252},
        {0.0f, 255.0f, -255.0f, 1},
        {0.0f, 255.0f, -1.5f, 255},
        {0.0f, 255.0f, -0.5f, 0},
        // NaN and values beyond the 64-bit range: 0, and the low bits of the range's ends.
        {0.0f, 255.0f, kNaN, 0},
        {0.0f, 255.0f, 1e30f, 255},
        {0.0f, 255.0f, kInfinity, 255},
        {0.0f, 255.0f, -1e30f, 0},
        {0.0f, 255.0f, -kInfinity, 0},
        // (v - min) / range x 255 with range 1800 - (-12.5).
        {-12.5f, 1800.0f, 893.75f, 127},
        {-12.5f, 1800.0f, -12.5f, 0},
        // No range: always 255.
        {10.0f, 10.0f, 10.0f, 255},
        {10.0f, 10.0f, kNaN, 255},
        {10.0f, 10.0f, -3.0f, 255},
    };
    for (const Case& c : cases) {
        const IntensityScan scan(c.minimum, c.maximum);
        EXPECT_EQ(scan.scan().getNormalizedIntensity(c.value), c.expected)
            << "range " << c.minimum << " to " << c.maximum << ", value " << c.value;
    }
}

// The way back is minimum + value / 255 x range: 51 in the range 10 to 20 gives 10 + 0.2 x 10 =
// 12. Inputs above 255 give 0, even where 0 lies outside the range.
TEST(VoxelTreeRunTimeProperties, OriginalIntensity)
{
    const IntensityScan standard(0.0f, 255.0f);
    EXPECT_EQ(standard.scan().getOriginalIntensity(300), 0.0f);
    EXPECT_EQ(standard.scan().getOriginalIntensity(256), 0.0f);
    EXPECT_EQ(standard.scan().getOriginalIntensity(255), 255.0f);
    EXPECT_EQ(standard.scan().getOriginalIntensity(0), 0.0f);
    const IntensityScan shifted(10.0f, 20.0f);
    EXPECT_FLOAT_EQ(shifted.scan().getOriginalIntensity(51), 12.0f);
    EXPECT_FLOAT_EQ(shifted.scan().getOriginalIntensity(255), 20.0f);
    EXPECT_EQ(shifted.scan().getOriginalIntensity(0), 10.0f);
    EXPECT_EQ(shifted.scan().getOriginalIntensity(1000), 0.0f);
}

TEST(VoxelTreeRunTimeProperties, LidarColourTable)
{
    const int expected[14][3] = {
        {0, 255, 255},   {255, 0, 0},     {110, 60, 20},   {195, 95, 0},    {100, 160, 120},
        {0, 90, 40},     {255, 150, 0},   {175, 100, 165}, {230, 210, 250}, {0, 0, 255},
        {255, 255, 200}, {255, 175, 100}, {60, 0, 100},    {240, 255, 200},
    };
    const QBVector4T<float>* table = VoxelTreeRunTime::getDefaultLidarColors();
    ASSERT_NE(table, nullptr);
    for (int code = 0; code < 14; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const QBVector4T<float>& colour = VoxelTreeRunTime::getLidarColorAt(code);
        // Comparing addresses proves that getLidarColorAt returns a reference into the table
        // itself, not a copy of the entry.
        EXPECT_EQ(&colour, &table[code]);
        EXPECT_FLOAT_EQ(colour.x, static_cast<float>(expected[code][0]) / 255.0f);
        EXPECT_FLOAT_EQ(colour.y, static_cast<float>(expected[code][1]) / 255.0f);
        EXPECT_FLOAT_EQ(colour.z, static_cast<float>(expected[code][2]) / 255.0f);
        EXPECT_EQ(colour.w, 1.0f);
    }
}

TEST(VoxelTreeRunTimeProperties, LidarColourCodesOutsideTheTable)
{
    const QBVector4T<float> grey(0.5f, 0.5f, 0.5f, 1.0f);
    // Both sides of the table's ends are tried, 14 being the first code past the last entry, along
    // with the smallest int, where negating or subtracting would overflow.
    for (int code : {-1, 14, 17, 255, 100000, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(VoxelTreeRunTime::getLidarColorAt(code), grey) << code;
    }

    // These are copies on purpose. A reference would follow the table when entry 3 is overwritten
    // below, and the restore would then write mauve back.
    const QBVector4T<float> before13 = VoxelTreeRunTime::getLidarColorAt(13);
    const QBVector4T<float> before3 = VoxelTreeRunTime::getLidarColorAt(3);
    const QBVector4T<float> mauve(0.25f, 0.125f, 0.75f, 0.5f);
    // Ignored: nothing is written next to the table, and the fallback stays as it is.
    VoxelTreeRunTime::setLidarColorAt(mauve, 14);
    VoxelTreeRunTime::setLidarColorAt(mauve, -1);
    VoxelTreeRunTime::setLidarColorAt(mauve, 255);
    EXPECT_EQ(VoxelTreeRunTime::getLidarColorAt(13), before13);
    EXPECT_EQ(VoxelTreeRunTime::getLidarColorAt(14), grey);

    VoxelTreeRunTime::setLidarColorAt(mauve, 3);
    EXPECT_EQ(VoxelTreeRunTime::getLidarColorAt(3), mauve);
    EXPECT_EQ(VoxelTreeRunTime::getDefaultLidarColors()[3], mauve);
    // The table is shared by the whole process, so entry 3 is restored; otherwise LidarColourTable
    // would fail when it runs after this test.
    VoxelTreeRunTime::setLidarColorAt(before3, 3);
    EXPECT_EQ(VoxelTreeRunTime::getLidarColorAt(3), before3);
}

TEST(VoxelTreeRunTimeProperties, LidarClassesNeedTheLidarFlagNotTheProvider)
{
    TempDir dir;
    // Provider 1 without chunk 11: lidar data, but no class list.
    const auto built = tessaline::test::writeScanFile(ScanFileDescription::grid(ScanKind::Lidar, 1, 3),
                                                      dir.file("provider.tsl"));
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    // A scan that failed to load could also show an empty class list, so the load has to succeed
    // before the checks below mean anything.
    ASSERT_EQ(scan.loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
    EXPECT_TRUE(scan.isLidarData());
    EXPECT_TRUE(scan.getLidarClassificationTypes().empty());
}

} // namespace
