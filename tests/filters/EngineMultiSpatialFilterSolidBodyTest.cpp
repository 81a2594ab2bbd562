// The clip stack's solid-body modes: per-scan bodies against the one-by-one rule on a grid, scans
// without a body, when the bodies are rebuilt, what clones take, and one rebuild for many threads.

#include "filters/ClipTestSupport.h"
#include "filters/SolidBodyTestSupport.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/QBSolidBodyManager.h"
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointClipNode.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Mode = QBPointCloudFilterOptions::Mode;

constexpr auto kAdd = GeometryVolumeFilter::GEO_VOLUME_ADD;
constexpr auto kCut = GeometryVolumeFilter::GEO_VOLUME_SUBTRACT;
constexpr auto kIn = EngineSpatialFilter::FILTER_INSIDE;
constexpr auto kOut = EngineSpatialFilter::FILTER_OUTSIDE;

// Releases a filter through its own free() instead of delete, so that a unique_ptr can own what
// clone() returns. unique_ptr does not call its deleter for a null pointer, so no null check is
// needed here.
struct FreeEngineFilter {
    void operator()(EngineSpatialFilter* filter) const { filter->free(); }
};

// Default limit box of volumeOf. It reaches well past the rectangles of these tests, whose corners
// stay between -1 and 5, so a volume is cut in z or at its sides by this box only when a case
// passes a tighter one.
const QBBox kLimit = boxOf(-50, -50, -50, 50, 50, 50);

ClipVolume volumeOf(double x0, double y0, double x1, double y1, GeometryVolumeFilter::GeoVolumeType type,
                    const QBBox& limitBox = kLimit)
{
    return {rectangleVolume(x0, y0, x1, y1, type), limitBox};
}

// One clip stack to try. nodes[n] and clipOutside[n] describe the same node, so both vectors must
// have the same length: fill() indexes clipOutside by the node's position without a range check.
struct StackCase {
    const char* name;
    std::vector<std::vector<ClipVolume>> nodes;
    // True keeps what lies inside the node's volumes, false removes it.
    std::vector<bool> clipOutside;
};

// In the first stack (3, 3) is kept, while (1.5, 1.5) lies in the hole 1..2 by 1..2.5 and is
// clipped. In the third, the second node removes the strip x 2..3 only for z between -1 and 1, and
// its cut volume takes y 1..2 out of the removed region, so (2.5, 1.5, 0) survives both nodes
// while (2.5, 0.5, 0) does not.
std::vector<StackCase> stackCases()
{
    return {
        {"kept inside, a hole cut out", {{volumeOf(0, 0, 4, 4, kAdd), volumeOf(1, 1, 2, 2.5, kCut)}}, {true}},
        {"clipped inside", {{volumeOf(1, 0.5, 3, 3.5, kAdd)}}, {false}},
        {"two nodes, one cut by its limit box",
         {{volumeOf(0, 0, 5, 4, kAdd)},
          {volumeOf(2, -1, 3, 5, kAdd, boxOf(-50, -50, -1, 50, 50, 1)), volumeOf(2, 1, 3, 2, kCut)}},
         {true, false}},
        {"two added volumes side by side",
         {{volumeOf(0, 0, 2, 2, kAdd), volumeOf(3, 0, 5, 3, kAdd)}},
         {true}},
    };
}

// Puts both scans A and B in the list of each node, so the two scans must get the same answers.
// Scan C stays unlisted.
void fill(EngineMultiSpatialFilter& multi, const StackCase& stack, const SolidScans& scans)
{
    for (std::size_t n = 0; n < stack.nodes.size(); ++n) {
        multi.addFilter(clipNodeOf(stack.nodes[n], stack.clipOutside[n], {&scans.a, &scans.b}));
    }
}

// Two filters get equal nodes. The first keeps the default options, which use no bodies, and so
// serves as the reference; the second answers from its bodies.
TEST(EngineMultiSpatialFilterSolidBody, BodiesAgreeWithTheOneByOneRuleOnAGrid)
{
    SolidScans scans;
    const auto points = solidGridPoints();
    const auto boxes = solidGridBoxes();
    for (const StackCase& stack : stackCases()) {
        for (Mode mode : {QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT,
                          QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED}) {
            SCOPED_TRACE(std::string(stack.name) + ", options mode " + std::to_string(mode));
            EngineMultiSpatialFilter exact(EngineMultiSpatialFilter::OPERATION_INTERSECT);
            EngineMultiSpatialFilter bodies(EngineMultiSpatialFilter::OPERATION_INTERSECT);
            fill(exact, stack, scans);
            fill(bodies, stack, scans);
            // Setting the mode after the nodes is enough: the first check below finds the bodies
            // out of date and builds them.
            bodies.setPointCloudFilterOptions(QBPointCloudFilterOptions().setMode(mode));
            int inside = 0;
            for (const auto& p : points) {
                const auto want = exact.checkPoint(p, &scans.inA);
                // ASSERT stops at the first wrong point, so a broken body does not flood the log
                // with the whole grid. B is compared with A's expected answer because both scans
                // are in the same node lists.
                ASSERT_EQ(bodies.checkPoint(p, &scans.inA), want) << describe(p);
                EXPECT_EQ(bodies.checkPoint(p, &scans.inB), want) << describe(p);
                inside += want == kIn ? 1 : 0;
            }
            // Guards against an empty comparison: if the grid lay wholly inside or wholly outside
            // the stack, two filters with a constant answer would agree too.
            EXPECT_GT(inside, 0);
            EXPECT_LT(inside, static_cast<int>(points.size()));
            int decided = 0;
            for (const auto& box : boxes) {
                const auto body = bodies.checkVoxelContainer(box, &scans.inA);
                // Boxes are compared through boxAnswersAgree and not for equality as the points
                // are. The count of decided boxes below keeps a body from passing by answering
                // partial everywhere.
                EXPECT_TRUE(boxAnswersAgree(body, exact.checkVoxelContainer(box, &scans.inA)))
                    << describe(box) << " body " << body;
                // The scan test and the container test for A must give the identical answer for
                // the same box, so here equality is required.
                EXPECT_EQ(bodies.checkScan(box, &scans.a), body) << describe(box);
                decided += body != EngineSpatialFilter::FILTER_PARTIAL ? 1 : 0;
            }
            // The bodies decide most boxes, not only answer 2.
            EXPECT_GT(decided, static_cast<int>(boxes.size()) / 2);
            // All the point, container and scan tests above, for A and for B, must have shared one
            // build.
            EXPECT_EQ(bodies.getSolidBodyRebuildCount(), 1u);
        }
    }
}

// Separates two situations that are easily confused: a scan that no node lists passes whole, while
// a listed scan whose region came out empty is clipped whole.
TEST(EngineMultiSpatialFilterSolidBody, AScanWithoutABodyPassesAndOneLeftNothingIsClipped)
{
    SolidScans scans;
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    // Kept inside for A; B's node keeps an empty region (no volume with a body).
    multi.addFilter(clipNodeOf({volumeOf(0, 0, 4, 4, kAdd)}, true, {&scans.a}));
    // Listing B is what matters here: the node gives B an entry although its volume adds nothing
    // to it.
    multi.addFilter(clipNodeOf({boxVolume(boxOf(0, 0, 0, 1, 1, 1), kAdd, kLimit)}, true, {&scans.b}));
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    // Far from both nodes' volumes, so an inside answer for this point or box can come only from
    // the rule for scans without a body.
    const QBVector3T<double> far(20, 20, 0.3);
    const QBBox farBox = boxOf(20, 20, 0, 21, 21, 1);
    // C is in no node's list: everything of it passes.
    EXPECT_EQ(multi.checkScan(farBox, &scans.c), kIn);
    EXPECT_EQ(multi.checkVoxelContainer(farBox, &scans.inC), kIn);
    EXPECT_EQ(multi.checkPoint(far, &scans.inC), kIn);
    // A keeps only the inside of its volume.
    EXPECT_EQ(multi.checkPoint(far, &scans.inA), kOut);
    // Inside the square 0..4, so A's body holds it.
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(1.1, 1.1, 0.3), &scans.inA), kIn);
    // B's body holds nothing: the whole scan is clipped (the multi-plane box has no body).
    EXPECT_EQ(multi.checkScan(farBox, &scans.b), kOut);
    // This point lies in the unit cube and in the 0..4 square, so the one-by-one rule would keep
    // it, as the null container below shows. The outside answer therefore proves that B's body was
    // asked.
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(0.5, 0.5, 0.5), &scans.inB), kOut);
    // A point without a container names no scan: the one-by-one rule.
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(0.5, 0.5, 0.5), nullptr), kIn);
    // The same point passed for scan C above; without a scan it is tested against the nodes'
    // volumes and fails the first.
    EXPECT_EQ(multi.checkPoint(far, nullptr), kOut);
    // An empty stack with bodies passes everything.
    EngineMultiSpatialFilter empty(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    empty.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED));
    // With no nodes no scan is listed, so A is now treated as C was above.
    EXPECT_EQ(empty.checkScan(farBox, &scans.a), kIn);
    EXPECT_EQ(empty.checkPoint(far, &scans.inA), kIn);
}

// Follows the rebuild count through the list changes: 1 after the first node, 2 after the second,
// 3 after the removal. Both repeated checks and clones must leave it alone.
TEST(EngineMultiSpatialFilterSolidBody, ChangesOfTheListRebuildAndClonesTakeTheBodies)
{
    SolidScans scans;
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    // The mode is set while the list is still empty, so nodes added later must reach the bodies as
    // well.
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    multi.addFilter(clipNodeOf({volumeOf(0, 0, 4, 4, kAdd)}, true, {&scans.a}));
    // Lies in the square 0..4 and also in the strip x 3..4 of the node added later, so its answer
    // flips when that node comes and goes.
    const QBVector3T<double> p(3.3, 1.1, 0.3);
    EXPECT_EQ(multi.checkPoint(p, &scans.inA), kIn);
    EXPECT_EQ(multi.checkPoint(p, &scans.inA), kIn);
    EXPECT_EQ(multi.getSolidBodyRebuildCount(), 1u) << "unchanged bodies are not rebuilt";
    // Bodies are kept per listed scan, not per node: A alone gives one key, and the second node
    // adds B for a total of two.
    EXPECT_EQ(multi.getSolidBodyManager().getKeys().size(), 1u);

    multi.addFilter(clipNodeOf({volumeOf(3, 0, 4, 4, kAdd)}, false, {&scans.a, &scans.b}));
    // Adding a node only marks the bodies out of date; the next check rebuilds them.
    EXPECT_TRUE(multi.solidBodiesNeedUpdate());
    EXPECT_EQ(multi.checkPoint(p, &scans.inA), kOut);
    EXPECT_EQ(multi.getSolidBodyRebuildCount(), 2u);
    EXPECT_EQ(multi.getSolidBodyManager().getKeys().size(), 2u);

    // A clone of current bodies answers from its copy without a build of its own.
    std::unique_ptr<EngineSpatialFilter, FreeEngineFilter> copy(multi.clone());
    // clone() returns the base type. The cast pointer is a view for the calls below, and copy
    // stays the owner.
    auto* copied = dynamic_cast<EngineMultiSpatialFilter*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->solidBodiesNeedUpdate());
    EXPECT_EQ(copied->checkPoint(p, &scans.inA), kOut);
    // In the square but outside the strip x 3..4, so both nodes let it pass.
    EXPECT_EQ(copied->checkPoint(QBVector3T<double>(1.1, 1.1, 0.3), &scans.inA), kIn);
    // The count starts at 0 in the clone and is not taken over from the source, which stands at 2.
    EXPECT_EQ(copied->getSolidBodyRebuildCount(), 0u);

    // Removes the strip node, so p is kept again, and B loses the only node that listed it.
    multi.popBackFilter();
    EXPECT_EQ(multi.checkPoint(p, &scans.inA), kIn);
    EXPECT_EQ(multi.getSolidBodyRebuildCount(), 3u);
    // Options mode 0: the one-by-one rule again, which clips B by the first node too.
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_OFF));
    // The remaining node lists only A, but the one-by-one rule does not look at the scan: x = 9.1
    // is beyond the square, so B's point is clipped. With bodies, B is unlisted and the same point
    // passes below.
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(9.1, 1.1, 0.3), &scans.inB), kOut);
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(9.1, 1.1, 0.3), &scans.inB), kIn);
}

// A change from exact to accelerated must take effect on bodies that already exist, without
// counting as a rebuild.
TEST(EngineMultiSpatialFilterSolidBody, AcceleratedModeSwitchedOnAfterTheBuildStillAnswers)
{
    SolidScans scans;
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    multi.addFilter(clipNodeOf({volumeOf(0, 0, 4, 4, kAdd)}, true, {&scans.a}));
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    const QBVector3T<double> p(1.1, 1.1, 0.3);
    EXPECT_EQ(multi.checkPoint(p, &scans.inA), kIn);
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED));
    // The built bodies switch to accelerated containment with their structure made at once.
    EXPECT_EQ(multi.checkPoint(p, &scans.inA), kIn);
    // Beyond x = 4. With the inside point above it shows that the switched body still tells the
    // two sides apart.
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(5.1, 1.1, 0.3), &scans.inA), kOut);
    EXPECT_EQ(multi.getSolidBodyRebuildCount(), 1u);
    const auto& store = multi.getSolidBodyManager();
    // Must hold before element 0 is read below.
    ASSERT_EQ(store.getBodies().size(), 1u);
    EXPECT_EQ(store.getBodies()[0].getImpl().getContainmentMode(),
              Marvane::Orvalis::SolidModeling::QBSolidBody::Impl::kAcceleratedContainment);
    EXPECT_EQ(store.getBodies()[0].getImpl().getErrorState(), 0u);
}

// The manager is asked for its bodies before any point was tested, so they must be current without
// a filter check having triggered the build.
TEST(EngineMultiSpatialFilterSolidBody, PointClipManagerHandsOutTheStacksBodies)
{
    SolidScans scans;
    PointClipManager manager;
    manager.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    manager.addClipNode(clipNodeOf({volumeOf(0, 0, 4, 4, kAdd)}, true, {&scans.a, &scans.b}));
    const auto& store = manager.getSolidBodyManager();
    EXPECT_EQ(store.getKeys().size(), 2u);
    // Bodies are looked up by the scan's name. The square 0..4 holds x = 1.1 and not x = 5.1.
    EXPECT_TRUE(store.getBody(QBString(L"A")).getImpl().contains(QBVector3T<double>(1.1, 1.1, 0.3)));
    EXPECT_FALSE(store.getBody(QBString(L"A")).getImpl().contains(QBVector3T<double>(5.1, 1.1, 0.3)));
    // The store is fetched again after this call, since the earlier reference belonged to the
    // stack that is being taken away. Without a stack the manager hands out an empty store.
    manager.setImpMultiFilter(nullptr);
    EXPECT_TRUE(manager.getSolidBodyManager().getKeys().empty());
}

// The threads' first checks all meet bodies that are out of date, so they compete for the build.
// One must do it and the others must wait for its result, neither building again nor reading
// half-made bodies.
TEST(EngineMultiSpatialFilterSolidBody, ConcurrencyEightThreadsTestingADirtyStackRebuildOnce)
{
    SolidScans scans;
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    multi.addFilter(clipNodeOf({volumeOf(0, 0, 4, 4, kAdd), volumeOf(1, 1, 2, 2, kCut)}, true, {&scans.a}));
    multi.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED));
    // If the bodies were already current, the threads would have nothing to compete for and the
    // test would prove nothing.
    ASSERT_TRUE(multi.solidBodiesNeedUpdate());
    std::atomic<int> wrong{0};
    // Start gate: without it the first thread could finish the build before the last one is
    // created.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 50; ++i) {
                // Neighbouring threads ask for different points in the same round: at i = 0 thread
                // 0 tests the hole and thread 1 the kept part.
                const bool hole = (i + t) % 2 == 0;
                const QBVector3T<double> p =
                    hole ? QBVector3T<double>(1.5, 1.5, 0.3) : QBVector3T<double>(3.1, 3.1, 0.3);
                const auto want = hole ? kOut : kIn;
                wrong += multi.checkPoint(p, &scans.inA) != want ? 1 : 0;
                // The box 10..11 lies wholly outside the square, so A's body must reject it.
                // Failures are only counted here and are reported after the join.
                wrong += multi.checkVoxelContainer(boxOf(10, 10, 0, 11, 11, 1), &scans.inA) != kOut ? 1 : 0;
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(multi.getSolidBodyRebuildCount(), 1u);
}

} // namespace
} // namespace tessaline::test
