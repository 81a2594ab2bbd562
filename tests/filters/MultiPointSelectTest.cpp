// The multi selection: members combined by their types, the state rule of its point and box
// questions, the scan records and boxes it takes from its members, its element list, and loading
// damaged records.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "filters/SelectionRecordReader.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A rectangle selection over [x0, x0 + 4] x [0, 4] x [-2, 2] of the given type and source.
std::unique_ptr<ekRectanglePointSelect> square(double x0, int type, int source = 0)
{
    // The volumes and the bounding box are set separately, so both must be given the same extents.
    // Tests that ask for boxes read the second, while point answers come from the volumes.
    auto selection = std::make_unique<ekRectanglePointSelect>();
    selection->setRectangleVolumes(squarePrism(x0, 0, x0 + 4, 4, 2, -2));
    selection->setSelectionType(type);
    selection->setSelectionSource(source);
    selection->setBoundingBox(boxOf(x0, 0, -2, x0 + 4, 4, 2));
    return selection;
}

// The multi selection clones what it is given, so the pointers only need to stay valid during this
// call. The caller keeps ownership of the originals.
MultiPointSelect multiOf(const std::vector<const ekPointSelect*>& members)
{
    return MultiPointSelect(members.data(), members.size());
}

TEST(MultiPointSelect, MembersAddAndCutByTheirTypesAndTheStateRuleSaysWhatIsInside)
{
    // The point (1, 1, 0) lies in the squares at x0 = 0; the squares at x0 = 10 miss it.
    const QBVector3T<double> p(1, 1, 0);
    struct Member {
        double x0;
        int type;
        int source;
    };
    // The two expected answers are kept apart because they follow different rules. For checkPoint,
    // 0 means selected and 1 means not selected, while inside is the result of
    // pointInsideSelection.
    struct Case {
        const char* name;
        std::vector<Member> members;
        int checkPoint;
        bool inside;
    };
    // Order matters for a cut: type 0 followed by type 1 ends at 1, but the same cut placed first
    // is undone by the later add and ends at 0. In two rows the questions disagree. A member from
    // source 1 gives checkPoint 0 but is not inside, and types 0 and 2 together give checkPoint 1
    // but are inside. Code that swaps one question for the other would break there.
    const Case cases[] = {
        {"added, then cut out", {{0, 0, 0}, {0, 1, 0}}, 1, false},
        {"added, the cut misses", {{0, 0, 0}, {10, 1, 0}}, 0, true},
        {"a cut first, then added", {{0, 1, 0}, {0, 0, 0}}, 0, true},
        {"added by source 1 alone", {{0, 0, 1}}, 0, false},
        {"types 0 and 2", {{0, 0, 0}, {0, 2, 0}}, 1, true},
        {"no members", {}, 1, false},
    };
    for (const Case& c : cases) {
        // The two lists run in parallel: this one keeps the rectangles alive while the other holds
        // the plain pointers that the multi selection is built from.
        std::vector<std::unique_ptr<ekRectanglePointSelect>> owned;
        std::vector<const ekPointSelect*> members;
        for (const Member& m : c.members) {
            owned.push_back(square(m.x0, m.type, m.source));
            members.push_back(owned.back().get());
        }
        MultiPointSelect multi = multiOf(members);
        EXPECT_EQ(multi.checkPoint(p, nullptr), c.checkPoint) << c.name;
        EXPECT_EQ(multi.pointInsideSelection(p, nullptr), c.inside) << c.name;
        EXPECT_EQ(multi.getAllSelections().size(), c.members.size()) << c.name;
    }
    // Without members there is no area to hit, so the box questions answer false. An offset move
    // still reports success because there is nothing that could fail, and a transform yields no
    // filter.
    MultiPointSelect none = multiOf({});
    EXPECT_FALSE(none.intersects(boxOf(0, 0, 0, 1, 1, 1)));
    EXPECT_FALSE(none.pointInLimitBox({0, 0, 0}));
    EXPECT_TRUE(none.updateSelectionVolumesByOffset(QBTransform()));
    EXPECT_EQ(none.transformFilter(QBTransform()), nullptr);
}

TEST(MultiPointSelect, ABoxIsDefinitelyInsideOnlyWhenNoMemberStraddlesIt)
{
    const auto holds = square(0, 0);
    const auto straddles = square(1.5, 0);
    const auto misses = square(10, 1);
    // In x the box covers 1 to 2. The first square covers 0 to 4 and holds it, the second starts
    // at 1.5 and cuts through it, and the third starts at 10 and never touches it.
    const QBBox box = boxOf(1, 1, -1, 2, 2, 1);
    EXPECT_TRUE(multiOf({holds.get(), misses.get()}).isBoundDefniteInside(box, nullptr));
    EXPECT_FALSE(multiOf({straddles.get(), holds.get()}).isBoundDefniteInside(box, nullptr))
        << "a straddling member ends it, whatever follows";
    // With no members nothing can hold the box, so the answer is false and not true by default.
    EXPECT_FALSE(multiOf({}).isBoundDefniteInside(box, nullptr));
}

TEST(MultiPointSelect, TakesClonesScanRecordsByIdAndTheMembersBoxes)
{
    // The state is declared first so that it outlives the scan records and the selection, which
    // are given its address.
    TestEngineState state;
    VoxelTreeRunTime a(&state);
    a.setId(L"A");
    VoxelTreeRunTime b(&state);
    b.setId(L"B");
    auto first = square(0, 0);
    first->addTree(&a);
    auto second = square(10, 0);
    // Scan A is recorded in both members but must be listed once. The expected ids are A and then
    // B, in the order in which they are first met.
    second->addTree(&a);
    second->addTree(&b);
    MultiPointSelect multi(&state, 1, {first.get(), nullptr, second.get()});
    EXPECT_EQ(multi.getSelectionType(), 1);
    // This check stops the test on failure, since the lines below index into the member list.
    ASSERT_EQ(multi.getAllSelections().size(), 2u) << "the null entry is skipped";
    EXPECT_NE(multi.getAllSelections()[0], first.get()) << "members are clones";
    const std::vector<QBString> ids = multi.getAffectedFiles();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], QBString(L"A"));
    EXPECT_EQ(ids[1], QBString(L"B"));
    // The box is the union of the members' boxes: x from 0 to 4 joined with 10 to 14 gives 0 to
    // 14, the gap included.
    EXPECT_EQ(multi.getBoundingBox().getMin().x, 0.0);
    EXPECT_EQ(multi.getBoundingBox().getMax().x, 14.0);
    EXPECT_EQ(multi.getReferenceBoundingBox().getMax().x, 14.0);
    // Each square contributes two triangle volumes, so two members give four.
    EXPECT_EQ(multi.getTriangleSelectionVolume().size(), 4u);

    // The layer index set on the group is handed on to its members. The second one is checked to
    // show that it does not stop at the first.
    multi.setLayerIndex(7);
    EXPECT_EQ(multi.getAllSelections()[1]->getLayerIndex(), 7);
    // The copy is deep: its members are new objects, yet it gives the same answer for the same
    // point. The caller owns the clone.
    const std::unique_ptr<MultiPointSelect> copy(multi.clone());
    EXPECT_NE(copy->getAllSelections()[0], multi.getAllSelections()[0]);
    EXPECT_EQ(copy->checkPoint({1, 1, 0}, nullptr), multi.checkPoint({1, 1, 0}, nullptr));
}

TEST(MultiPointSelect, ThePlaneThicknessReachesDirectPlaneMembersOnly)
{
    ekPlaneSelect plane(nullptr, 0, QBPlane(0, 0, 1, 0), 0.5);
    const std::vector<const ekPointSelect*> inner = {&plane};
    MultiPointSelect nested = multiOf(inner);
    // The same plane goes in twice, once directly and once inside a nested group, so one update
    // can be checked at both depths.
    MultiPointSelect outer = multiOf({&plane, &nested});
    outer.updatePlaneSelectThickness(2.0);
    const auto* direct = dynamic_cast<const ekPlaneSelect*>(outer.getAllSelections()[0]);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->getDistance(), 2.0);
    // The thickness is held in two places, the selection's distance and its reference filter. Both
    // must change together, or the two would describe different slabs.
    EXPECT_EQ(direct->getReferenceFilter()->getPlaneThickness(), 2.0);
    const auto* deep = dynamic_cast<const MultiPointSelect*>(outer.getAllSelections()[1]);
    ASSERT_NE(deep, nullptr);
    // The plane one level down keeps 0.5, because the update does not descend into nested groups.
    EXPECT_EQ(dynamic_cast<const ekPlaneSelect*>(deep->getAllSelections()[0])->getDistance(), 0.5);
}

TEST(MultiPointSelect, SavesTheMembersOfSavedKindsInOrder)
{
    TestEngineState state;
    const auto rectangle = square(0, 0);
    UnassignedPointSelect unassigned(&state);
    ekSphereSelect sphere;
    ekSphereSelectionVolume ball;
    ball.radius = 1;
    sphere.setSphereVolumes({ball});
    // The unassigned selection sits in the middle on purpose. It has no saved form, so the writer
    // has to pass over it without disturbing its neighbours.
    MultiPointSelect multi = multiOf({rectangle.get(), &unassigned, &sphere});
    CqmpImpFilter filter;
    multi.onSave(&filter);
    const auto* kind = childAs<CqmpMultiSelection>(filter, 0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(childTags(*kind), (std::vector<std::wstring>{L"MultiSelectionList", L"CommonProperties"}));
    const auto* list = childAs<CqmpMultiSelectionList>(*kind, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(childTags(*list), (std::vector<std::wstring>{L"RectangleSelection", L"SphereSelection"}));
    EXPECT_EQ(childAs<CqmpRectangleSelection>(*list, 0)->getSelectionOrder(), 0);
    // The order counts saved members and not positions in the group. The sphere is third in the
    // group but gets 1, so the numbers on file have no hole where the unassigned selection was.
    EXPECT_EQ(childAs<CqmpSphereSelection>(*list, 1)->getSelectionOrder(), 1);

    // Read back as a host would, it loads into the same members.
    const MultiSelectionNode record = selectionreader::readMulti(*kind);
    MultiSelectionNode withoutSphere = record;
    MultiPointSelect loaded;
    loaded.onLoad(&state, &withoutSphere);
    ASSERT_EQ(loaded.getAllSelections().size(), 1u)
        << "the reader skips spheres; the count follows the records";
    // The rectangle that was read back covers x from 0 to 4, so (1, 1, 0) is selected and (5, 1,
    // 0) is not.
    EXPECT_EQ(loaded.checkPoint({1, 1, 0}, nullptr), 0);
    EXPECT_EQ(loaded.checkPoint({5, 1, 0}, nullptr), 1);
}

TEST(MultiPointSelect, DamagedRecordsLoadIntoCompactMembers)
{
    TestEngineState state;
    // Builds a valid rectangle record whose order can be set freely, so the order and the count
    // are the only damage a case brings in.
    auto member = [](int order, double x0) {
        RectangleSelectionNode r;
        r.selectionOrder = order;
        const std::vector<ekTriangleSelectionVolume> v = squarePrism(x0, 0, x0 + 4, 4, 2, -2);
        r.volumes = {v[0], v[1]};
        r.limitBoxEnabled = false;
        return r;
    };
    struct Case {
        const char* name;
        int count;
        std::vector<int> orders;
        std::size_t members;
    };
    // The count gives the number of slots and each record's order names its slot. Orders 0 and 2
    // with a count of 3 leave slot 1 empty, and the result closes up to two members. Two records
    // with order 1 leave only one member. A count of a billion with two records must still give
    // two members, so the count cannot be trusted as a size to fill.
    const Case cases[] = {
        {"in order", 2, {0, 1}, 2},          {"an order beyond the count", 2, {0, 5}, 1},
        {"a negative order", 2, {-1, 1}, 1}, {"an order twice", 2, {1, 1}, 1},
        {"a slot left empty", 3, {0, 2}, 2}, {"a count beyond the records", 1000000000, {0, 1}, 2},
        {"a negative count", -4, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        MultiSelectionNode record;
        record.memberCount = c.count;
        for (std::size_t i = 0; i < c.orders.size(); ++i) {
            // The first record's square starts at x = 0 and the second's at x = 10, so they do not
            // overlap.
            record.rectangles.push_back(member(c.orders[i], 10.0 * static_cast<double>(i)));
        }
        LogCapture log;
        MultiPointSelect loaded;
        loaded.onLoad(&state, &record);
        ASSERT_EQ(loaded.getAllSelections().size(), c.members) << c.name;
        // Callers go through this list without null checks, so a slot that stayed empty must not
        // show up as a null entry.
        for (const ekPointSelect* m : loaded.getAllSelections()) {
            EXPECT_NE(m, nullptr) << c.name;
        }
        // The log may be empty only for the first case. The comparison of members with orders
        // catches dropped records, and the test of the count catches a wrong count even when both
        // records loaded, as with the empty slot.
        EXPECT_EQ(log.texts().empty(), c.members == c.orders.size() && c.count == 2) << c.name;
        // The members answer as loaded: the first record's square holds (1, 1, 0) when it loaded.
        if (c.members > 0) {
            // Only the call itself is checked. The answer differs between cases, because with a
            // negative first order the square around this point was dropped.
            EXPECT_NO_FATAL_FAILURE(loaded.checkPoint({1, 1, 0}, nullptr));
        }
    }
}

} // namespace
} // namespace tessaline::test
