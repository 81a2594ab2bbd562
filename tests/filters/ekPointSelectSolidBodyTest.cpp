// The per-scan solid bodies of the point selections: which kinds build them, what a body holds
// (visible records, limit box, clip snapshot, volume), when they are rebuilt, and one rebuild for
// many callers.

#include "filters/ClipTestSupport.h"
#include "filters/SolidBodyTestSupport.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/QBSolidBodyManager.h"
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/UnassignedPointSelect.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Marvane::Orvalis::SolidModeling::emptySolidBody;
using Marvane::Orvalis::SolidModeling::QBSolidBody;

// getSolidBodyManager() is the call that rebuilds marked bodies, so this helper sees the latest
// settings but can itself add one to the rebuild count.
bool bodyHolds(const ekPointSelect& selection, const wchar_t* scan, const QBVector3T<double>& p)
{
    return selection.getSolidBodyManager().getBody(QBString(scan)).getImpl().contains(p);
}

TEST(ekPointSelectSolidBody, KindsThatBuildBodies)
{
    TestEngineState state;
    // The answer depends on the kind alone: these selections have neither a volume nor a scan.
    EXPECT_TRUE(ekRectanglePointSelect().hasSolidBody());
    EXPECT_TRUE(ekLassoPointSelect().hasSolidBody());
    EXPECT_TRUE(ekPlaneSelect().hasSolidBody());
    EXPECT_FALSE(ekSphereSelect().hasSolidBody());
    EXPECT_FALSE(MultiPointSelect().hasSolidBody());
    EXPECT_FALSE(UnassignedPointSelect(&state).hasSolidBody());
    // The octree takes part with an empty store.
    SolidScans scans;
    OctreeSelect octree;
    octree.addTree(&scans.a);
    EXPECT_TRUE(octree.hasSolidBody());
    // Even with a scan added the octree puts no body in the store, so a true hasSolidBody() does
    // not promise any keys.
    EXPECT_TRUE(octree.getSolidBodyManager().getKeys().empty());
}

TEST(ekPointSelectSolidBody, ABodyPerVisibleScanCutByTheLimitBoxAndTheVolume)
{
    SolidScans scans;
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    selection.addTree(&scans.a);
    selection.addTree(&scans.b);
    // The limit box cuts the prism from z -2 .. 2 down to -1 .. 1. Of the three probes below, the
    // first is in both, the second only in the prism and the third only in the box.
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-10, -10, -1, 10, 10, 1)));
    selection.setPointCloudEditTreeVisibility(&scans.b, false);
    EXPECT_TRUE(bodyHolds(selection, L"A", {1.1, 1.1, 0.5}));
    EXPECT_FALSE(bodyHolds(selection, L"A", {1.1, 1.1, 1.5})) << "above the limit box";
    EXPECT_FALSE(bodyHolds(selection, L"A", {5.1, 1.1, 0.5})) << "beside the volume";
    // A hidden record's scan has no body: its points are outside the selection.
    EXPECT_EQ(&selection.getSolidBodyManager().getBody(QBString(L"B")), &emptySolidBody());
    // The point lies in the volume and the limit box, so only the hidden record can put it
    // outside.
    EXPECT_EQ(selection.checkPoint({1.1, 1.1, 0.5}, &scans.inB), EngineSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(selection.getSolidBodyManager().getKeys().size(), 1u);

    // The lasso and the plane kinds the same way.
    ekLassoPointSelect lasso;
    // The triangle's long side runs from (5, 0) to (3, 3). The point (3.5, 0.5) is inside it;
    // (4.5, 2.5) is beyond that side although within the triangle's bounding rectangle.
    lasso.setVolumes({prism({3, 0, 2}, {5, 0, 2}, {3, 3, 2}, {0, 0, -4})});
    lasso.addTree(&scans.a);
    EXPECT_TRUE(bodyHolds(lasso, L"A", {3.5, 0.5, 0}));
    EXPECT_FALSE(bodyHolds(lasso, L"A", {4.5, 2.5, 0}));
    ekPlaneSelect plane;
    // The slab covers z from 0.25 to 0.75, so 0.6 is inside and 0.8 is not.
    plane.setPlaneInfo(QBPlane(0, 0, 1, -0.5), 0.25);
    plane.addTree(&scans.a);
    EXPECT_TRUE(bodyHolds(plane, L"A", {100, -300, 0.6})) << "no limit box: the whole slab";
    EXPECT_FALSE(bodyHolds(plane, L"A", {0, 0, 0.8}));
    // The new limit box marks the bodies again, and the next probe rebuilds them. The point at x =
    // 100, held a moment ago, is now cut away.
    plane.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-10, -10, -10, 10, 10, 10)));
    EXPECT_FALSE(bodyHolds(plane, L"A", {100, -300, 0.6}));
    EXPECT_TRUE(bodyHolds(plane, L"A", {1, -3, 0.4}));
}

TEST(ekPointSelectSolidBody, TheClipSnapshotCutsTheScansItHoldsABodyFor)
{
    SolidScans scans;
    PointClipManager& clip = *scans.state.getPointSelectionManager()->getPointClipManager();
    clip.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    // Clipped inside x in [2, 3] for scan A only.
    clip.addClipNode(clipNodeOf({{rectangleVolume(2, -1, 3, 5, GeometryVolumeFilter::GEO_VOLUME_ADD),
                                  boxOf(-50, -50, -50, 50, 50, 50)}},
                                false, {&scans.a}));
    // The node has to be on the stack by now, because the selection takes its clip snapshot when
    // it is constructed.
    ekRectanglePointSelect selection(&scans.state);
    ASSERT_NE(selection.getClipFilter(), nullptr);
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-10, -10, -10, 10, 10, 10)));
    selection.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    selection.addTree(&scans.a);
    selection.addTree(&scans.b);
    // x = 2.5 is in the clipped strip and x = 1.5 is beside it, both within the selection's
    // volume. The difference comes from the clip alone.
    EXPECT_FALSE(bodyHolds(selection, L"A", {2.5, 1.1, 0}));
    EXPECT_TRUE(bodyHolds(selection, L"A", {1.5, 1.1, 0}));
    // No body of B in the snapshot: B passes it whole.
    EXPECT_TRUE(bodyHolds(selection, L"B", {2.5, 1.1, 0}));
}

TEST(ekPointSelectSolidBody, ChangesMarkTheBodiesAndTheNextCallRebuildsOnce)
{
    SolidScans scans;
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    selection.addTree(&scans.a);
    // Bodies are not built when the volume or a scan is set. Those calls only mark them, and the
    // first getSolidBodyManager() does the work.
    EXPECT_TRUE(selection.solidBodiesNeedUpdate());
    selection.getSolidBodyManager();
    selection.getSolidBodyManager();
    EXPECT_EQ(selection.getSolidBodyRebuildCount(), 1u);
    EXPECT_FALSE(selection.solidBodiesNeedUpdate());

    // One kind of change that must mark the bodies, with the name used in failure messages.
    struct Change {
        const char* name;
        std::function<void(ekRectanglePointSelect&)> apply;
    };
    // The order matters: the record of B has to be added before it can be removed, and the first
    // change moves the volume to x 10 .. 14 for the checks after the loop. Setting A visible when
    // it already is, or applying an identity offset, changes nothing in the geometry but still
    // marks the bodies.
    const std::vector<Change> changes = {
        {"volume",
         [](ekRectanglePointSelect& s) { s.setRectangleVolumes(squarePrism(10, 0, 14, 4, 2, -2)); }},
        {"new record", [&](ekRectanglePointSelect& s) { s.addTree(&scans.b); }},
        {"record removed", [&](ekRectanglePointSelect& s) { s.removeTree(&scans.b); }},
        {"visibility", [&](ekRectanglePointSelect& s) { s.setPointCloudEditTreeVisibility(&scans.a, true); }},
        {"limit box",
         [](ekRectanglePointSelect& s) { s.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(0, 0, 0, 1, 1, 1))); }},
        // A list that is not six planes is refused, yet still marks the bodies.
        {"refused limit box", [](ekRectanglePointSelect& s) { s.setLimitBoxPlanes({QBPlane(1, 0, 0, 0)}); }},
        {"offset", [](ekRectanglePointSelect& s) { s.updateSelectionVolumesByOffset(QBTransform()); }},
    };
    // Starts at the one build made above; each pass then expects exactly one more.
    std::uint64_t builds = 1;
    for (const Change& change : changes) {
        change.apply(selection);
        EXPECT_TRUE(selection.solidBodiesNeedUpdate()) << change.name;
        selection.getSolidBodyManager();
        EXPECT_EQ(selection.getSolidBodyRebuildCount(), ++builds) << change.name;
    }
    // The list above left a limit box of 0 .. 1, which holds nothing of the volume at x 10 .. 14.
    // The wide box brings it back before the probes.
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-50, -50, -50, 50, 50, 50)));
    EXPECT_FALSE(bodyHolds(selection, L"A", {1.1, 1.1, 0})) << "moved to x 10 .. 14";
    EXPECT_TRUE(bodyHolds(selection, L"A", {10.5, 0.5, 0.5}));

    // A copy builds its own bodies.
    ekRectanglePointSelect copy(selection);
    // The copy neither takes over the finished bodies nor the count: its first build makes the
    // count 1, whatever the source has reached.
    EXPECT_TRUE(copy.solidBodiesNeedUpdate());
    EXPECT_TRUE(bodyHolds(copy, L"A", {10.5, 0.5, 0.5}));
    EXPECT_EQ(copy.getSolidBodyRebuildCount(), 1u);
}

TEST(ekPointSelectSolidBody, ConcurrencyEightCallersRebuildOnce)
{
    SolidScans scans;
    ekLassoPointSelect selection;
    selection.setVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    selection.addTree(&scans.a);
    // Holds the threads back until all eight exist, so that they ask for the store at about the
    // same time and compete for the first build.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            // No body has been built before the threads start. Whoever comes first rebuilds, and
            // the others must get the finished store rather than build again or see a half-filled
            // one.
            const auto& store = selection.getSolidBodyManager();
            // Counts wrong answers in an atomic, which the main thread checks once after the join.
            wrong += store.getBody(QBString(L"A")).getImpl().contains({1.1, 1.1, 0}) ? 0 : 1;
        });
    }
    go = true;
    for (auto& thread : threads) {
        // The threads use the locals by reference, so they must end before those go out of scope.
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(selection.getSolidBodyRebuildCount(), 1u);
}

} // namespace
} // namespace tessaline::test
