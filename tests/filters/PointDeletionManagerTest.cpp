// The deletion: its tree, the undo of a merge, deep copies and its element.

#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The square covers x0 to x0 + 4 in x, 0 to 4 in y and -2 to 2 in z. The tests place squares ten
// apart, so they never overlap and a point such as (21, 1, 0) lies in the square at 20 alone.
ekRectanglePointSelect squareAt(double x0, int source = 0)
{
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(x0, 0, x0 + 4, 4, 2, -2));
    selection.setSelectionSource(source);
    return selection;
}

// Wraps one filter as the root of a tree, the form in which mergeSelectionNode takes a selection.
OperationTree leafTree(const EngineSpatialFilter& filter)
{
    OperationTree tree;
    tree.setRootNode(filter);
    return tree;
}

TEST(PointDeletionManager, UndoRemovesTheLastMergeWithItsSubtraction)
{
    const ekRectanglePointSelect s = squareAt(0);
    const ekRectanglePointSelect p = squareAt(10);
    const ekRectanglePointSelect a = squareAt(20);
    const ekRectanglePointSelect b = squareAt(30);

    PointDeletionManager deletion;
    EXPECT_TRUE(deletion.isEmpty());
    // Undo on an empty deletion has to be harmless, and the merges that follow must work as if it
    // had not been called.
    deletion.popSelectionNode();
    // (S minus P) empties.
    deletion.mergeSelectionNode(leafTree(s), OperationTreeNode::OPERATION_UNION);
    deletion.mergeSelectionNode(leafTree(p), OperationTreeNode::OPERATION_SUBTRACT);
    // One undo takes back two merges here: the subtraction of P and the union of S beneath it. A
    // subtraction is not a step of its own for the undo.
    deletion.popSelectionNode();
    EXPECT_TRUE(deletion.isEmpty());

    // ((A minus P) union B) leaves (A minus P).
    deletion.mergeSelectionNode(leafTree(a), OperationTreeNode::OPERATION_UNION);
    deletion.mergeSelectionNode(leafTree(p), OperationTreeNode::OPERATION_SUBTRACT);
    deletion.mergeSelectionNode(leafTree(b), OperationTreeNode::OPERATION_UNION);
    // The last union was B, so B goes and the subtraction made before it stays. That is why the
    // root is a subtraction again afterwards.
    deletion.popSelectionNode();
    const OperationTreeNode* root = deletion.getImpOperationTree().getRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getOperationFlag(), OperationTreeNode::OPERATION_SUBTRACT);
    // The tree answers 0 for a point it holds and 1 for one outside. x = 21 lies in A, which spans
    // 20 to 24, while x = 31 lay in B, which is gone.
    EXPECT_EQ(deletion.getImpOperationTree().checkPoint({21, 1, 0}, nullptr), 0);
    EXPECT_EQ(deletion.getImpOperationTree().checkPoint({31, 1, 0}, nullptr), 1);

    // Copies are deep.
    PointDeletionManager copy;
    // Assignment to an existing object is tested here, not copy construction. Clearing the source
    // next would leave a shared tree empty or dangling.
    copy = deletion;
    deletion.clear();
    EXPECT_EQ(copy.getImpOperationTree().checkPoint({21, 1, 0}, nullptr), 0);
    deletion.setImpOperationTree(copy.getImpOperationTree());
    // Different root addresses show that the setter copies the tree too, so both managers can free
    // their own nodes.
    EXPECT_NE(deletion.getImpOperationTree().getRootNode(), copy.getImpOperationTree().getRootNode());
    EXPECT_EQ(deletion.getImpOperationTree().checkPoint({21, 1, 0}, nullptr), 0);
}

TEST(PointDeletionManager, AnEmptyDeletionSavesARegionWithoutRoot)
{
    PointDeletionManager deletion;
    CqmpDeleteRegionManager element;
    // The region element is written even when there is nothing to delete. It just has no children,
    // while a single merged selection gives it a root node.
    deletion.onSave(&element);
    EXPECT_EQ(childTags(element), (std::vector<std::wstring>{L"DeleteRegion"}));
    EXPECT_TRUE(childAs<CqmpDeleteRegion>(element, 0)->getChildren().empty());

    deletion.mergeSelectionNode(leafTree(squareAt(0)), OperationTreeNode::OPERATION_UNION);
    CqmpDeleteRegionManager full;
    deletion.onSave(&full);
    EXPECT_EQ(childTags(*childAs<CqmpDeleteRegion>(full, 0)), (std::vector<std::wstring>{L"RootNode"}));
}

} // namespace
} // namespace tessaline::test
