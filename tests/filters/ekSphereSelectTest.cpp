// The sphere selection: the union of its spheres, appending spheres, moved copies, its overlap
// with the other kinds, saving and loading under a world-to-global transform that is not the
// identity, and the coordinate-system update of the centres.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "project/ScanProjectFixture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBRotationMatrix.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

ekSphereSelectionVolume sphere(double x, double y, double z, double radius)
{
    ekSphereSelectionVolume s;
    s.center = {x, y, z};
    s.radius = radius;
    return s;
}

// Records of the common part: a world-to-global transform and a limit box that restricts nothing.
template <typename Record>
Record recordUnder(const QBTransform& worldToGlobal)
{
    // The limit box is switched on but spans everywhere(), so it is part of the record without
    // cutting anything off. The loop reads six planes, so limitBoxFacePlanes has to return at
    // least that many.
    Record record;
    record.globalTransform = worldToGlobal;
    record.limitBoxEnabled = true;
    const std::vector<QBPlane> limitBox = limitBoxFacePlanes(everywhere());
    for (std::size_t i = 0; i < 6; ++i) {
        record.limitBoxPlanes[i] = limitBox[i];
    }
    return record;
}

TEST(ekSphereSelect, SelectsTheUnionOfItsSpheres)
{
    TestEngineState state;
    auto scan = std::make_unique<VoxelTreeRunTime>(&state);
    scan->setId(L"S");
    scan->setVisible(true);
    VoxelContainer container(scan.get());
    // The centres are 3 apart and both radii are 2, so on the x axis the spheres share the stretch
    // from 1 to 2 and their union runs from -2 to 5.
    ekSphereSelect selection(&state, 0, {sphere(0, 0, 0, 2), sphere(3, 0, 0, 2)});
    selection.addTree(scan.get());
    selection.setLimitBoxPlanes(limitBoxFacePlanes(everywhere()));
    struct Case {
        const char* name;
        QBBox box;
        int answer;
    };
    // Answers are 0 for inside, 1 for outside and 2 for partly inside. The first box has its
    // farthest corner from the origin at (1.3, 0.5, 0.5), about 1.48 away, so the first sphere
    // holds it whole, while the second sphere begins at x = 1 and cuts through it. The full hit
    // must win over the partial one. The second box crosses x = -2 and lies far from the second
    // sphere, so its answer stays 2.
    const Case cases[] = {
        {"inside the first, across the second's border", boxOf(0.5, -0.5, -0.5, 1.3, 0.5, 0.5), 0},
        {"across the first's border only", boxOf(-2.5, -0.5, -0.5, -1.5, 0.5, 0.5), 2},
        {"outside both", boxOf(10, 10, 10, 11, 11, 11), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selection.checkScan(c.box, scan.get()), c.answer) << c.name;
        EXPECT_EQ(selection.checkVoxelContainer(c.box, &container), c.answer) << c.name;
    }
    // This point is 1.5 from both centres. The next is 4.5 from the first centre but 1.5 from the
    // second, and x = 6 is 3 from the nearer centre, beyond its radius of 2.
    EXPECT_EQ(selection.checkPoint({1.5, 0, 0}, &container), 0) << "in both";
    EXPECT_EQ(selection.checkPoint({4.5, 0, 0}, &container), 0) << "in the second";
    EXPECT_EQ(selection.checkPoint({6, 0, 0}, &container), 1);
    EXPECT_TRUE(selection.pointInsideSelection({4.5, 0, 0}, nullptr));
    // The second sphere ends at x = 5, so a box on the axis starting at 4.9 still reaches it. The
    // other box starts at 5.1 and is also 5 off the axis in y and z.
    EXPECT_TRUE(selection.intersects(boxOf(4.9, -0.1, -0.1, 6, 0.1, 0.1)));
    EXPECT_FALSE(selection.intersects(boxOf(5.1, 5, 5, 6, 6, 6)));

    // A union of no spheres is empty, so it answers 1 for boxes and points alike, even for the box
    // that was wholly inside above.
    ekSphereSelect none(&state);
    none.addTree(scan.get());
    EXPECT_EQ(none.checkScan(cases[0].box, scan.get()), 1);
    EXPECT_EQ(none.checkVoxelContainer(cases[0].box, &container), 1);
    EXPECT_EQ(none.checkPoint({0, 0, 0}, &container), 1);
    CqmpImpFilter nothing;
    none.onSave(&nothing);
    EXPECT_TRUE(nothing.getChildren().empty()) << "no spheres, nothing saved";
    CqmpSphereSelection member;
    none.writeSelectionElement(&member);
    EXPECT_EQ(childAs<CqmpSphereInfo>(member, 0)->getNumSpheres(), 0)
        << "a member is written without spheres";
}

TEST(ekSphereSelect, AppendsSpheresAndMovesThemAllInACopy)
{
    ekSphereSelect selection;
    selection.setSphereVolumes({sphere(0, 0, 0, 1)});
    // The second call adds to the first, giving 1 + 2 = 3 spheres in call order, so index 2 is the
    // sphere at x = 9. The reference list has to grow in step with the current one.
    selection.setSphereVolumes({sphere(5, 0, 0, 1), sphere(9, 0, 0, 2)});
    ASSERT_EQ(selection.getSphereSelectionVolume().size(), 3u);
    EXPECT_EQ(selection.getReferenceSphereSelectionVolume().size(), 3u);

    // The caller owns what transformFilter returns and gives it back through free(). The deleter
    // does that even when a failed ASSERT below leaves the test early.
    std::unique_ptr<EngineSpatialFilter, void (*)(EngineSpatialFilter*)> moved(
        selection.transformFilter(QBTransform(QBRotationMatrix(), {0, 10, 0})),
        [](EngineSpatialFilter* f) { f->free(); });
    const auto* copy = dynamic_cast<const ekSphereSelect*>(moved.get());
    ASSERT_NE(copy, nullptr);
    const std::vector<ekSphereSelectionVolume> spheres = copy->getSphereSelectionVolume();
    ASSERT_EQ(spheres.size(), 3u);
    EXPECT_EQ(spheres[2].center, QBVector3T<double>(9, 10, 0));
    EXPECT_EQ(spheres[2].radius, 2.0);
    // The move applies to the reference list too. If that stayed at (9, 0, 0), the copy's two
    // lists would disagree about where the sphere is.
    EXPECT_EQ(copy->getReferenceSphereSelectionVolume()[2].center, QBVector3T<double>(9, 10, 0));
    EXPECT_EQ(selection.getSphereSelectionVolume()[2].center, QBVector3T<double>(9, 0, 0))
        << "the source stays";
}

TEST(ekSphereSelect, OverlapsEveryKindItMayShareAPointWith)
{
    // Each limit is tried from both sides. Two radii of 1 meet up to a centre distance of 2, hence
    // 1.9 and 2.1. Radius 1 plus the slab's 0.5 reaches 1.5, hence planes at z = 1.4 and z = 1.6.
    ekSphereSelect a;
    a.setSphereVolumes({sphere(0, 0, 0, 1)});
    ekSphereSelect touching;
    touching.setSphereVolumes({sphere(1.9, 0, 0, 1)});
    ekSphereSelect apart;
    apart.setSphereVolumes({sphere(2.1, 0, 0, 1)});
    ekPlaneSelect nearPlane(nullptr, 0, QBPlane(0, 0, 1, -1.4), 0.5);
    ekPlaneSelect farPlane(nullptr, 0, QBPlane(0, 0, 1, -1.6), 0.5);
    // The cube around the sphere has a face at x = 1. The prism starting at 0.9 reaches into it
    // and the one starting at 1.1 does not.
    ekRectanglePointSelect nearVolume;
    nearVolume.setRectangleVolumes(squarePrism(0.9, -1, 3, 1, 1, -1));
    ekRectanglePointSelect farVolume;
    farVolume.setRectangleVolumes(squarePrism(1.1, -1, 3, 1, 1, -1));
    TestEngineState state;
    UnassignedPointSelect unassigned(&state);
    struct Case {
        const char* name;
        const ekPointSelect* other;
        bool overlap;
    };
    const Case cases[] = {
        {"sphere within the sum of the radii", &touching, true},
        {"sphere beyond it", &apart, false},
        {"slab within radius plus half-thickness", &nearPlane, true},
        {"slab beyond it", &farPlane, false},
        {"volume meeting the bounding cube", &nearVolume, true},
        {"volume beyond the cube", &farVolume, false},
        {"unassigned", &unassigned, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.intersects(c.other), c.overlap) << c.name;
        // The roles are swapped because the answer for a pair must not depend on which selection
        // is asked.
        EXPECT_EQ(c.other->intersects(&a), c.overlap) << c.name << ", the other way";
    }
}

TEST(ekSphereSelect, ASavedAndReloadedSelectionMovesAsOneNeverSaved)
{
    // The rotation matters as much as the shift: with the identity, or a shift alone, transforms
    // multiplied in the wrong order could still give the right centres.
    const QBTransform worldToGlobal(QBRotationMatrix({10, 0, 60}, {1, 1, 1}), {500, -20, 7});
    ekSphereSelect original;
    auto record = recordUnder<SphereSelectionNode>(worldToGlobal);
    // The record carries no spheres, so this load only supplies the world-to-global transform. The
    // spheres are set afterwards in memory, which makes this the selection that was never saved.
    original.onLoad(nullptr, &record);
    original.setSphereVolumes({sphere(1, 2, 3, 0.5), sphere(-4, 0, 1, 2)});

    CqmpImpFilter filter;
    original.onSave(&filter);
    const auto* kind = childAs<CqmpSphereSelection>(filter, 0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(childTags(*kind), (std::vector<std::wstring>{L"SphereInfo", L"CommonProperties"}));
    const auto* info = childAs<CqmpSphereInfo>(*kind, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getNumSpheres(), 2);
    // What a host reads back from the element: the current spheres.
    auto reread = recordUnder<SphereSelectionNode>(worldToGlobal);
    const auto* lists = childAs<CqmpSphereLists>(*info, 0);
    ASSERT_NE(lists, nullptr);
    for (std::size_t i = 0; i < lists->getChildren().size(); ++i) {
        const auto* written = childAs<CqmpSphere>(*lists, i);
        reread.spheres.push_back(
            sphere(written->getX(), written->getY(), written->getZ(), written->getRadius()));
    }
    ekSphereSelect reloaded;
    reloaded.onLoad(nullptr, &reread);

    // The argument is a complete new world-to-global transform, not a step. Measured against the
    // loaded one, it leaves (shift * worldToGlobal) * inverse(worldToGlobal), a plain move of 3
    // along x. The shift must stand on the left, or the rotation would turn its direction.
    const QBTransform offset = QBTransform(QBRotationMatrix(), {3, 0, 0}) * worldToGlobal;
    original.updateSelectionVolumesByOffset(offset);
    reloaded.updateSelectionVolumesByOffset(offset);
    const std::vector<ekSphereSelectionVolume> expected = original.getSphereSelectionVolume();
    const std::vector<ekSphereSelectionVolume> actual = reloaded.getSphereSelectionVolume();
    ASSERT_EQ(actual.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR((actual[i].center - expected[i].center).length(), 0.0, 1e-9) << i;
        EXPECT_EQ(actual[i].radius, expected[i].radius);
    }
    // This fixes the result in absolute terms, (1, 2, 3) moved by 3 in x. Comparing the two
    // selections alone would also pass if both went wrong in the same way.
    EXPECT_NEAR((actual[0].center - QBVector3T<double>(4, 2, 3)).length(), 0.0, 1e-9);
}

TEST(ekSphereSelect, TheCoordinateSystemUpdateMovesTheCentresOnly)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 10)), 0);
    ekSphereSelect selection(&fixture.state(), 0, {sphere(1, 2, 3, 0.5)});
    selection.setCoordinateSystemChanged(true);
    // With true as second argument the update reports failure, and the centre must stay at (1, 2,
    // 3) rather than be left half moved.
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0, true));
    EXPECT_FALSE(selection.updateVolumes(&fixture.state()));
    EXPECT_EQ(selection.getSphereSelectionVolume()[0].center, QBVector3T<double>(1, 2, 3));
    // The same shift without that argument succeeds and takes x from 1 to 11. The change mark was
    // set only once, so this try works from whatever the failed one left behind.
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0));
    ASSERT_TRUE(selection.updateVolumes(&fixture.state()));
    EXPECT_EQ(selection.getSphereSelectionVolume()[0].center, QBVector3T<double>(11, 2, 3));
    EXPECT_EQ(selection.getSphereSelectionVolume()[0].radius, 0.5);
    EXPECT_EQ(selection.getSelectionName(), L"SphereSelection");
}

} // namespace
} // namespace tessaline::test
