// Operation trees: their shape under appends, pops and merges, the node rule (with filters that
// count how often they are asked), overlap with a selection, the flat selection list, the related
// scans, saving and loading through records read from the element tree, and trees far deeper than
// a thread's stack would allow by recursion.

#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "filters/SelectionRecordReader.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Flag = OperationTreeNode::OperationFlag;

// A filter of one fixed answer that counts the questions put to it and to its clones.
class CountingFilter : public EngineSpatialFilter {
public:
    // The answer is a plain int so that tests can also use values that no FilterResult names, such
    // as 3 and -1.
    CountingFilter(int answer, std::shared_ptr<std::atomic<int>> asked, int tag = 0)
        : m_answer(answer), m_asked(std::move(asked)), m_tag(tag)
    {
    }
    FilterResult checkScan(const QBBox&, const VoxelTreeRunTime*) const override { return ask(); }
    FilterResult checkVoxelContainer(const QBBox&, const VoxelContainer*) const override { return ask(); }
    FilterResult checkPoint(const QBVector3T<double>&, const VoxelContainer*) const override { return ask(); }
    // There is no moved version of this filter, so trees holding it must not be transformed.
    EngineSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
    // The clone shares the counter and keeps the tag. Trees hold clones, so without the sharing a
    // test could not see how often its operand was asked.
    EngineSpatialFilter* clone() const override { return new CountingFilter(m_answer, m_asked, m_tag); }
    // Fit only for filters made with new, as clone() does; the temporaries and locals in the tests
    // must not be freed this way.
    void free() override { delete this; }
    int tag() const { return m_tag; }

private:
    FilterResult ask() const
    {
        // Increments the shared number, not the pointer, which is why a const method can do it. It
        // is atomic, so questions from several threads would be counted too.
        ++*m_asked;
        return static_cast<FilterResult>(m_answer);
    }
    int m_answer;
    std::shared_ptr<std::atomic<int>> m_asked;
    int m_tag;
};

std::shared_ptr<std::atomic<int>> counter()
{
    return std::make_shared<std::atomic<int>>(0);
}

int tagOf(const OperationTreeNode* node)
{
    // A null node, a node without a filter and a filter of another class all end as -1, so a wrong
    // shape shows as a failed comparison instead of a crash.
    const auto* filter =
        node != nullptr ? dynamic_cast<const CountingFilter*>(node->getImpFilter()) : nullptr;
    return filter != nullptr ? filter->tag() : -1;
}

// A tree of leaves tagged 1, 2, 3, ... appended with the flags.
OperationTree treeOf(int leaves, Flag flag = OperationTreeNode::OPERATION_UNION)
{
    OperationTree tree;
    for (int i = 1; i <= leaves; ++i) {
        // Each leaf gets a counter that nobody reads; these trees are compared by tag and shape,
        // not by how often they are asked.
        tree.addNode(CountingFilter(0, counter(), i), flag);
    }
    return tree;
}

TEST(OperationTree, AppendsLeanLeftWithTheNewestOperandOnTheRight)
{
    OperationTree tree;
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.checkPoint({0, 0, 0}, nullptr), 1) << "an empty tree";
    tree.addNode(CountingFilter(0, counter(), 1), OperationTreeNode::OPERATION_UNION);
    tree.addNode(CountingFilter(0, counter(), 2), OperationTreeNode::OPERATION_SUBTRACT);
    tree.addNode(CountingFilter(0, counter(), 3), OperationTreeNode::OPERATION_INTERSECT);
    // Each append puts a new root over the old one, so the expected shape is ((1 - 2) n 3). The
    // root carries the flag of the third append and its left child that of the second; the first
    // operand had nothing to be joined to.
    const OperationTreeNode* root = tree.getRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getOperationFlag(), OperationTreeNode::OPERATION_INTERSECT);
    EXPECT_EQ(tagOf(root->getRightChild()), 3);
    ASSERT_NE(root->getLeftChild(), nullptr);
    EXPECT_EQ(root->getLeftChild()->getOperationFlag(), OperationTreeNode::OPERATION_SUBTRACT);
    EXPECT_EQ(tagOf(root->getLeftChild()->getLeftChild()), 1);
    EXPECT_EQ(tagOf(root->getLeftChild()->getRightChild()), 2);
    EXPECT_EQ(tagOf(tree.getBackNode()), 3);
    EXPECT_EQ(tagOf(treeOf(1).getBackNode()), 1) << "a lone leaf is its own back node";
}

TEST(OperationTree, PopsRemoveTheNewestOperandOrTheOlderPart)
{
    OperationTree single = treeOf(1);
    single.popNode();
    EXPECT_TRUE(single.isEmpty());
    // Popping an empty tree is allowed and leaves it empty.
    single.popNode();
    EXPECT_TRUE(single.isEmpty());

    OperationTree three = treeOf(3);
    // From ((1 u 2) u 3) the newest operand goes, and the old left child (1 u 2) becomes the root.
    three.popNode();
    ASSERT_FALSE(three.isEmpty());
    EXPECT_EQ(tagOf(three.getRootNode()->getLeftChild()), 1);
    EXPECT_EQ(tagOf(three.getRootNode()->getRightChild()), 2);

    OperationTree left = treeOf(3);
    // The opposite cut: (1 u 2) goes and leaf 3 alone is left as the root.
    left.popLeftNode();
    EXPECT_EQ(tagOf(left.getRootNode()), 3);
    EXPECT_TRUE(left.getRootNode()->isLeaf());
}

TEST(OperationTree, MergesCopyTheOtherTree)
{
    OperationTree tree = treeOf(2);
    // Kept to compare addresses, which shows whether the old nodes were reused or replaced.
    const OperationTreeNode* before = tree.getRootNode();
    tree.mergeTree(OperationTree(), OperationTreeNode::OPERATION_UNION);
    EXPECT_EQ(tree.getRootNode(), before) << "an empty other tree changes nothing";

    const OperationTree other = treeOf(2);
    OperationTree empty;
    // With nothing to subtract from, the flag has no effect on the result: the tree simply becomes
    // a copy of the other, with leaf 2 still on the right.
    empty.mergeTree(other, OperationTreeNode::OPERATION_SUBTRACT);
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_NE(empty.getRootNode(), other.getRootNode());
    EXPECT_NE(empty.getRootNode()->getRightChild()->getImpFilter(),
              other.getRootNode()->getRightChild()->getImpFilter())
        << "the leaves are clones";
    EXPECT_EQ(tagOf(empty.getRootNode()->getRightChild()), 2);

    tree.mergeTree(other, OperationTreeNode::OPERATION_SUBTRACT);
    EXPECT_EQ(tree.getRootNode()->getOperationFlag(), OperationTreeNode::OPERATION_SUBTRACT);
    // The merging tree keeps its own nodes: the old root is moved under the new one as it is, and
    // only the other tree is copied.
    EXPECT_EQ(tree.getRootNode()->getLeftChild(), before);
    EXPECT_EQ(tagOf(tree.getRootNode()->getRightChild()->getRightChild()), 2);

    // Into the right-most leaf: (1 u 2) becomes (1 u (2 n copy)).
    OperationTree rightMost = treeOf(2);
    // The copied leaf has tag 1 and the leaf it joins tag 2, so a swap of the two sides would be
    // noticed.
    rightMost.mergeTreeToMostRightLeafNode(treeOf(1), OperationTreeNode::OPERATION_INTERSECT);
    const OperationTreeNode* replaced = rightMost.getRootNode()->getRightChild();
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->getOperationFlag(), OperationTreeNode::OPERATION_INTERSECT);
    EXPECT_EQ(tagOf(replaced->getLeftChild()), 2);
    EXPECT_EQ(tagOf(replaced->getRightChild()), 1);
}

TEST(OperationTree, TheNodeRuleAsksTheOlderPartOnlyWhenTheNewestOperandDoesNotDecide)
{
    // Answers are given as numbers: 0 inside, 1 outside, 2 partly. The newest operand is asked
    // first, and olderAsked tells whether its answer left the matter open.
    struct Case {
        const char* name;
        int flag;
        int older;
        int newest;
        int answer;
        bool olderAsked;
    };
    // The newest operand decides alone when it is inside a union (0), inside a subtraction (1) or
    // outside an intersection (1). Otherwise the older answer counts: older inside minus newest
    // partly gives 2, but older outside minus newest partly stays 1. A flag of 3 gives 0 without
    // asking the older part.
    const Case cases[] = {
        {"union, newest holds", 0, 1, 0, 0, false},
        {"union, older holds", 0, 0, 1, 0, true},
        {"union, partly and outside", 0, 2, 1, 2, true},
        {"union, both outside", 0, 1, 1, 1, true},
        {"subtraction, newest holds", 1, 0, 0, 1, false},
        {"subtraction, newest misses", 1, 2, 1, 2, true},
        {"subtraction, older outside and newest partly", 1, 1, 2, 1, true},
        {"subtraction, older inside and newest partly", 1, 0, 2, 2, true},
        {"intersection, newest misses", 2, 0, 1, 1, false},
        {"intersection, older partly", 2, 2, 0, 2, true},
        {"intersection, both inside", 2, 0, 0, 0, true},
        {"flag 3", 3, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        const auto olderAsked = counter();
        const auto newestAsked = counter();
        OperationTree tree;
        // Appended first, so it becomes the left, older operand; the next append carries the flag
        // under test.
        tree.addNode(CountingFilter(c.older, olderAsked), OperationTreeNode::OPERATION_UNION);
        tree.addNode(CountingFilter(c.newest, newestAsked), static_cast<Flag>(c.flag));
        EXPECT_EQ(tree.checkPoint({0, 0, 0}, nullptr), c.answer) << c.name;
        EXPECT_EQ(tree.checkScan(QBBox(), nullptr), c.answer) << c.name;
        EXPECT_EQ(tree.checkVoxelContainer(QBBox(), nullptr), c.answer) << c.name;
        // Three kinds of question were put, one each, so the newest operand is asked exactly once
        // per question.
        EXPECT_EQ(newestAsked->load(), 3) << c.name;
        EXPECT_EQ(olderAsked->load(), c.olderAsked ? 3 : 0) << c.name;
    }
    // 3 and -1 are not among the answers 0 to 2, and show that a lone leaf's answer is passed on
    // unchanged.
    for (int answer : {0, 1, 2, 3, -1}) {
        const auto asked = counter();
        OperationTree leaf;
        leaf.setRootNode(CountingFilter(answer, asked));
        EXPECT_EQ(leaf.checkPoint({0, 0, 0}, nullptr), answer) << "a lone leaf answers its filter";
        // Has to come before the next line, which asks the same filter a second time.
        EXPECT_EQ(asked->load(), 1) << "a lone leaf is asked once";
        EXPECT_EQ(OperationTree::checkPointWithLeaf({0, 0, 0}, nullptr, *leaf.getRootNode()), answer)
            << "the node rule gives a lone leaf's answer too";
    }
    // Deeper: in ((A u B) u C) with C holding the point, neither A nor B is asked.
    const auto deepAsked = counter();
    OperationTree deep;
    // A and B share one counter, so a single zero covers both. A would answer inside as well, so
    // the result alone could not tell who was asked.
    deep.addNode(CountingFilter(0, deepAsked), OperationTreeNode::OPERATION_UNION);
    deep.addNode(CountingFilter(1, deepAsked), OperationTreeNode::OPERATION_UNION);
    deep.addNode(CountingFilter(0, counter()), OperationTreeNode::OPERATION_UNION);
    EXPECT_EQ(deep.checkPoint({0, 0, 0}, nullptr), 0);
    EXPECT_EQ(deepAsked->load(), 0);
}

TEST(OperationTree, OverlapConvertsAndRelatedScansFollowTheSelections)
{
    TestEngineState state;
    VoxelTreeRunTime a(&state);
    a.setId(L"A");
    VoxelTreeRunTime b(&state);
    b.setId(L"B");
    VoxelTreeRunTime c(&state);
    c.setId(L"C");
    ekRectanglePointSelect p;
    p.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    p.addTree(&b);
    // A type that is neither of the flags used below (0 and 1), so a kept type can be told from
    // one overwritten with a node's flag.
    p.setSelectionType(5);
    ekRectanglePointSelect q;
    q.setRectangleVolumes(squarePrism(10, 0, 14, 4, 2, -2));
    q.addTree(&a);
    q.addTree(&b);
    q.setSelectionType(5);
    q.setLayerIndex(3);
    ekRectanglePointSelect r;
    r.setRectangleVolumes(squarePrism(20, 0, 24, 4, 2, -2));
    r.addTree(&c);

    OperationTree pq;
    pq.addNode(p, OperationTreeNode::OPERATION_UNION);
    pq.addNode(q, OperationTreeNode::OPERATION_UNION);
    std::vector<ekPointSelect*> list;
    // The list is filled with selections that the caller has to release with free(), as the loop
    // below does.
    pq.getRootNode()->convertToSelectionList(&state, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getSelectionType(), 5) << "the first keeps its type";
    EXPECT_EQ(list[1]->getSelectionType(), 0) << "the newer part takes the node's flag";
    EXPECT_EQ(list[1]->checkPoint({11, 1, 0}, nullptr), 0);
    for (ekPointSelect* s : list) {
        s->free();
    }

    OperationTree qr;
    qr.addNode(q, OperationTreeNode::OPERATION_UNION);
    qr.addNode(r, OperationTreeNode::OPERATION_UNION);
    OperationTree nested;
    nested.setRootNode(p);
    // Builds P - (Q u R), where the newer part is itself a tree and not a leaf.
    nested.mergeTree(qr, OperationTreeNode::OPERATION_SUBTRACT);
    // The pointers in the list have been freed, so they must go before it is filled again.
    list.clear();
    nested.getRootNode()->convertToSelectionList(&state, list);
    // Two entries, not three: the subtree (Q u R) is folded into one multi selection, which takes
    // the subtraction's flag 1 as its type.
    ASSERT_EQ(list.size(), 2u);
    const auto* multi = dynamic_cast<const MultiPointSelect*>(list[1]);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->getSelectionType(), 1);
    EXPECT_EQ(multi->getAllSelections().size(), 2u);
    EXPECT_EQ(multi->getLayerIndex(), 3) << "the layer of the first of them";
    for (ekPointSelect* s : list) {
        s->free();
    }

    // Starts with C already present. P adds B, Q adds A while its B is skipped, and R's C is
    // skipped as well, so the order is C, B, A with no scan twice.
    std::vector<VoxelTreeRunTime*> scans = {&c};
    nested.getAllRelatedScans(scans);
    EXPECT_EQ(scans, (std::vector<VoxelTreeRunTime*>{&c, &b, &a}));

    // Overlap with a selection: the union asks its newest operand, the subtraction its older part.
    ekRectanglePointSelect nearQ;
    // Overlaps Q in the corner [13, 14] x [3, 4] and touches neither P nor R.
    nearQ.setRectangleVolumes(squarePrism(13, 3, 15, 5, 2, -2));
    EXPECT_TRUE(pq.getRootNode()->intersect(&nearQ));
    EXPECT_FALSE(nested.getRootNode()->intersect(&nearQ)) << "only P counts in P - (Q u R)";
    CountingFilter notASelection(0, counter());
    // A filter that is not a point selection cannot be compared by its volumes, and the answer is
    // then that it overlaps.
    EXPECT_TRUE(nested.getRootNode()->intersect(&notASelection));
}

TEST(OperationTree, SavedTreesLoadBackAndAnswerAsBefore)
{
    TestEngineState state;
    CqmpOperationTree emptyElement;
    OperationTree().onSave(&emptyElement);
    EXPECT_TRUE(emptyElement.getChildren().empty()) << "an empty tree writes no RootNode";

    ekRectanglePointSelect rectangle;
    rectangle.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    // The slab 1.5 < x < 2.5, which cuts through the rectangle and also through the edge of the
    // inner square at x = 2.
    ekPlaneSelect plane(nullptr, 0, QBPlane(1, 0, 0, -2), 0.5);
    ekRectanglePointSelect inner;
    inner.setRectangleVolumes(squarePrism(2, 2, 8, 8, 2, -2));
    const std::vector<const ekPointSelect*> members = {&inner};
    MultiPointSelect multi(members.data(), members.size());
    // The shape is (rectangle u multi) - plane, so the saved tree has three kinds of leaf and a
    // nested inner node.
    OperationTree tree;
    tree.addNode(rectangle, OperationTreeNode::OPERATION_UNION);
    tree.addNode(multi, OperationTreeNode::OPERATION_UNION);
    tree.addNode(plane, OperationTreeNode::OPERATION_SUBTRACT);

    // Another element type than the one above: the root is written as a child of whatever element
    // is passed in.
    CqmpDeleteRegion element;
    tree.onSave(&element);
    const auto* root = childAs<CqmpRootNode>(element, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getLeafNode(), 0);
    // The root holds the flag of the last append, the subtraction.
    EXPECT_EQ(root->getOperationFlag(), 1);
    OperationTreeIntermNode record;
    selectionreader::readNode(*root, record);
    OperationTree loaded;
    // Filled beforehand, so that loading has to replace the old content and not add to it.
    loaded.addNode(rectangle, OperationTreeNode::OPERATION_UNION);
    loaded.onLoad(&state, &record);
    // The step 0.5 is exact in binary, so the grid also hits faces such as x = 0, 4 and 1.5, where
    // a small change in a plane would flip the answer.
    for (double x = -1; x <= 9; x += 0.5) {
        for (double y = -1; y <= 9; y += 0.5) {
            EXPECT_EQ(loaded.checkPoint({x, y, 0}, nullptr), tree.checkPoint({x, y, 0}, nullptr))
                << x << " " << y;
        }
    }
    EXPECT_EQ(tree.checkPoint({2.2, 1, 0}, nullptr), 1) << "cut out by the slab";
    EXPECT_EQ(tree.checkPoint({6, 6, 0}, nullptr), 0) << "the multi selection's member";

    // A record with neither a leaf nor children clears the tree, even one that held nodes before.
    OperationTreeIntermNode nothing;
    loaded.onLoad(&state, &nothing);
    EXPECT_TRUE(loaded.isEmpty());
}

TEST(OperationTree, DamagedRecordsLoadAsEmptyOperands)
{
    TestEngineState state;
    OperationTreeIntermNode record;
    record.operationFlag = 0;
    record.right = std::make_unique<OperationTreeNodeIntermNode>();
    RectangleSelectionNode leaf;
    const std::vector<ekTriangleSelectionVolume> v = squarePrism(0, 0, 4, 4, 2, -2);
    // The square is made of two triangular volumes, so both have to be copied to cover it.
    leaf.volumes = {v[0], v[1]};
    record.right->leaf = std::make_unique<RectangleSelectionNode>(leaf);
    // No left child; and a second tree whose leaf is of no selection kind.
    LogCapture log;
    OperationTree tree;
    tree.onLoad(&state, &record);
    ASSERT_FALSE(tree.isEmpty());
    // The missing child becomes an empty operand, not a null pointer, so an inner node still has
    // both sides after loading.
    ASSERT_NE(tree.getRootNode()->getLeftChild(), nullptr);
    EXPECT_TRUE(tree.getRootNode()->getLeftChild()->isEmptyOperand());
    EXPECT_EQ(tree.checkPoint({1, 1, 0}, nullptr), 0);
    // The right operand misses x = 5 and the empty one holds nothing, so the union is outside.
    EXPECT_EQ(tree.checkPoint({5, 1, 0}, nullptr), 1);
    EXPECT_EQ(log.texts().size(), 1u);

    OperationTreeIntermNode unknown;
    // The base record belongs to no particular kind of selection. The tree still gets a root, but
    // that leaf answers outside and is saved without any content.
    unknown.leaf = std::make_unique<SelectionNode>();
    OperationTree odd;
    odd.onLoad(&state, &unknown);
    ASSERT_FALSE(odd.isEmpty());
    EXPECT_EQ(odd.checkPoint({1, 1, 0}, nullptr), 1);
    CqmpOperationTree saved;
    odd.onSave(&saved);
    const auto* root = childAs<CqmpRootNode>(saved, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getLeafNode(), 1);
    ASSERT_NE(root->getImpFilter(), nullptr);
    EXPECT_TRUE(root->getImpFilter()->getChildren().empty()) << "an empty ImpFilter";
}

TEST(OperationTree, TenThousandAppendsAreTestedCopiedAndReleasedWithoutRecursion)
{
    ekRectanglePointSelect holds;
    holds.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    ekRectanglePointSelect misses;
    misses.setRectangleVolumes(squarePrism(10, 0, 14, 4, 2, -2));
    OperationTree tree;
    // The oldest operand ends up at the bottom left, under 9999 inner nodes.
    tree.addNode(holds, OperationTreeNode::OPERATION_UNION);
    for (int i = 1; i < 10000; ++i) {
        tree.addNode(misses, OperationTreeNode::OPERATION_UNION);
    }
    // The worst case: only the oldest operand holds the point, so the whole left spine is walked.
    const QBVector3T<double> p(1, 1, 0);
    EXPECT_EQ(tree.checkPoint(p, nullptr), 0);
    // Lies in neither rectangle, so the walk goes through the entire spine and still ends outside.
    EXPECT_EQ(tree.checkPoint({20, 1, 0}, nullptr), 1);
    OperationTree copy(tree);
    EXPECT_EQ(copy.checkPoint(p, nullptr), 0);
    // A clone is released through free(), so the pointer needs that as its deleter in place of
    // delete.
    std::unique_ptr<EngineSpatialFilter, void (*)(EngineSpatialFilter*)> cloned(
        tree.clone(), [](EngineSpatialFilter* f) { f->free(); });
    EXPECT_EQ(cloned->checkPoint(p, nullptr), 0);
    // Assignment also has to release the ten thousand operands the copy already holds, so it tests
    // copying and releasing together.
    copy = tree;
    EXPECT_EQ(copy.checkPoint(p, nullptr), 0);
    std::vector<VoxelTreeRunTime*> scans;
    // No scan was added to either rectangle, so the list stays empty; the point is that the walk
    // gets through the deep tree.
    tree.getAllRelatedScans(scans);
    EXPECT_TRUE(scans.empty());
    tree.updateSelectionVolumeByOffset(QBTransform());
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
}

} // namespace
} // namespace tessaline::test
