// The clip manager: its stack, the clip flags of scans and containers and the clip bits of their
// loaded points, the loader's incremental form, saving, loading and moves.

#include "filters/ClipRecordReader.h"
#include "filters/ClipSceneSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/VolumeFilterKinds.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Exercises the clip stack at the three levels it acts on: scan flags, container flags and the
// bits of loaded points. Editing the stack and carrying it out are separate steps, so the tests
// add or pop nodes first and then apply. The whole stack can be applied afresh, the last entry
// alone can narrow an earlier result, or just the points of partly clipped containers can be
// tested again; loading a level clips its new points by itself. Point bits count only in a partly
// clipped container, so most tests read the container flag together with the bits. The later tests
// cover cloning, options, saving, moves and concurrent loading.
constexpr auto kAdd = GeometryVolumeFilter::GEO_VOLUME_ADD;

// A container of a terrestrial scan with `points` loaded points, every one clipped.
void fillClipped(VoxelContainer& container, int points)
{
    container.getTerrestialPoints().resize(static_cast<std::size_t>(points));
    for (VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
        // Two bits are set so that a test can tell clearing the clip bit from wiping everything
        // the point carries.
        point.setClipped(true);
        point.setFiltered(true);
    }
}

// The last argument of the apply call is the index of the first point to touch. With 10 points and
// index 4, a container that was partial keeps the bits of points 0 to 3 and loses those of 4 to 9.
TEST(PointClipManager, AnEmptyStackKeepsTheContainerAndClearsClipBitsFromFirst)
{
    struct Case {
        ClipFlag before;
        bool bitsCleared;
    };
    const std::vector<Case> cases = {
        {CLIP_FLAG_PARTIAL, true},
        // Only a partly clipped container's points carry clip bits of the stack: others are left.
        {CLIP_FLAG_KEPT, false},
        {CLIP_FLAG_CLIPPED, false},
    };
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    // A const manager is enough: applying changes containers and points, not the stack.
    const PointClipManager clip;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        VoxelContainer container(&scan);
        fillClipped(container, 10);
        container.setInternalClipFlag(c.before);
        // With the external flag partial, an internal flag of kept still combines to partial. The
        // getClipFlag() check thus shows that the external flag was left alone and the combination
        // was worked out again.
        container.setExternalClipFlag(CLIP_FLAG_PARTIAL);
        clip.applyClipNodeListEffect(&container, true, 4);
        EXPECT_EQ(container.getInternalClipFlag(), CLIP_FLAG_KEPT);
        EXPECT_EQ(container.getClipFlag(), CLIP_FLAG_PARTIAL);
        for (int i = 0; i < 10; ++i) {
            const VoxelTerrestialPoint& point = container.getTerrestialPoints()[static_cast<std::size_t>(i)];
            EXPECT_EQ(point.isClipped(), !(c.bitsCleared && i >= 4)) << i;
            // The filtered bit is not the clip stack's.
            EXPECT_TRUE(point.isFiltered()) << i;
        }
    }
    // A null container has to be accepted without effect; there is nothing to check but that the
    // call returns.
    clip.applyClipNodeListEffect(nullptr, true, 0);
}

TEST(PointClipManagerConcurrency, TheLockIsTakenOnlyWhenAsked)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelContainer container(&scan);
    fillClipped(container, 3);
    container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    const PointClipManager clip;
    // The caller holds the point lock, as the loader does: asking for no lock must not wait on it.
    container.getPointLock().lock();
    clip.updateClipEffecOnVoxelContainer(&container, 0);
    container.getPointLock().unlock();
    // A cleared bit proves that the call did its work without the lock instead of giving up.
    EXPECT_FALSE(container.getTerrestialPoints()[0].isClipped());

    // Asked to lock, it waits for a holder on another thread.
    container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    // The call above left the container kept and its bits clear, so flag and bits are both set
    // again. From a kept container the locked call would clear nothing and the last check would
    // fail.
    fillClipped(container, 3);
    // Taken before the other thread starts, so that thread cannot get to the points first.
    container.getPointLock().lock();
    std::atomic<bool> done{false};
    std::thread other([&] {
        clip.applyClipNodeListEffect(&container, true, 0);
        done = true;
    });
    // The pause gives the other thread time to reach the lock. If it is slow to start, the next
    // check still passes and merely proves less; a correct lock cannot fail here through timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    container.getPointLock().unlock();
    // Joining before the points are read means the last check does not race with the thread that
    // clears them.
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(container.getTerrestialPoints()[2].isClipped());
}

// Runs the same scenario on terrestrial and lidar scans. The bodies go through helpers such as
// clipBit and loadedCount, so they need not know which kind of point a container holds.
class PointClipManagerScan : public ::testing::TestWithParam<ScanKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, PointClipManagerScan,
                         ::testing::Values(ScanKind::Terrestrial, ScanKind::Lidar), [](const auto& info) {
                             // The returned text becomes part of the test name, where GoogleTest
                             // wants letters and digits only and a different result for each
                             // parameter.
                             return std::string(info.param == ScanKind::Lidar ? "Lidar" : "Terrestrial");
                         });

TEST_P(PointClipManagerScan, ANodeHoldingHalfTheScanClipsContainersWholeOrPointByPoint)
{
    ClipScene scene;
    const int s = scene.addScan(GetParam());
    // The box is placed so that the scan's three containers give the three outcomes: 0 lies
    // inside, 1 straddles the border and 2 lies outside.
    const QBBox kept = scene.keptBox(s);
    std::vector<std::vector<std::uint8_t>> before;
    for (int c = 0; c < 3; ++c) {
        // Taken before any clipping and without the clip bits, so the later comparison fails if
        // applying the stack alters anything else in a point.
        before.push_back(bytesBesideTheClipBits(scene.container(s, c)));
    }
    scene.clip().addClipNode(keepInside(kept));
    scene.clip().applyClipNodeListEffect(scene.project());

    EXPECT_EQ(scene.scan(s).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    EXPECT_EQ(scene.container(s, 0).getInternalClipFlag(), CLIP_FLAG_KEPT);
    EXPECT_EQ(scene.container(s, 1).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    EXPECT_EQ(scene.container(s, 2).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
    // Whole containers carry no bit; in the straddling one exactly the points outside the box.
    EXPECT_TRUE(scene.noBitSet(s, 0));
    EXPECT_TRUE(scene.noBitSet(s, 2));
    const auto outside = [&](const QBVector3T<double>& p) { return !kept.pointInBox(p); };
    // Kept in a variable because its message is needed as well: a result that holds with "0
    // clipped" would prove nothing.
    const ::testing::AssertionResult straddling = scene.bitsFollow(s, 1, outside);
    EXPECT_TRUE(straddling);
    // Both halves hold points.
    EXPECT_NE(std::string(straddling.message()), "0 clipped");
    // Counts the bits directly, apart from bitsFollow. The count must lie strictly between none
    // and all, or the container was not really split.
    int clippedCount = 0;
    for (int i = 0; i < loadedCount(scene.container(s, 1)); ++i) {
        clippedCount += clipBit(scene.container(s, 1), i) ? 1 : 0;
    }
    EXPECT_GT(clippedCount, 0);
    EXPECT_LT(clippedCount, loadedCount(scene.container(s, 1)));
    // Every other bit as it was (the filtered bits of the deleted points included).
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(bytesBesideTheClipBits(scene.container(s, c)), before[static_cast<std::size_t>(c)]) << c;
    }
    // The combined flags follow.
    EXPECT_EQ(scene.container(s, 2).getClipFlag(), CLIP_FLAG_CLIPPED);
    EXPECT_EQ(scene.scan(s).getClipFlag(), CLIP_FLAG_PARTIAL);

    // Clipping the inside instead: the straddling container's bits swap, the others swap flags.
    PointClipNode inverse = clipNodeOf({boxVolume(kept, kAdd)}, false);
    // The old node has to go first. A point must pass every node on the stack, and none can be
    // both inside and outside the same box.
    scene.clip().popAllClipNodes();
    scene.clip().addClipNode(inverse);
    // Uses the overload for one scan. The whole stack is worked out afresh, which is how container
    // 2 can return from clipped to kept.
    scene.clip().applyClipNodeListEffect(&scene.scan(s));
    EXPECT_EQ(scene.container(s, 0).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
    EXPECT_EQ(scene.container(s, 2).getInternalClipFlag(), CLIP_FLAG_KEPT);
    EXPECT_TRUE(scene.bitsFollow(s, 1, [&](const QBVector3T<double>& p) { return kept.pointInBox(p); }));
}

TEST_P(PointClipManagerScan, AnEmptyStackKeepsEveryScanAndCleansItsContainers)
{
    ClipScene scene;
    const int partly = scene.addScan(GetParam());
    const int whole = scene.addScan(GetParam(), 400, true, 5000.0);
    scene.clip().addClipNode(keepInside(scene.keptBox(partly)));
    scene.clip().applyClipNodeListEffect(scene.project());
    ASSERT_EQ(scene.scan(partly).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    // The second scan lies far beside the first, beyond the box.
    ASSERT_EQ(scene.scan(whole).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
    // Behind a wholly clipped scan the containers were left alone.
    EXPECT_EQ(scene.container(whole, 0).getInternalClipFlag(), CLIP_FLAG_KEPT);

    scene.clip().popAllClipNodes();
    EXPECT_TRUE(scene.clip().isEmpty());
    scene.clip().applyClipNodeListEffect(scene.project());
    // The scans arrive here by different routes. `partly` has a split container whose bits must be
    // cleared, while `whole` had only its scan flag set, so its containers must simply still be
    // kept.
    for (const int s : {partly, whole}) {
        EXPECT_EQ(scene.scan(s).getInternalClipFlag(), CLIP_FLAG_KEPT);
        EXPECT_EQ(scene.scan(s).getClipFlag(), CLIP_FLAG_KEPT);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(scene.container(s, c).getInternalClipFlag(), CLIP_FLAG_KEPT) << s << " " << c;
            EXPECT_TRUE(scene.noBitSet(s, c)) << s << " " << c;
        }
    }
}

// Answers a fixed result to every test and records the scans it was asked about.
class ScanRecordingFilter : public EngineSpatialFilter {
public:
    ScanRecordingFilter(FilterResult answer, std::shared_ptr<std::set<const VoxelTreeRunTime*>> asked)
        : m_answer(answer), m_asked(std::move(asked))
    {
    }
    // The scan is noted before the answer is given, so even a scan that gets no further than this
    // test shows up in the set.
    FilterResult checkScan(const QBBox&, const VoxelTreeRunTime* scan) const override
    {
        m_asked->insert(scan);
        return m_answer;
    }
    // Notes the owner of the container, so a scan whose own test was skipped but whose containers
    // were tested is caught too.
    FilterResult checkVoxelContainer(const QBBox&, const VoxelContainer* container) const override
    {
        m_asked->insert(container->getOwner());
        return m_answer;
    }
    // Does not touch the container, which is null when a bare position is tested, as in the save
    // and load test.
    FilterResult checkPoint(const QBVector3T<double>&, const VoxelContainer*) const override
    {
        return m_answer;
    }
    // There is no moved copy of this filter, so it must not be on a stack that gets an offset; the
    // tests that move a stack do not add it.
    EngineSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
    // The copy shares the set with its source, so answers given by a clone are still seen by the
    // test.
    EngineSpatialFilter* clone() const override { return new ScanRecordingFilter(m_answer, m_asked); }
    // Deletes the object itself, so it may be called only on one made with new, as clone() does,
    // and not on the temporaries the tests pass to addFilter.
    void free() override { delete this; }

private:
    FilterResult m_answer;
    std::shared_ptr<std::set<const VoxelTreeRunTime*>> m_asked;
};

TEST(PointClipManager, TheBackNodeLeavesKeptScansAndWhollyClippedScansAlone)
{
    ClipScene scene;
    const int partly = scene.addScan(ScanKind::Terrestrial);
    const int whole = scene.addScan(ScanKind::Terrestrial, 400, true, 5000.0);
    scene.clip().addClipNode(keepInside(scene.keptBox(partly)));
    scene.clip().applyClipNodeListEffect(scene.project());
    ASSERT_EQ(scene.scan(whole).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
    // These snapshots hold the raw bytes of each point with the clip bits included, since here not
    // even those may change.
    std::vector<std::vector<std::uint8_t>> before;
    std::vector<ClipFlag> flags;
    for (int c = 0; c < 3; ++c) {
        VoxelContainer& container = scene.container(partly, c);
        std::vector<std::uint8_t> bytes;
        for (const VoxelTerrestialPoint& p : container.getTerrestialPoints()) {
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&p);
            bytes.insert(bytes.end(), raw, raw + sizeof(p));
        }
        before.push_back(bytes);
        flags.push_back(container.getInternalClipFlag());
    }
    // A new last entry that keeps everything it is asked about.
    auto asked = std::make_shared<std::set<const VoxelTreeRunTime*>>();
    // Goes to the multi filter directly, because addClipNode takes clip nodes and this filter is
    // not one.
    scene.clip().getImpMultiFilter()->addFilter(
        ScanRecordingFilter(EngineSpatialFilter::FILTER_INSIDE, asked));
    scene.clip().applyBackClipNodeEffect(scene.project());
    // The wholly clipped scan is not even asked.
    EXPECT_EQ(*asked, (std::set<const VoxelTreeRunTime*>{&scene.scan(partly)}));
    // An answer of inside does not lift a partial scan back to kept: the last entry can only
    // narrow what the entries before it left.
    EXPECT_EQ(scene.scan(partly).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    EXPECT_EQ(scene.scan(whole).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
    for (int c = 0; c < 3; ++c) {
        VoxelContainer& container = scene.container(partly, c);
        std::vector<std::uint8_t> bytes;
        for (const VoxelTerrestialPoint& p : container.getTerrestialPoints()) {
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&p);
            bytes.insert(bytes.end(), raw, raw + sizeof(p));
        }
        EXPECT_EQ(bytes, before[static_cast<std::size_t>(c)]) << c;
        EXPECT_EQ(container.getInternalClipFlag(), flags[static_cast<std::size_t>(c)]) << c;
    }
}

// Applying only the last entry builds on flags and bits left by the entries before it, so the
// first node is applied in full before the second is added.
TEST_P(PointClipManagerScan, TheBackNodeAfterAnAddGivesWhatTheWholeStackGives)
{
    ClipScene scene;
    const int s = scene.addScan(GetParam());
    scene.clip().addClipNode(keepInside(scene.keptBox(s)));
    scene.clip().applyClipNodeListEffect(scene.project());
    // A second node keeping the first container's left part only: the first container becomes
    // partial, the straddling one is clipped whole, the clipped one stays.
    const QBBox first = scene.container(s, 0).getTransformedSVOBound();
    const QBBox all = scene.scanBox(s);
    // The middle of the first container in x: if it runs from 0 to 10, the cut is at 5. The box
    // below is a margin of 1 larger than the scan on its other sides, so only the cut can split
    // anything.
    const double cut = 0.5 * (first.getMin().x + first.getMax().x);
    const QBBox second(all.getMin() - QBVector3T<double>(1, 1, 1),
                       QBVector3T<double>(cut, all.getMax().y + 1, all.getMax().z + 1));
    scene.clip().addClipNode(keepInside(second));
    scene.clip().applyBackClipNodeEffect(scene.project());
    // The result is copied out now, because the full application further down writes to the same
    // flags and bits.
    std::vector<ClipFlag> backFlags;
    std::vector<std::vector<bool>> backBits;
    for (int c = 0; c < 3; ++c) {
        backFlags.push_back(scene.container(s, c).getInternalClipFlag());
        std::vector<bool> bits;
        for (int i = 0; i < loadedCount(scene.container(s, c)); ++i) {
            bits.push_back(clipBit(scene.container(s, c), i));
        }
        backBits.push_back(bits);
    }
    EXPECT_EQ(backFlags, (std::vector<ClipFlag>{CLIP_FLAG_PARTIAL, CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED}));
    // Container 0 lay wholly inside the first box, so its bits must follow the second box alone.
    EXPECT_TRUE(scene.bitsFollow(s, 0, [&](const QBVector3T<double>& p) { return !second.pointInBox(p); }));
    // The cleared bits of the container clipped whole.
    EXPECT_TRUE(scene.noBitSet(s, 1));

    // Working out both nodes from the start must give the same flags and bits as the shortcut did.
    scene.clip().applyClipNodeListEffect(scene.project());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(scene.container(s, c).getInternalClipFlag(), backFlags[static_cast<std::size_t>(c)]) << c;
        for (int i = 0; i < loadedCount(scene.container(s, c)); ++i) {
            ASSERT_EQ(clipBit(scene.container(s, c), i),
                      backBits[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)])
                << c << " " << i;
        }
    }
}

TEST_P(PointClipManagerScan, TheLoadersCallTestsOnlyTheNewPoints)
{
    ClipScene scene;
    const int s = scene.addScan(GetParam(), 3000, false);
    const int finest = scene.fixture().finestLevel(s, 1);
    // One level is held back to be loaded later, so there must be at least one below the finest.
    ASSERT_GE(finest, 2);
    for (int c = 0; c < 3; ++c) {
        scene.loadLevel(s, c, finest - 1);
    }
    const QBBox kept = scene.keptBox(s);
    scene.clip().addClipNode(keepInside(kept));
    scene.clip().applyClipNodeListEffect(scene.project());
    ASSERT_EQ(scene.container(s, 1).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    // Deliberately wrong bits on the points held so far, in the straddling container and in the
    // kept one.
    VoxelContainer& straddling = scene.container(s, 1);
    VoxelContainer& whole = scene.container(s, 0);
    // New points are appended, so the count held now is also the index of the first point the next
    // load brings.
    const int held = loadedCount(straddling);
    const int wholeHeld = loadedCount(whole);
    for (int i = 0; i < held; ++i) {
        // Each old bit is flipped to the opposite of the right answer, so a second test of an old
        // point would show as a bit that has become correct.
        setClipBit(straddling, i, !clipBit(straddling, i));
    }
    // Marks every second point of a container that should carry no bits; a clean-up would erase
    // this pattern.
    for (int i = 0; i < wholeHeld; i += 2) {
        setClipBit(whole, i, true);
    }

    // No apply call follows: any clipping of the new points comes from the load itself.
    scene.loadLevel(s, 1, finest);
    scene.loadLevel(s, 0, finest);
    ASSERT_GT(loadedCount(straddling), held);
    ASSERT_GT(loadedCount(whole), wholeHeld);
    const auto outside = [&](const QBVector3T<double>& p) { return !kept.pointInBox(p); };
    // The check starts at `held`, leaving out the points spoiled above.
    EXPECT_TRUE(scene.bitsFollow(s, 1, outside, held));
    // The old points kept their wrong bits: they were not tested again.
    EXPECT_FALSE(scene.bitsFollow(s, 1, outside, 0));
    for (int i = 0; i < held; ++i) {
        // Compared one by one, because the failed check above would also come from a single wrong
        // bit; here every old bit must still be the opposite of its test.
        ASSERT_NE(clipBit(straddling, i), outside(scene.storedWorld(s, 1, i))) << i;
    }
    // A container kept whole that is kept again gets no point work.
    EXPECT_EQ(whole.getInternalClipFlag(), CLIP_FLAG_KEPT);
    for (int i = 0; i < wholeHeld; ++i) {
        ASSERT_EQ(clipBit(whole, i), i % 2 == 0) << i;
    }
    for (int i = wholeHeld; i < loadedCount(whole); ++i) {
        ASSERT_FALSE(clipBit(whole, i)) << i;
    }
}

// The stack is never applied by hand in this test, so a change in the container's flag can come
// only from loading. Container 2 lies outside the box, and it stays kept while either switch
// suppresses clipping.
TEST(PointClipManager, TheProjectIgnoringClippingAndTheHiddenWorldLoadWithoutIt)
{
    ClipScene scene;
    const int s = scene.addScan(ScanKind::Terrestrial, 3000, false);
    scene.clip().addClipNode(keepInside(scene.keptBox(s)));
    scene.project().setIgnoreClip(true);
    scene.loadLevel(s, 2, 1);
    EXPECT_EQ(scene.container(s, 2).getInternalClipFlag(), CLIP_FLAG_KEPT);
    scene.project().setIgnoreClip(false);
    scene.fixture().state().setCanDrawWorld(false);
    scene.loadLevel(s, 2, 2);
    EXPECT_EQ(scene.container(s, 2).getInternalClipFlag(), CLIP_FLAG_KEPT);
    scene.fixture().state().setCanDrawWorld(true);
    // With both switches back to normal, the next level finally clips the container. The levels
    // rise from 1 to 3 so that each load asks for one not requested before.
    scene.loadLevel(s, 2, 3);
    EXPECT_EQ(scene.container(s, 2).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
}

TEST(PointClipManager, TheCombinedFlagFollowsBothFlags)
{
    const ClipFlag flags[3] = {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL};
    // combined[external][internal]
    const ClipFlag combined[3][3] = {
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED},
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL},
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_PARTIAL, CLIP_FLAG_PARTIAL},
    };
    // The table reads as a rule: clipped on either side wins, kept needs both sides kept, and the
    // rest is partial. For example, combined[2][1] is external partial with internal kept, which
    // gives partial.
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelContainer container(&scan);
    for (int e = 0; e < 3; ++e) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "external " << e << ", internal " << i);
            // Either order of the writes gives the same combination.
            scan.setExternalClipFlag(flags[e]);
            scan.setInternalClipFlag(flags[i]);
            container.setInternalClipFlag(flags[i]);
            container.setExternalClipFlag(flags[e]);
            EXPECT_EQ(scan.getClipFlag(), combined[e][i]);
            EXPECT_EQ(container.getClipFlag(), combined[e][i]);
            EXPECT_EQ(scan.getInternalClipFlag(), flags[i]);
            EXPECT_EQ(container.getExternalClipFlag(), flags[e]);
        }
    }
}

TEST(PointClipManagerConcurrency, TheCombinedFlagIsNeverStaleWhenBothFlagsAreWrittenAtOnce)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelContainer container(&scan);
    const ClipFlag flags[3] = {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL};
    // Adding `round` shifts the order, so the rounds end on different pairs. Round 0 ends with
    // external flags[49 % 3], kept, and internal flags[98 % 3], partial; round 1 ends with partial
    // and clipped.
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> go{false};
        std::thread external([&] {
            // Spins until the main thread is ready, so that the two loops overlap as much as
            // possible.
            while (!go) {
            }
            for (int k = 0; k < 50; ++k) {
                container.setExternalClipFlag(flags[(k + round) % 3]);
                scan.setExternalClipFlag(flags[(k + round) % 3]);
            }
        });
        go = true;
        for (int k = 0; k < 50; ++k) {
            // Steps by 2 where the other thread steps by 1, so the two sides do not run through
            // the flags in the same order.
            container.setInternalClipFlag(flags[(2 * k + round) % 3]);
            scan.setInternalClipFlag(flags[(2 * k + round) % 3]);
        }
        external.join();
        // Read after the join, when both flags are final. A combination worked out from an
        // outdated flag but stored last would differ from one made now.
        ASSERT_EQ(container.getClipFlag(),
                  combineClipFlags(container.getExternalClipFlag(), container.getInternalClipFlag()));
        ASSERT_EQ(scan.getClipFlag(),
                  combineClipFlags(scan.getExternalClipFlag(), scan.getInternalClipFlag()));
    }
}

TEST(PointClipManager, PointsAgainRetestsOnlyPartlyClippedContainers)
{
    ClipScene scene;
    const int s = scene.addScan(ScanKind::Terrestrial);
    const QBBox kept = scene.keptBox(s);
    scene.clip().addClipNode(keepInside(kept));
    scene.clip().applyClipNodeListEffect(scene.project());
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < loadedCount(scene.container(s, c)); ++i) {
            // A pattern unrelated to the box goes into all three containers, so a container that
            // was tested again can be told from one that was skipped.
            setClipBit(scene.container(s, c), i, i % 3 == 0);
        }
    }
    scene.clip().reApplyClipNodeListEffectToPoint(scene.project());
    EXPECT_TRUE(scene.bitsFollow(s, 1, [&](const QBVector3T<double>& p) { return !kept.pointInBox(p); }));
    for (const int c : {0, 2}) {
        for (int i = 0; i < loadedCount(scene.container(s, c)); ++i) {
            // The untouched pattern shows that kept and wholly clipped containers were passed
            // over, even though their bits are out of step with their flags.
            ASSERT_EQ(clipBit(scene.container(s, c), i), i % 3 == 0) << c << " " << i;
        }
    }
    EXPECT_EQ(scene.container(s, 0).getInternalClipFlag(), CLIP_FLAG_KEPT);
    EXPECT_EQ(scene.container(s, 2).getInternalClipFlag(), CLIP_FLAG_CLIPPED);
}

TEST(PointClipManager, TheStackHoldsClonesOfItsNodes)
{
    PointClipManager clip;
    EXPECT_TRUE(clip.isEmpty());
    EXPECT_EQ(clip.getBackClipNode(), nullptr);
    // Popping an empty stack must do nothing, and the count must not fall below 0.
    clip.popBackClipNode();
    EXPECT_EQ(clip.getClipNodeNum(), 0);
    const PointClipNode node = keepInside(boxOf(0, 0, 0, 1, 1, 1));
    clip.addClipNode(node);
    clip.addClipNode(clipNodeOf({}, false));
    EXPECT_EQ(clip.getClipNodeNum(), 2);
    ASSERT_NE(clip.getBackClipNode(), nullptr);
    EXPECT_NE(clip.getBackClipNode(), &node);
    // The node without volumes was added last, so 0 volumes here and 1 after the pop show that
    // entries leave from the back.
    EXPECT_EQ(clip.getBackClipNode()->getNumVolumes(), 0u);
    clip.popBackClipNode();
    EXPECT_EQ(clip.getBackClipNode()->getNumVolumes(), 1u);
    EXPECT_EQ(clip.getImpFilter()->checkPoint(QBVector3T<double>(0.5, 0.5, 0.5), nullptr),
              EngineSpatialFilter::FILTER_INSIDE);
    // Another kind of last entry is no clip node.
    auto asked = std::make_shared<std::set<const VoxelTreeRunTime*>>();
    // The stack is not empty now, so the null result that follows comes from the kind of the last
    // entry.
    clip.getImpMultiFilter()->addFilter(ScanRecordingFilter(EngineSpatialFilter::FILTER_INSIDE, asked));
    EXPECT_EQ(clip.getBackClipNode(), nullptr);
    clip.popAllClipNodes();
    EXPECT_TRUE(clip.isEmpty());
}

TEST(PointClipManager, AManagerWithoutAFilterIsAnEmptyStack)
{
    ClipScene scene;
    const int s = scene.addScan(ScanKind::Terrestrial);
    scene.clip().addClipNode(keepInside(scene.keptBox(s)));
    scene.clip().applyClipNodeListEffect(scene.project());
    ASSERT_EQ(scene.scan(s).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    scene.clip().setImpMultiFilter(nullptr);
    EXPECT_EQ(scene.clip().getImpFilter(), nullptr);
    EXPECT_TRUE(scene.clip().isEmpty());
    EXPECT_EQ(scene.clip().getClipNodeNum(), 0);
    EXPECT_EQ(scene.clip().getBackClipNode(), nullptr);
    // The calls from here to the full application must each cope with having no filter at all.
    scene.clip().addClipNode(keepInside(scene.keptBox(s)));
    scene.clip().popBackClipNode();
    scene.clip().popAllClipNodes();
    scene.clip().updateSelectionVolumeByOffset(QBTransform());
    scene.clip().applyBackClipNodeEffect(scene.project());
    scene.clip().reApplyClipNodeListEffectToPoint(scene.project());
    scene.clip().applyClipNodeListEffect(scene.project());
    // The scan was partly clipped when the filter was taken away, so kept flags and cleared bits
    // show that a missing filter clears like an empty stack.
    EXPECT_EQ(scene.scan(s).getInternalClipFlag(), CLIP_FLAG_KEPT);
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(scene.noBitSet(s, c));
    }
    CqmpClipManager element;
    scene.clip().onSave(&element);
    // The filter element is dereferenced here, so saving has to write one even when the manager
    // has no filter.
    const ClipManagerNode record = readClipManager(*element.getMultiSpatialFilter());
    EXPECT_TRUE(record.clipNodes.empty());
    // The clone is given back through free(), so the pointer carries its own deleter in place of
    // plain delete.
    std::unique_ptr<PointClipManager, void (*)(PointClipManager*)> clone(
        scene.clip().clone(), [](PointClipManager* m) { m->free(); });
    EXPECT_EQ(clone->getImpFilter(), nullptr);
    // A new filter takes the manager's options.
    scene.clip().setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT));
    // The options were set while there was no filter to receive them, so the manager must have
    // remembered them for this one.
    scene.clip().setImpMultiFilter(
        new EngineMultiSpatialFilter(EngineMultiSpatialFilter::OPERATION_INTERSECT));
    EXPECT_EQ(scene.clip().getImpMultiFilter()->getPointCloudFilterOptionsMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT);
}

TEST(PointClipManager, TheEngineStatesOptionsReachTheClipStack)
{
    TestEngineState state;
    PointClipManager& clip = *state.getPointSelectionManager()->getPointClipManager();
    EXPECT_EQ(clip.getPointCloudFilterOptions().getMode(), QBPointCloudFilterOptions::MODE_OFF);
    state.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED));
    EXPECT_EQ(clip.getPointCloudFilterOptions().getMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    // Checked on the filter as well as the manager, since each holds its own mode and the two must
    // agree.
    EXPECT_EQ(clip.getImpMultiFilter()->getPointCloudFilterOptionsMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    // A selection manager made later takes the state's options from the start.
    ekPointSelectionManager later(&state);
    EXPECT_EQ(later.getPointClipManager()->getPointCloudFilterOptions().getMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    // A clone keeps the options and the nodes; a load gives the new filter the options.
    clip.addClipNode(keepInside(boxOf(0, 0, 0, 1, 1, 1)));
    std::unique_ptr<PointClipManager, void (*)(PointClipManager*)> clone(
        clip.clone(), [](PointClipManager* m) { m->free(); });
    EXPECT_EQ(clone->getClipNodeNum(), 1);
    EXPECT_NE(clone->getBackClipNode(), clip.getBackClipNode());
    EXPECT_EQ(clone->getPointCloudFilterOptions().getMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    EXPECT_EQ(clone->getImpMultiFilter()->getPointCloudFilterOptionsMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    const ClipManagerNode empty;
    // An empty record still replaces the filter, and the options set earlier must be carried over
    // to the new one.
    clip.onLoad(&empty);
    EXPECT_EQ(clip.getImpMultiFilter()->getPointCloudFilterOptionsMode(),
              QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    // The original's stack has just been emptied by the load, yet the clone still has its node:
    // the two share no stack.
    EXPECT_EQ(clone->getClipNodeNum(), 1);
}

TEST(PointClipManager, SavesAndLoadsItsStack)
{
    PointClipManager clip;
    // The number is followed through the whole trip: 4 is set here, 4 is read from the saved
    // element and 4 is found again after loading.
    clip.getImpMultiFilter()->setOperationFlag(static_cast<EngineMultiSpatialFilter::OperationFlag>(4));
    const auto rectangle = rectanglePrisms();
    const PointClipNode first = clipNodeOf(
        {{std::make_shared<RectangleSelectFilter>(rectangle.data(), kAdd), boxOf(-5, -5, -0.5, 5, 5, 0.5)}},
        true);
    const PointClipNode second = clipNodeOf(
        {{std::make_shared<PlaneSelectFilter>(QBPlane(0.0, 1.0, 0.0, -0.5), 0.2, kAdd), everywhere()}},
        false);
    clip.addClipNode(first);
    // Entries that are not clip nodes are left out of the file.
    auto asked = std::make_shared<std::set<const VoxelTreeRunTime*>>();
    clip.getImpMultiFilter()->addFilter(ScanRecordingFilter(EngineSpatialFilter::FILTER_INSIDE, asked));
    // Added after the foreign entry, so saving has to step over that entry and go on, not stop
    // there. Three entries give two ClipNode elements.
    clip.addClipNode(second);

    CqmpClipManager managerElement;
    clip.onSave(&managerElement);
    EXPECT_EQ(childTags(managerElement), std::vector<std::wstring>{L"MultiSpatialFilter"});
    const CqmpMultiSpatialFilter* filter = managerElement.getMultiSpatialFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(childTags(*filter), (std::vector<std::wstring>{L"OperationFlag", L"AllSpatialFilters"}));
    EXPECT_EQ(filter->getOperationFlag()->getValue(), 4);
    EXPECT_EQ(childTags(*filter->getAllSpatialFilters()),
              (std::vector<std::wstring>{L"ClipNode", L"ClipNode"}));
    CqmpClipFilters filtersElement;
    clip.onSave(&filtersElement);
    EXPECT_EQ(childTags(filtersElement), std::vector<std::wstring>{L"MultiSpatialFilter"});
    // Null elements must be accepted quietly. The cast picks one of the onSave overloads, which a
    // bare nullptr could not do.
    clip.onSave(static_cast<CqmpClipManager*>(nullptr));
    clip.onSaveInternal(nullptr);

    const ClipManagerNode record = readClipManager(*filter);
    PointClipManager loaded;
    loaded.onLoad(&record);
    EXPECT_EQ(loaded.getClipNodeNum(), 2);
    EXPECT_EQ(loaded.getImpMultiFilter()->getOperationFlag(), 4);
    // The stack answers as the saved one (the entry that keeps everything makes no difference).
    int kept = 0;
    // Compares the two stacks by their answers over a grid of several thousand positions, so a
    // volume, box or keep setting lost in the file shows up wherever it changes a result.
    for (double x = -1.0; x <= 3.0; x += 0.1) {
        for (double y = -0.5; y <= 1.5; y += 0.1) {
            for (double z = -1.0; z <= 1.0; z += 0.25) {
                const QBVector3T<double> p(x, y, z);
                const auto expected = clip.getImpFilter()->checkPoint(p, nullptr);
                kept += expected == EngineSpatialFilter::FILTER_INSIDE ? 1 : 0;
                ASSERT_EQ(loaded.getImpFilter()->checkPoint(p, nullptr), expected)
                    << x << " " << y << " " << z;
            }
        }
    }
    // Two stacks that reject everything would agree at each position, so some positions must
    // really be kept.
    EXPECT_GT(kept, 50);
    // A null record keeps the stack.
    loaded.onLoad(nullptr);
    EXPECT_EQ(loaded.getClipNodeNum(), 2);
}

TEST(PointClipManager, OffsetMovesMoveEveryClipNode)
{
    PointClipManager clip;
    clip.addClipNode(keepInside(boxOf(0, 0, 0, 1, 1, 1)));
    clip.addClipNode(keepInside(boxOf(0.5, 0, 0, 2, 1, 1)));
    // The boxes overlap in x from 0.5 to 1, and after the shift from 10.5 to 11. So 10.75 passes
    // both, 10.25 passes only the first, and 0.75, inside the old overlap, passes neither.
    const QBTransform shift = QBTransform::makeTranslation(QBVector3T<double>(10, 0, 0));
    clip.updateSelectionVolumeByOffset(shift);
    EXPECT_EQ(clip.getImpFilter()->checkPoint(QBVector3T<double>(10.75, 0.5, 0.5), nullptr),
              EngineSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(clip.getImpFilter()->checkPoint(QBVector3T<double>(10.25, 0.5, 0.5), nullptr),
              EngineSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(clip.getImpFilter()->checkPoint(QBVector3T<double>(0.75, 0.5, 0.5), nullptr),
              EngineSpatialFilter::FILTER_OUTSIDE);
    EXPECT_TRUE(clip.getBackClipNode()->getTransform() == shift);
}

// Loader passes append levels to every container while the host applies the stack again and
// again: the sanitizer lane sees the loops, the point locks and the flags; afterwards every loaded
// point's bit is its own test.
TEST(PointClipManagerConcurrency, LoaderPassesExtendContainersWhileTheHostApplies)
{
    ClipScene scene;
    const int terrestrial = scene.addScan(ScanKind::Terrestrial, 3000, false);
    const int lidar = scene.addScan(ScanKind::Lidar, 3000, false, 5000.0);
    const QBBox keptTerrestrial = scene.keptBox(terrestrial);
    const QBBox keptLidar = scene.keptBox(lidar, 0.3);
    // Both boxes go into one node, which keeps a point lying in either. As two nodes they would
    // demand a point inside both, and the scans lie far apart.
    PointClipManager& clip = scene.clip();
    // One node whose region holds part of each scan.
    clip.addClipNode(clipNodeOf({boxVolume(keptTerrestrial, kAdd), boxVolume(keptLidar, kAdd)}, true));
    // The first application comes before the loader starts, so clipping is already in force during
    // its first pass.
    clip.applyClipNodeListEffect(scene.project());

    PointCloudRequests loader(&scene.fixture().state());
    const int finest = scene.fixture().finestLevel(terrestrial, 0);
    for (int level = 1; level <= finest; ++level) {
        std::vector<ScanContainerID> ids;
        for (const int s : {terrestrial, lidar}) {
            for (int c = 0; c < 3; ++c) {
                ids.push_back(ScanProject::entry(s, c, {level}));
            }
        }
        // Each pass asks for a single level in all six containers, and the set is handed over
        // before the loader is started.
        loader.SetWorkingSet(ids);
        ASSERT_TRUE(loader.Start());
        int applications = 0;
        // At least two rounds run even if the loader finishes at once: round 0 applies the whole
        // stack and round 1 only tests points again, so each pass sees both calls.
        while (loader.IsRunning() || applications < 2) {
            if (applications % 2 == 0) {
                clip.applyClipNodeListEffect(scene.project());
            } else {
                clip.reApplyClipNodeListEffectToPoint(scene.project());
            }
            ++applications;
        }
        // The loader must have stopped before the next level replaces its working set, and before
        // the flags and bits are read after the last pass.
        loader.Join();
    }
    loader.Clear();
    // The loader's own calls clipped what arrived after the host's last application.
    const PointClipNode& node = *clip.getBackClipNode();
    for (const int s : {terrestrial, lidar}) {
        for (int c = 0; c < 3; ++c) {
            const ClipFlag flag = scene.container(s, c).getInternalClipFlag();
            // Loading skips containers clipped whole.
            ASSERT_TRUE(flag == CLIP_FLAG_CLIPPED || loadedCount(scene.container(s, c)) > 0) << s << " " << c;
            if (flag == CLIP_FLAG_PARTIAL) {
                EXPECT_TRUE(scene.bitsFollow(s, c,
                                             [&](const QBVector3T<double>& p) {
                                                 // Asks the node itself, which covers both boxes, so
                                                 // one expression serves the points of either scan.
                                                 return node.checkPoint(p, nullptr) ==
                                                        EngineSpatialFilter::FILTER_OUTSIDE;
                                             }))
                    << s << " " << c;
            } else {
                EXPECT_TRUE(scene.noBitSet(s, c)) << s << " " << c;
            }
        }
    }
    // Makes sure that each scan ended with a split container; otherwise the loop above might have
    // checked no point against the node.
    EXPECT_EQ(scene.container(terrestrial, 1).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
    EXPECT_EQ(scene.container(lidar, 1).getInternalClipFlag(), CLIP_FLAG_PARTIAL);
}

} // namespace
} // namespace tessaline::test
