#include "support/ColorRampStateGuard.h"
#include <tessaline/effects/ekColorRamp.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

using Rgb = std::array<unsigned char, 3>;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

class ekColorRampBakeTest : public ::testing::Test {
private:
    tessaline::test::ColorRampStateGuard m_colorRampState;
};

Rgb texel(const ekColorRamp& ramp, int i)
{
    Rgb rgb{};
    EXPECT_TRUE(ramp.getColorAt(i, rgb[0], rgb[1], rgb[2])) << "texel " << i;
    return rgb;
}

std::vector<Rgb> texels(const ekColorRamp& ramp)
{
    std::vector<Rgb> row;
    for (int i = 0; i < ramp.getRampWidth(); ++i) {
        row.push_back(texel(ramp, i));
    }
    return row;
}

// Asserts that texels first to last (inclusive) all have the colour.
void expectBand(const std::vector<Rgb>& row, int first, int last, const Rgb& colour)
{
    for (int i = first; i <= last; ++i) {
        if (row.at(static_cast<std::size_t>(i)) != colour) {
            ADD_FAILURE() << "texel " << i << " is (" << int(row[i][0]) << ", " << int(row[i][1]) << ", "
                          << int(row[i][2]) << ")";
            return;
        }
    }
}

// Blue at 0, green at 0.5, red at 1.
void addHue(ekColorRamp& ramp)
{
    ramp.addColorNode(0, 0, 255, false, 0.0f);
    ramp.addColorNode(0, 255, 0, false, 0.5f);
    ramp.addColorNode(255, 0, 0, false, 1.0f);
}

TEST_F(ekColorRampBakeTest, ANewRampHasABlackTextureOfTheFullWidth)
{
    const ekColorRamp ramp(L"ramp");
    EXPECT_EQ(texels(ramp), std::vector<Rgb>(2048, Rgb{0, 0, 0}));
    for (int outside : {-1, 2048}) {
        unsigned char r = 1, g = 1, b = 1;
        EXPECT_FALSE(ramp.getColorAt(outside, r, g, b)) << outside;
        EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 0, 0}));
    }
}

TEST_F(ekColorRampBakeTest, TheHighestNodeColoursTheStartOfTheRangeAndNeighboursBlend)
{
    ekColorRamp ramp(L"ramp");
    addHue(ramp);
    ramp.update();
    const std::vector<Rgb> row = texels(ramp);
    // Over the default elevation range 0 to 300 on the scale 0 to 300, positions 1, 0.5 and 0
    // land on texels 0, 1023 and 2047.
    EXPECT_EQ(row[0], kRed);
    EXPECT_EQ(row[1023], kGreen);
    EXPECT_EQ(row[2047], kBlue);
    // Between two nodes one colour fades out as the next fades in.
    for (int i = 1; i <= 2047; ++i) {
        const Rgb& previous = row[i - 1];
        const Rgb& current = row[i];
        const bool upperHalf = i <= 1023;
        const int fading = upperHalf ? 0 : 1;
        const int rising = fading + 1;
        const int absent = upperHalf ? 2 : 0;
        ASSERT_LE(current[fading], previous[fading]) << i;
        ASSERT_GE(current[rising], previous[rising]) << i;
        ASSERT_EQ(current[absent], 0) << i;
        // Truncating both blended components loses at most one step in their sum.
        ASSERT_GE(current[fading] + current[rising], 254) << i;
    }
}

TEST_F(ekColorRampBakeTest, Width512MakesEveryBandFlat)
{
    ekColorRamp ramp(L"ramp");
    // After the constructor, which sets the width to 2048.
    ekColorRampSettings::instance().rampWidth = 512;
    addHue(ramp);
    ramp.update();
    const std::vector<Rgb> row = texels(ramp);
    ASSERT_EQ(row.size(), 512u);
    // Position 0.5 lands on texel 255 (511 / 2 truncated).
    expectBand(row, 0, 254, kRed);
    expectBand(row, 255, 511, kGreen);
}

TEST_F(ekColorRampBakeTest, ASolidNodeMakesTheBandAboveItFlatInTheHigherColour)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(0, 0, 255, true, 0.0f);
    ramp.addColorNode(0, 255, 0, false, 0.5f);
    ramp.addColorNode(255, 0, 0, false, 1.0f);
    ramp.update();
    const std::vector<Rgb> row = texels(ramp);
    expectBand(row, 1023, 2047, kGreen);
    // The band above the non-solid green node still blends.
    EXPECT_GT(row[512][0], 0);
    EXPECT_GT(row[512][1], 0);
}

TEST_F(ekColorRampBakeTest, OutsideTheRangeTheEndNodesColourTheRow)
{
    const struct {
        const char* name;
        bool elevationMode;
        double start;
        double end;
        // Texels last of the top band and first of the bottom band: the range's ends.
        int startTexel;
        int endTexel;
    } cases[] = {
        // (100 - 0) x 2047 / 300 = 682.3 and (200 - 0) x 2047 / 300 = 1364.7.
        {"elevation", true, 100, 200, 682, 1364},
        // 2047 x 25 / 100 = 511.75 and 2047 x 75 / 100 = 1535.25.
        {"intensity", false, 25, 75, 511, 1535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ekColorRamp ramp(L"ramp");
        ramp.setIsElevationMode(c.elevationMode);
        ramp.setRangeStart(c.start);
        ramp.setRangeEnd(c.end);
        ramp.addColorNode(0, 0, 255, false, 0.0f);
        ramp.addColorNode(255, 0, 0, false, 1.0f);
        ramp.update();
        const std::vector<Rgb> row = texels(ramp);
        expectBand(row, 0, c.startTexel, kRed);
        expectBand(row, c.endTexel, 2047, kBlue);
        const Rgb& middle = row[static_cast<std::size_t>((c.startTexel + c.endTexel) / 2)];
        EXPECT_GT(middle[0], 0);
        EXPECT_GT(middle[2], 0);
    }
}

TEST_F(ekColorRampBakeTest, NodesShortOfTheEndsLeaveTheirEndColourToTheRest)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(0, 0, 255, false, 0.25f);
    ramp.addColorNode(255, 0, 0, false, 0.75f);
    ramp.update();
    const std::vector<Rgb> row = texels(ramp);
    // 0.25 x 2047 = 511.75 and 0.75 x 2047 = 1535.25.
    expectBand(row, 0, 511, kRed);
    expectBand(row, 1535, 2047, kBlue);
}

TEST_F(ekColorRampBakeTest, OneNodeColoursEveryTexelWithTheLowBytesOfItsComponents)
{
    ekColorRamp ramp(L"ramp");
    // 300 keeps its low 8 bits (44); -1 truncates to -1, whose low byte is 255; 255.9 to 255.
    ramp.addColorNode(300, -1, 255.9f, false, 0.4f);
    ramp.update();
    EXPECT_EQ(texels(ramp), std::vector<Rgb>(2048, Rgb{44, 255, 255}));
}

TEST_F(ekColorRampBakeTest, RangesFarOutsideTheRowStayInsideIt)
{
    // Spans that put the node texels billions of texels apart, or that divide by a zero height,
    // neither write outside the texture nor walk the whole span.
    const struct {
        const char* name;
        bool elevationMode;
        double start;
        double end;
        double rangeMin;
        double rangeMax;
    } cases[] = {
        {"intensity", false, -1e12, 1e12, 0, 300},
        {"elevation", true, -1e12, 1e12, 0, 300},
        {"zero height", true, 0, 300, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ekColorRamp ramp(L"ramp");
        ramp.setIsElevationMode(c.elevationMode);
        ramp.setRangeStart(c.start);
        ramp.setRangeEnd(c.end);
        ramp.setRangeMin(c.rangeMin);
        ramp.setRangeMax(c.rangeMax);
        ramp.addColorNode(0, 0, 255, false, 0.0f);
        ramp.addColorNode(255, 0, 0, false, 1.0f);
        ramp.update();
        // Every texel is some blend of the two nodes.
        for (const Rgb& rgb : texels(ramp)) {
            ASSERT_EQ(rgb[1], 0);
            ASSERT_GE(rgb[0] + rgb[2], 254);
        }
    }
}

TEST_F(ekColorRampBakeTest, AWidthBelowTwoLeavesTheTextureAsItWas)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(255, 0, 0, false, 0.0f);
    ramp.update();
    const std::vector<unsigned char> before(ramp.getTextureData(), ramp.getTextureData() + 2048 * 3);
    ramp.addColorNode(0, 255, 0, false, 1.0f);
    for (int width : {1, 0, -5}) {
        ekColorRampSettings::instance().rampWidth = width;
        ramp.update();
        ekColorRampSettings::instance().rampWidth = 2048;
        EXPECT_EQ(std::memcmp(ramp.getTextureData(), before.data(), before.size()), 0) << width;
    }
}

TEST_F(ekColorRampBakeTest, ReadsStayInsideATextureBakedBeforeAnotherRampChangedTheWidth)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(255, 0, 0, false, 0.0f);
    ramp.update();
    ekColorRampSettings::instance().rampWidth = 4096;
    unsigned char r = 0, g = 0, b = 0;
    EXPECT_FALSE(ramp.getColorAt(3000, r, g, b));
    EXPECT_TRUE(ramp.getColorAt(2047, r, g, b));
    ramp.update();
    EXPECT_TRUE(ramp.getColorAt(4095, r, g, b));
    EXPECT_EQ((Rgb{r, g, b}), kRed);
}

} // namespace
