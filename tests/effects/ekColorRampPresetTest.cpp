// Colour-ramp presets: the element layout and its number text, round trips, what a preset
// without an element or with an unreadable value leaves, and independence of the locale.

#include "support/ColorRampStateGuard.h"
#include "support/CommaLocale.h"
#include "support/LogCapture.h"
#include <tessaline/effects/ekColorRamp.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <clocale>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Google Test builds a new fixture object for each test, so the guard below surrounds every test
// body. That matters because ramps keep their width, labels and ranges in one shared record:
// without it, a width left at 100 by one test would turn up in the text saved by the next.
class ekColorRampPresetTest : public ::testing::Test {
private:
    tessaline::test::ColorRampStateGuard m_colorRampState;
};

// The preset of a ramp as compact text: "<Preset>" + the children + "</Preset>".
std::string savedText(const ekColorRamp& ramp)
{
    // onSave() adds its elements to whatever parent it is given, so the tag chosen here is what
    // frames the text. Stream printing drops the line breaks and indentation, which lets the tests
    // compare against one-line literals. The text is copied into the returned string before the
    // printer goes away.
    TiXmlElement parent("Preset");
    // An EXPECT and not an ASSERT, since an ASSERT returns without a value and does not compile in
    // a function that returns a string.
    EXPECT_TRUE(ramp.onSave(&parent));
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    parent.Accept(&printer);
    return printer.Str();
}

// Loads `children` (element text) into the ramp as the children of a preset element.
bool load(ekColorRamp& ramp, const std::string& children)
{
    TiXmlDocument document;
    // A typing error in the test's own element text is reported here as a parse failure, apart
    // from the result of onLoad(), which goes back to the caller.
    document.Parse(("<Preset>" + children + "</Preset>").c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc();
    return ramp.onLoad(document.RootElement());
}

// Labels belong to the shared record, so this reads the current labels of every ramp. A test that
// wants to compare them later must take the copy before the record changes.
std::vector<double> labelsOf(const ekColorRamp& ramp)
{
    std::vector<double> labels;
    for (int i = 0; i < ramp.getNumLabels(); ++i) {
        labels.push_back(ramp.getLabelPos(i));
    }
    return labels;
}

// Three bytes for each texel, so a width of 1024 gives 3072 bytes. The width also comes from the
// shared record and has to match the texture that was last baked. The zeroed rgb keeps
// uninitialised bytes out of the result when a read fails.
std::vector<unsigned char> textureOf(const ekColorRamp& ramp)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < ramp.getRampWidth(); ++i) {
        unsigned char rgb[3] = {};
        EXPECT_TRUE(ramp.getColorAt(i, rgb[0], rgb[1], rgb[2]));
        bytes.insert(bytes.end(), rgb, rgb + 3);
    }
    return bytes;
}

// The exact text for the default hue, with its children in the order the preset writer uses, which
// differs from the project-file order. The nodes run from blue at 0 to red at 1. Each label stop
// appears twice, because the default record already holds the four stops and the hue's own four
// join them. The inner stops are single-precision values such as 0.33000001311302185, which six
// significant digits shorten to 0.33.
const char kDefaultHuePreset[] =
    "<Preset>"
    "<Interpolation Value=\"1\" />"
    "<Width Value=\"2048\" />"
    "<Name Value=\"hue\" />"
    "<NumColors Value=\"3\" />"
    "<Colors>"
    "<color_00 r=\"0\" g=\"0\" b=\"255\" solid=\"0\" t=\"0\" />"
    "<color_01 r=\"0\" g=\"255\" b=\"0\" solid=\"0\" t=\"0.5\" />"
    "<color_02 r=\"255\" g=\"0\" b=\"0\" solid=\"0\" t=\"1\" />"
    "</Colors>"
    "<NumLabels Value=\"8\" />"
    "<Labels>"
    "<label_00 Value=\"0\" /><label_01 Value=\"0\" /><label_02 Value=\"0.33\" /><label_03 Value=\"0.33\" />"
    "<label_04 Value=\"0.66\" /><label_05 Value=\"0.66\" /><label_06 Value=\"1\" /><label_07 Value=\"1\" />"
    "</Labels>"
    "<LabelRounding Value=\"1\" />"
    "<IntensityRangeStart Value=\"0\" />"
    "<IntensityRangeEnd Value=\"100\" />"
    "<ElevationRangeStart Value=\"0\" />"
    "<ElevationRangeEnd Value=\"300\" />"
    "<RangeMax Value=\"300\" />"
    "<RangeMin Value=\"0\" />"
    "<DisplayMode Value=\"0\" />"
    "<IsFixedStyle Value=\"1\" />"
    "</Preset>";

TEST_F(ekColorRampPresetTest, TheDefaultHueSavesSixteenChildrenInOrder)
{
    ekColorRamp ramp(L"hue");
    ramp.createDefaultHue();
    EXPECT_EQ(savedText(ramp), kDefaultHuePreset);
}

TEST_F(ekColorRampPresetTest, RealsAreWrittenWithSixSignificantDigitsAndIntegersTruncateNothing)
{
    // The name holds characters above ASCII as well as XML's special ones, so it passes through
    // both the UTF-8 conversion (E9 becomes C3 A9) and the escaping.
    ekColorRamp ramp(L"r\xE9sum\xE9 & <ramp>");
    // 12.9f widens to slightly less than 12.9, and rounding to six digits brings 12.9 back;
    // 0.123456789f becomes 0.123457. 0.0001 keeps the plain notation because its exponent of -4 is
    // the smallest that does.
    ramp.addColorNode(12.9f, 0.0001f, 254.5f, true, 0.123456789f);
    // These setters must follow the constructor, which puts the shared width, rounding, display
    // mode and style back to their defaults.
    ramp.setRampWidth(100);
    ramp.setLabelRounding(-3);
    // Seven digits before the point are more than six significant ones, so this switches to an
    // exponent: 1.23457e+06. The minimum below does so for its exponent of -5.
    ramp.setRangeMax(1234567.0);
    ramp.setRangeMin(-0.000012345);
    ramp.setOutRangePointDisplayMode(OUT_RANGE_POINT_DISPLAY_HIDDEN);
    ramp.setIsFixedStyle(false);
    ramp.clearLabels();
    const std::string text = savedText(ramp);
    EXPECT_NE(text.find("<Width Value=\"100\" />"), std::string::npos) << text;
    // The name in UTF-8, escaped by the XML writer.
    EXPECT_NE(text.find("<Name Value=\"r\xC3\xA9sum\xC3\xA9 &amp; &lt;ramp&gt;\" />"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<color_00 r=\"12.9\" g=\"0.0001\" b=\"254.5\" solid=\"1\" t=\"0.123457\" />"),
              std::string::npos)
        << text;
    // With the labels cleared the list element is still written, empty, next to a count of 0.
    EXPECT_NE(text.find("<NumLabels Value=\"0\" /><Labels /><LabelRounding Value=\"-3\" />"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<RangeMax Value=\"1.23457e+06\" /><RangeMin Value=\"-1.2345e-05\" />"
                        "<DisplayMode Value=\"2\" /><IsFixedStyle Value=\"0\" />"),
              std::string::npos)
        << text;
}

TEST_F(ekColorRampPresetTest, TheEleventhColourChildIsColor010)
{
    ekColorRamp ramp(L"ramp");
    // Positions rise from 0 to 1 in steps of 1/11, so the children come out in the order the nodes
    // were added and the red value of each equals its index.
    for (int i = 0; i < 12; ++i) {
        ramp.addColorNode(static_cast<float>(i), 0, 0, false, static_cast<float>(i) / 11.0f);
    }
    const std::string text = savedText(ramp);
    EXPECT_NE(text.find("<color_09 r=\"9\""), std::string::npos);
    // The tag is the fixed text "color_0" followed by the plain index. It is not padded to two
    // digits, so index 9 gives color_09 and index 10 gives color_010.
    EXPECT_NE(text.find("<color_010 r=\"10\""), std::string::npos);
    EXPECT_NE(text.find("<color_011 r=\"11\""), std::string::npos);
    EXPECT_EQ(text.find("<color_10"), std::string::npos);
}

TEST_F(ekColorRampPresetTest, ALoadedDefaultHueReproducesTheRamp)
{
    ekColorRamp source(L"hue");
    source.createDefaultHue();
    source.setRampWidth(1024);
    // This also sets the elevation range to -20 .. 180, so it has to come before
    // setElevationRangeStart(10). The end of 180 expected further down comes from here.
    source.setRangeMinMax(-20, 180);
    source.setElevationRangeStart(10);
    source.setIntensityRangeEnd(80);
    source.setLabelRounding(2);
    source.setOutRangePointDisplayMode(OUT_RANGE_POINT_DISPLAY_OWN_COLOR);
    source.update();
    TiXmlElement preset("Preset");
    ASSERT_TRUE(source.onSave(&preset));
    // Labels and texture are copied now because source and loaded share one record: the reset
    // below changes the labels and the width that source reports too.
    const std::vector<double> labels = labelsOf(source);
    const std::vector<unsigned char> texture = textureOf(source);

    // Everything the preset carries back to defaults before the load.
    ekColorRampSettings::instance().reset();
    ekColorRamp loaded(L"other");
    // A node that the preset does not contain. Finding three nodes after the load, and not four,
    // shows that the load replaces the list.
    loaded.addColorNode(1, 2, 3, false, 0.5f);
    ASSERT_TRUE(loaded.onLoad(&preset));
    EXPECT_EQ(loaded.getName(), L"hue");
    EXPECT_EQ(loaded.getRampType(), 1);
    EXPECT_EQ(loaded.getRampWidth(), 1024);
    ASSERT_EQ(loaded.getNumColors(), 3);
    for (int i = 0; i < 3; ++i) {
        // Nodes belong to the ramp and not to the shared record, so those of source are still
        // there to compare with after the reset.
        EXPECT_EQ(loaded.getColorRampIndexAt(i)->position, source.getColorRampIndexAt(i)->position);
        EXPECT_EQ(loaded.getColorRampIndexAt(i)->b, source.getColorRampIndexAt(i)->b);
    }
    EXPECT_EQ(labelsOf(loaded), labels);
    EXPECT_EQ(loaded.getRangeMin(), -20);
    EXPECT_EQ(loaded.getRangeMax(), 180);
    EXPECT_EQ(loaded.getElevationRangeStart(), 10);
    EXPECT_EQ(loaded.getElevationRangeEnd(), 180);
    EXPECT_EQ(loaded.getIntensityRangeEnd(), 80);
    EXPECT_EQ(loaded.getLabelRounding(), 2);
    EXPECT_EQ(loaded.getOutRangePointDisplayMode(), OUT_RANGE_POINT_DISPLAY_OWN_COLOR);
    EXPECT_EQ(textureOf(loaded), texture);
}

TEST_F(ekColorRampPresetTest, LoadingSortsTheNodesAndBakes)
{
    ekColorRamp ramp(L"ramp");
    // The child at position 1 comes first, so the nodes must be sorted for index 0 to hold
    // position 0. The tag "c" shows that children are taken whatever their name.
    ASSERT_TRUE(load(ramp,
                     "<Colors><c r=\"255\" g=\"0\" b=\"0\" t=\"1\"/><c r=\"0\" g=\"0\" b=\"255\" t=\"0\"/>"
                     "</Colors>"));
    ASSERT_EQ(ramp.getNumColors(), 2);
    EXPECT_EQ(ramp.getColorRampIndexAt(0)->position, 0.0f);
    EXPECT_EQ(ramp.getColorRampIndexAt(1)->position, 1.0f);
    // Without "Width" the texture has 256 texels, red at the start.
    EXPECT_EQ(ramp.getRampWidth(), 256);
    unsigned char r = 0, g = 0, b = 0;
    // The texture runs against the positions: texel 0 shows the node at position 1, here red, and
    // the last texel the node at position 0, here blue.
    ASSERT_TRUE(ramp.getColorAt(0, r, g, b));
    EXPECT_EQ(r, 255);
    ASSERT_TRUE(ramp.getColorAt(255, r, g, b));
    EXPECT_EQ(b, 255);
}

TEST_F(ekColorRampPresetTest, WidthAndTypeFollowThePresetWithinTheirLimits)
{
    // Three outcomes to keep apart: a missing or unreadable width gives 256, a width of 0 gives
    // 2048, and a readable width outside the limits leaves the current one. The type has no such
    // third case: missing or unreadable, it becomes 0.
    const struct {
        const char* preset;
        int width;
        int type;
    } cases[] = {
        {"", 256, 0},
        {"<Width/>", 256, 0},
        {"<Width Value=\"wide\"/>", 256, 0},
        {"<Width Value=\"0\"/><Interpolation Value=\"3\"/>", 2048, 3},
        {"<Width Value=\"16\"/><Interpolation Value=\"x\"/>", 16, 0},
        // Outside 0 .. 2048 (a negative width would reach the allocation, a huge one allocate
        // gigabytes): the current width stays.
        {"<Width Value=\"-4\"/>", 1000, 0},
        {"<Width Value=\"2049\"/>", 1000, 0},
        // Not a number an int holds: unreadable, as if missing.
        {"<Width Value=\"99999999999999\"/>", 256, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        ekColorRamp ramp(L"ramp");
        // 1000 differs from both 256 and 2048, so a width that stayed can be told from one that
        // was replaced.
        ramp.setRampWidth(1000);
        ASSERT_TRUE(load(ramp, c.preset));
        EXPECT_EQ(ramp.getRampWidth(), c.width);
        EXPECT_EQ(ramp.getRampType(), c.type);
        unsigned char r = 0, g = 0, b = 0;
        // Reading the last texel shows that the texture was baked at the reported width.
        EXPECT_TRUE(ramp.getColorAt(c.width - 1, r, g, b));
    }
    tessaline::test::LogCapture log;
    // Constructing this ramp sets the shared width back to 2048, which is why the message names
    // 2048 and not the 1000 used in the loop.
    ekColorRamp ramp(L"ramp");
    ASSERT_TRUE(load(ramp, "<Width Value=\"-4\"/>"));
    EXPECT_TRUE(log.contains(
        L"Warning --> ekColorRamp::onLoad(): expected a width from 0 to 2048, got -4; the width stays 2048"));
}

TEST_F(ekColorRampPresetTest, WithoutIsFixedStyleTheStyleIsDetectedFromTheLabels)
{
    // Each inner label i of n is compared with i / (n - 1) on the scale 0 .. 1. With five labels
    // 0.52 is 0.02 away from 0.5 and fails. In the last case 0.504 passes against 0.5, though the
    // middle between its own ends, 0.55, would be too far away. Lists with no inner label count as
    // fixed.
    const struct {
        const char* labels;
        bool fixed;
    } cases[] = {
        {"", true},
        {"<l Value=\"0\"/><l Value=\"1\"/>", true},
        {"<l Value=\"0\"/><l Value=\"0.5\"/><l Value=\"1\"/>", true},
        {"<l Value=\"0\"/><l Value=\"0.6\"/><l Value=\"1\"/>", false},
        {"<l Value=\"0\"/><l Value=\"0.25\"/><l Value=\"0.5\"/><l Value=\"0.75\"/><l Value=\"1\"/>", true},
        {"<l Value=\"0\"/><l Value=\"0.25\"/><l Value=\"0.52\"/><l Value=\"0.75\"/><l Value=\"1\"/>", false},
        // Within 0.01 of even spacing; the ends are not examined.
        {"<l Value=\"0.2\"/><l Value=\"0.504\"/><l Value=\"0.9\"/>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels);
        ekColorRamp ramp(L"ramp");
        // Starting from the opposite value makes sure that the result comes from the load.
        ramp.setIsFixedStyle(!c.fixed);
        ASSERT_TRUE(load(ramp, std::string("<Labels>") + c.labels + "</Labels>"));
        EXPECT_EQ(ramp.isFixedStyle(), c.fixed);
    }
    // Present, the element decides.
    ekColorRamp ramp(L"ramp");
    // The labels alone would give false because of 0.6, so true can only come from the element,
    // whose "yes" reads as true.
    ASSERT_TRUE(load(ramp, "<Labels><l Value=\"0\"/><l Value=\"0.6\"/><l Value=\"1\"/></Labels>"
                           "<IsFixedStyle Value=\"yes\"/>"));
    EXPECT_TRUE(ramp.isFixedStyle());
}

TEST_F(ekColorRampPresetTest, LabelsLoadInSinglePrecisionAscendingAndAtMostFifty)
{
    ekColorRamp ramp(L"ramp");
    // A label without a value and one with an unreadable value both load as 0 and are not skipped,
    // which gives the two leading zeros. 0.33 passes through a float and keeps that rounding as a
    // double.
    ASSERT_TRUE(load(ramp, "<Labels><a Value=\"1\"/><b Value=\"0.33\"/><c/><d Value=\"half\"/>"
                           "<e Value=\"0.5\"/></Labels>"));
    EXPECT_EQ(labelsOf(ramp), (std::vector<double>{0.0, 0.0, 0.33000001311302185, 0.5, 1.0}));

    std::string many;
    for (int i = 0; i < 60; ++i) {
        many += "<l Value=\"" + std::to_string(59 - i) + "\"/>";
    }
    ASSERT_TRUE(load(ramp, "<Labels>" + many + "</Labels>"));
    // The limit applies in document order, before the sorting. Sorting first would keep 0 to 49
    // and put 0 in front.
    ASSERT_EQ(ramp.getNumLabels(), 50);
    // The first fifty children (59 down to 10), ascending.
    EXPECT_EQ(ramp.getLabelPos(0), 10.0);
    EXPECT_EQ(ramp.getLabelPos(49), 59.0);
}

TEST_F(ekColorRampPresetTest, SixtyColourChildrenLoadFifty)
{
    std::string colors;
    for (int i = 0; i < 60; ++i) {
        colors += "<color_0" + std::to_string(i) + " r=\"" + std::to_string(i) + "\" g=\"0\" b=\"0\" t=\"" +
                  std::to_string(i / 100.0) + "\"/>";
    }
    ekColorRamp ramp(L"ramp");
    ASSERT_TRUE(load(ramp, "<Colors>" + colors + "</Colors>"));
    ASSERT_EQ(ramp.getNumColors(), 50);
    // Red equals the child's index, so 49 in the last node shows that the first fifty children
    // were kept.
    EXPECT_EQ(ramp.getColorRampIndexAt(49)->r, 49.0f);
}

TEST_F(ekColorRampPresetTest, MissingComponentsRepeatThePreviousChildAndTheFirstStartsFromZero)
{
    ekColorRamp ramp(L"ramp");
    // The second child has no green and takes 20 from the first. In the third, "inf" and 1e39,
    // which no float can hold, count as unreadable, so red 5 and green 20 are repeated. The solid
    // flag does not follow this rule: "maybe" gives false although the child before it was solid.
    ASSERT_TRUE(load(ramp, "<Colors>"
                           "<c g=\"20\" b=\"nan\" solid=\"yes\"/>"
                           "<c r=\"5\" b=\"30\" t=\"0.5\" solid=\"maybe\"/>"
                           "<c r=\"inf\" g=\"1e39\" t=\"0.75\" solid=\"true\"/>"
                           "</Colors>"));
    ASSERT_EQ(ramp.getNumColors(), 3);
    const struct {
        float r, g, b, t;
        bool solid;
    } expected[] = {{0, 20, 0, 0, true}, {5, 20, 30, 0.5f, false}, {5, 20, 30, 0.75f, true}};
    for (int i = 0; i < 3; ++i) {
        const ekColorRampIndex& node = *ramp.getColorRampIndexAt(i);
        EXPECT_EQ(node.r, expected[i].r) << i;
        EXPECT_EQ(node.g, expected[i].g) << i;
        EXPECT_EQ(node.b, expected[i].b) << i;
        EXPECT_EQ(node.position, expected[i].t) << i;
        EXPECT_EQ(node.solid, expected[i].solid) << i;
    }
    // An unreadable position repeats the previous one.
    ASSERT_TRUE(load(ramp, "<Colors><c t=\"0.3\"/><c r=\"9\" t=\"x\"/></Colors>"));
    ASSERT_EQ(ramp.getNumColors(), 2);
    EXPECT_EQ(ramp.getColorRampIndexAt(0)->position, 0.3f);
    EXPECT_EQ(ramp.getColorRampIndexAt(1)->position, 0.3f);
}

TEST_F(ekColorRampPresetTest, UnreadableValuesKeepWhatTheRampHad)
{
    ekColorRamp ramp(L"kept");
    ramp.setLabelRounding(4);
    ramp.setRangeMax(250);
    ramp.setElevationRangeStart(7);
    ramp.setIsFixedStyle(false);
    ramp.setOutRangePointDisplayMode(OUT_RANGE_POINT_DISPLAY_HIDDEN);
    ramp.addColorNode(1, 2, 3, false, 0.5f);
    // The style element is present but "2" is no readable flag, so the old false stays. Detection
    // from the labels does not step in: the default stops 0, 0.33, 0.66 and 1 lie within 0.01 of
    // even spacing and would have given true. 1e400 is too large for a double and counts as
    // unreadable, like "nan" and "inf".
    ASSERT_TRUE(load(ramp, "<Name/><LabelRounding Value=\"four\"/><RangeMax Value=\"nan\"/>"
                           "<ElevationRangeStart Value=\"1e400\"/><RangeMin Value=\"inf\"/>"
                           "<IsFixedStyle Value=\"2\"/><DisplayMode Value=\"x\"/>"));
    EXPECT_EQ(ramp.getName(), L"kept");
    EXPECT_EQ(ramp.getLabelRounding(), 4);
    EXPECT_EQ(ramp.getRangeMax(), 250);
    EXPECT_EQ(ramp.getRangeMin(), 0);
    EXPECT_EQ(ramp.getElevationRangeStart(), 7);
    EXPECT_FALSE(ramp.isFixedStyle());
    // An unreadable display mode counts as 0.
    EXPECT_EQ(ramp.getOutRangePointDisplayMode(), OUT_RANGE_POINT_DISPLAY_RAMP_COLOR);
    // Without "Colors" and "Labels" the nodes and labels stay.
    EXPECT_EQ(ramp.getNumColors(), 1);
    EXPECT_EQ(ramp.getNumLabels(), 4);
}

TEST_F(ekColorRampPresetTest, NumbersReadLikeScanfWithoutItsUndefinedOverflow)
{
    // Leading blanks and a sign are accepted, and reading stops at the first character that does
    // not fit, so "5px" gives 5 and "2.9" gives 2. 2147483648 is one more than an int holds and is
    // refused, not wrapped or clamped.
    const struct {
        const char* text;
        int rounding;
    } cases[] = {
        {" 12", 12},        {"+7", 7},   {"-3", -3},
        {"5px", 5},         {"2.9", 2},  {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", 99}, {"--1", 99}, {"", 99},
        {"x1", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ekColorRamp ramp(L"ramp");
        // 99 is none of the numbers in the texts, so finding it afterwards means that the value
        // was refused.
        ramp.setLabelRounding(99);
        ASSERT_TRUE(load(ramp, std::string("<LabelRounding Value=\"") + c.text + "\"/>"));
        EXPECT_EQ(ramp.getLabelRounding(), c.rounding);
    }
    ekColorRamp ramp(L"ramp");
    // The two limits load independently: a maximum of -250 below a minimum of 0.33 is taken,
    // whereas setRangeMinMax() refuses such a pair. Both pass through single precision, which
    // shows in 0.33.
    ASSERT_TRUE(load(ramp, "<RangeMax Value=\" -2.5e2xyz\"/><RangeMin Value=\"0.33\"/>"));
    EXPECT_EQ(ramp.getRangeMax(), -250.0);
    EXPECT_EQ(ramp.getRangeMin(), 0.33000001311302185);
}

TEST_F(ekColorRampPresetTest, ElevationModeAndTheRampsOwnFlagsAreNotPartOfAPreset)
{
    // Each of the values set here differs from what a new ramp has, so a load that touched one of
    // them would show.
    ekColorRamp ramp(L"ramp");
    ramp.setIsElevationMode(false);
    ramp.setRangeRelative(true);
    ramp.setSelectionRange(4, 5);
    ramp.setRepeatHeight(3.0f);
    // Cuts the frame off the literal, since load() adds its own: 8 characters of opening tag are
    // skipped, and 17 fewer than the whole are taken, for the 8 in front and the 9 of the closing
    // tag.
    ASSERT_TRUE(
        load(ramp, std::string(kDefaultHuePreset).substr(8, std::string(kDefaultHuePreset).size() - 17)));
    EXPECT_EQ(ramp.getNumColors(), 3);
    EXPECT_FALSE(ramp.isElevationMode());
    EXPECT_TRUE(ramp.isRangeRelative());
    EXPECT_EQ(ramp.getSelectionStart(), 4);
    EXPECT_EQ(ramp.getRepeatHeight(), 3.0f);
}

TEST_F(ekColorRampPresetTest, NoElementIsRefusedWithALogLine)
{
    tessaline::test::LogCapture log;
    ekColorRamp ramp(L"ramp");
    // onSave() also has an overload for the project-file element, so a bare nullptr would be
    // ambiguous; the cast picks the preset one.
    EXPECT_FALSE(ramp.onSave(static_cast<TiXmlElement*>(nullptr)));
    EXPECT_FALSE(ramp.onLoad(nullptr));
    EXPECT_TRUE(log.contains(L"Error --> ekColorRamp::onSave(): expected a preset element, got null"));
    EXPECT_TRUE(log.contains(L"Error --> ekColorRamp::onLoad(): expected a preset element, got null"));
    EXPECT_EQ(ramp.getName(), L"ramp");
}

TEST_F(ekColorRampPresetTest, ACommaDecimalLocaleChangesNeitherTheTextNorTheNumbersRead)
{
    std::string whyMissing;
    const std::optional<std::locale> comma = tessaline::test::commaDecimalLocale(whyMissing);
    if (!comma) {
        GTEST_SKIP() << whyMissing;
    }
    ekColorRamp ramp(L"ramp");
    ramp.createDefaultHue();
    ramp.setRangeMax(2.5);
    // Large enough for a thousands separator as well, which a locale may add along with its
    // decimal comma, and still within six significant digits.
    ramp.setElevationRangeEnd(1234.75);
    const std::string classicText = savedText(ramp);

    // From here until the old locale is back, results are only stored and nothing may leave the
    // test early. A failing ASSERT would return with the comma locale still in force for the tests
    // that follow.
    const std::locale previous = std::locale::global(*comma);
    // Saved before the next ramp is constructed, because its constructor resets shared settings
    // and the text would then differ for a reason other than the locale.
    const std::string commaText = savedText(ramp);
    ekColorRamp loaded(L"loaded");
    const bool loadedOk = load(loaded, "<RangeMax Value=\"7.25\"/><Labels><l Value=\"0.5\"/></Labels>");
    // A null name only asks for the current locale. The answer is copied because the next change
    // of locale may overwrite the buffer it points to.
    const std::string localeAfter = std::setlocale(LC_NUMERIC, nullptr);
    std::locale::global(previous);

    EXPECT_EQ(commaText, classicText);
    // Two equal texts could both be wrong, so the decimal point is checked on its own.
    EXPECT_NE(classicText.find("<RangeMax Value=\"2.5\" />"), std::string::npos);
    EXPECT_TRUE(loadedOk);
    EXPECT_EQ(loaded.getRangeMax(), 7.25);
    EXPECT_EQ(loaded.getLabelPos(0), 0.5);
    // The guard put the host's locale back.
    EXPECT_EQ(localeAfter, tessaline::test::commaDecimalLocaleName());
}

} // namespace
