// The selection base, through a rectangle selection over a square prism: scan records, the limit
// box, the staged combination of limit box, clip snapshot and volume, the selection ids, the
// coordinate-system update of the limit box, and the common part of the project-file form.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "project/ScanProjectFixture.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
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

// A scan without a file, placed by a translation.
std::unique_ptr<VoxelTreeRunTime> bareScan(QBEngineState* state, const std::wstring& id,
                                           const QBVector3T<double>& position)
{
    // The caller owns the scan, while a selection is given the raw pointer; the tests therefore
    // keep the scan alive as long as the selection uses it.
    auto scan = std::make_unique<VoxelTreeRunTime>(state);
    scan->setId(id);
    scan->setVisible(true);
    scan->setPosition(position);
    scan->updateAll();
    return scan;
}

// The selection covers [0, 4] x [0, 4] x [-2, 2].
void setSquareVolume(ekRectanglePointSelect& selection)
{
    selection.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
}

TEST(ekPointSelect, ScanRecordsDecideWhichScansTheSelectionCovers)
{
    TestEngineState state;
    auto a = bareScan(&state, L"A", {5, 0, 0});
    auto b = bareScan(&state, L"B", {0, 0, 0});
    auto sameIdAsA = bareScan(&state, L"A", {0, 0, 0});
    // Points and boxes reach the selection with a container, which leads it to the scan whose
    // record decides.
    VoxelContainer containerOfA(a.get());
    ekRectanglePointSelect selection;
    setSquareVolume(selection);
    const QBBox inside = boxOf(1, 1, -1, 2, 2, 1);
    const QBVector3T<double> world(1, 1, 0);
    // The same point in A's own frame (A sits 5 m along x).
    const QBVector3T<double> local(-4, 1, 0);

    // The expected answers after one step. The numbers are 0 for inside and 1 for outside, and the
    // record count includes hidden records.
    struct Expect {
        const char* when;
        int scan;
        int container;
        int point;
        bool insideThroughA;
        std::size_t records;
    };
    // Puts the same five questions after every step. checkPoint() takes world coordinates, but
    // pointInsideSelection() with a scan takes the scan's own and applies the record's transform:
    // (-4, 1, 0) moved by 5 along x is (1, 1, 0).
    auto check = [&](const Expect& e) {
        EXPECT_EQ(selection.checkScan(inside, a.get()), e.scan) << e.when;
        EXPECT_EQ(selection.checkVoxelContainer(inside, &containerOfA), e.container) << e.when;
        EXPECT_EQ(selection.checkPoint(world, &containerOfA), e.point) << e.when;
        EXPECT_EQ(selection.pointInsideSelection(local, a.get()), e.insideThroughA) << e.when;
        EXPECT_EQ(selection.getAllPointCloudEditTrees().size(), e.records) << e.when;
    };

    // A volume that holds the point is not enough: without a record for the scan everything about
    // that scan is outside.
    check({"no records", 1, 1, 1, false, 0});
    // Without a scan the point is taken as it is, and no record is needed.
    EXPECT_TRUE(selection.pointInsideSelection(world, nullptr));
    EXPECT_EQ(selection.checkPoint(world, nullptr), 0);

    selection.addTree(a.get());
    check({"A recorded", 0, 0, 0, true, 1});
    // The record of A says nothing about B, so the same box is outside for B.
    EXPECT_EQ(selection.checkScan(inside, b.get()), 1);
    // Read as A's own coordinates, (1, 1, 0) becomes (6, 1, 0), beyond the volume's end at x = 4.
    EXPECT_FALSE(selection.pointInsideSelection(world, a.get())) << "the record's transform moves the point";

    selection.addTree(a.get());
    // Records are unique by scan id, so neither call adds one. The second scan is still not in the
    // list, although its id is.
    selection.addTree(sameIdAsA.get());
    check({"A again and a scan of the same id", 0, 0, 0, true, 1});
    EXPECT_FALSE(selection.treeInTreeList(sameIdAsA.get()));

    // Hiding keeps the record and its place in the count, but every question about the scan is
    // then answered as if it had none.
    selection.setPointCloudEditTreeVisibility(a.get(), false);
    check({"A's record hidden", 1, 1, 1, false, 1});
    EXPECT_FALSE(selection.treeInTreeList(a.get()));

    // B is added before A is removed. The count is 1 again, yet the remaining record is B's and
    // the questions about A stay outside.
    selection.addTree(b.get());
    selection.removeTree(a.get());
    check({"A's hidden record removed", 1, 1, 1, false, 1});
    // The affected files are the ids of the recorded scans.
    ASSERT_EQ(selection.getAffectedFiles().size(), 1u);
    EXPECT_EQ(selection.getAffectedFiles()[0], QBString(L"B"));
    EXPECT_TRUE(selection.treeInTreeList(b.get()));
}

TEST(ekPointSelect, TheLimitBoxKeepsItsFaceAndLetsEverythingInWhenDisabled)
{
    ekRectanglePointSelect selection;
    // The box is closed: x = 2 counts as inside and x = 2.01 does not.
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(0, 0, 0, 2, 2, 2)));
    EXPECT_TRUE(selection.pointInLimitBox({2.0f, 1.0f, 1.0f})) << "on a face";
    EXPECT_TRUE(selection.pointInLimitBox({1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(selection.pointInLimitBox({2.01f, 1.0f, 1.0f}));

    const std::vector<QBPlane> before = selection.getLimitBoxPlanes();
    std::vector<QBPlane> five = limitBoxFacePlanes(boxOf(5, 5, 5, 6, 6, 6));
    five.pop_back();
    // Must exist before the refused call to catch its message.
    LogCapture log;
    // Any number of planes other than six is refused as a whole, and the planes set earlier stay
    // in force.
    selection.setLimitBoxPlanes(five);
    EXPECT_EQ(selection.getLimitBoxPlanes(), before);
    EXPECT_TRUE(log.contains(L"Error --> ekPointSelect::setLimitBoxPlanes(): expected 6 planes, got 5"));

    RectangleSelectionNode record;
    // The planes are still loaded, and x = 50 is far outside them. Only the cleared flag lets the
    // point through.
    record.limitBoxEnabled = false;
    for (std::size_t i = 0; i < 6; ++i) {
        record.limitBoxPlanes[i] = before[i];
    }
    selection.onLoad(nullptr, &record);
    EXPECT_TRUE(selection.pointInLimitBox({50.0f, 1.0f, 1.0f}));
}

TEST(ekPointSelect, CopiesKeepTheIdAndLoadingRaisesTheCounter)
{
    ekRectanglePointSelect first;
    // Cloning draws no new id. That is why the counter, which holds the next free id, is just one
    // above the first selection's.
    std::unique_ptr<ekRectanglePointSelect> copy(first.clone());
    EXPECT_EQ(copy->getSelectionId(), first.getSelectionId());
    EXPECT_EQ(ekPointSelect::GetNumCreatedSelection(), first.getSelectionId() + 1);

    // The counter is shared by all selections of the process, so the test works with values
    // relative to it and not with fixed ids.
    const int raised = ekPointSelect::GetNumCreatedSelection() + 12;
    RectangleSelectionNode record;
    record.nextSelectionId = raised;
    record.selectionId = 3;
    ekRectanglePointSelect loaded;
    loaded.onLoad(nullptr, &record);
    // The id from the record replaces the one the constructor drew.
    EXPECT_EQ(loaded.getSelectionId(), 3);
    // The load raised the counter to the record's value, and the next selection takes just that
    // id, leaving the counter at raised + 1.
    EXPECT_EQ(ekRectanglePointSelect().getSelectionId(), raised);

    // A file saved with a low counter must not bring used ids back into circulation.
    record.nextSelectionId = 1;
    loaded.onLoad(nullptr, &record);
    EXPECT_EQ(ekPointSelect::GetNumCreatedSelection(), raised + 1) << "a lower counter never lowers it";
}

TEST(ekPointSelect, StagesCombineLimitBoxClipSnapshotAndVolume)
{
    // The volume covers [0, 4] x [0, 4] x [-2, 2]; the test box is [1, 2] x [1, 2] x [-1, 1].
    const QBBox tested = boxOf(1, 1, -1, 2, 2, 1);
    const QBBox holdsIt = boxOf(-10, -10, -10, 10, 10, 10);
    // Ends at x = 1.5, halfway through the test box, which runs from 1 to 2.
    const QBBox cutsIt = boxOf(-10, -10, -10, 1.5, 10, 10);
    const QBBox missesIt = boxOf(5, 5, 5, 6, 6, 6);
    // One combination of the three stages with the expected answers: 0 inside, 1 outside, 2 partly
    // inside. A miss at one stage outweighs a cut at another, any cut without a miss gives 2, and
    // 0 needs every stage to hold the whole box.
    struct Case {
        const char* name;
        QBBox limitBox;
        // The clip node keeps what lies in this box; none without a node.
        const QBBox* clipKeeps;
        // The volume, moved so that it holds, cuts or misses the test box.
        double volumeShiftX;
        int box;
        int point;
    };
    // In the fourth case the limit box alone would give 2, but the volume at x 10 .. 14 misses the
    // box, so the answer is 1. In the sixth the volume starts at x = 1.5 and cuts the box.
    const Case cases[] = {
        {"all hold it", holdsIt, &holdsIt, 0, 0, 0},
        {"no clip snapshot", holdsIt, nullptr, 0, 0, 0},
        {"the limit box cuts it", cutsIt, nullptr, 0, 2, 0},
        {"the limit box cuts it, the volume misses it", cutsIt, nullptr, 10, 1, 1},
        {"the clip cuts it", holdsIt, &cutsIt, 0, 2, 0},
        {"the volume cuts it", holdsIt, &holdsIt, 1.5, 2, 1},
        {"the limit box misses it", missesIt, nullptr, 0, 1, 1},
        {"the clip misses it", holdsIt, &missesIt, 0, 1, 1},
    };
    // The point (1.2, 1.5, 0): in the test box, left of 1.5 (where the cutting boxes end).
    const QBVector3T<double> point(1.2, 1.5, 0);
    // Each case gets a new engine state, so no clip node is carried over to the next one.
    for (const Case& c : cases) {
        TestEngineState state;
        PointClipManager& clip = *state.getPointSelectionManager()->getPointClipManager();
        // The node goes on the stack before the selection is built, since the snapshot is taken in
        // the constructor. With true the node removes what lies outside its volume.
        if (c.clipKeeps != nullptr) {
            clip.addClipNode(
                clipNodeOf({boxVolume(*c.clipKeeps, GeometryVolumeFilter::GEO_VOLUME_ADD)}, true));
        }
        auto scan = bareScan(&state, L"S", {0, 0, 0});
        VoxelContainer container(scan.get());
        ekRectanglePointSelect selection(&state);
        // An empty clip stack gives no snapshot at all rather than an empty one.
        EXPECT_EQ(selection.getClipFilter() != nullptr, c.clipKeeps != nullptr) << c.name;
        selection.addTree(scan.get());
        // Replaces the limit box that the constructor took from the engine state.
        selection.setLimitBoxPlanes(limitBoxFacePlanes(c.limitBox));
        selection.setRectangleVolumes(squarePrism(c.volumeShiftX, 0, 4 + c.volumeShiftX, 4, 2, -2));
        EXPECT_EQ(selection.checkScan(tested, scan.get()), c.box) << c.name;
        EXPECT_EQ(selection.checkVoxelContainer(tested, &container), c.box) << c.name;
        // The point at x = 1.2 is inside the boxes that end at 1.5 but outside the volume that
        // starts there. So the cut cases have box answer 2 with either point answer.
        EXPECT_EQ(selection.checkPoint(point, &container), c.point) << c.name;
        // Without a scan the point is taken as world coordinates. The scan sits at the origin, so
        // the answer must agree with the one through the container.
        EXPECT_EQ(selection.pointInsideSelection(point, nullptr), c.point == 0) << c.name;
    }
}

TEST(ekPointSelect, WithoutAVolumeEveryTestAnswersOutside)
{
    TestEngineState state;
    auto scan = bareScan(&state, L"S", {0, 0, 0});
    ekRectanglePointSelect selection(&state);
    // The scan is recorded, so a missing record cannot be what puts the box outside.
    selection.addTree(scan.get());
    const QBBox box = boxOf(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(selection.checkScan(box, scan.get()), 1);
    // The plane selection differs here: without a filter its checkPoint() lets a point through
    // that passes the other stages.
    EXPECT_EQ(selection.checkPoint({0.5, 0.5, 0.5}, nullptr), 1);
    EXPECT_FALSE(selection.intersects(box));
    EXPECT_FALSE(selection.isBoundDefniteInside(box, scan.get()));
    EXPECT_FALSE(selection.pointInsideSelection({0.5, 0.5, 0.5}, nullptr));
}

TEST(ekPointSelect, AStateWithoutProjectOrLimitBoxGivesTheDefaults)
{
    LogCapture log;
    // Construction goes on after the message and leaves a usable object whose filters are null.
    ekRectanglePointSelect fromNothing(nullptr);
    EXPECT_TRUE(
        log.contains(L"Error --> ekPointSelect::ekPointSelect(): expected an engine state, got none"));
    EXPECT_EQ(fromNothing.getLimitBoxeFilter(), nullptr);
    EXPECT_EQ(fromNothing.getClipFilter(), nullptr);

    // A limit box whose faces were cleared.
    TestEngineState state;
    state.getActiveLimitBox()->clear();
    // A state alone is not enough: a limit box without faces also leaves the filter null, and the
    // reason is logged.
    ekRectanglePointSelect withoutBox(&state);
    EXPECT_TRUE(log.contains(
        L"Error --> ekPointSelect::ekPointSelect(): expected a limit box of six faces, got none"));
    EXPECT_EQ(withoutBox.getLimitBoxeFilter(), nullptr);
}

TEST(ekPointSelect, TheConstructionTakesTheLimitBoxFacesAndTheGeoReferencedTransform)
{
    TestEngineState state;
    // The geo reference makes the transform differ from the identity, so that reference planes and
    // current planes can be told apart.
    state.getPointCloudProject()->setGeoReference({100, 200, 0});
    state.getActiveLimitBox()->fromBounds(boxOf(-1, -2, -3, 1, 2, 3));
    ekRectanglePointSelect selection(&state);
    // World to global: back by the geo reference first (the world-coordinate information is the
    // identity here).
    EXPECT_NEAR((selection.getWorldToGlobalTransform() * QBVector3T<double>(100, 200, 0)).length(), 0.0,
                1e-9);
    // Each coordinate is 0.1 short of its face; the next point is 0.1 past the face at z = 3.
    EXPECT_TRUE(selection.pointInLimitBox({0.9f, 1.9f, 2.9f}));
    EXPECT_FALSE(selection.pointInLimitBox({0.0f, 0.0f, 3.1f}));
    // The reference planes are the current ones carried by the inverse transform: the box's corner
    // in the world lies on them once carried so.
    const QBVector3T<double> corner =
        selection.getWorldToGlobalTransform().getInverse() * QBVector3T<double>(1, 2, 3);
    // A corner of a box lies on exactly three of its six faces. For the other three the distance
    // is negative, as the normals point outward, so no plane may give more than the tolerance.
    int touching = 0;
    for (const QBPlane& plane : selection.getReferenceLimitBoxPlanes()) {
        const double distance = plane.distanceToPlane(corner);
        EXPECT_LE(distance, 1e-6);
        // Planes carried with the transform itself instead of its inverse would not pass through
        // the carried corner, and the count would fall short of three.
        touching += std::abs(distance) < 1e-6 ? 1 : 0;
    }
    EXPECT_EQ(touching, 3);
}

TEST(ekPointSelect, TheCoordinateSystemUpdateMovesTheLimitBoxThroughTheReference)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 10)), 0);
    ekRectanglePointSelect selection(&fixture.state());
    setSquareVolume(selection);
    // The limit box and the volume are set to different sizes, so a mix-up between them would show
    // after the move.
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(0, 0, 0, 2, 2, 2)));
    const std::vector<QBPlane> before = selection.getLimitBoxPlanes();
    const std::vector<ekTriangleSelectionVolume> volumesBefore = selection.getTriangleSelectionVolume();

    // Same coordinate system, flag clear: nothing to do.
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0));
    // False here means that no update was due, not that one failed; the next part gets the same
    // answer from a real failure.
    EXPECT_FALSE(selection.updateVolumes(&fixture.state()));
    EXPECT_EQ(selection.getLimitBoxPlanes(), before);

    selection.setCoordinateSystemChanged(true);
    // The failing reference must leave nothing half done: both the planes and the volumes are
    // compared with their state before the call.
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0, true));
    EXPECT_FALSE(selection.updateVolumes(&fixture.state()));
    EXPECT_EQ(selection.getLimitBoxPlanes(), before);
    expectSameVolumes(selection.getTriangleSelectionVolume(), volumesBefore, 0.0);

    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0));
    // The flag is still set from before the failure, so the update now runs and moves everything
    // by 10 along x.
    ASSERT_TRUE(selection.updateVolumes(&fixture.state()));
    const std::vector<QBPlane> moved = limitBoxFacePlanes(boxOf(10, 0, 0, 12, 2, 2));
    const std::vector<QBPlane> now = selection.getLimitBoxPlanes();
    for (std::size_t i = 0; i < 6; ++i) {
        // Compared by index, so the update must also keep the order of the planes.
        EXPECT_TRUE(now[i].equals(moved[i], 1e-9)) << "plane " << i;
    }
    EXPECT_TRUE(selection.pointInLimitBox({11.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(selection.pointInLimitBox({1.0f, 1.0f, 1.0f}));
    expectSameVolumes(selection.getTriangleSelectionVolume(), squarePrism(10, 0, 14, 4, 2, -2), 1e-9);
    // The bounding box follows the volume (x 0 .. 4 becomes 10 .. 14), not the smaller limit box.
    EXPECT_NEAR(selection.getBoundingBox().getMin().x, 10.0, 1e-9);
    EXPECT_NEAR(selection.getBoundingBox().getMax().x, 14.0, 1e-9);
    // The reference volumes follow the current ones (the world-to-global transform is the
    // identity here).
    expectSameVolumes(selection.getReferenceFilter()->getTriangleSelectionVolumes(),
                      selection.getTriangleSelectionVolume(), 1e-9);
}

TEST(ekPointSelect, TheCommonPropertiesWriteTheRecordFieldsAndTheTransformColumnByColumn)
{
    TestEngineState state;
    auto scan = bareScan(&state, L"scan-A", {1, 2, 3});
    // The numeric fields get different values, so that one written in place of another would be
    // noticed.
    RectangleSelectionNode record;
    record.selectionType = 7;
    record.layerIndex = 4;
    record.selectionSource = 2;
    record.selectionId = 9;
    record.inverted = true;
    record.limitBoxEnabled = true;
    record.boundingBox = boxOf(-1, -2, -3, 4, 5, 6);
    record.globalTransform = QBTransform(QBRotationMatrix({0, 0, 90}, {1, 1, 1}), {10, 20, 30});
    record.coordinateSystem = L"EPSG:32610";
    record.coordinateSystemChanged = true;
    for (std::size_t i = 0; i < 6; ++i) {
        // The offset carries the index, which lets a single plane, number 5 with D = -5, check the
        // order.
        record.limitBoxPlanes[i] = QBPlane(0, 0, 1, -static_cast<double>(i));
    }
    // A record for a scan that the project does not have. It must survive loading and saving with
    // its placement.
    SimpleTreeNode missing;
    missing.fileId = L"scan-gone";
    missing.visible = true;
    missing.position = {1, 2, 3};
    missing.rotation = {0, 0, 45};
    missing.scale = {1, 1, 2};
    record.trees.push_back(missing);
    ekRectanglePointSelect selection;
    selection.onLoad(&state, &record);
    // Added after the load, so its record follows the loaded one: index 0 is the missing scan and
    // index 1 this one.
    selection.addTree(scan.get());

    // A null element is accepted and nothing is written.
    selection.writeSelectionElement(nullptr);
    CqmpRectangleSelection kind;
    selection.writeSelectionElement(&kind);
    EXPECT_EQ(childTags(kind), (std::vector<std::wstring>{L"VolumeInfo", L"CommonProperties"}));
    const auto* common = childAs<CqmpCommonProperties>(kind, 1);
    ASSERT_NE(common, nullptr);
    // The order is part of the check, since the lookups below go by position. No ClipFilters tag
    // appears because this selection has no clip snapshot.
    EXPECT_EQ(
        childTags(*common),
        (std::vector<std::wstring>{L"BoundingBox", L"Inverted", L"LayerIndex", L"SelectionSource",
                                   L"SelectionId", L"GlobalTransform", L"LimitBoxEnabled", L"LimitBoxPlanes",
                                   L"TreeLists", L"CoordinateSystemChanged", L"CoordinateSystem"}));
    // The selection type belongs to the element itself and is not among its children.
    EXPECT_EQ(common->getSelectionType(), 7);
    EXPECT_EQ(childAs<CqmpSelectionBoundingBox>(*common, 0) != nullptr, true);
    EXPECT_EQ(childAs<CqmpInverted>(*common, 1)->getValue(), 1);
    EXPECT_EQ(childAs<CqmpLayerIndex>(*common, 2)->getValue(), 4);
    EXPECT_EQ(childAs<CqmpSelectionSource>(*common, 3)->getValue(), 2);
    EXPECT_EQ(childAs<CqmpSelectionId>(*common, 4)->getValue(), 9);

    // Column j of the matrix is where the transform takes axis j, less the translation; row i of
    // it is component i: m21 is row 2 of column 1, the y of the image of the x axis.
    const auto* matrix = childAs<CqmpGlobalTransform>(*common, 5);
    ASSERT_NE(matrix, nullptr);
    const QBTransform& t = record.globalTransform;
    // Where the transform takes the origin is its translation; taking it away from the image of
    // the x axis leaves the first column.
    const QBVector3T<double> origin = t * QBVector3T<double>(0, 0, 0);
    const QBVector3T<double> xAxis = t * QBVector3T<double>(1, 0, 0) - origin;
    EXPECT_NEAR(matrix->getM11(), xAxis.x, 1e-12);
    // This signed check tells columns from rows: for a turn about z, the transposed matrix has the
    // opposite sign here.
    EXPECT_NEAR(matrix->getM21(), xAxis.y, 1e-12);
    // A quarter turn takes the x axis to plus or minus y, so the entry has size 1. It makes sure
    // that the rotation was not lost.
    EXPECT_NEAR(std::abs(matrix->getM21()), 1.0, 1e-12);
    // The translation (10, 20, 30) stands in the fourth column, and the bottom row is 0, 0, 0, 1.
    EXPECT_NEAR(matrix->getM14(), 10.0, 1e-12);
    EXPECT_NEAR(matrix->getM24(), 20.0, 1e-12);
    EXPECT_NEAR(matrix->getM34(), 30.0, 1e-12);
    EXPECT_NEAR(matrix->getM41(), 0.0, 1e-12);
    EXPECT_NEAR(matrix->getM44(), 1.0, 1e-12);

    const auto* planes = childAs<CqmpLimitBoxPlanes>(*common, 7);
    ASSERT_NE(planes, nullptr);
    ASSERT_EQ(planes->getChildren().size(), 6u);
    EXPECT_EQ(childAs<CqmpPlane>(*planes, 5)->getIndex(), 5);
    EXPECT_EQ(childAs<CqmpPlane>(*planes, 5)->getD(), -5.0);

    const auto* trees = childAs<CqmpTreeLists>(*common, 8);
    ASSERT_NE(trees, nullptr);
    ASSERT_EQ(trees->getChildren().size(), 2u);
    const auto* gone = childAs<CqmpTree>(*trees, 0);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(childTags(*gone), (std::vector<std::wstring>{L"FileId", L"Visible", L"CurrentPos",
                                                           L"CurrentRot", L"CurrentScale"}));
    EXPECT_EQ(childAs<CqmpFileId>(*gone, 0)->getValue(), L"scan-gone") << "a missing scan keeps its id";
    // Only the z scale differs from 1, so the value shows that the components keep their places.
    EXPECT_EQ(childAs<CqmpCurrentScale>(*gone, 4)->getZ(), 2.0);
    EXPECT_EQ(childAs<CqmpTree>(*trees, 1)->getIndex(), 1);
    EXPECT_EQ(childAs<CqmpFileId>(*childAs<CqmpTree>(*trees, 1), 0)->getValue(), L"scan-A");
    EXPECT_EQ(childAs<CqmpCoordinateSystem>(*common, 10)->getValue(), L"EPSG:32610");
}

TEST(ekPointSelect, TheClipSnapshotIsSavedAndLoadedWithTheStatesOptions)
{
    TestEngineState state;
    state.getPointSelectionManager()->getPointClipManager()->addClipNode(
        clipNodeOf({boxVolume(boxOf(0, 0, 0, 1, 1, 1), GeometryVolumeFilter::GEO_VOLUME_ADD)}, true));
    ekRectanglePointSelect selection(&state);
    ASSERT_NE(selection.getClipFilter(), nullptr);
    // The node keeps the unit cube, so (2, 2, 2) is clipped and the cube's centre passes.
    EXPECT_FALSE(selection.isPassedClipFilter({2, 2, 2}));
    EXPECT_TRUE(selection.isPassedClipFilter({0.5, 0.5, 0.5}));
    // The snapshot does not follow later changes of the stack.
    state.getPointSelectionManager()->getPointClipManager()->popAllClipNodes();
    // The stack is empty now, yet the point is still rejected: the selection answers from its own
    // copy.
    EXPECT_FALSE(selection.isPassedClipFilter({2, 2, 2}));

    CqmpRectangleSelection kind;
    selection.writeSelectionElement(&kind);
    const auto* written = childAs<CqmpCommonProperties>(kind, 1);
    ASSERT_NE(written, nullptr);
    // The clip filters come after the tags that are written without a snapshot.
    EXPECT_EQ(childTags(*written).back(), L"ClipFilters");

    RectangleSelectionNode record;
    ClipNode node;
    node.clipOutside = true;
    record.clipFilters.clipNodes.push_back(node);
    QBPointCloudFilterOptions options;
    options.setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    // The record carries clip nodes but sets no options. The mode is put on the state before the
    // load, because the loaded snapshot takes it from there.
    state.setPointCloudFilterOptions(options);
    ekRectanglePointSelect loaded;
    loaded.onLoad(&state, &record);
    ASSERT_NE(loaded.getClipFilter(), nullptr);
    // One node in the record gives one node in the snapshot, even though no volume was put in it.
    EXPECT_EQ(loaded.getClipFilter()->getClipNodeNum(), 1);
    EXPECT_EQ(loaded.getClipFilter()->getPointCloudFilterOptions().getMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
}

} // namespace
} // namespace tessaline::test
