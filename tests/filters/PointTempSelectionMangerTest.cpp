// The temporary selection: its operand list and flags, the statistics, copies, and the plane
// thickness and scan visibility handed to its operands.

#include "filters/PointSelectTestSupport.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The source number is a tag by which a test tells one operand from another. Each square is 4
// wide, so squares started 10 apart do not overlap.
ekRectanglePointSelect squareAt(double x0, int source = 0)
{
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(x0, 0, x0 + 4, 4, 2, -2));
    selection.setSelectionSource(source);
    return selection;
}

// Sources 1, 2 and 3 go in with the operands in that order, so the position in the list can be
// checked against the tag as i + 1.
TEST(PointTempSelectionManger, GivesItsOperandsAndFlagsOldestFirst)
{
    PointTempSelectionManger temp;
    EXPECT_TRUE(temp.getSelectionList().empty());
    EXPECT_TRUE(temp.getSelectionListOperationFlag().empty());
    // The first operand has nothing to be combined with, so its INTERSECT shows up nowhere. Three
    // operands therefore give two flags, those of the second and the third.
    temp.addSelectionNode(squareAt(0, 1), OperationTreeNode::OPERATION_INTERSECT);
    EXPECT_TRUE(temp.getSelectionListOperationFlag().empty()) << "a lone leaf has no flags";
    temp.addSelectionNode(squareAt(10, 2), OperationTreeNode::OPERATION_SUBTRACT);
    temp.addSelectionNode(squareAt(20, 3), OperationTreeNode::OPERATION_UNION);
    const std::vector<const ekPointSelect*> list = temp.getSelectionList();
    ASSERT_EQ(list.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(list[static_cast<std::size_t>(i)], nullptr);
        EXPECT_EQ(list[static_cast<std::size_t>(i)]->getSelectionSource(), i + 1);
    }
    EXPECT_EQ(temp.getSelectionListOperationFlag(),
              (std::vector<OperationTreeNode::OperationFlag>{OperationTreeNode::OPERATION_SUBTRACT,
                                                             OperationTreeNode::OPERATION_UNION}));

    // The index 5 goes in twice and before 2, yet {2, 5} must come back: sorted and without
    // duplicates.
    temp.addOverlayLayerIndices(5);
    temp.addOverlayLayerIndices(2);
    temp.addOverlayLayerIndices(5);
    temp.setHasPointInTempSelection(true);
    temp.setHasOverlapWithExistingLayers(true);
    EXPECT_EQ(temp.getOverlapLayerIndices(), (std::vector<int>{2, 5}));
    PointTempSelectionManger copy(temp);
    // The copy is emptied before the source is looked at, so a tree shared between the two would
    // show as missing operands in temp.
    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_FALSE(copy.getHasPointInTempSelection());
    EXPECT_EQ(temp.getSelectionList().size(), 3u) << "the source keeps its tree";
    // x = 21, y = 1 lies in the third square, which runs from x = 20 to 24 and was joined last by
    // a union, so the earlier subtraction cannot remove it.
    EXPECT_EQ(temp.getImpOperationTree().checkPoint({21, 1, 0}, nullptr), 0);
    temp.resetStatisticInfo();
    EXPECT_TRUE(temp.getOverlapLayerIndices().empty());
    EXPECT_FALSE(temp.getHasOverlapWithExistingLayers());
    EXPECT_FALSE(temp.getHasPointInTempSelection());
    EXPECT_EQ(temp.getSelectionList().size(), 3u) << "the statistics go, the tree stays";
    temp.popSelectionNode();
    EXPECT_EQ(temp.getSelectionList().size(), 2u);
}

TEST(PointTempSelectionManger, PlaneThicknessAndScanVisibilityReachTheOperands)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    scan.setId(L"S");
    scan.setVisible(true);
    // Both planes start at a thickness of 0.5, which differs from the 2.0 set later, so an operand
    // that was not reached can be recognised.
    ekPlaneSelect plane(nullptr, 0, QBPlane(0, 0, 1, 0), 0.5);
    plane.addTree(&scan);
    ekPlaneSelect nestedPlane(nullptr, 0, QBPlane(0, 0, 1, 0), 0.5);
    const std::vector<const ekPointSelect*> inner = {&nestedPlane};
    MultiPointSelect nested(inner.data(), inner.size());
    const std::vector<const ekPointSelect*> members = {&plane, &nested};
    MultiPointSelect multi(members.data(), members.size());

    PointTempSelectionManger temp;
    temp.addSelectionNode(plane, OperationTreeNode::OPERATION_UNION);
    temp.addSelectionNode(multi, OperationTreeNode::OPERATION_UNION);
    // The new thickness must reach a plane that is an operand itself and a plane directly inside a
    // multi selection, but not one a level deeper.
    temp.updatePlaneSelection(2.0);
    // The results are read from the manager's own operands. It keeps copies, as the first test
    // shows by handing it temporaries, so the local plane would not show the change.
    const std::vector<const ekPointSelect*> list = temp.getSelectionList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(dynamic_cast<const ekPlaneSelect*>(list[0])->getDistance(), 2.0);
    const auto* held = dynamic_cast<const MultiPointSelect*>(list[1]);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(dynamic_cast<const ekPlaneSelect*>(held->getAllSelections()[0])->getDistance(), 2.0);
    const auto* deeper = dynamic_cast<const MultiPointSelect*>(held->getAllSelections()[1]);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(dynamic_cast<const ekPlaneSelect*>(deeper->getAllSelections()[0])->getDistance(), 0.5)
        << "nested multi selections keep theirs";

    EXPECT_TRUE(list[0]->treeInTreeList(&scan));
    temp.setPointCloudEditTreeVisibility(&scan, false);
    // The list is fetched again after the change instead of going on with the pointers read before
    // it. Hiding the scan must take it out of the plane's tree list.
    EXPECT_FALSE(temp.getSelectionList()[0]->treeInTreeList(&scan));
}

} // namespace
} // namespace tessaline::test
