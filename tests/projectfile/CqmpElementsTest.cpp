/*
 * Checks the element classes from three sides: static assertions on adder and getter types, loops
 * over the element catalog that cover its listed classes and slots, and hand-built elements for
 * the cases a table cannot express. Adding a child touches two places, the parent's children list,
 * which gets every child in call order, and a slot or typed list, which the getters and isEmpty
 * read. Most tests compare the two. Attribute tests let the element write into a recording stream
 * and compare the recorded insertions with expected ones, so type, order and escaping all count.
 */
#include "projectfile/ElementCatalog.h"
#include <tessaline/projectfile/CqmpElements.h>

#include "DocumentWriter.h"
#include "RecordingStream.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
namespace catalog = Marvane::Tessaline::SDK::Engine::ElementCatalog;
using tessaline::test::attributeInsertions;
using tessaline::test::concatenate;
using tessaline::test::Insertion;
using tessaline::test::Insertions;
using tessaline::test::RecordingWriter;

// The shapes the savers rely on: adders return the child's own class, setters take the value type.
static_assert(std::is_same_v<decltype(std::declval<CqmpCommonProperties&>().addBoundingBox()),
                             CqmpSelectionBoundingBox*>);
static_assert(std::is_same_v<decltype(std::declval<CqmpVoxelTreeRunTime&>().addTranslation()),
                             CqmpVoxelTreeTranslation*>);
static_assert(std::is_same_v<decltype(std::declval<CqmpOperationTree&>().addRootNode()), CqmpRootNode*>);
// The operation tree and the delete region share one root node class, so code that fills a root
// node serves both parents.
static_assert(std::is_same_v<decltype(std::declval<CqmpDeleteRegion&>().addRootNode()), CqmpRootNode*>);
static_assert(
    std::is_same_v<decltype(std::declval<CqmpRightChildNode&>().addLeftChildNode()), CqmpLeftChildNode*>);
static_assert(std::is_same_v<decltype(std::declval<CqmpClipNode&>().addTreeList()), CqmpTreeList*>);
static_assert(std::is_same_v<decltype(std::declval<CqmpTreeList&>().addTree()), CqmpTree*>);
static_assert(std::is_same_v<decltype(std::declval<CqmpLimitBoxPlanes&>().addPlane()), CqmpPlane*>);
// The integer types are pinned because the attribute tests expect typed values: a depth is
// recorded as std::uint32_t, an end point type code is held as std::int32_t.
static_assert(std::is_same_v<decltype(std::declval<CqmpOctreeInfo&>().getMaxDepth()), std::uint32_t>);
static_assert(std::is_same_v<decltype(std::declval<CqmpPosition&>().getEndPointType()), std::int32_t>);
static_assert(std::is_base_of_v<CxmlElement, CqmpPointCloudSegmentList>);

// Uses a new recorder per call, so the result holds the attributes of this one element and nothing
// from an earlier call. Children are not visited: a scan element with two children still yields an
// empty result.
Insertions writtenAttributes(const CxmlElement& element)
{
    RecordingWriter recording;
    element.writeAttributes(recording.writer);
    return recording.stream.insertions;
}

// Returns plain pointers so that a test can compare identity and order with a braced list. They
// own nothing and are valid only while the element keeps its children.
std::vector<const CxmlElement*> children(const CxmlElement& element)
{
    std::vector<const CxmlElement*> list;
    for (const auto& child : element.getChildren()) {
        list.push_back(child.get());
    }
    return list;
}

// A single slot is filled once: the second call still creates and appends a child, but the getter
// goes on returning the first. A caller that wants to change the second child must therefore keep
// the returned pointer.
TEST(CqmpElements, SingleAdderTwiceListsBothChildrenAndKeepsTheFirstInItsSlot)
{
    CqmpActiveColorRamp ramp;
    CqmpName* first = ramp.addName();
    CqmpName* second = ramp.addName();
    ASSERT_NE(first, second);
    EXPECT_EQ(ramp.getName(), first);
    EXPECT_EQ(children(ramp), (std::vector<const CxmlElement*>{first, second}));
    EXPECT_EQ(second->getTag(), L"Name");
}

// The calls alternate between two kinds on purpose. The typed lists separate them into r1, r2 and
// o1, while the children list must keep the mixed order r1, o1, r2.
TEST(CqmpElements, RepeatedAddersKeepCallOrderInTheirListsAndInTheChildren)
{
    CqmpMultiSelectionList list;
    CqmpRectangleSelection* r1 = list.addRectangleSelection();
    CqmpOctreeSelection* o1 = list.addOctreeSelection();
    CqmpRectangleSelection* r2 = list.addRectangleSelection();
    EXPECT_EQ(list.getRectangleSelectionList(), (std::vector<CqmpRectangleSelection*>{r1, r2}));
    EXPECT_EQ(list.getOctreeSelectionList(), (std::vector<CqmpOctreeSelection*>{o1}));
    EXPECT_TRUE(list.getLassoSelectionList().empty());
    EXPECT_EQ(children(list), (std::vector<const CxmlElement*>{r1, o1, r2}));
}

// The alternatives of a choice group block one another: once one slot is filled, adding another
// kind leaves that kind's slot null, although the child itself is created and appended.
TEST(CqmpElements, ChoiceGroupKeepsOnlyTheFirstAlternativeAdded)
{
    CqmpImpFilter filter;
    CqmpSphereSelection* sphere = filter.addSphereSelection();
    CqmpRectangleSelection* rectangle = filter.addRectangleSelection();
    EXPECT_EQ(filter.getSphereSelection(), sphere);
    EXPECT_EQ(filter.getRectangleSelection(), nullptr);
    EXPECT_EQ(children(filter), (std::vector<const CxmlElement*>{sphere, rectangle}));

    CqmpGeometryVolumeFilter volume;
    CqmpPlaneSelection* plane = volume.addPlaneSelection();
    // The plane came first, so neither a different alternative nor a second plane changes a slot.
    // All three elements are still children, which gives the size of 3 below.
    volume.addLassoSelection();
    volume.addPlaneSelection();
    EXPECT_EQ(volume.getPlaneSelection(), plane);
    EXPECT_EQ(volume.getLassoSelection(), nullptr);
    EXPECT_EQ(volume.getRectangleSelection(), nullptr);
    EXPECT_EQ(volume.getChildren().size(), 3u);
}

// Finds a catalog entry by linear search. An unknown name marks the test as failed but still
// returns the first entry, since a reference has to refer to something; this needs a catalog that
// is not empty.
const catalog::ClassInfo& classInfo(std::string_view name)
{
    for (const auto& info : catalog::classes()) {
        if (info.className == name) {
            return info;
        }
    }
    ADD_FAILURE() << "no class " << name;
    return catalog::classes().front();
}

// Every alternative of each choice group, added first, wins over every other added after it.
TEST(CqmpElements, EveryChoiceAlternativeWinsWhenAddedFirst)
{
    for (const std::string_view name : {"CqmpImpFilter", "CqmpGeometryVolumeFilter"}) {
        const auto& info = classInfo(name);
        // A new element is made per winner, because a choice cannot be reset once an alternative
        // has filled its slot.
        for (const auto& winner : info.slots) {
            auto element = info.create();
            CxmlElement* first = winner.add(*element);
            // This loop includes the winner itself, so its adder runs twice. With n alternatives
            // the element ends up with n + 1 children, as checked below.
            for (const auto& other : info.slots) {
                other.add(*element);
            }
            for (const auto& slot : info.slots) {
                // The winner is recognised by the address of its table entry, so the loops must
                // run by reference over the same slots; a copied entry would never compare equal.
                EXPECT_EQ(slot.slot(*element), &slot == &winner ? first : nullptr)
                    << name << ": " << winner.childClass << " first, slot " << slot.childClass;
            }
            EXPECT_EQ(element->getChildren().size(), info.slots.size() + 1);
        }
    }
}

// All slots of all classes: each adder appends a new child of its slot's tag, and its slot or
// list reflects the kind.
TEST(CqmpElements, EveryAdderAppendsAChildAndFillsItsSlotByKind)
{
    for (const auto& info : catalog::classes()) {
        for (const auto& slot : info.slots) {
            // Each slot gets its own element, so the children list holds exactly the two children
            // added here and no other slot can influence the result.
            auto element = info.create();
            CxmlElement* first = slot.add(*element);
            CxmlElement* second = slot.add(*element);
            // A fatal check, because the next line dereferences the pointer.
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->getTag(), elementName(slot.childTag)) << info.className;
            EXPECT_EQ(children(*element), (std::vector<const CxmlElement*>{first, second}))
                << info.className << "::add " << slot.childClass;
            if (slot.kind == catalog::SlotKind::Repeated) {
                // Fatal as well: the reads at index 0 and 1 need a list of two.
                ASSERT_EQ(slot.listSize(*element), 2u) << info.className << " " << slot.childClass;
                EXPECT_EQ(slot.listAt(*element, 0), first);
                EXPECT_EQ(slot.listAt(*element, 1), second);
            } else {
                // Every kind other than Repeated, choices included, has one pointer that must stay
                // on the first child after the second add.
                EXPECT_EQ(slot.slot(*element), first) << info.className << " " << slot.childClass;
            }
        }
    }
}

// Builds the expected insertions from the catalog's attribute list, so the order of that list is
// also the order in which the class has to write.
TEST(CqmpElements, EveryClassStartsWithItsTagAndWritesItsStartValuesInFieldOrder)
{
    for (const auto& info : catalog::classes()) {
        auto element = info.create();
        EXPECT_EQ(element->getTag(), elementName(info.tag)) << info.className;
        EXPECT_TRUE(element->getChildren().empty());
        EXPECT_FALSE(element->hasText());

        std::vector<Insertions> expected;
        for (const auto& attribute : info.attributes) {
            // The host writes the attributes of the elements it makes itself.
            if (info.documentLevel) {
                // This leaves the attribute loop, not a switch, so expected stays empty and the
                // element must write no attribute at all.
                break;
            }
            const std::wstring& name = elementName(attribute.name);
            // The start value of one depends on the class, not on the attribute's name: a
            // CqmpLimitBox also has a visible flag, and that one starts at zero.
            const bool visibleValue = info.className == "CqmpVisible";
            // The braces and literals in the cases select the type of the expected value, so a
            // zero written through the insertion of another type does not match.
            switch (attribute.type) {
            case catalog::AttributeType::Int:
                expected.push_back(attributeInsertions(name, std::int32_t{visibleValue ? 1 : 0}));
                break;
            case catalog::AttributeType::Unsigned:
                expected.push_back(attributeInsertions(name, std::uint32_t{0}));
                break;
            case catalog::AttributeType::Double:
                expected.push_back(attributeInsertions(name, 0.0));
                break;
            case catalog::AttributeType::String:
                expected.push_back(attributeInsertions(name, std::wstring()));
                break;
            case catalog::AttributeType::Enumeration:
                break; // starts at its first enumerator, which is not written
            }
        }
        EXPECT_EQ(writtenAttributes(*element), concatenate(expected)) << info.className;
    }
}

// Sets values that would show a wrong path through the writers: a double as small as 1e-300, text
// that needs escaping, and 4294967295, which fits std::uint32_t but not std::int32_t.
TEST(CqmpElements, AttributesGoThroughTheWriterOfTheirTypeInFieldOrder)
{
    CqmpOctreeInfo octree;
    octree.setMinX(-1.5);
    octree.setMinY(2.25);
    octree.setMinZ(1e-300);
    octree.setSize(1024.0);
    octree.setMaxDepth(12);
    octree.setElementNumber(4294967295u);
    octree.setData(L"eJz&<\"");
    EXPECT_EQ(writtenAttributes(octree),
              concatenate({
                  attributeInsertions(L"MinX", -1.5),
                  attributeInsertions(L"MinY", 2.25),
                  attributeInsertions(L"MinZ", 1e-300),
                  attributeInsertions(L"Size", 1024.0),
                  attributeInsertions(L"MaxDepth", std::uint32_t{12}),
                  attributeInsertions(L"ElementNumber", std::uint32_t{4294967295u}),
                  attributeInsertions(L"Data", std::wstring(L"eJz&amp;&lt;&quot;")),
              }));

    // Locked is left unset and still has to appear, as 0 between Visible and Removed: start values
    // are written, not skipped.
    CqmpLayer layer;
    layer.setId(L"{id}");
    layer.setName(L"R&D");
    layer.setIndex(-3);
    layer.setVisible(1);
    layer.setRemoved(1);
    EXPECT_EQ(writtenAttributes(layer), concatenate({
                                            attributeInsertions(L"Id", std::wstring(L"{id}")),
                                            attributeInsertions(L"Name", std::wstring(L"R&amp;D")),
                                            attributeInsertions(L"Index", std::int32_t{-3}),
                                            attributeInsertions(L"Visible", std::int32_t{1}),
                                            attributeInsertions(L"Locked", std::int32_t{0}),
                                            attributeInsertions(L"Removed", std::int32_t{1}),
                                        }));
}

TEST(CqmpElements, EndPointTypeIsWrittenOnlyWhenItIsNotTheFirstEnumerator)
{
    const Insertions coordinates = concatenate({
        attributeInsertions(L"x", 1.0),
        attributeInsertions(L"y", 2.0),
        attributeInsertions(L"z", 3.0),
    });
    // Code 1 is the start value and writes nothing, and code 2 writes its name. Codes outside
    // these two, such as 0, 3 or -1, do not drop the attribute; they write it with an empty value.
    const std::vector<std::pair<std::int32_t, Insertions>> cases = {
        {1, coordinates},
        {2, concatenate({coordinates,
                         attributeInsertions(L"EndPointType", std::wstring(L"ENDPOINT_TYPE_CYLINDER"))})},
        {0, concatenate({coordinates, attributeInsertions(L"EndPointType", std::wstring())})},
        {3, concatenate({coordinates, attributeInsertions(L"EndPointType", std::wstring())})},
        {-1, concatenate({coordinates, attributeInsertions(L"EndPointType", std::wstring())})},
    };
    for (const auto& [code, expected] : cases) {
        // A new element per case lets the start code be checked before the setter replaces it.
        CqmpPosition position;
        EXPECT_EQ(position.getEndPointType(), 1);
        position.setX(1.0);
        position.setY(2.0);
        position.setZ(3.0);
        position.setEndPointType(code);
        EXPECT_EQ(writtenAttributes(position), expected) << "code " << code;
    }
}

TEST(CqmpElements, VisibleStartsAtOneAndOtherFlagsAtZero)
{
    EXPECT_EQ(writtenAttributes(CqmpVisible()), attributeInsertions(L"Value", std::int32_t{1}));
    CqmpVisible hidden;
    hidden.setValue(0);
    EXPECT_EQ(writtenAttributes(hidden), attributeInsertions(L"Value", std::int32_t{0}));
    EXPECT_EQ(writtenAttributes(CqmpSelected()), attributeInsertions(L"Value", std::int32_t{0}));
    EXPECT_EQ(CqmpLimitBox().getVisible(), 0);
}

TEST(CqmpElements, CompositesAreEmptyUntilASingleSlotHoldsANonEmptyChild)
{
    for (const auto& info : catalog::classes()) {
        // For these classes isEmpty is false even without children, so there is no slot to try.
        if (!info.compositeIsEmpty) {
            EXPECT_FALSE(info.create()->isEmpty()) << info.className;
            continue;
        }
        EXPECT_TRUE(info.create()->isEmpty()) << info.className;
        for (const auto& slot : info.slots) {
            // Emptiness is tested here through single and choice slots only. A class with a
            // repeated slot and this flag would need its own expectation, so the test stops there.
            ASSERT_NE(slot.kind, catalog::SlotKind::Repeated) << info.className;
            // Starting afresh matters: one non-empty child left from an earlier slot would make
            // the element non-empty and hide a slot that isEmpty fails to ask.
            auto element = info.create();
            const CxmlElement* child = slot.add(*element);
            // A leaf child makes the composite non-empty; an empty composite child does not.
            EXPECT_EQ(element->isEmpty(), child->isEmpty()) << info.className << " with " << slot.childClass;
        }
    }
}

// Emptiness is worked out at the time of the call, through all levels: filling a grandchild later
// changes the answer of the element at the top.
TEST(CqmpElements, NestedCompositesAskTheirChildren)
{
    CqmpDeleteRegionManager deletion;
    CqmpDeleteRegion* region = deletion.addDeleteRegion();
    // The region is in its slot but is itself empty, so the manager still counts as empty. The
    // root node added next turns both.
    EXPECT_TRUE(deletion.isEmpty());
    region->addRootNode();
    EXPECT_FALSE(region->isEmpty());
    EXPECT_FALSE(deletion.isEmpty());

    CqmpClipManager clip;
    CqmpMultiSpatialFilter* multi = clip.addMultiSpatialFilter();
    EXPECT_TRUE(clip.isEmpty());
    multi->addOperationFlag();
    EXPECT_FALSE(clip.isEmpty());

    // The slot decides: a second, non-empty child of the same kind is in the children list but
    // not in the slot.
    CqmpDeleteRegionManager twice;
    // The first, empty region takes the slot. The root node goes to the second region, which
    // isEmpty never asks.
    twice.addDeleteRegion();
    twice.addDeleteRegion()->addRootNode();
    EXPECT_TRUE(twice.isEmpty());

    CqmpRegionManager regions;
    // The array has no layers, yet the manager is no longer empty: a region array is not empty by
    // itself.
    regions.addRegionArray();
    EXPECT_FALSE(regions.isEmpty());

    CqmpOperationTree tree;
    EXPECT_TRUE(tree.isEmpty());
    CqmpMultiPlaneFilter planes;
    planes.addGeometryVolumeType();
    EXPECT_FALSE(planes.isEmpty());

    CqmpEkArcBallCamera camera;
    EXPECT_TRUE(camera.isEmpty());
    camera.addUpAxis();
    EXPECT_FALSE(camera.isEmpty());
}

// The number in a tag follows a fixed zero and is not padded to a width: 9 gives color_09 and 10
// gives color_010, so the tags differ in length.
TEST(CqmpElements, SlotTagsCarryTheirNumberWithoutLeadingZeros)
{
    CqmpColors colors;
    CqmpLabels labels;
    const std::vector<std::pair<std::wstring, std::wstring>> tags = {
        {colors.addColor_00()->getTag(), L"color_00"},   {colors.addColor_09()->getTag(), L"color_09"},
        {colors.addColor_010()->getTag(), L"color_010"}, {colors.addColor_049()->getTag(), L"color_049"},
        {labels.addLabel_00()->getTag(), L"label_00"},   {labels.addLabel_049()->getTag(), L"label_049"},
    };
    for (const auto& [tag, expected] : tags) {
        EXPECT_EQ(tag, expected);
    }
    EXPECT_EQ(colors.getColor_049()->getTag(), L"color_049");

    CqmpColor_049 slot;
    slot.setR(254);
    slot.setSolid(1);
    slot.setT(0.5);
    EXPECT_EQ(writtenAttributes(slot), concatenate({
                                           attributeInsertions(L"r", std::int32_t{254}),
                                           attributeInsertions(L"g", std::int32_t{0}),
                                           attributeInsertions(L"b", std::int32_t{0}),
                                           attributeInsertions(L"solid", std::int32_t{1}),
                                           attributeInsertions(L"t", 0.5),
                                       }));
}

TEST(CqmpElements, GlobalTransformWritesItsEntriesColumnByColumn)
{
    CqmpGlobalTransform transform;
    // Entry (row r, column c) holds 10 r + c, so the written order shows itself.
    transform.setM11(11);
    transform.setM21(21);
    transform.setM31(31);
    transform.setM41(41);
    transform.setM12(12);
    transform.setM22(22);
    transform.setM32(32);
    transform.setM42(42);
    transform.setM13(13);
    transform.setM23(23);
    transform.setM33(33);
    transform.setM43(43);
    transform.setM14(14);
    transform.setM24(24);
    transform.setM34(34);
    transform.setM44(44);
    std::vector<Insertions> expected;
    // The column is the outer loop, so the expected names run m11, m21, m31, m41, m12 and so on;
    // row 4, column 3 expects m43 with the value 43.
    for (int column = 1; column <= 4; ++column) {
        for (int row = 1; row <= 4; ++row) {
            expected.push_back(attributeInsertions(L"m" + std::to_wstring(row) + std::to_wstring(column),
                                                   static_cast<double>(10 * row + column)));
        }
    }
    EXPECT_EQ(writtenAttributes(transform), concatenate(expected));
}

TEST(CqmpElements, SharedKindsAreOneClassAndRenamedKindsKeepTheirTags)
{
    CqmpVoxelTreeRunTime scan;
    EXPECT_EQ(scan.getTag(), L"VoxelTreeRunTime");
    EXPECT_EQ(scan.addTranslation()->getTag(), L"Translation");
    EXPECT_EQ(scan.addVisible()->getTag(), L"Visible");
    EXPECT_EQ(writtenAttributes(*scan.getVisible()), attributeInsertions(L"Value", std::int32_t{1}));
    // The host writes the scan's "Id" itself; the element keeps it and writes no attribute.
    scan.setId(L"scan&1");
    EXPECT_EQ(scan.getId(), L"scan&1");
    EXPECT_TRUE(writtenAttributes(scan).empty());

    CqmpCommonProperties common;
    EXPECT_EQ(common.addBoundingBox()->getTag(), L"BoundingBox");
    CqmpActiveViewport viewport;
    // The tag starts with a lower-case letter, unlike the class name, so it cannot be derived from
    // the name by cutting off the prefix.
    EXPECT_EQ(viewport.addEkArcBallCamera()->getTag(), L"ekArcBallCamera");
}

// Writes a whole document, because the Id comes from outside writeAttributes; if the element wrote
// it too, the attribute would appear twice in the start tag.
TEST(CqmpElements, ASavedScanElementHoldsItsIdExactlyOnce)
{
    CqmpVoxelTreeRunTime scan;
    scan.setId(L"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
    scan.addTranslation()->setX(1.5);
    scan.addNodeName()->setValue(L"north & south");
    const std::wstring document = tessaline::test::writeDocument(scan);
    // The leading blank keeps the search from matching the end of a longer attribute name.
    EXPECT_EQ(tessaline::test::occurrences(document, L" Id="), 1u);
    // The comparison also fixes the rest of the form: children in the order they were added, unset
    // coordinates written as 0, and childless elements closed with a slash.
    EXPECT_EQ(document, L"<VoxelTreeRunTime Id=\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\">"
                        L"<Translation x=\"1.5\" y=\"0\" z=\"0\"/><NodeName Value=\"north &amp; south\"/>"
                        L"</VoxelTreeRunTime>");
}

} // namespace
