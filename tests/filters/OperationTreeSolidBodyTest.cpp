// Operation trees in solid-body mode: per-scan bodies of trees of rectangle, lasso and plane
// selections against the node rule on a grid, scans without a body, rebuilds, and one rebuild for
// many threads.

#include "filters/ClipTestSupport.h"
#include "filters/SolidBodyTestSupport.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Flag = OperationTreeNode::OperationFlag;

constexpr auto kUnion = OperationTreeNode::OPERATION_UNION;
constexpr auto kSubtract = OperationTreeNode::OPERATION_SUBTRACT;
constexpr auto kIntersect = OperationTreeNode::OPERATION_INTERSECT;
constexpr auto kIn = EngineSpatialFilter::FILTER_INSIDE;
constexpr auto kOut = EngineSpatialFilter::FILTER_OUTSIDE;

// The selections the trees combine; faces on whole and half coordinates (the plane's on
// x + y = 2.6 and 3.6), which the grid never meets.
struct Selections {
    // Declared before the selections, so the scans are built first and destroyed last. The
    // selections are handed addresses of these members, so a Selections object has to stay where
    // it was built.
    SolidScans scans;
    ekRectanglePointSelect wide;   // [0, 3] x [0, 2], scans A and B
    ekLassoPointSelect lasso;      // a triangle and a square, scan A only
    ekPlaneSelect slab;            // |x + y - 3.1| < 0.5 within z in [-1, 1], scans A and B
    ekRectanglePointSelect narrow; // [1, 5] x [1, 3] within z in [-1, 1], scans A and B

    Selections()
    {
        wide.setRectangleVolumes(squarePrism(0, 0, 3, 2, 2, -2));
        wide.addTree(&scans.a);
        wide.addTree(&scans.b);
        auto volumes = squarePrism(0.5, 2.5, 1.5, 4.5, 2, -2);
        // Appended to the same volume list, so one lasso has two separate pieces: nothing lies
        // between x = 1.5 and x = 3.
        volumes.push_back(prism({3, 0, 2}, {5, 0, 2}, {3, 3, 2}, {0, 0, -4}));
        lasso.setVolumes(volumes);
        lasso.addTree(&scans.a);
        // The normal (1, 1, 0) is not of unit length; 0.5 bounds the raw value x + y - 3.1. The
        // point (2, 1) gives -0.1 and is inside, (0.5, 0.5) gives -2.1 and is outside.
        slab.setPlaneInfo(QBPlane(1, 1, 0, -3.1), 0.5);
        // The box reaches far past the other shapes in x and y, so in these trees it cuts in z
        // alone.
        slab.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-20, -20, -1, 20, 20, 1)));
        slab.addTree(&scans.a);
        slab.addTree(&scans.b);
        narrow.setRectangleVolumes(squarePrism(1, 1, 5, 3, 2, -2));
        narrow.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-20, -20, -1, 20, 20, 1)));
        narrow.addTree(&scans.a);
        narrow.addTree(&scans.b);
    }
};

// A recipe rather than a finished tree: the same shape can be built twice, once to answer by the
// node rule and once from bodies.
struct TreeCase {
    const char* name;
    std::function<void(OperationTree&, const Selections&)> build;
};

std::vector<TreeCase> treeCases()
{
    return {
        {"union",
         [](OperationTree& t, const Selections& s) {
             t.addNode(s.wide, kUnion);
             t.addNode(s.lasso, kUnion);
         }},
        {"subtraction",
         [](OperationTree& t, const Selections& s) {
             t.addNode(s.narrow, kUnion);
             t.addNode(s.slab, kSubtract);
         }},
        {"intersection",
         [](OperationTree& t, const Selections& s) {
             t.addNode(s.wide, kUnion);
             t.addNode(s.slab, kIntersect);
         }},
        {"chain of all three",
         [](OperationTree& t, const Selections& s) {
             // Appends lean left, so this is ((wide u lasso) - slab) n narrow. The point (1.2,
             // 1.2, 0) lies in wide, its sum 2.4 is below the slab's 2.6, and narrow holds it, so
             // it stays inside.
             t.addNode(s.wide, kUnion);
             t.addNode(s.lasso, kUnion);
             t.addNode(s.slab, kSubtract);
             t.addNode(s.narrow, kIntersect);
         }},
        {"merged subtree subtracted",
         [](OperationTree& t, const Selections& s) {
             // A local tree is enough here, because merging copies its nodes. The result is narrow
             // - (lasso u slab).
             OperationTree cut;
             cut.addNode(s.lasso, kUnion);
             cut.addNode(s.slab, kUnion);
             t.addNode(s.narrow, kUnion);
             t.mergeTree(cut, kSubtract);
         }},
        {"merged into the right-most leaf",
         [](OperationTree& t, const Selections& s) {
             // Gives wide u (narrow n slab). Through mergeTree it would be (wide u narrow) n slab,
             // and (0.5, 0.5, 0), which wide holds but the slab does not, would change from inside
             // to outside.
             OperationTree other;
             other.setRootNode(s.slab);
             t.addNode(s.wide, kUnion);
             t.addNode(s.narrow, kUnion);
             t.mergeTreeToMostRightLeafNode(other, kIntersect);
         }},
    };
}

TEST(OperationTreeSolidBody, BodiesAgreeWithTheNodeRuleOnAGrid)
{
    Selections s;
    const auto points = solidGridPoints();
    const auto boxes = solidGridBoxes();
    for (const TreeCase& c : treeCases()) {
        SCOPED_TRACE(c.name);
        OperationTree exact;
        c.build(exact, s);
        OperationTree bodies;
        c.build(bodies, s);
        bodies.setUseSolidBody(true);
        // Guards against an empty comparison: two trees that answer outside everywhere would agree
        // at each point and prove nothing.
        int inside = 0;
        // Both scans are asked because the lasso belongs to scan A alone, so the same point can
        // have different answers in A and B.
        for (const VoxelContainer* container : {&s.scans.inA, &s.scans.inB}) {
            for (const auto& p : points) {
                const auto want = exact.checkPoint(p, container);
                ASSERT_EQ(bodies.checkPoint(p, container), want)
                    << describe(p) << " in scan " << (container == &s.scans.inA ? "A" : "B");
                inside += want == kIn ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 0);
        int decided = 0;
        for (const auto& box : boxes) {
            const auto body = bodies.checkVoxelContainer(box, &s.scans.inA);
            // Boxes are compared through a helper, not by equality. The node rule joins one answer
            // per selection, and two partial answers do not tell it whether both parts together
            // fill the box.
            EXPECT_TRUE(boxAnswersAgree(body, exact.checkVoxelContainer(box, &s.scans.inA)))
                << describe(box) << " body " << body;
            // The same box asked by scan and by container has to get the same answer, since both
            // name scan A.
            EXPECT_EQ(bodies.checkScan(box, &s.scans.a), body) << describe(box);
            decided += body != EngineSpatialFilter::FILTER_PARTIAL ? 1 : 0;
        }
        // Partial is a weak answer that settles nothing; more than half of the boxes must come out
        // inside or outside, or the bodies would be of little use.
        EXPECT_GT(decided, static_cast<int>(boxes.size()) / 2);
        // One rebuild serves the points of both scans and the boxes: the count is per tree, not
        // per scan or per question.
        EXPECT_EQ(bodies.getSolidBodyRebuildCount(), 1u);
    }
}

TEST(OperationTreeSolidBody, AScanWithoutABodyIsOutside)
{
    Selections s;
    // The box and the point below lie well within wide, so where wide alone would decide, it is
    // the scan and not the geometry that makes the answer outside.
    const QBBox box = boxOf(0.2, 0.2, -0.5, 0.8, 0.8, 0.5);
    const QBVector3T<double> p(0.5, 0.5, 0);
    for (const TreeCase& c : treeCases()) {
        OperationTree tree;
        c.build(tree, s);
        tree.setUseSolidBody(true);
        EXPECT_EQ(tree.checkScan(box, &s.scans.c), kOut) << c.name;
        EXPECT_EQ(tree.checkVoxelContainer(box, &s.scans.inC), kOut) << c.name;
        EXPECT_EQ(tree.checkPoint(p, &s.scans.inC), kOut) << c.name;
    }
    // Subtracting from a selection without the scan leaves nothing; B is not in the lasso.
    OperationTree tree;
    tree.addNode(s.lasso, kUnion);
    // Scan B gets its body from wide alone here, so a first operand without the scan must not
    // empty the union.
    tree.addNode(s.wide, kUnion);
    tree.setUseSolidBody(true);
    EXPECT_EQ(tree.checkPoint(p, &s.scans.inB), kIn);
    // Appended after a query, so the bodies already built for B are out of date and have to be
    // replaced before the next answer.
    tree.addNode(s.wide, kSubtract);
    EXPECT_EQ(tree.checkPoint(p, &s.scans.inB), kOut);
    // An empty tree holds nothing.
    OperationTree empty;
    empty.setUseSolidBody(true);
    EXPECT_EQ(empty.checkScan(box, &s.scans.a), kOut);
    EXPECT_EQ(empty.checkPoint(p, &s.scans.inA), kOut);
}

TEST(OperationTreeSolidBody, ChangesOfTheNodesRebuildAndCopiesStartWithoutTheMode)
{
    Selections s;
    OperationTree tree;
    tree.setUseSolidBody(true);
    tree.addNode(s.wide, kUnion);
    // In wide, and in the slab too: 2.3 + 1.1 - 3.1 = 0.3, below 0.5. Adding or removing the slab
    // therefore flips the answer.
    const QBVector3T<double> p(2.3, 1.1, 0);
    EXPECT_EQ(tree.checkPoint(p, &s.scans.inA), kIn);
    // Asked again without a change in between, so the count below stays at 1.
    EXPECT_EQ(tree.checkPoint(p, &s.scans.inA), kIn);
    EXPECT_EQ(tree.getSolidBodyRebuildCount(), 1u);

    // The order matters, as each change starts from the tree the one before left: wide - slab,
    // wide, wide - slab, slab alone, wide.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"addNode", [&] { tree.addNode(s.slab, kSubtract); }},
        {"popNode", [&] { tree.popNode(); }},
        {"mergeTree",
         [&] {
             OperationTree other;
             other.setRootNode(s.slab);
             tree.mergeTree(other, kSubtract);
         }},
        {"popLeftNode", [&] { tree.popLeftNode(); }},
        {"setRootNode", [&] { tree.setRootNode(s.wide); }},
    };
    // The last two answers are both inside, so for setRootNode a stale body would show only in the
    // rebuild count, not in the answer.
    const std::vector<EngineSpatialFilter::FilterResult> after = {kOut, kIn, kOut, kIn, kIn};
    std::uint64_t builds = 1;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i].second();
        // Checked before the query: a change only marks the bodies, and the next question rebuilds
        // them.
        EXPECT_TRUE(tree.solidBodiesNeedUpdate()) << changes[i].first;
        EXPECT_EQ(tree.checkPoint(p, &s.scans.inA), after[i]) << changes[i].first;
        EXPECT_EQ(tree.getSolidBodyRebuildCount(), ++builds) << changes[i].first;
    }
    // A copy answers by the node rule; assignment keeps this tree's mode and marks its bodies.
    OperationTree copy(tree);
    EXPECT_FALSE(copy.getUseSolidBody());
    OperationTree other;
    other.setRootNode(s.narrow);
    // The source tree never had the mode switched on, yet the target keeps its own setting.
    tree = other;
    EXPECT_TRUE(tree.getUseSolidBody());
    // Narrow holds this point, while wide ends at x = 3, so an answer from the old bodies would be
    // outside.
    EXPECT_EQ(tree.checkPoint(QBVector3T<double>(4.5, 2.5, 0), &s.scans.inA), kIn);
    // A point without a container names no scan: the node rule answers.
    EXPECT_EQ(tree.checkPoint(QBVector3T<double>(4.5, 2.5, 0), nullptr), kIn);
}

TEST(OperationTreeSolidBody, ConcurrencyEightThreadsTestingADirtyTreeRebuildOnce)
{
    Selections s;
    OperationTree tree;
    tree.addNode(s.wide, kUnion);
    tree.addNode(s.slab, kSubtract);
    // No question is asked before the threads start, so the first rebuild falls to them.
    tree.setUseSolidBody(true);
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Holds the threads at a common start, so that their first questions meet the unbuilt
            // bodies at nearly the same time.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 40; ++i) {
                // Adding t makes neighbouring threads ask for different points at the same step.
                // The first point has the sum 3.0, in the slab, and is cut out; the second has 1.0
                // and stays in.
                const bool cut = (i + t) % 2 == 0;
                const QBVector3T<double> p =
                    cut ? QBVector3T<double>(2.1, 0.9, 0) : QBVector3T<double>(0.5, 0.5, 0);
                // The comparison binds tighter than the conditional, so each wrong answer adds
                // one. The main thread checks the total once the threads are joined.
                wrong += tree.checkPoint(p, &s.scans.inA) != (cut ? kOut : kIn) ? 1 : 0;
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(tree.getSolidBodyRebuildCount(), 1u);
}

} // namespace
} // namespace tessaline::test
