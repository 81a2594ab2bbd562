// The annotated selection record: its id and index, and its ownership of its tree.

#include "filters/PointSelectTestSupport.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/QBAnnotatedSelection.h>
#include <tessaline/filters/ekRectanglePointSelect.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

ekRectanglePointSelect squareAt(double x0, int source = 0)
{
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(x0, 0, x0 + 4, 4, 2, -2));
    selection.setSelectionSource(source);
    return selection;
}

// The record deletes what it owns, so most steps check that a tree is neither shared nor released
// too early.
TEST(QBAnnotatedSelection, OwnsItsTreeAndCopiesItDeeply)
{
    QBAnnotatedSelection first;
    QBAnnotatedSelection second;
    EXPECT_NE(first.getId(), second.getId());
    EXPECT_FALSE(first.getId().empty());
    EXPECT_EQ(first.getIndex(), -1);
    EXPECT_EQ(first.getOperationTree(), nullptr);

    auto* tree = new OperationTree();
    tree->setRootNode(squareAt(0));
    first.setOperationTree(tree);
    first.setOperationTree(nullptr);
    EXPECT_EQ(first.getOperationTree(), tree) << "null keeps the tree";
    // Handing over the tree already held must not release it, as the later checkPoint call still
    // uses it.
    first.setOperationTree(tree);
    EXPECT_EQ(first.getOperationTree(), tree) << "the same tree again changes nothing";
    {
        // Both copies die at the end of this block. If either shared the tree instead of cloning
        // it, the source would be left with a released one.
        QBAnnotatedSelection copy(first);
        EXPECT_EQ(copy.getId(), first.getId());
        EXPECT_NE(copy.getOperationTree(), tree);
        QBAnnotatedSelection assigned;
        assigned = first;
        EXPECT_NE(assigned.getOperationTree(), tree);
    }
    EXPECT_EQ(first.getOperationTree()->checkPoint({1, 1, 0}, nullptr), 0) << "usable after the copies went";
    auto* other = new OperationTree();
    // The record takes over the new tree in place of the old one, so the pointer in tree must not
    // be used from this point on.
    first.setOperationTree(other);
    EXPECT_EQ(first.getOperationTree(), other);
}

} // namespace
} // namespace tessaline::test
