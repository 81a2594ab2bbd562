// The plane selection: its slab tests, the overlap of slabs with slabs and with rectangle volumes,
// the reference plane through the inverse world-to-global transform, offset moves, the
// coordinate-system update and its element.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "project/ScanProjectFixture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBRotationMatrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr double kPi = 3.14159265358979323846;

// A plane selection loaded under a world-to-global transform that is not the identity, with a
// limit box that restricts nothing.
void loadUnder(ekPlaneSelect& selection, const QBTransform& worldToGlobal, const QBPlane& plane,
               double thickness)
{
    // The transform can only be given through a record here, so the helper goes through onLoad().
    // Loading stores the plane as both the current and the reference plane without transforming
    // it. Tests that need the two to differ call setPlaneInfo() afterwards, which derives the
    // reference anew.
    PlaneSelectionNode record;
    record.globalTransform = worldToGlobal;
    record.limitBoxEnabled = true;
    const std::vector<QBPlane> limitBox = limitBoxFacePlanes(everywhere());
    for (std::size_t i = 0; i < 6; ++i) {
        record.limitBoxPlanes[i] = limitBox[i];
    }
    record.plane = plane;
    record.thickness = thickness;
    selection.onLoad(nullptr, &record);
}

TEST(ekPlaneSelect, SlabsMeetUnlessTheyAreParallelAndApart)
{
    // Parallel slabs meet when the gap between their planes is at most the sum of the
    // half-thicknesses, here 0.5 + 0.5 = 1. So 0.9 meets and 1.1 does not. Slabs that are not
    // parallel meet somewhere, however far away.
    struct Case {
        const char* name;
        QBPlane other;
        double otherThickness;
        bool meet;
    };
    // At one degree the last plane, 100 from the origin, crosses z = 0 near x = 100 / sin(1
    // degree), about 5730. The slabs do meet, though far from the origin.
    const double tilt = kPi / 180.0;
    // This selection: z = 0, half-thickness 0.5.
    const Case cases[] = {
        {"the same plane, opposite normal", QBPlane(0, 0, -1, 0), 0.5, true},
        {"parallel, 0.9 apart", QBPlane(0, 0, 1, -0.9), 0.5, true},
        {"parallel, 1.1 apart", QBPlane(0, 0, 1, -1.1), 0.5, false},
        {"opposite normal, 1.1 apart", QBPlane(0, 0, -1, 1.1), 0.5, false},
        {"opposite normal, 0.9 apart", QBPlane(0, 0, -1, 0.9), 0.5, true},
        {"one degree apart, far away", QBPlane(std::sin(tilt), 0, std::cos(tilt), -100), 0.5, true},
    };
    for (const Case& c : cases) {
        ekPlaneSelect a(nullptr, 0, QBPlane(0, 0, 1, 0), 0.5);
        ekPlaneSelect b(nullptr, 0, c.other, c.otherThickness);
        // Asked both ways round, because the answer must not depend on which slab is the caller.
        EXPECT_EQ(a.intersects(&b), c.meet) << c.name;
        EXPECT_EQ(b.intersects(&a), c.meet) << c.name;
    }
}

TEST(ekPlaneSelect, ASlabThroughOrDippingIntoARectangleMeetsIt)
{
    ekRectanglePointSelect rectangle;
    rectangle.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    // The rectangle spans z from -2 to 2 and the slab reaches 0.1 to each side. At z = 2.05 it
    // covers 1.95 to 2.15 and cuts the top face, although its middle plane lies above the
    // rectangle. At z = 3 it starts at 2.9.
    struct Case {
        const char* name;
        double z;
        bool meet;
    };
    const Case cases[] = {
        {"through the middle", 0.0, true}, {"dipping into the top", 2.05, true}, {"above", 3.0, false}};
    for (const Case& c : cases) {
        // The plane's last number is the negated height: z - c.z = 0 is the plane at height c.z.
        ekPlaneSelect slab(nullptr, 0, QBPlane(0, 0, 1, -c.z), 0.1);
        EXPECT_EQ(slab.intersects(&rectangle), c.meet) << c.name;
        EXPECT_EQ(rectangle.intersects(&slab), c.meet) << c.name;
    }
    TestEngineState state;
    UnassignedPointSelect unassigned(&state);
    ekPlaneSelect slab(nullptr, 0, QBPlane(0, 0, 1, 0), 0.1);
    // The answer is false for this kind whatever the slab's position.
    EXPECT_FALSE(slab.intersects(&unassigned));
}

TEST(ekPlaneSelect, ThePlaneIsTheSlabWithinItsThickness)
{
    TestEngineState state;
    const QBVector3T<double> points[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    // The second argument is the selection type, which the next line reads back.
    ekPlaneSelect selection(&state, 4, points, 0.25);
    EXPECT_EQ(selection.getSelectionType(), 4);
    // (b - a) x (c - a) points up.
    EXPECT_TRUE(selection.getPlane().equals(QBPlane(0, 0, 1, -1), 1e-12));
    // The thickness counts to each side of the plane: z = 1 with 0.25 covers 0.75 to 1.25. So 1.2
    // and 0.8 are inside and 1.3 is not.
    EXPECT_EQ(selection.checkPoint({3, 3, 1.2}, nullptr), 0);
    EXPECT_EQ(selection.checkPoint({3, 3, 1.3}, nullptr), 1);
    EXPECT_TRUE(selection.pointInsideSelection({3, 3, 0.8}, nullptr));
    // The box starts at z = 1.2, below the slab's top at 1.25; the next one starts at 1.3 and
    // misses it.
    EXPECT_TRUE(selection.intersects(boxOf(0, 0, 1.2, 1, 1, 5)));
    EXPECT_FALSE(selection.intersects(boxOf(0, 0, 1.3, 1, 1, 5)));
    // With no thickness even a point exactly on the plane is outside, so zero does not mean an
    // exact match with the plane.
    selection.setPlaneThickness(0);
    EXPECT_EQ(selection.checkPoint({3, 3, 1}, nullptr), 1) << "an empty slab";
    // getDistance() gives the thickness, not the plane's offset from the origin.
    EXPECT_EQ(selection.getDistance(), 0.0);

    // Without a filter a point that passes the other stages is inside; boxes are not.
    ekPlaneSelect empty;
    EXPECT_EQ(empty.checkPoint({3, 3, 3}, nullptr), 0);
    EXPECT_EQ(empty.checkScan(boxOf(0, 0, 0, 1, 1, 1), nullptr), 1);
}

TEST(ekPlaneSelect, TheReferencePlaneFollowsTheInverseWorldToGlobalTransform)
{
    TestEngineState state;
    // The geo reference makes the world-to-global transform a real shift; with the identity the
    // two planes would stay equal and the checks below would prove nothing.
    state.getPointCloudProject()->setGeoReference({1000, 2000, 30});
    const QBPlane plane(QBVector3T<double>(1, 0, 0), QBVector3T<double>(5, 0, 0));
    ekPlaneSelect selection(&state, 0, plane, 0.5);
    EXPECT_EQ(selection.getReferenceFilter()->getPlaneEq(), selection.getCurrentFilter()->getPlaneEq())
        << "the constructors give both the same plane";
    const QBTransform globalToWorld = selection.getWorldToGlobalTransform().getInverse();
    // Changing only the thickness also derives the reference plane anew. That is why the
    // reference, equal to the current plane until now, becomes its image under the inverse
    // transform.
    selection.setPlaneThickness(0.75);
    EXPECT_TRUE(
        selection.getReferenceFilter()->getPlaneEq().equals(plane.getTransformed(globalToWorld), 1e-9));
    EXPECT_EQ(selection.getReferenceFilter()->getPlaneThickness(), 0.75);
    // The same derivation follows a change of plane and thickness together.
    selection.setPlaneInfo(QBPlane(0, 1, 0, -2), 0.1);
    EXPECT_TRUE(selection.getReferenceFilter()->getPlaneEq().equals(
        QBPlane(0, 1, 0, -2).getTransformed(globalToWorld), 1e-9));
}

TEST(ekPlaneSelect, OffsetMovesStartFromTheReferencePlane)
{
    ekPlaneSelect selection;
    const QBTransform worldToGlobal(QBRotationMatrix({0, 0, 40}, {1, 1, 1}), {-300, 20, 1});
    loadUnder(selection, worldToGlobal, QBPlane(1, 0, 0, -5), 0.5);
    // Needed after the load: it makes the reference plane the inverse image of x = 5, which the
    // offset move below starts from.
    selection.setPlaneInfo(QBPlane(1, 0, 0, -5), 0.5);
    // The offset is applied to the reference plane. The right-hand factor undoes the inverse
    // transform and brings it back to x = 5, then the shift by 2 gives x = 7.
    const QBTransform offset = QBTransform(QBRotationMatrix(), {2, 0, 0}) * worldToGlobal;
    ASSERT_TRUE(selection.updateSelectionVolumesByOffset(offset));
    // The repeat must change nothing, since each move starts from the reference. A move that
    // started from the current plane would add up.
    ASSERT_TRUE(selection.updateSelectionVolumesByOffset(offset));
    EXPECT_TRUE(selection.getPlane().equals(QBPlane(1, 0, 0, -7), 1e-9)) << "moved once, by 2 m along x";
    EXPECT_EQ(selection.checkPoint({7.2, 40, 0}, nullptr), 0);

    // transformFilter() hands over a new filter that must be released with free(), hence the
    // custom deleter.
    std::unique_ptr<EngineSpatialFilter, void (*)(EngineSpatialFilter*)> moved(
        selection.transformFilter(QBTransform(QBRotationMatrix(), {1, 0, 0})),
        [](EngineSpatialFilter* f) { f->free(); });
    const auto* copy = dynamic_cast<const ekPlaneSelect*>(moved.get());
    ASSERT_NE(copy, nullptr);
    // The copy moves on from the current plane: x = 7 plus 1 is 8. Its reference is then derived
    // from that plane with the same world-to-global transform.
    EXPECT_TRUE(copy->getPlane().equals(QBPlane(1, 0, 0, -8), 1e-9));
    EXPECT_TRUE(copy->getReferenceFilter()->getPlaneEq().equals(
        QBPlane(1, 0, 0, -8).getTransformed(worldToGlobal.getInverse()), 1e-9));
}

TEST(ekPlaneSelect, TheCoordinateSystemUpdateMovesThePlane)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 10)), 0);
    ekPlaneSelect selection(&fixture.state(), 0, QBPlane(1, 0, 0, -1), 0.5);
    // The flag asks for an update even though no new coordinate system was named.
    selection.setCoordinateSystemChanged(true);
    // With true as its second argument the reference makes the update fail. The plane must then be
    // exactly as before, hence the tolerance of 0.
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0, true));
    EXPECT_FALSE(selection.updateVolumes(&fixture.state()));
    EXPECT_TRUE(selection.getPlane().equals(QBPlane(1, 0, 0, -1), 0.0));
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0));
    // The flag is not set again, so a failed update must leave it standing for this retry. The
    // plane goes from x = 1 to x = 11 and the thickness stays.
    ASSERT_TRUE(selection.updateVolumes(&fixture.state()));
    EXPECT_TRUE(selection.getPlane().equals(QBPlane(1, 0, 0, -11), 1e-9));
    EXPECT_EQ(selection.getDistance(), 0.5);
}

TEST(ekPlaneSelect, SavesTheReferencePlaneAndLoadsItAsBoth)
{
    ekPlaneSelect selection;
    const QBTransform worldToGlobal(QBRotationMatrix({0, 0, 90}, {1, 1, 1}), {0, 0, 0});
    loadUnder(selection, worldToGlobal, QBPlane(1, 0, 0, -5), 0.5);
    // Makes the reference differ from the current plane, so that the checks can tell which of the
    // two was written.
    selection.setPlaneInfo(QBPlane(1, 0, 0, -5), 0.5);
    CqmpImpFilter filter;
    selection.onSave(&filter);
    const auto* kind = childAs<CqmpPlaneSelection>(filter, 0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(childTags(*kind), (std::vector<std::wstring>{L"PlaneInfo", L"CommonProperties"}));
    const auto* info = childAs<CqmpPlaneInfo>(*kind, 0);
    ASSERT_NE(info, nullptr);
    const QBPlane reference = selection.getReferenceFilter()->getPlaneEq();
    // The element has two distances: this one is the slab's thickness, while getPlaneDistance() is
    // the plane's own offset.
    EXPECT_EQ(info->getDistance(), 0.5);
    EXPECT_EQ(info->getPlaneX(), reference.getNormal().x);
    EXPECT_EQ(info->getPlaneY(), reference.getNormal().y);
    EXPECT_EQ(info->getPlaneDistance(), reference.getDistance());
    // The reference plane is the current one turned back by 90 degrees about z.
    EXPECT_NEAR(std::abs(reference.getNormal().y), 1.0, 1e-12);

    ekPlaneSelect loaded;
    // Loading takes the stored plane as it is. Although the transform turns by 90 degrees, both
    // planes of the loaded selection equal the saved reference.
    loadUnder(loaded, worldToGlobal, reference, 0.5);
    EXPECT_EQ(loaded.getPlane(), reference);
    EXPECT_EQ(loaded.getReferenceFilter()->getPlaneEq(), reference);
    EXPECT_EQ(loaded.getSelectionName(), L"PlaneSelection");
}

} // namespace
} // namespace tessaline::test
