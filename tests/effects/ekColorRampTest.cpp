/*
 * Exercises a colour ramp's shared settings, its nodes and labels, its saving into project-file
 * elements, the backup, save and cancel transaction, and the range calls. Settings live in one
 * process-wide record behind ekColorRampSettings::instance(), while nodes, name and selection
 * belong to the ramp. Constructing a ramp resets part of that record, so the tests apply the
 * settings they need after the constructor. Whether a call baked the texture is seen from outside,
 * by comparing texel 0 before and after it. Saved output is checked through the element tree, by
 * child order, by slot and by value.
 */
#include "effects/internal/ColorRampSettingsStore.h"
#include "projectfile/RecordingStream.h"
#include "support/ColorRampStateGuard.h"
#include "support/LogCapture.h"
#include <tessaline/effects/ekColorRamp.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::attributeInsertions;
using tessaline::test::RecordingWriter;

// The shared record and the backup slot outlive every ramp; each test starts and ends with a
// record at its defaults and an empty slot.
class ekColorRampTest : public ::testing::Test {
private:
    // As a member it is destroyed with the fixture, so the clean-up also happens when a failed
    // ASSERT leaves the test body early.
    tessaline::test::ColorRampStateGuard m_colorRampState;
};

// Every field of a record, for comparing whole records.
auto fieldsOf(const ekColorRampSettings& s)
{
    // The tuple holds copies, so two records compare field by field with one ==, and later changes
    // to a record do not reach it. A field added to the record has to be added here and in
    // setEveryField(), or the whole-record tests pass without looking at it.
    return std::make_tuple(s.labels, s.labelRounding, s.rampWidth, s.intensityRangeStart, s.intensityRangeEnd,
                           s.elevationRangeStart, s.elevationRangeEnd, s.outRangePointDisplayMode,
                           s.isFixedStyle, s.isElevationMode, s.rangeMax, s.rangeMin);
}

// A record with no field at its default.
void setEveryField(ekColorRampSettings& s)
{
    // Values are written straight into the record, so nothing is baked and no ramp's own state
    // changes. Call it after constructing the ramp, whose constructor would undo most of these
    // values. The labels are in ascending order, as addLabelNode() would leave them.
    s.labels = {0.0, 0.125, 1.0};
    s.labelRounding = 3;
    s.rampWidth = 1024;
    s.intensityRangeStart = 10;
    s.intensityRangeEnd = 90;
    s.elevationRangeStart = -4;
    s.elevationRangeEnd = 44;
    s.outRangePointDisplayMode = OUT_RANGE_POINT_DISPLAY_HIDDEN;
    s.isFixedStyle = false;
    s.isElevationMode = false;
    s.rangeMax = 123;
    s.rangeMin = -45;
}

const ekColorRampSettings* backupSlot()
{
    // Null means that no edit transaction is open. The pointer is good only until the next save(),
    // cancel() or backup(), so the tests ask for it again each time.
    return ColorRampSettingsStore::backupRecord();
}

// Texel 0 of the ramp's texture, for telling whether a call baked.
std::vector<unsigned char> firstTexel(const ekColorRamp& ramp)
{
    // The bytes start at zero and the result of getColorAt() is ignored, so a ramp that was never
    // baked reads as black. Texel 0 shows the end of the ramp at position 1.
    std::vector<unsigned char> rgb(3);
    ramp.getColorAt(0, rgb[0], rgb[1], rgb[2]);
    return rgb;
}

// What firstTexel() gives before the first bake. Tests that rely on it use a node colour other
// than black.
const std::vector<unsigned char> kBlack{0, 0, 0};

std::vector<std::wstring> childTags(const CxmlElement& element)
{
    // Tags are listed in the order the children were added, so comparing the lists checks order
    // and completeness together.
    std::vector<std::wstring> tags;
    for (const auto& child : element.getChildren()) {
        tags.push_back(child->getTag());
    }
    return tags;
}

template <typename Element>
const Element& childAs(const CxmlElement& parent, std::size_t index)
{
    // The class is checked as well as the position. An index past the end throws from at() and a
    // wrong class throws below; Google Test reports either as a failure of the test, where a null
    // pointer would crash the whole run.
    const auto* child = dynamic_cast<const Element*>(parent.getChildren().at(index).get());
    if (child == nullptr) {
        throw std::runtime_error("child " + std::to_string(index) + " is not of the expected class");
    }
    return *child;
}

std::vector<std::wstring> slotTags(const wchar_t* prefix, int count)
{
    std::vector<std::wstring> tags;
    for (int n = 0; n < count; ++n) {
        // The prefix brings its own zero and the number is not padded: "color_0" with a count of
        // 11 ends in color_09, color_010.
        tags.push_back(prefix + std::to_wstring(n));
    }
    return tags;
}

TEST_F(ekColorRampTest, GettersReadTheSharedDefaults)
{
    const ekColorRamp ramp(L"ramp");
    EXPECT_EQ(ramp.getRampWidth(), 2048);
    EXPECT_EQ(ramp.getLabelRounding(), 1);
    EXPECT_EQ(ramp.getIntensityRangeStart(), 0.0);
    EXPECT_EQ(ramp.getIntensityRangeEnd(), 100.0);
    EXPECT_EQ(ramp.getElevationRangeStart(), 0.0);
    EXPECT_EQ(ramp.getElevationRangeEnd(), 300.0);
    EXPECT_EQ(ramp.getRangeMax(), 300.0);
    EXPECT_EQ(ramp.getRangeMin(), 0.0);
    EXPECT_EQ(ramp.getOutRangePointDisplayMode(), 0u);
    EXPECT_TRUE(ramp.isFixedStyle());
    EXPECT_TRUE(ramp.isElevationMode());
    ASSERT_EQ(ramp.getNumLabels(), 4);
    // The inner stops are single-precision values widened to double.
    const struct {
        int index;
        double position;
    } labels[] = {{-1, 0.0}, {0, 0.0}, {1, 0.33000001311302185}, {2, 0.6600000262260437}, {3, 1.0}, {4, 0.0}};
    // Indexes -1 and 4 lie just outside the four labels and read as 0.0. As 0.0 is also a valid
    // position, a caller needs getNumLabels() to tell the two apart.
    for (const auto& label : labels) {
        EXPECT_EQ(ramp.getLabelPos(label.index), label.position) << label.index;
    }

    EXPECT_EQ(ramp.getName(), L"ramp");
    EXPECT_EQ(ramp.getNumColors(), 0);
    EXPECT_EQ(ramp.getRampType(), 1);
    // The constructor's value for both ends of the selection. An accepted setRangeMinMax() and
    // resetRangeValue() put it back.
    EXPECT_EQ(ramp.getSelectionStart(), -1000000);
    EXPECT_EQ(ramp.getSelectionEnd(), -1000000);
    // True means that the next accepted setRangeMinMax() replaces the range instead of widening
    // it.
    EXPECT_TRUE(ramp.isRangeMinMaxDirty());
    EXPECT_FALSE(ramp.isRangeRelative());
}

TEST_F(ekColorRampTest, ConstructionResetsTheSharedModesButKeepsLabelsAndHeightRange)
{
    // Every field gets a value other than its default, so the checks after construction show for
    // each one whether it was reset or kept.
    ekColorRampSettings& shared = ekColorRampSettings::instance();
    shared.labels = {0.0, 0.5, 1.0};
    shared.labelRounding = 3;
    shared.rampWidth = 512;
    shared.intensityRangeStart = 10;
    shared.intensityRangeEnd = 20;
    shared.elevationRangeStart = 30;
    shared.elevationRangeEnd = 40;
    shared.outRangePointDisplayMode = OUT_RANGE_POINT_DISPLAY_HIDDEN;
    shared.isFixedStyle = false;
    shared.isElevationMode = false;
    shared.rangeMax = 77;
    shared.rangeMin = -5;

    // The reset reaches ramps that already exist: a second ramp puts the width, rounding, modes
    // and both display ranges of the first back to their defaults. Only the labels and the height
    // range survive.
    const ekColorRamp ramp(L"second");
    EXPECT_EQ(shared.labelRounding, 1);
    EXPECT_EQ(shared.rampWidth, 2048);
    EXPECT_EQ(shared.intensityRangeStart, 0.0);
    EXPECT_EQ(shared.intensityRangeEnd, 100.0);
    EXPECT_EQ(shared.elevationRangeStart, 0.0);
    EXPECT_EQ(shared.elevationRangeEnd, 300.0);
    EXPECT_EQ(shared.outRangePointDisplayMode, OUT_RANGE_POINT_DISPLAY_RAMP_COLOR);
    EXPECT_TRUE(shared.isFixedStyle);
    EXPECT_TRUE(shared.isElevationMode);
    EXPECT_EQ(shared.labels, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(shared.rangeMax, 77.0);
    EXPECT_EQ(shared.rangeMin, -5.0);
}

TEST_F(ekColorRampTest, RampsShareOneSettingsRecord)
{
    ekColorRamp first(L"first");
    // Both ramps have to exist before the first setter runs, since constructing the second
    // afterwards would reset the elevation range and the rounding.
    const ekColorRamp second(L"second");
    first.setElevationRangeEnd(50);
    first.setRangeMin(-2);
    first.setLabelRounding(4);
    // Clearing through one ramp removes the labels of all of them, so second then sees just the
    // one label added below.
    first.clearLabels();
    first.addLabelNode(0.25);
    EXPECT_EQ(second.getElevationRangeEnd(), 50.0);
    EXPECT_EQ(second.getRangeMin(), -2.0);
    EXPECT_EQ(second.getLabelRounding(), 4);
    EXPECT_EQ(second.getNumLabels(), 1);
    EXPECT_EQ(second.getLabelPos(0), 0.25);
}

TEST_F(ekColorRampTest, NodesAndLabelsStopAtFifty)
{
    ekColorRamp ramp(L"ramp");
    // The default record already holds four labels, which would take up four of the fifty places.
    ramp.clearLabels();
    for (int i = 0; i < 60; ++i) {
        ramp.addColorNode(float(i), 0, 0, false, float(i) / 60.0f);
        // Descending, so each label goes in front of the others.
        ramp.addLabelNode(1.0 - i / 100.0);
    }
    EXPECT_EQ(ramp.getNumColors(), 50);
    // The eleventh-last and earlier calls filled the list, and the ten after them were ignored:
    // the last node is the one added with i = 49.
    EXPECT_EQ(ramp.getColorRampIndexAt(49)->r, 49.0f);
    EXPECT_EQ(ramp.getColorRampIndexAt(50), nullptr);
    EXPECT_EQ(ramp.getColorRampIndexAt(-1), nullptr);
    ASSERT_EQ(ramp.getNumLabels(), 50);
    // Label i = 49 is the last to find room. Those after it, from 0.50 down, would sort in front
    // but are refused, and no stored label gives way to them. The same expression as in the loop
    // gives exactly the same double.
    EXPECT_EQ(ramp.getLabelPos(0), 1.0 - 49 / 100.0);
    EXPECT_EQ(ramp.getLabelPos(49), 1.0);
}

TEST_F(ekColorRampTest, LabelsGoInAscendingOrder)
{
    ekColorRamp ramp(L"ramp");
    ramp.clearLabels();
    // 0.5 is added twice to show that equal labels are both kept.
    for (double label : {0.5, 0.1, 0.9, 0.5, 0.0}) {
        ramp.addLabelNode(label);
    }
    std::vector<double> labels;
    for (int i = 0; i < ramp.getNumLabels(); ++i) {
        labels.push_back(ramp.getLabelPos(i));
    }
    EXPECT_EQ(labels, (std::vector<double>{0.0, 0.1, 0.5, 0.5, 0.9}));
}

TEST_F(ekColorRampTest, SaveAddsSixteenChildrenInSaverOrderWithTheRampsValues)
{
    ekColorRamp ramp(L"Heights");
    // Written directly into the record, and after the constructor, which would set it back to
    // 2048.
    ekColorRampSettings::instance().rampWidth = 1024;
    ramp.setLabelRounding(2);
    ramp.setIntensityRangeStart(5);
    ramp.setIntensityRangeEnd(95);
    ramp.setElevationRangeStart(-10.5);
    ramp.setElevationRangeEnd(210.25);
    ramp.setRangeMax(400);
    ramp.setRangeMin(-20);
    ramp.setOutRangePointDisplayMode(OUT_RANGE_POINT_DISPLAY_OWN_COLOR);
    ramp.setIsFixedStyle(false);
    ramp.addColorNode(0, 0, 255, false, 0.0f);
    ramp.addColorNode(255, 0, 0, true, 1.0f);

    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    // The node and label lists come last here, whereas a preset writes them after the name. A
    // reader that goes by position needs the order of its own format.
    EXPECT_EQ(childTags(element),
              (std::vector<std::wstring>{L"Interpolation", L"Width", L"Name", L"LabelRounding",
                                         L"IntensityRangeStart", L"IntensityRangeEnd", L"ElevationRangeStart",
                                         L"ElevationRangeEnd", L"RangeMax", L"RangeMin", L"DisplayMode",
                                         L"IsFixedStyle", L"NumColors", L"Colors", L"NumLabels", L"Labels"}));
    EXPECT_EQ(childAs<CqmpInterpolation>(element, 0).getValue(), 1);
    EXPECT_EQ(childAs<CqmpWidth>(element, 1).getValue(), 1024);
    EXPECT_EQ(childAs<CqmpName>(element, 2).getValue(), L"Heights");
    EXPECT_EQ(childAs<CqmpLabelRounding>(element, 3).getValue(), 2);
    EXPECT_EQ(childAs<CqmpIntensityRangeStart>(element, 4).getValue(), 5.0);
    EXPECT_EQ(childAs<CqmpIntensityRangeEnd>(element, 5).getValue(), 95.0);
    EXPECT_EQ(childAs<CqmpElevationRangeStart>(element, 6).getValue(), -10.5);
    EXPECT_EQ(childAs<CqmpElevationRangeEnd>(element, 7).getValue(), 210.25);
    EXPECT_EQ(childAs<CqmpRangeMax>(element, 8).getValue(), 400.0);
    EXPECT_EQ(childAs<CqmpRangeMin>(element, 9).getValue(), -20.0);
    // Enumerations and flags are saved as integers: the own-colour mode as 1, a style that is not
    // fixed as 0.
    EXPECT_EQ(childAs<CqmpDisplayMode>(element, 10).getValue(), 1);
    EXPECT_EQ(childAs<CqmpIsFixedStyle>(element, 11).getValue(), 0);
    EXPECT_EQ(childAs<CqmpNumColors>(element, 12).getValue(), 2);
    EXPECT_EQ(childAs<CqmpNumLabels>(element, 14).getValue(), 4);
    // Every child also sits in its slot of the element.
    EXPECT_EQ(element.getInterpolation(), element.getChildren()[0].get());
    EXPECT_EQ(element.getLabels(), element.getChildren()[15].get());
    // The ramp element itself gets no attributes.
    RecordingWriter recording;
    // All values sit in the children; the element's own attribute list must stay empty.
    element.writeAttributes(recording.writer);
    EXPECT_TRUE(recording.stream.insertions.empty());
}

TEST_F(ekColorRampTest, FourNodesAndFourLabelsFillSlotsZeroToThreeOnly)
{
    ekColorRamp ramp(L"ramp");
    const float positions[] = {0.0f, 0.1f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        // Each channel gets its own multiple of the index, so swapped channels or nodes would
        // show: node 2 is 20, 40, 60 and the only solid one.
        ramp.addColorNode(float(10 * i), float(20 * i), float(30 * i), i == 2, positions[i]);
    }
    ASSERT_EQ(ramp.getNumLabels(), 4);

    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    const CqmpColors& colors = *element.getColors();
    EXPECT_EQ(childTags(colors), slotTags(L"color_0", 4));
    // The slot after the last node stays null, so code that reads slots has to test for null or go
    // by the saved count.
    EXPECT_EQ(colors.getColor_04(), nullptr);
    const CqmpColor_02& third = *colors.getColor_02();
    EXPECT_EQ(third.getR(), 20);
    EXPECT_EQ(third.getG(), 40);
    EXPECT_EQ(third.getB(), 60);
    EXPECT_EQ(third.getSolid(), 1);
    EXPECT_EQ(colors.getColor_01()->getSolid(), 0);
    // The position is a float widened to double.
    EXPECT_EQ(colors.getColor_01()->getT(), static_cast<double>(0.1f));
    EXPECT_EQ(colors.getColor_03()->getT(), 1.0);

    const CqmpLabels& labels = *element.getLabels();
    EXPECT_EQ(childTags(labels), slotTags(L"label_0", 4));
    EXPECT_EQ(labels.getLabel_04(), nullptr);
    EXPECT_EQ(labels.getLabel_01()->getValue(), 0.33000001311302185);
    EXPECT_EQ(labels.getLabel_03()->getValue(), 1.0);
}

TEST_F(ekColorRampTest, EmptyRampSavesZeroCountsAndChildlessLists)
{
    ekColorRamp ramp(L"ramp");
    // Needed because a new ramp still has the four labels of the shared record.
    ramp.clearLabels();
    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    EXPECT_EQ(element.getNumColors()->getValue(), 0);
    EXPECT_EQ(element.getNumLabels()->getValue(), 0);
    // The list elements exist even when there is nothing to list, so an empty ramp differs from an
    // element that was never filled, whose slots would be null.
    ASSERT_NE(element.getColors(), nullptr);
    ASSERT_NE(element.getLabels(), nullptr);
    EXPECT_TRUE(element.getColors()->getChildren().empty());
    EXPECT_TRUE(element.getLabels()->getChildren().empty());
}

TEST_F(ekColorRampTest, FullRampSavesFiftySlotsOfEach)
{
    // A ramp holds at most 50 nodes and 50 labels; offering more saves the 50 it keeps, in
    // color_00 .. color_049 and label_00 .. label_049.
    ekColorRamp ramp(L"ramp");
    // Makes room for fifty labels of the test's own.
    ramp.clearLabels();
    for (int i = 0; i < 60; ++i) {
        ramp.addColorNode(float(i), 0, 0, false, float(i) / 60.0f);
        // Ascending this time, so label i ends in slot i and the last one kept is 49 / 60.
        ramp.addLabelNode(i / 60.0);
    }
    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    EXPECT_EQ(element.getNumColors()->getValue(), ramp.getNumColors());
    EXPECT_EQ(element.getNumLabels()->getValue(), ramp.getNumLabels());
    EXPECT_EQ(childTags(*element.getColors()), slotTags(L"color_0", 50));
    EXPECT_EQ(childTags(*element.getLabels()), slotTags(L"label_0", 50));
    // The class for index 10 is named like its tag, with the unpadded number after the zero.
    EXPECT_EQ(element.getColors()->getColor_010()->getR(), 10);
    EXPECT_EQ(element.getColors()->getColor_049()->getR(), 49);
    EXPECT_EQ(element.getLabels()->getLabel_049()->getValue(), 49 / 60.0);
}

TEST_F(ekColorRampTest, ComponentsTruncateTowardZero)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        // Fractions are cut off toward zero on both sides: 254.9 gives 254 and -1.7 gives -1.
        // Converting a float beyond the integer's range, or a NaN, is undefined in C++, so the
        // saver has to handle those itself: 1e20 becomes the largest value, -1e20 the smallest and
        // NaN becomes 0.
        float component;
        std::int32_t saved;
    } cases[] = {{254.9f, 254}, {0.5f, 0},     {255.0f, 255},  {12.9f, 12},       {-0.5f, 0},
                 {-1.7f, -1},   {1e20f, kMax}, {-1e20f, kMin}, {std::nanf(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        ekColorRamp ramp(L"ramp");
        ramp.addColorNode(c.component, c.component, c.component, false, 0.5f);
        CqmpActiveColorRamp element;
        ramp.onSave(&element);
        const CqmpColor_00& slot = *element.getColors()->getColor_00();
        EXPECT_EQ(slot.getR(), c.saved);
        EXPECT_EQ(slot.getG(), c.saved);
        EXPECT_EQ(slot.getB(), c.saved);
    }

    ekColorRamp ramp(L"ramp");
    // A different value in each channel shows that each is converted on its own.
    ramp.addColorNode(254.9f, 0.5f, 255.0f, false, 0.0f);
    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    const CqmpColor_00& slot = *element.getColors()->getColor_00();
    EXPECT_EQ(slot.getR(), 254);
    EXPECT_EQ(slot.getG(), 0);
    EXPECT_EQ(slot.getB(), 255);
}

TEST_F(ekColorRampTest, NameIsWrittenEscaped)
{
    const ekColorRamp ramp(L"R&D \"<north>\" \u00e9");
    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    RecordingWriter recording;
    // Only the name element writes into this recording, so the insertions are exactly those of its
    // one attribute.
    element.getName()->writeAttributes(recording.writer);
    // The ampersand, the quotes and the opening bracket are escaped, while ">" and the accented
    // letter go out as they are.
    EXPECT_EQ(recording.stream.insertions,
              attributeInsertions(L"Value", std::wstring(L"R&amp;D &quot;&lt;north>&quot; \u00e9")));
}

TEST_F(ekColorRampTest, SecondSaveAppendsAFullSetAndSlotsKeepTheFirst)
{
    ekColorRamp ramp(L"ramp");
    ramp.addColorNode(1, 2, 3, false, 0.0f);
    CqmpActiveColorRamp element;
    ramp.onSave(&element);
    ramp.setName(L"renamed");
    // Saving never clears the element first. The new children go behind the old ones, and slots
    // that are already taken are not reassigned.
    ramp.onSave(&element);

    const std::vector<std::wstring> tags = childTags(element);
    ASSERT_EQ(tags.size(), 32u);
    EXPECT_EQ(std::vector<std::wstring>(tags.begin(), tags.begin() + 16),
              std::vector<std::wstring>(tags.begin() + 16, tags.end()));
    EXPECT_EQ(element.getName()->getValue(), L"ramp");
    // Index 18 is the name of the second set: 16 children of the first save plus position 2. In
    // the same way 29 below is 16 plus 13.
    EXPECT_EQ(childAs<CqmpName>(element, 18).getValue(), L"renamed");
    EXPECT_EQ(element.getColors(), element.getChildren()[13].get());
    // The second list holds its one node alone; nothing was added to the list of the first save.
    EXPECT_EQ(childAs<CqmpColors>(element, 29).getChildren().size(), 1u);
}

TEST_F(ekColorRampTest, SaveIntoNoElementLogsAndReturns)
{
    const ekColorRamp ramp(L"ramp");
    tessaline::test::LogCapture log;
    // The cast selects the project-file overload, since a preset element could be meant as well.
    ramp.onSave(static_cast<CqmpActiveColorRamp*>(nullptr));
    // Comparing the whole list also shows that this line is the only one logged.
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekColorRamp::onSave(): expected an ActiveColorRamp element, got null"}));
}

TEST_F(ekColorRampTest, CancelReturnsTheLiveRecordToTheBackupAndEmptiesTheSlot)
{
    ekColorRamp ramp(L"ramp");
    ramp.setRangeMax(420);
    // This reference is held across the whole transaction to check below that cancel() writes into
    // the existing record and does not put another in its place.
    ekColorRampSettings& live = ekColorRampSettings::instance();
    EXPECT_EQ(backupSlot(), nullptr);

    ramp.backup();
    ASSERT_NE(backupSlot(), nullptr);
    EXPECT_EQ(backupSlot()->rangeMax, 420.0);
    ramp.setRangeMax(500);
    // The slot holds a copy, so editing the live record after backup() leaves the saved 420 alone.
    EXPECT_EQ(backupSlot()->rangeMax, 420.0);
    ramp.cancel();

    EXPECT_EQ(ramp.getRangeMax(), 420.0);
    EXPECT_EQ(backupSlot(), nullptr);
    // Restored into the same object: a reference taken before reads the restored value.
    EXPECT_EQ(&ekColorRampSettings::instance(), &live);
    EXPECT_EQ(live.rangeMax, 420.0);
}

TEST_F(ekColorRampTest, CancelRestoresEveryFieldOfTheRecord)
{
    ekColorRamp ramp(L"ramp");
    ekColorRampSettings& live = ekColorRampSettings::instance();
    // With every field away from its default, a field that cancel() forgot would keep the value
    // from the reset and differ.
    setEveryField(live);
    const ekColorRampSettings before = live;
    ramp.backup();
    live.reset();
    // Fifty labels against the three in the backup: the restore must replace the list, shortening
    // it, and not just overwrite the entries in front.
    live.labels.assign(50, 0.5);
    ramp.cancel();
    EXPECT_EQ(fieldsOf(live), fieldsOf(before));
}

TEST_F(ekColorRampTest, CancelWithoutBackupOnlyBakes)
{
    ekColorRamp ramp(L"ramp");
    // One complete round of backup and cancel, which leaves the slot empty for the second cancel()
    // below.
    ramp.backup();
    ramp.setRangeMax(500);
    ramp.cancel();
    const ekColorRampSettings afterFirstCancel = ekColorRampSettings::instance();

    // Adding nodes does not bake; the second cancel does, and changes nothing else.
    ramp.addColorNode(0, 0, 255, false, 0.0f);
    ramp.addColorNode(255, 0, 0, false, 1.0f);
    ASSERT_EQ(firstTexel(ramp), kBlack);
    ramp.cancel();
    EXPECT_EQ(fieldsOf(ekColorRampSettings::instance()), fieldsOf(afterFirstCancel));
    EXPECT_EQ(backupSlot(), nullptr);
    // Red, because texel 0 shows the node at position 1.
    EXPECT_EQ(firstTexel(ramp), (std::vector<unsigned char>{255, 0, 0}));
}

TEST_F(ekColorRampTest, SaveWithoutBackupChangesNothing)
{
    ekColorRamp ramp(L"ramp");
    setEveryField(ekColorRampSettings::instance());
    const ekColorRampSettings before = ekColorRampSettings::instance();
    // The red node gives a later bake something to show; the texel must still be black at the end.
    ramp.addColorNode(255, 0, 0, false, 0.0f);
    ramp.save();
    EXPECT_EQ(fieldsOf(ekColorRampSettings::instance()), fieldsOf(before));
    EXPECT_EQ(backupSlot(), nullptr);
    // Not baked either.
    EXPECT_EQ(firstTexel(ramp), kBlack);
}

TEST_F(ekColorRampTest, SaveKeepsTheEditsAndALaterCancelCannotUndoThem)
{
    ekColorRamp ramp(L"ramp");
    ramp.backup();
    ramp.setRangeMax(500);
    // Saving means dropping the backup, as the edits are already in the live record. The cancel()
    // that follows finds no backup and leaves 500 in place.
    ramp.save();
    EXPECT_EQ(backupSlot(), nullptr);
    ramp.cancel();
    EXPECT_EQ(ramp.getRangeMax(), 500.0);
}

TEST_F(ekColorRampTest, ASecondBackupReplacesTheFirst)
{
    ekColorRamp ramp(L"ramp");
    ramp.setRangeMax(1);
    ramp.backup();
    ramp.setRangeMax(2);
    // There is one slot and no stack: the record with 1 is lost here, and cancel() goes back to 2.
    ramp.backup();
    ramp.setRangeMax(3);
    ramp.cancel();
    EXPECT_EQ(ramp.getRangeMax(), 2.0);
}

TEST_F(ekColorRampTest, TheEditTransactionIsSharedByAllRamps)
{
    // The slot is process-wide: one ramp's backup is another ramp's to cancel.
    ekColorRamp first(L"first");
    // Constructed before the first edit, because the constructor would set the shared elevation
    // end back to 300 and lose the 80.
    ekColorRamp second(L"second");
    first.setElevationRangeEnd(80);
    first.backup();
    second.setElevationRangeEnd(10);
    second.cancel();
    EXPECT_EQ(first.getElevationRangeEnd(), 80.0);
    EXPECT_EQ(backupSlot(), nullptr);
}

TEST_F(ekColorRampTest, RangeStartAndEndFollowTheMode)
{
    ekColorRamp ramp(L"ramp");
    // The mode decides which pair setRangeStart() and setRangeEnd() write and their getters read:
    // intensity when it is off, elevation when it is on. The other pair is left alone.
    ramp.setIsElevationMode(false);
    ramp.setRangeStart(7);
    ramp.setRangeEnd(70);
    EXPECT_EQ(ramp.getIntensityRangeStart(), 7.0);
    EXPECT_EQ(ramp.getIntensityRangeEnd(), 70.0);
    EXPECT_EQ(ramp.getElevationRangeStart(), 0.0);
    EXPECT_EQ(ramp.getElevationRangeEnd(), 300.0);
    EXPECT_EQ(ramp.getRangeStart(), 7.0);

    // Switching copies nothing between the pairs, so the elevation defaults of 0 and 300 show up
    // again.
    ramp.setIsElevationMode(true);
    EXPECT_EQ(ramp.getRangeStart(), 0.0);
    EXPECT_EQ(ramp.getRangeEnd(), 300.0);
    ramp.setRangeStart(-3);
    ramp.setRangeEnd(33);
    EXPECT_EQ(ramp.getElevationRangeStart(), -3.0);
    EXPECT_EQ(ramp.getElevationRangeEnd(), 33.0);
    EXPECT_EQ(ramp.getIntensityRangeStart(), 7.0);
    EXPECT_EQ(ramp.getIntensityRangeEnd(), 70.0);
}

TEST_F(ekColorRampTest, RangeMinMaxReplacesOnceThenWidensAndRefusesBadPairs)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The steps run on one ramp and build on each other. Step 0 replaces 0 .. 300 with 5 .. 5,
    // raised to 5 .. 6. Step 1 moves the minimum to 0, while its maximum of 2 lies inside and
    // leaves 6. A reversed pair, a NaN or a limit of -1000000 or 1000000 is refused; 999999.5 on
    // either side is still accepted.
    const struct {
        double min;
        double max;
        bool accepted;
        double rangeMin;
        double rangeMax;
    } steps[] = {
        // The first accepted pair replaces the default 0 to 300; an empty range gets a height of 1.
        {5, 5, true, 5, 6},
        {0, 2, true, 0, 6},
        {3, 1, false, 0, 6},
        {-1000000, 0, false, 0, 6},
        {0, 1000000, false, 0, 6},
        {kNaN, 1, false, 0, 6},
        {1, kNaN, false, 0, 6},
        {-7, 4, true, -7, 6},
        {-999999.5, 999999.5, true, -999999.5, 999999.5},
    };
    ekColorRamp ramp(L"ramp");
    // A single node colours the whole texture, so texel 0 shows it although it sits at 0.5.
    ramp.addColorNode(0, 0, 0, false, 0.5f);
    for (std::size_t n = 0; n < std::size(steps); ++n) {
        const auto& step = steps[n];
        SCOPED_TRACE(n);
        // A node colour of this step's own, changed without baking, shows whether the call baked.
        const auto stepColor = static_cast<unsigned char>(10 * (n + 1));
        ramp.getColorRampIndexAt(0)->r = stepColor;
        const std::vector<unsigned char> texelBefore = firstTexel(ramp);
        // Selection and elevation range get known values before each call: an accepted pair must
        // overwrite them, a refused one must leave them.
        ramp.setSelectionRange(1, 2);
        ramp.setElevationRangeStart(-50);
        ramp.setElevationRangeEnd(50);

        ramp.setRangeMinMax(step.min, step.max);

        EXPECT_EQ(ramp.getRangeMin(), step.rangeMin);
        EXPECT_EQ(ramp.getRangeMax(), step.rangeMax);
        // Cleared by the first accepted pair and not set again by a refused one, so later pairs
        // keep widening.
        EXPECT_FALSE(ramp.isRangeMinMaxDirty());
        if (step.accepted) {
            // The elevation range follows the resulting range and not the pair passed in: step 1
            // passes 0 and 2 but sets 0 .. 6.
            EXPECT_EQ(ramp.getElevationRangeStart(), step.rangeMin);
            EXPECT_EQ(ramp.getElevationRangeEnd(), step.rangeMax);
            EXPECT_EQ(ramp.getSelectionStart(), -1000000);
            EXPECT_EQ(ramp.getSelectionEnd(), -1000000);
            EXPECT_EQ(firstTexel(ramp), (std::vector<unsigned char>{stepColor, 0, 0}));
        } else {
            EXPECT_EQ(ramp.getElevationRangeStart(), -50.0);
            EXPECT_EQ(ramp.getElevationRangeEnd(), 50.0);
            EXPECT_EQ(ramp.getSelectionStart(), 1);
            EXPECT_EQ(firstTexel(ramp), texelBefore);
        }
    }
}

TEST_F(ekColorRampTest, ResetRangeValueRestoresTheDefaultsAndTheReplacingRange)
{
    ekColorRamp ramp(L"ramp");
    // Uses up the one replacing call, so the test can show that the reset brings it back. It has
    // to come before the node is added, because an accepted pair bakes and the texel would no
    // longer be black.
    ramp.setRangeMinMax(5, 10);
    setEveryField(ekColorRampSettings::instance());
    ramp.setSelectionRange(3, 4);
    ramp.addColorNode(90, 0, 0, false, 0.5f);
    ASSERT_EQ(firstTexel(ramp), kBlack);

    ramp.resetRangeValue();
    // Compared with a newly built record, which covers the labels too: the three set above give
    // way to the default four.
    EXPECT_EQ(fieldsOf(ekColorRampSettings::instance()), fieldsOf(ekColorRampSettings()));
    EXPECT_TRUE(ramp.isRangeMinMaxDirty());
    EXPECT_EQ(ramp.getSelectionStart(), -1000000);
    EXPECT_EQ(ramp.getSelectionEnd(), -1000000);
    EXPECT_EQ(firstTexel(ramp), (std::vector<unsigned char>{90, 0, 0}));

    // Had the reset not restored the replacing state, this pair would only widen the default 0 ..
    // 300 and change nothing.
    ramp.setRangeMinMax(20, 30);
    EXPECT_EQ(ramp.getRangeMin(), 20.0);
    EXPECT_EQ(ramp.getRangeMax(), 30.0);
}

} // namespace
