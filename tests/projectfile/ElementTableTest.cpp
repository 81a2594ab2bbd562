// The element table against the totals of the project-file model: 213 element kinds that the
// engine constructs plus 5 document-level ones, 706 name constants with 307 distinct texts.

#include "projectfile/ElementCatalog.h"
#include <tessaline/projectfile/ElementNames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
namespace catalog = Marvane::Tessaline::SDK::Engine::ElementCatalog;

// Builds the names as an ordered set, so the comparisons below do not depend on the order of the
// classes in the table, and a class name listed twice would count once. The predicate is a plain
// function pointer, so a lambda passed here must not capture anything.
std::set<std::string_view> classesWhere(bool (*predicate)(const catalog::ClassInfo&))
{
    std::set<std::string_view> names;
    for (const auto& info : catalog::classes()) {
        if (predicate(info)) {
            names.insert(info.className);
        }
    }
    return names;
}

// Counts the same model from two sides: once over the class records and once over the name
// constants. The two must agree, for example on 455 attributes, so a record added without its
// constants, or the reverse, shows up as a wrong total here.
TEST(ElementTable, CountsMatchTheModelTotals)
{
    std::size_t documentLevel = 0;
    std::size_t attributes = 0;
    for (const auto& info : catalog::classes()) {
        documentLevel += info.documentLevel ? 1 : 0;
        // Attributes of document-level classes stay out of the sum, so that it can be compared
        // with the constants of kind Attribute. The scan's "Id" is counted apart from those, as
        // DocumentAttribute.
        attributes += info.documentLevel ? 0 : info.attributes.size();
    }
    // 213 engine-made kinds plus the 5 document-level ones counted next give 218.
    EXPECT_EQ(catalog::classes().size(), 218u);
    EXPECT_EQ(documentLevel, 5u);
    EXPECT_EQ(attributes, 455u);

    std::map<catalog::NameKind, std::size_t> byKind;
    std::set<std::wstring> texts;
    // Walks the constants by number, which relies on the enumerators running from 0 to
    // kElementNameCount - 1 without a gap.
    for (std::size_t i = 0; i < kElementNameCount; ++i) {
        const auto name = static_cast<ElementName>(i);
        // A kind seen for the first time starts at zero in the map. A kind that never occurs also
        // reads as 0 in the checks below, so it fails its expectation there and does not throw.
        ++byKind[catalog::nameKind(name)];
        texts.insert(elementName(name));
    }
    EXPECT_EQ(kElementNameCount, 706u);
    // The set keeps one copy of each text, so 706 constants shrinking to 307 texts means that many
    // constants share a text. A text therefore does not identify its constant.
    EXPECT_EQ(texts.size(), 307u);
    // The six kinds add up to the whole enumeration: 213 + 455 + 2 + 5 + 1 + 30 = 706. Moving a
    // constant from one kind to another changes two of these numbers.
    EXPECT_EQ(byKind[catalog::NameKind::ElementTag], 213u);
    EXPECT_EQ(byKind[catalog::NameKind::Attribute], 455u);
    EXPECT_EQ(byKind[catalog::NameKind::Enumerator], 2u);
    // The constants no engine-made class uses: the five document-level tags, the scan element's
    // "Id" (the host writes it) and thirty reserved names.
    EXPECT_EQ(byKind[catalog::NameKind::DocumentTag], 5u);
    EXPECT_EQ(byKind[catalog::NameKind::DocumentAttribute], 1u);
    EXPECT_EQ(byKind[catalog::NameKind::Reserved], 30u);
}

// Gathers the texts of the three kinds that no engine-made class uses and compares them with a
// written-out list, so a constant that changes its kind is named in the failure, where the totals
// above would show just a number.
TEST(ElementTable, TheUnusedConstantsAreTheDocumentTagsTheScanIdAndTheReservedNames)
{
    std::set<std::wstring> unused;
    for (std::size_t i = 0; i < kElementNameCount; ++i) {
        const auto name = static_cast<ElementName>(i);
        const auto kind = catalog::nameKind(name);
        if (kind == catalog::NameKind::DocumentTag || kind == catalog::NameKind::DocumentAttribute ||
            kind == catalog::NameKind::Reserved) {
            unused.insert(elementName(name));
        }
    }
    // The list holds 36 texts, the same number as the 5 + 1 + 30 constants counted above, so no
    // two of these constants share a text.
    const std::set<std::wstring> expected = {L"ActiveViewport",
                                             L"ActiveColorRamp",
                                             L"LimitBoxes",
                                             L"PointCloudSegmentList",
                                             L"VoxelTreeRunTime",
                                             L"Id",
                                             L"CylinderEndPoint",
                                             L"CylinderSnapMode",
                                             L"CSNAP_MODE_CENTER",
                                             L"CSNAP_MODE_OUTER",
                                             L"QualityPreviewUUID",
                                             L"Cylinder",
                                             L"radius",
                                             L"length",
                                             L"CenterX",
                                             L"CenterY",
                                             L"CenterZ",
                                             L"AxisX",
                                             L"AxisY",
                                             L"AxisZ",
                                             L"FEQualityMetric",
                                             L"meanDistanceDeviation",
                                             L"standardDistanceDeviation",
                                             L"meanAngleDeviation",
                                             L"standardAngleDeviation",
                                             L"coverage",
                                             L"R",
                                             L"xx",
                                             L"xy",
                                             L"xz",
                                             L"yx",
                                             L"yy",
                                             L"yz",
                                             L"zx",
                                             L"zy",
                                             L"zz"};
    EXPECT_EQ(unused, expected);
    // The set holds texts without their constants, so it cannot tell which constant supplied "Id".
    // This line ties the text to the scan element's constant.
    EXPECT_EQ(elementName(ElementName::CqmpVoxelTreeRunTime_Id), L"Id");
}

// Pins down which classes and attributes carry a special mark. An ordinary class that gains a mark
// fails the test just as a marked one that loses it does.
TEST(ElementTable, MarkedKindsAreTheCompositesChoicesDocumentsAndSpecialAttributes)
{
    EXPECT_EQ(classesWhere([](const catalog::ClassInfo& c) { return c.compositeIsEmpty; }),
              (std::set<std::string_view>{
                  "CqmpEkArcBallCamera", "CqmpSelectionBoundingBox", "CqmpSelectionBounds",
                  "CqmpMultiPlaneFilter", "CqmpMultiSpatialFilter", "CqmpOperationTree", "CqmpDeleteRegion",
                  "CqmpClipManager", "CqmpClipFilters", "CqmpDeleteRegionManager", "CqmpRegionManager"}));
    EXPECT_EQ(classesWhere([](const catalog::ClassInfo& c) { return c.documentLevel; }),
              (std::set<std::string_view>{"CqmpActiveViewport", "CqmpActiveColorRamp", "CqmpLimitBoxes",
                                          "CqmpPointCloudSegmentList", "CqmpVoxelTreeRunTime"}));

    std::map<std::string_view, std::size_t> choiceSlots;
    std::vector<std::wstring> unsignedAttributes;
    std::vector<std::wstring> enumerations;
    for (const auto& info : catalog::classes()) {
        for (const auto& slot : info.slots) {
            // Adding 0 still creates the entry, so each class with at least one slot gets a key
            // here, whether or not it has a choice. The zero entries are erased after the loop.
            choiceSlots[info.className] += slot.kind == catalog::SlotKind::Choice ? 1 : 0;
        }
        for (const auto& attribute : info.attributes) {
            // Widens the class name character by character, which is enough for the plain ASCII
            // names expected below.
            const std::wstring owner(info.className.begin(), info.className.end());
            if (attribute.type == catalog::AttributeType::Unsigned) {
                // These lists are vectors, so the comparison after the loop also checks table
                // order and would show an attribute listed twice. MaxDepth has to come before
                // ElementNumber.
                unsignedAttributes.push_back(owner + L"." + elementName(attribute.name));
            }
            if (attribute.type == catalog::AttributeType::Enumeration) {
                enumerations.push_back(owner + L"." + elementName(attribute.name));
                // Has to be a fatal check: the next two lines index entries 0 and 1, which a
                // shorter list would not have.
                ASSERT_EQ(attribute.enumerators.size(), 2u);
                EXPECT_EQ(elementName(attribute.enumerators[0]), L"ENDPOINT_TYPE_COORD");
                EXPECT_EQ(elementName(attribute.enumerators[1]), L"ENDPOINT_TYPE_CYLINDER");
            }
        }
    }
    // Drops the classes without a choice slot, leaving the two expected ones with their counts of
    // 6 and 3.
    std::erase_if(choiceSlots, [](const auto& entry) { return entry.second == 0; });
    EXPECT_EQ(choiceSlots, (std::map<std::string_view, std::size_t>{{"CqmpImpFilter", 6},
                                                                    {"CqmpGeometryVolumeFilter", 3}}));
    EXPECT_EQ(unsignedAttributes,
              (std::vector<std::wstring>{L"CqmpOctreeInfo.MaxDepth", L"CqmpOctreeInfo.ElementNumber"}));
    EXPECT_EQ(enumerations, std::vector<std::wstring>{L"CqmpPosition.EndPointType"});
}

// Compares the child tags of five chosen classes as vectors, so a swapped pair of slots fails even
// when the set of tags is right.
TEST(ElementTable, EachSubtreeHasItsKindsInSlotOrder)
{
    const std::map<std::string_view, std::vector<std::wstring>> slotTags = {
        {"CqmpActiveColorRamp",
         {L"Interpolation", L"Width", L"Name", L"NumColors", L"Colors", L"NumLabels", L"Labels",
          L"LabelRounding", L"IntensityRangeStart", L"IntensityRangeEnd", L"ElevationRangeStart",
          L"ElevationRangeEnd", L"RangeMax", L"RangeMin", L"DisplayMode", L"IsFixedStyle"}},
        {"CqmpEkArcBallCamera",
         {L"Orientation", L"Center", L"Distance", L"Orthographic", L"Visible", L"NodeName", L"NearPlane",
          L"FarPlane", L"FieldOfView", L"UpAxis"}},
        {"CqmpCommonProperties",
         {L"BoundingBox", L"Inverted", L"LayerIndex", L"SelectionSource", L"SelectionId", L"GlobalTransform",
          L"LimitBoxEnabled", L"LimitBoxPlanes", L"TreeLists", L"CoordinateSystemChanged",
          L"CoordinateSystem", L"ClipFilters"}},
        {"CqmpClipNode", {L"AllGeometryVolumeFilters", L"LimitBoxList", L"TreeList", L"ClipOutSide"}},
        {"CqmpMultiSpatialFilter", {L"AllSpatialFilters", L"OperationFlag"}},
    };
    std::size_t checked = 0;
    for (const auto& info : catalog::classes()) {
        const auto expected = slotTags.find(info.className);
        // Classes without an entry in the map are passed over, since the list is a sample of the
        // table.
        if (expected == slotTags.end()) {
            continue;
        }
        ++checked;
        std::vector<std::wstring> tags;
        for (const auto& slot : info.slots) {
            tags.push_back(elementName(slot.childTag));
        }
        EXPECT_EQ(tags, expected->second) << info.className;
    }
    // Without this count, a map key that matches no class would go unnoticed, because the loop
    // would never compare it. Five keys must give five comparisons.
    EXPECT_EQ(checked, slotTags.size());

    // The scan element: 22 single slots, the last one the lidar classification.
    const auto scan = std::find_if(catalog::classes().begin(), catalog::classes().end(),
                                   [](const auto& c) { return c.className == "CqmpVoxelTreeRunTime"; });
    // Fatal, because the following lines dereference the iterator. The size check after it is
    // fatal too, so that back() is not called on an empty slot list.
    ASSERT_NE(scan, catalog::classes().end());
    ASSERT_EQ(scan->slots.size(), 22u);
    EXPECT_EQ(elementName(scan->slots.back().childTag), L"LidarClassification");
}

// Checks the lookup just past its range: kElementNameCount is the first number after the last
// constant. Comparing addresses shows that the shared empty constant comes back, which a text
// comparison could not tell from some other empty string.
TEST(ElementTable, NameOutsideTheEnumerationGivesTheEmptyConstant)
{
    EXPECT_EQ(&elementName(static_cast<ElementName>(kElementNameCount)), &emptyElementString());
    EXPECT_TRUE(emptyElementString().empty());
    // Constants are process-wide: every call answers the same object.
    EXPECT_EQ(&elementName(ElementName::CqmpColor_049_Tag), &elementName(ElementName::CqmpColor_049_Tag));
}

} // namespace
