// Editing a colour ramp: node edits and which of them bake, width and type, labels and their
// re-spacing, colours at a fraction, and copies.

#include "support/ColorRampStateGuard.h"
#include "support/LogCapture.h"
#include <tessaline/effects/ekColorRamp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

using Rgb = std::array<unsigned char, 3>;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

// Several tests write the shared ekColorRampSettings::instance().rampWidth, so the guard is a
// fixture member: GoogleTest builds a new fixture for each test, which runs the guard's
// constructor before the body and its destructor after it.
class ekColorRampEditTest : public ::testing::Test {
private:
    tessaline::test::ColorRampStateGuard m_colorRampState;
};

// Reads through the overload that takes a texel index, not the one that takes a fraction. The
// check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value;
// after a failed read the caller still gets a colour to compare.
Rgb texel(const ekColorRamp& ramp, int i)
{
    Rgb rgb{};
    EXPECT_TRUE(ramp.getColorAt(i, rgb[0], rgb[1], rgb[2])) << "texel " << i;
    return rgb;
}

// Returns the labels in the ramp's own order and keeps duplicates, so one comparison checks
// values, order and count together.
std::vector<double> labelsOf(const ekColorRamp& ramp)
{
    std::vector<double> labels;
    for (int i = 0; i < ramp.getNumLabels(); ++i) {
        labels.push_back(ramp.getLabelPos(i));
    }
    return labels;
}

// Clearing comes first because a new ramp already has labels at 0, 0.33, 0.66 and 1. Labels are
// fractions of the active range, not elevations or intensities.
void setLabels(ekColorRamp& ramp, const std::vector<double>& labels)
{
    ramp.clearLabels();
    for (double label : labels) {
        ramp.addLabelNode(label);
    }
}

TEST_F(ekColorRampEditTest, ANewRampIsSmoothTypeOneWithAFullBlackTexture)
{
    const ekColorRamp ramp(L"ramp");
    EXPECT_EQ(ramp.getNumColors(), 0);
    EXPECT_TRUE(ramp.isSmoothRamp());
    EXPECT_EQ(ramp.getRampType(), 1);
    // This value at both ends is how a ramp without a selection reads. The copy test sees it again
    // after setRangeMinMax drops a selection.
    EXPECT_EQ(ramp.getSelectionStart(), -1000000);
    EXPECT_EQ(ramp.getSelectionEnd(), -1000000);
    EXPECT_TRUE(ramp.isRangeMinMaxDirty());
    for (int i : {0, 1024, 2047}) {
        EXPECT_EQ(texel(ramp, i), kBlack) << i;
    }
}

TEST_F(ekColorRampEditTest, DefaultHueRunsRedGreenBlueAndAddsItsLabelsToTheDefaults)
{
    ekColorRamp ramp(L"ramp");
    // No update() follows, so the colours below also show that this call bakes. The row runs from
    // high positions to low: texel = (1 - position) x 2047, truncated, which puts 1 on texel 0,
    // 0.5 on 1023 (from 1023.5) and 0 on 2047.
    ramp.createDefaultHue();
    ASSERT_EQ(ramp.getNumColors(), 3);
    EXPECT_EQ(texel(ramp, 0), kRed);
    EXPECT_EQ(texel(ramp, 1023), kGreen);
    EXPECT_EQ(texel(ramp, 2047), kBlue);
    // The labels are stored as doubles but come from float literals. 0.33f widened to double
    // differs from 0.33, so the exact comparison needs the same conversion.
    const double third = static_cast<double>(0.33f);
    const double twoThirds = static_cast<double>(0.66f);
    // One label of each pair was there from the constructor and the other is added by
    // createDefaultHue, which neither clears the list nor merges equal values.
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0, 0, third, third, twoThirds, twoThirds, 1, 1}));

    // A second call keeps the nodes there are and sorts the new ones in.
    ramp.createDefaultHue();
    ASSERT_EQ(ramp.getNumColors(), 6);
    for (int i = 1; i < 6; ++i) {
        // Less-or-equal rather than less, because both calls add the same three positions and
        // equal neighbours are expected.
        EXPECT_LE(ramp.getColorRampIndexAt(i - 1)->position, ramp.getColorRampIndexAt(i)->position);
    }
}

TEST_F(ekColorRampEditTest, Width512MakesTwoFlatBandsAndShrinksTheTexture)
{
    ekColorRamp ramp(L"ramp");
    ramp.createDefaultHue();
    // Changing the width bakes by itself. Green's position 0.5 gives 511 x 0.5 = 255.5, truncated
    // to texel 255. Each flat band takes the colour of its higher node, so blue does not appear
    // even on the last texel.
    ramp.setRampWidth(512);
    EXPECT_EQ(ramp.getRampWidth(), 512);
    EXPECT_FALSE(ramp.isSmoothRamp());
    for (int i = 0; i <= 254; ++i) {
        ASSERT_EQ(texel(ramp, i), kRed) << i;
    }
    for (int i = 255; i <= 511; ++i) {
        ASSERT_EQ(texel(ramp, i), kGreen) << i;
    }
    // The texture holds 512 texels (1536 bytes): with the shared width widened behind the
    // ramp's back, texel 512 is outside it.
    ekColorRampSettings::instance().rampWidth = 2048;
    unsigned char r = 1, g = 1, b = 1;
    EXPECT_TRUE(ramp.getColorAt(511, r, g, b));
    EXPECT_FALSE(ramp.getColorAt(512, r, g, b));
}

TEST_F(ekColorRampEditTest, WidthZeroMeansTheFullWidthAndBadWidthsAreRefused)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(255, 0, 0, false, 0.0f);
    // Not baked yet: a call that bakes would make texel 0 red.
    ramp.setRampWidth(0);
    EXPECT_EQ(ramp.getRampWidth(), 2048);
    EXPECT_EQ(texel(ramp, 0), kBlack);

    tessaline::test::LogCapture log;
    // The nearest values outside 0 to 2048 on each side. A refused width must leave the shared
    // width alone and must not bake, hence the black texel after each call.
    for (int width : {-1, 2049}) {
        ramp.setRampWidth(width);
        EXPECT_EQ(ramp.getRampWidth(), 2048) << width;
        EXPECT_EQ(texel(ramp, 0), kBlack) << width;
    }
    EXPECT_EQ(log.count(L"Error --> ekColorRamp::setRampWidth(): expected a width from 0 to 2048, got -1"),
              1u);
    EXPECT_EQ(log.count(L"Error --> ekColorRamp::setRampWidth(): expected a width from 0 to 2048, got 2049"),
              1u);

    // A real change of width, so this one bakes. The only node colours the whole row, and 1023 is
    // the last texel at this width.
    ramp.setRampWidth(1024);
    EXPECT_EQ(texel(ramp, 1023), kRed);
    // The same argument as the first call in this test, but now the width goes from 1024 to 2048,
    // so it bakes and the new last texel is red.
    ramp.setRampWidth(0);
    EXPECT_EQ(ramp.getRampWidth(), 2048);
    EXPECT_EQ(texel(ramp, 2047), kRed);
}

TEST_F(ekColorRampEditTest, ASolidNodeFlattensTheBandAboveItInTheHigherColour)
{
    ekColorRamp ramp(L"ramp");
    ramp.createDefaultHue();
    // Node 0 (blue at 0) solid: the band from green (texel 1023) to blue's texel is green.
    ramp.setColorNodeSolid(0, true);
    EXPECT_EQ(texel(ramp, 2047), kBlue) << "setting the flag does not bake";
    // The flag takes effect here. The flat band includes the solid node's own texel, so 2047 turns
    // from blue to green.
    ramp.update();
    for (int i = 1023; i <= 2047; ++i) {
        ASSERT_EQ(texel(ramp, i), kGreen) << i;
    }
    // The band above green still blends.
    const Rgb middle = texel(ramp, 511);
    EXPECT_GT(middle[0], 0);
    EXPECT_GT(middle[1], 0);
}

TEST_F(ekColorRampEditTest, NodeEditsChangeOnlyValidNodesAndBakeAsDocumented)
{
    // Each edit on a ramp with red at 0 and blue at 1, neither baked: what it answers, whether
    // texel 0 shows a bake (blue, the highest node, colours the start), and the nodes after it.
    struct Case {
        const char* name;
        // Returns true when the ramp answered wrongly, since the loop expects false. That is why
        // "remove 0", which should succeed, is negated, and why edits without an answer return a
        // constant false.
        std::function<bool(ekColorRamp&)> edit;
        bool bakes;
        std::vector<ekColorRampIndex> nodes;
    };
    const ekColorRampIndex red(255, 0, 0, false, 0.0f);
    const ekColorRampIndex blue(0, 0, 255, false, 1.0f);
    const std::vector<Case> cases = {
        {"remove -1", [](ekColorRamp& r) { return r.removeColorNode(-1); }, false, {red, blue}},
        {"remove count", [](ekColorRamp& r) { return r.removeColorNode(2); }, false, {red, blue}},
        {"remove 0", [](ekColorRamp& r) { return !r.removeColorNode(0); }, true, {blue}},
        {"update valid",
         [](ekColorRamp& r) {
             r.updateColorNode(0, 1, 2, 3, true, 0.25f);
             return false;
         },
         true,
         {{1, 2, 3, true, 0.25f}, blue}},
        {"update keeps the position when it is negative",
         [](ekColorRamp& r) {
             r.updateColorNode(1, 4, 5, 6, false, -1.0f);
             return false;
         },
         true,
         {red, {4, 5, 6, false, 1.0f}}},
        {"update invalid still bakes",
         [](ekColorRamp& r) {
             // Index 7 is outside the two nodes, so no node changes, yet the call still bakes,
             // unlike the set functions given a bad index.
             r.updateColorNode(7, 4, 5, 6, false, 0.5f);
             return false;
         },
         true,
         {red, blue}},
        {"position inside",
         [](ekColorRamp& r) {
             r.setColorNodePosition(0, 0.75f);
             return false;
         },
         false,
         {{255, 0, 0, false, 0.75f}, blue}},
        {"positions outside 0 to 1 and invalid nodes",
         [](ekColorRamp& r) {
             r.setColorNodePosition(0, -0.1f);
             r.setColorNodePosition(0, 1.1f);
             // Index 2 is one past the last node and -1 is one before the first, so both edges of
             // the index check are covered, including for the lookup that must give null.
             r.setColorNodePosition(2, 0.5f);
             r.setColorNodeValue(-1, 9, 9, 9);
             r.setColorNodeSolid(2, true);
             return r.getColorRampIndexAt(2) != nullptr || r.getColorRampIndexAt(-1) != nullptr;
         },
         false,
         {red, blue}},
        {"value and solid",
         [](ekColorRamp& r) {
             r.setColorNodeValue(1, 7, 8, 9);
             r.setColorNodeSolid(1, true);
             return false;
         },
         false,
         {red, {7, 8, 9, true, 1.0f}}},
        {"type",
         [](ekColorRamp& r) {
             r.setRampType(3);
             return r.getRampType() != 3;
         },
         true,
         {red, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ekColorRamp ramp(L"ramp");
        ramp.addColorNode(red);
        ramp.addColorNode(blue);
        EXPECT_FALSE(c.edit(ramp));
        // In each case that bakes, the highest node left is not black, so a bake must change texel
        // 0 from the black of a new texture.
        EXPECT_EQ(texel(ramp, 0) != kBlack, c.bakes);
        // Fatal on a mismatch, because the loop below uses the ramp's node count to index the
        // expected list.
        ASSERT_EQ(ramp.getNumColors(), static_cast<int>(c.nodes.size()));
        for (int i = 0; i < ramp.getNumColors(); ++i) {
            const ekColorRampIndex& node = *ramp.getColorRampIndexAt(i);
            const ekColorRampIndex& want = c.nodes[static_cast<std::size_t>(i)];
            EXPECT_EQ(node.r, want.r) << i;
            EXPECT_EQ(node.g, want.g) << i;
            EXPECT_EQ(node.b, want.b) << i;
            EXPECT_EQ(node.solid, want.solid) << i;
            EXPECT_EQ(node.position, want.position) << i;
        }
    }
}

TEST_F(ekColorRampEditTest, SortOrdersByPositionWithNaNLast)
{
    ekColorRamp ramp(L"ramp");
    // NaN compares false with any number, so a plain less-than on positions would not give the
    // strict ordering a sort relies on. It stands second here, so it has to be moved to reach the
    // end.
    const float positions[] = {0.9f, std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.5f, 0.0f, 1.0f};
    for (float p : positions) {
        ramp.addColorNode(0, 0, 0, false, p);
    }
    ramp.sort();
    const float sorted[] = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ramp.getColorRampIndexAt(i)->position, sorted[i]) << i;
    }
    // NaN is not equal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(ramp.getColorRampIndexAt(5)->position));
}

TEST_F(ekColorRampEditTest, ClearRemovesTheNodesAndZeroesTheTextureWithoutABake)
{
    ekColorRamp ramp(L"ramp");
    ramp.createDefaultHue();
    ramp.clear();
    EXPECT_EQ(ramp.getNumColors(), 0);
    // These texels held red, green and blue after createDefaultHue, so black in all three comes
    // from clear() zeroing the texture.
    for (int i : {0, 1023, 2047}) {
        EXPECT_EQ(texel(ramp, i), kBlack) << i;
    }

    // After another ramp widened the shared width, clearing stays inside the texture it has.
    ramp.createDefaultHue();
    // The texture was baked for 2048 texels, which is 6144 bytes. Clearing by the shared width of
    // 4096 would touch 12288 bytes.
    ekColorRampSettings::instance().rampWidth = 4096;
    ramp.clear();
    ekColorRampSettings::instance().rampWidth = 2048;
    EXPECT_EQ(texel(ramp, 0), kBlack);
}

TEST_F(ekColorRampEditTest, TestAddsTenRandomNodesSortedAndBakes)
{
    ekColorRamp ramp(L"ramp");
    ramp.test();
    ASSERT_EQ(ramp.getNumColors(), 10);
    for (int i = 0; i < 10; ++i) {
        const ekColorRampIndex& node = *ramp.getColorRampIndexAt(i);
        for (float component : {node.r, node.g, node.b}) {
            EXPECT_GE(component, 0.0f);
            EXPECT_LE(component, 255.0f);
            // Components are floats holding whole numbers from 0 to 255, which makes the casts to
            // bytes further down exact.
            EXPECT_EQ(component, std::floor(component));
        }
        EXPECT_GE(node.position, 0.0f);
        EXPECT_LE(node.position, 1.0f);
        EXPECT_FALSE(node.solid);
        if (i > 0) {
            EXPECT_LE(ramp.getColorRampIndexAt(i - 1)->position, node.position);
        }
    }
    // Baked: texel 0 has the highest node's colour.
    const ekColorRampIndex& top = *ramp.getColorRampIndexAt(9);
    EXPECT_EQ(texel(ramp, 0), (Rgb{static_cast<unsigned char>(top.r), static_cast<unsigned char>(top.g),
                                   static_cast<unsigned char>(top.b)}));
    // Five calls stop at fifty nodes.
    for (int n = 0; n < 5; ++n) {
        // The ramp already has ten nodes. Four of these calls bring it to fifty, and the fifth
        // must add none.
        ramp.test();
    }
    EXPECT_EQ(ramp.getNumColors(), 50);
}

TEST_F(ekColorRampEditTest, ColourAtAFractionUsesTheEndNodesOutsideThemAndTheTextureBetween)
{
    ekColorRamp ramp(L"ramp");
    // With no nodes the answer is a default vector, the same as for a NaN fraction at the end of
    // this test.
    EXPECT_EQ(ramp.getColorAt(0.5f), QBVector3T<float>());
    ramp.addColorNode(10, 20, 30, false, 0.1f);
    EXPECT_EQ(ramp.getColorAt(0.9f), QBVector3T<float>(10, 20, 30)) << "one node";
    ramp.addColorNode(200, 100, 50, false, 0.9f);
    // Needed for the fractions between the nodes, which read the baked texture rather than the
    // nodes.
    ramp.update();
    // The texture starts with the highest node, so texel 0 holds (200, 100, 50). Getting (10, 20,
    // 30) here shows that the answer comes from the lowest node itself. The node's own position,
    // 0.1, still counts as outside.
    EXPECT_EQ(ramp.getColorAt(0.0f), QBVector3T<float>(10, 20, 30));
    EXPECT_EQ(ramp.getColorAt(0.1f), QBVector3T<float>(10, 20, 30));
    EXPECT_EQ(ramp.getColorAt(0.95f), QBVector3T<float>(200, 100, 50));
    // Between the nodes: texel (int)(2048 x 0.5) = 1024, read from the start of the row.
    unsigned char r = 0, g = 0, b = 0;
    ASSERT_TRUE(ramp.getColorAt(1024, r, g, b));
    EXPECT_EQ(ramp.getColorAt(0.5f), QBVector3T<float>(r, g, b));
    // 2048 x 0.2 = 409.6, truncated to texel 409.
    ASSERT_TRUE(ramp.getColorAt(409, r, g, b));
    EXPECT_EQ(ramp.getColorAt(0.2f), QBVector3T<float>(r, g, b));
    EXPECT_EQ(ramp.getColorAt(std::numeric_limits<float>::quiet_NaN()), QBVector3T<float>());
}

TEST_F(ekColorRampEditTest, TexelOutsideASmallRampIsFalseAndBlack)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(255, 255, 255, false, 0.0f);
    // This bakes the node added above, leaving a row of four white texels, 0 to 3.
    ramp.setRampWidth(4);
    unsigned char r = 1, g = 1, b = 1;
    EXPECT_TRUE(ramp.getColorAt(3, r, g, b));
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{255, 255, 255}));
    EXPECT_FALSE(ramp.getColorAt(5, r, g, b));
    // The successful read left 255 in the three variables, so black here was written by the
    // failing call.
    EXPECT_EQ((Rgb{r, g, b}), kBlack);
}

TEST_F(ekColorRampEditTest, ACopyBakesItsOwnTextureAndOutlivesItsSource)
{
    // Held by pointer so that the source can be destroyed while the copy lives on.
    auto source = std::make_unique<ekColorRamp>(L"source");
    source->createDefaultHue();
    source->setRangeRelative(true);
    source->setSelectionRange(3, 9);
    source->setRepeatHeight(2.5f);
    source->setRampType(4);
    // Must come after setSelectionRange: it clears the selection 3 to 9 and the dirty flag, and
    // the copy is expected to take over both results.
    source->setRangeMinMax(0, 300);
    // The top node turned white without a bake: the copy's own bake shows it, the source's
    // texture does not.
    source->setColorNodeValue(2, 255, 255, 255);

    ekColorRamp copy(*source);
    EXPECT_NE(copy.getTextureData(), nullptr);
    EXPECT_EQ(copy.getName(), L"source");
    EXPECT_EQ(copy.getNumColors(), 3);
    EXPECT_EQ(copy.getRampType(), 4);
    EXPECT_TRUE(copy.isRangeRelative());
    EXPECT_FALSE(copy.isRangeMinMaxDirty());
    EXPECT_EQ(copy.getSelectionStart(), -1000000) << "cleared by setRangeMinMax";
    EXPECT_EQ(copy.getRepeatHeight(), 2.5f);
    EXPECT_EQ(texel(*source, 0), kRed);
    EXPECT_EQ(texel(copy, 0), (Rgb{255, 255, 255}));
    // A snapshot of the copy's bytes, compared again once the source is gone. If the copy shared
    // the source's buffer, that second read would use freed memory.
    const std::vector<unsigned char> copied(copy.getTextureData(), copy.getTextureData() + 2048 * 3);

    source.reset();
    EXPECT_EQ(std::vector<unsigned char>(copy.getTextureData(), copy.getTextureData() + 2048 * 3), copied);
    EXPECT_EQ(texel(copy, 2047), kBlue);
}

TEST_F(ekColorRampEditTest, ACopyOfARampUnderAZeroWidthBakesAtTheFullWidth)
{
    ekColorRamp source(L"source");
    source.addColorNode(0, 255, 0, false, 0.0f);
    // A bake at a width below 2 leaves the texture as it was, so the copy has to put the width
    // back to 2048 before baking. The source was not baked, so the green texel can only come from
    // the copy's own bake.
    ekColorRampSettings::instance().rampWidth = 0;
    const ekColorRamp copy(source);
    EXPECT_EQ(copy.getRampWidth(), 2048);
    EXPECT_EQ(texel(copy, 2047), kGreen);
}

TEST_F(ekColorRampEditTest, AssignmentCopiesEveryFieldAndTheTextureIntoItsOwnBuffer)
{
    ekColorRamp source(L"source");
    source.createDefaultHue();
    source.setSelectionRange(1, 2);
    source.setRepeatHeight(7.0f);
    source.setRampType(2);
    ekColorRamp target(L"target");
    target.addColorNode(1, 1, 1, false, 0.5f);
    // The target's own node must be replaced, not kept: one node before, three after. The
    // selection 1 to 2 is still set here because this test does not call setRangeMinMax.
    target = source;
    EXPECT_EQ(target.getName(), L"source");
    EXPECT_EQ(target.getNumColors(), 3);
    EXPECT_EQ(target.getSelectionStart(), 1);
    EXPECT_EQ(target.getSelectionEnd(), 2);
    EXPECT_EQ(target.getRepeatHeight(), 7.0f);
    EXPECT_EQ(target.getRampType(), 2);
    // Different pointers with equal bytes show a deep copy.
    EXPECT_NE(target.getTextureData(), source.getTextureData());
    EXPECT_EQ(std::vector<unsigned char>(target.getTextureData(), target.getTextureData() + 2048 * 3),
              std::vector<unsigned char>(source.getTextureData(), source.getTextureData() + 2048 * 3));
    // Its own buffer: the source's next bake does not reach it.
    source.clear();
    source.update();
    EXPECT_EQ(texel(target, 0), kRed);
    // Assigning a ramp to itself must not empty its node list before copying from it.
    target = target;
    EXPECT_EQ(target.getNumColors(), 3);
}

TEST_F(ekColorRampEditTest, MovingALabelReExpressesTheOthersOverTheNewPair)
{
    // Labels 0, 0.5, 1 over elevation 0 to 100 (height range 0 to 300).
    struct Case {
        // A label at fraction f stands for start + f x (end - start). Moving the first or last
        // label changes the range, and the inner labels keep their value, not their fraction. In
        // the first row 0.5 stands for 50, and over 20 to 100 that becomes (50 - 20) / 80 = 0.375.
        int index;
        double value;
        std::vector<double> labels;
        double start;
        double end;
        // Only accepted moves of the first or last label bake. Moving an inner label leaves the
        // range and the texture as they were.
        bool bakes;
    };
    const Case cases[] = {
        {0, 20, {0, 0.375, 1}, 20, 100, true},
        {0, 60, {0, 1}, 60, 100, true},      // 0.5 stood for 50, below the new start
        {0, -1, {0, 0.5, 1}, 0, 100, false}, // below rangeMin
        {0, 100, {0, 0.5, 1}, 0, 100, false},
        {2, 40, {0, 1}, 0, 40, true}, // 0.5 stood for 50, above the new end
        {2, 300, {0, 1.0 / 6.0, 1}, 0, 300, true},
        {2, 301, {0, 0.5, 1}, 0, 100, false}, // above rangeMax
        {2, 0, {0, 0.5, 1}, 0, 100, false},
        {1, 25, {0, 0.25, 1}, 0, 100, false}, // fixed style: re-spaced (nothing left to space), then inserted
        {1, 100, {0, 0.5, 1}, 0, 100, false},
        {1, 0, {0, 0.5, 1}, 0, 100, false},
        {3, 50, {0, 0.5, 1}, 0, 100, false},
        {-1, 50, {0, 0.5, 1}, 0, 100, false},
        {1, std::numeric_limits<double>::quiet_NaN(), {0, 0.5, 1}, 0, 100, false},
        {0, std::numeric_limits<double>::quiet_NaN(), {0, 0.5, 1}, 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "label " << c.index << " to " << c.value);
        ekColorRamp ramp(L"ramp");
        ramp.setElevationRangeEnd(100);
        setLabels(ramp, {0, 0.5, 1});
        // Added without a bake, so a red texel 0 after the move shows that setLabelNodeValue
        // baked.
        ramp.addColorNode(255, 0, 0, false, 0.0f);
        ramp.setLabelNodeValue(c.index, c.value);
        std::vector<double> labels = labelsOf(ramp);
        ASSERT_EQ(labels.size(), c.labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Compared with a small tolerance because the new fractions come from divisions.
            EXPECT_DOUBLE_EQ(labels[i], c.labels[i]) << i;
        }
        EXPECT_EQ(ramp.getElevationRangeStart(), c.start);
        EXPECT_EQ(ramp.getElevationRangeEnd(), c.end);
        EXPECT_EQ(texel(ramp, 0) == kRed, c.bakes);
    }
}

TEST_F(ekColorRampEditTest, MovingALabelInIntensityModeUsesTheIntensityPairWithinZeroToHundred)
{
    ekColorRamp ramp(L"ramp");
    ramp.setIsElevationMode(false);
    ramp.setIntensityRangeStart(10);
    ramp.setIntensityRangeEnd(90);
    setLabels(ramp, {0, 0.5, 1});
    ramp.setLabelNodeValue(2, 101);
    EXPECT_EQ(ramp.getIntensityRangeEnd(), 90);
    // The limit itself is accepted. The middle label stood for 10 + 0.5 x 80 = 50, which over 10
    // to 100 is 40 / 90.
    ramp.setLabelNodeValue(2, 100);
    EXPECT_EQ(ramp.getIntensityRangeEnd(), 100);
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0, 40.0 / 90.0, 1}));
    ramp.setLabelNodeValue(0, 0);
    EXPECT_EQ(ramp.getIntensityRangeStart(), 0);
    // The elevation pair still has its default values, so moves in intensity mode do not reach it.
    EXPECT_EQ(ramp.getElevationRangeStart(), 0);
    EXPECT_EQ(ramp.getElevationRangeEnd(), 300);
}

TEST_F(ekColorRampEditTest, MovingAnInnerLabelOfAFreeStyleKeepsTheOthers)
{
    ekColorRamp ramp(L"ramp");
    // A new ramp has the fixed style, which would space the remaining inner labels evenly.
    ramp.setIsFixedStyle(false);
    ramp.setElevationRangeEnd(100);
    setLabels(ramp, {0, 0.2, 0.7, 0.9, 1});
    // 80 over 0 to 100 is 0.8, so the label moves past 0.7 and the list is sorted again. Indices
    // are not stable across this call: 0.7 goes from index 2 to 1.
    ramp.setLabelNodeValue(1, 80);
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0, 0.7, 0.8, 0.9, 1}));
}

TEST_F(ekColorRampEditTest, RemovingALabelOfAFixedStyleSpacesTheInnerOnesInSinglePrecision)
{
    ekColorRamp ramp(L"ramp");
    setLabels(ramp, {0, 0.2, 0.7, 0.9, 1});
    EXPECT_FALSE(ramp.removeLabelNode(5));
    EXPECT_FALSE(ramp.removeLabelNode(-1));
    // Four labels remain, so the inner ones go to 1/3 and 2/3 whatever they were before. The
    // division is done in float and then widened, and a double 1.0 / 3.0 would not compare equal.
    EXPECT_TRUE(ramp.removeLabelNode(2));
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0, static_cast<double>(1.0f / 3.0f),
                                                   static_cast<double>(2.0f / 3.0f), 1}));

    ramp.setIsFixedStyle(false);
    setLabels(ramp, {0, 0.2, 0.7, 0.9, 1});
    EXPECT_TRUE(ramp.removeLabelNode(2));
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0, 0.2, 0.9, 1}));

    // Fewer than three left: nothing to re-space, down to an empty list.
    ramp.setIsFixedStyle(true);
    setLabels(ramp, {0.1, 0.2, 0.3});
    // The two labels left keep 0.2 and 0.3; they are not moved out to 0 and 1.
    EXPECT_TRUE(ramp.removeLabelNode(0));
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0.2, 0.3}));
    EXPECT_TRUE(ramp.removeLabelNode(0));
    EXPECT_TRUE(ramp.removeLabelNode(0));
    EXPECT_EQ(ramp.getNumLabels(), 0);
    EXPECT_FALSE(ramp.removeLabelNode(0));
}

TEST_F(ekColorRampEditTest, LabelValuesFollowThePairTheRangeFlagNames)
{
    ekColorRamp ramp(L"ramp");
    ramp.setElevationRangeStart(100);
    ramp.setElevationRangeEnd(200);
    ramp.setIntensityRangeStart(20);
    ramp.setIntensityRangeEnd(60);
    setLabels(ramp, {0, 0.25, 1});
    // 100 + 0.25 x (200 - 100) = 125 for elevation, and 20 + 0.25 x (60 - 20) = 30 for intensity.
    // Without the second argument the ramp's own range-relative flag picks the pair, and it starts
    // as false.
    EXPECT_EQ(ramp.getLabelValue(1, false), 125.0);
    EXPECT_EQ(ramp.getLabelValue(1, true), 30.0);
    EXPECT_EQ(ramp.getLabelValue(1), 125.0);
    ramp.setRangeRelative(true);
    EXPECT_EQ(ramp.getLabelValue(2), 60.0);
    // Index 3 is one past the last label. Zero lies outside both ranges set above, so it cannot be
    // mistaken for a real label value.
    EXPECT_EQ(ramp.getLabelValue(3), 0.0);
    EXPECT_EQ(ramp.getLabelValue(-1, false), 0.0);
}

} // namespace
