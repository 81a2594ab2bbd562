// The selection effect on loaded points: region words of scans and containers, region and
// temporary-selection bits of points, the loader's incremental form and the temporary
// selection's statistics, on scans of the independent test writer loaded through the container
// loaders. Expected bits come from the positions the writer stored, tested against the boxes the
// selections were made of, never from the engine's own filters.

#include "filters/ClipSceneSupport.h"
#include "filters/PointSelectTestSupport.h"
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Half a millimetre: box faces between the millimetre grid of the stored points, so no point lies
// on a face.
constexpr double kOffGrid = 0.0004;

// Lays box selections over scans as layers, as a deletion and as a temporary selection, runs the
// effect and checks what the loaded points then read. A test adds its scans first, because each
// box selection is given the scans present when it is made; it then sets the trees, calls apply or
// loads a level, and reads the outcome. states resolves points through the scan and container
// words, follow compares two such readings with lambdas over box positions, and rawState yields
// bytes for exact comparison. Point records are read and written under the container's point lock.
class EffectScene : public ClipScene {
public:
    ekPointSelectionManager& manager() { return *fixture().state().getPointSelectionManager(); }

    // A box over the scan's containers from fraction a of container ca to fraction b of container
    // cb along x, with room in y and z.
    QBBox span(int s, int ca, double a, int cb, double b)
    {
        // The scan's box supplies only y and z, widened by 1 on each side, so that x alone decides
        // whether a point is inside.
        const QBBox all = scanBox(s);
        // Fractions outside 0 to 1 reach past the container, which is how the tests enclose a
        // whole one. With a container from x = 10 to 20, f = 0.25 gives 12.5004 and f = -0.1 gives
        // 9.0004.
        const auto at = [&](int c, double f) {
            const QBBox box = container(s, c).getTransformedSVOBound();
            return box.getMin().x + f * (box.getMax().x - box.getMin().x) + kOffGrid;
        };
        return QBBox(QBVector3T<double>(at(ca, a), all.getMin().y - 1, all.getMin().z - 1),
                     QBVector3T<double>(at(cb, b), all.getMax().y + 1, all.getMax().z + 1));
    }
    // A rectangle selection over the box, applying to every scan of the project.
    ekRectanglePointSelect boxSelection(const QBBox& box)
    {
        ekRectanglePointSelect selection;
        // The prism takes the upper z before the lower one, unlike x and y, where the minimum
        // comes first.
        selection.setRectangleVolumes(squarePrism(box.getMin().x, box.getMin().y, box.getMax().x,
                                                  box.getMax().y, box.getMax().z, box.getMin().z));
        // A scan added to the project after this loop is not part of the selection, so scans have
        // to be added before any tree is built.
        for (int i = 0; i < project().getAmountOfScans(); ++i) {
            selection.addTree(project().getScanAt(i));
        }
        return selection;
    }
    // Layers 1 .. n at positions 0 .. n-1, each with the boxes' union as its tree (none: empty).
    void setLayers(const std::vector<std::vector<QBBox>>& layers)
    {
        PointRegionManager& regions = *manager().getPointRegionManager();
        // Clearing first makes each call replace the whole layer list, so references to layers
        // from an earlier call must not be used afterwards.
        regions.clear();
        for (std::size_t k = 0; k < layers.size(); ++k) {
            auto* layer = new ekLayer();
            // Indices start at 1 because region 0 stands for a point in no layer. The layer with
            // index 3 is therefore found with getLayerAt(2).
            layer->setLayerIndex(static_cast<int>(k) + 1);
            for (const QBBox& box : layers[k]) {
                layer->getOperationTree().addNode(boxSelection(box), OperationTreeNode::OPERATION_UNION);
            }
            regions.addLayer(layer);
        }
    }
    void setTree(OperationTree& tree, const std::vector<QBBox>& boxes)
    {
        // Without the clear, boxes of an earlier call would stay in the union, and a test that
        // shrinks or grows its tree would check the wrong shape.
        tree.clear();
        for (const QBBox& box : boxes) {
            tree.addNode(boxSelection(box), OperationTreeNode::OPERATION_UNION);
        }
    }
    void setDeletion(const std::vector<QBBox>& boxes)
    {
        setTree(manager().getPointDeleteRegionManager()->getImpOperationTree(), boxes);
    }
    void setTemp(const std::vector<QBBox>& boxes)
    {
        PointTempSelectionManger& temp = *manager().getPointTempSelectionManager();
        temp.clear();
        for (const QBBox& box : boxes) {
            temp.addSelectionNode(boxSelection(box), OperationTreeNode::OPERATION_UNION);
        }
    }
    // With a null list the effect considers all layers; otherwise the list's order decides which
    // layer wins where two overlap. The deletion flag says whether points are tested against the
    // deletion tree in this run.
    void apply(bool deletion, const std::vector<int>* list = nullptr)
    {
        manager().applySelectionEffect(project(), nullptr, list, deletion);
    }

    // Every 7th point of every container gets its clip bit (the containers stay kept): such points
    // must keep their bits.
    void clipEverySeventh(int s)
    {
        for (int c = 0; c < 3; ++c) {
            const std::lock_guard<QBMutex> lock(container(s, c).getPointLock());
            // Indices 3, 10, 17 and so on among the points loaded at the time of the call; points
            // that a later level brings in are not touched here.
            for (int i = 3; i < loadedCount(container(s, c)); i += 7) {
                setClipBit(container(s, c), i, true);
            }
        }
    }

    // The region and temporary-selection state of every loaded point by precedence.
    struct PointState {
        // What the point finally reads: the value of a uniform word above it if there is one,
        // otherwise its own bits.
        int region;
        bool temp;
        bool skipped; // clipped or filtered
        // The point's own stored region, read without regard to any word above it. It may differ
        // from region while a word is in force.
        int ownRegion;
        bool ownTemp;
        bool regionWord; // a uniform word above the point decides its region
        bool tempWord;
    };
    // One inner vector per container, with an entry for every loaded point, clipped ones included,
    // so that entry i can be matched with the i-th stored position.
    std::vector<std::vector<PointState>> states(int s)
    {
        std::vector<std::vector<PointState>> all;
        for (int c = 0; c < 3; ++c) {
            VoxelContainer& held = container(s, c);
            const std::lock_guard<QBMutex> lock(held.getPointLock());
            std::vector<PointState> points;
            const auto read = [&](const auto& records) {
                const VoxelTreeRunTime& scan = *held.getOwner();
                for (const auto& point : records) {
                    // The scan's flag outranks the container's, and the container's outranks the
                    // point's own bit. A scan word that says outside therefore hides a point whose
                    // own bit is still set.
                    bool temp = point.getInTempSelection();
                    if (scan.isInTempSelectionFlagValid()) {
                        temp = scan.getIsInTempSelection();
                    } else if (held.isInTempSelectionFlagValid()) {
                        temp = held.getIsInTempSelection();
                    }
                    points.push_back(
                        {point.getInheritRegionIndex(&held), temp, point.isClipped() || point.isFiltered(),
                         point.getLayerInfo(), point.getInTempSelection(), held.isInheritRegionFlagValid(),
                         scan.isInTempSelectionFlagValid() || held.isInTempSelectionFlagValid()});
                }
            };
            // A container has a separate record array for each scan kind with its own record type,
            // hence the generic lambda and the choice of array here.
            if (held.getOwner()->isLidarData()) {
                read(held.getLidarPoints());
            } else {
                read(held.getTerrestialPoints());
            }
            all.push_back(std::move(points));
        }
        return all;
    }

    // Every point's state by precedence against the expectation: the points that are not skipped
    // take `region` (given the position and the earlier region) and `temp` (given the position).
    // Skipped points keep their bits: under a split word their own bits hold their earlier state
    // (a word pushed down gave them its value); under a uniform word the word speaks for them.
    ::testing::AssertionResult follow(int s, const std::vector<std::vector<PointState>>& before,
                                      const std::function<int(const QBVector3T<double>&, int)>& region,
                                      const std::function<bool(const QBVector3T<double>&)>& temp)
    {
        // The earlier states must come from the same set of loaded points: both vectors are
        // indexed with the same i, so no level may be loaded between the two readings.
        const auto after = states(s);
        for (int c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < after[c].size(); ++i) {
                const PointState& was = before[c][i];
                const PointState& now = after[c][i];
                const QBVector3T<double> p = storedWorld(s, c, static_cast<int>(i));
                if (was.skipped) {
                    // The point's own bits are compared with the value it read earlier, not with
                    // its earlier own bits. A clipped point that read 2 from a container word must
                    // hold 2 itself once that container is split.
                    if ((!now.regionWord && now.ownRegion != was.region) ||
                        (!now.tempWord && now.ownTemp != was.temp)) {
                        return ::testing::AssertionFailure()
                               << "skipped point " << i << " of container " << c << " changed: region "
                               << now.ownRegion << " (was " << was.region << "), temp " << now.ownTemp;
                    }
                    continue;
                }
                const int wantRegion = region(p, was.region);
                const bool wantTemp = temp(p);
                if (now.region != wantRegion || now.temp != wantTemp) {
                    return ::testing::AssertionFailure()
                           << "container " << c << " point " << i << ": region " << now.region << " (want "
                           << wantRegion << "), temp " << now.temp << " (want " << wantTemp << ")";
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Words and raw point bytes of the scan, for comparisons of whole states.
    std::vector<std::uint8_t> rawState(int s)
    {
        std::vector<std::uint8_t> bytes;
        // Low byte first, so 0x0102 is stored as 02, 01 on every platform.
        const auto word = [&](std::uint16_t w) {
            bytes.push_back(static_cast<std::uint8_t>(w));
            bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        };
        word(scan(s).getRegionWord());
        for (int c = 0; c < 3; ++c) {
            VoxelContainer& held = container(s, c);
            const std::lock_guard<QBMutex> lock(held.getPointLock());
            word(held.getFlagsWord());
            const auto append = [&](const auto& records) {
                // Whole records are copied, so a difference in any field shows up, not just one in
                // the selection bits. Both arrays are appended for every scan kind; an empty one
                // adds nothing.
                const auto* raw = reinterpret_cast<const std::uint8_t*>(records.data());
                bytes.insert(bytes.end(), raw, raw + records.size() * sizeof(records[0]));
            };
            append(held.getTerrestialPoints());
            append(held.getLidarPoints());
        }
        return bytes;
    }
};

bool inBox(const QBBox& box, const QBVector3T<double>& p)
{
    return box.pointInBox(p);
}

// Each TEST_P below runs once on a terrestrial scan and once on a lidar scan, so both record types
// go through the same expectations.
class ekPointSelectionManagerEffect : public ::testing::TestWithParam<ScanKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, ekPointSelectionManagerEffect,
                         ::testing::Values(ScanKind::Terrestrial, ScanKind::Lidar), [](const auto& info) {
                             return std::string(info.param == ScanKind::Lidar ? "Lidar" : "Terrestrial");
                         });

TEST_P(ekPointSelectionManagerEffect, AScanInsideOneLayerGetsOneWordAndItsContainersAndPointsStayUntouched)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam());
    // From a tenth of a container before the first to a tenth past the last, so the box encloses
    // every container.
    const QBBox all = scene.span(s, 0, -0.1, 2, 1.1);
    // Layer 1 lies beside the scan, layer 2 holds it whole.
    QBBox beside = all;
    // Moving the box by three of its own widths leaves a gap of two widths: a box over 0 to W ends
    // up over 3W to 4W.
    beside.translate(QBVector3T<double>(all.getSize().x * 3, 0, 0));
    scene.setLayers({{beside}, {all}});
    // Taken before the effect runs, as the later comparison must show that nothing was pushed down
    // from the scan's word.
    std::vector<std::uint16_t> words;
    std::vector<std::vector<std::uint8_t>> points;
    for (int c = 0; c < 3; ++c) {
        words.push_back(scene.container(s, c).getFlagsWord());
        points.push_back(bytesBesideTheClipBits(scene.container(s, c)));
    }
    scene.apply(false);
    // The scan is wholly outside layer 1 and wholly inside layer 2, so a single word on the scan
    // can answer for all its points.
    EXPECT_TRUE(scene.scan(s).isRegionFlagValid());
    EXPECT_EQ(scene.scan(s).getRegionIndex(), 2);
    // An empty temporary selection: the scan is wholly outside it.
    EXPECT_TRUE(scene.scan(s).isInTempSelectionFlagValid());
    EXPECT_FALSE(scene.scan(s).getIsInTempSelection());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(scene.container(s, c).getFlagsWord(), words[c]) << c;
        EXPECT_EQ(bytesBesideTheClipBits(scene.container(s, c)), points[c]) << c;
    }
}

TEST_P(ekPointSelectionManagerEffect, TheDeletionSplitsAContainerAndWithTheFlagClearDeletedPointsStay)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam());
    scene.clipEverySeventh(s);
    // Container 0 lies wholly in the deletion, container 1 is cut at its middle and container 2 is
    // clear of it, which gives one case of each kind.
    const QBBox deleted = scene.span(s, 0, -0.1, 1, 0.5);
    const QBBox all = scene.span(s, 0, -0.1, 2, 1.1);
    scene.setDeletion({deleted});
    scene.setLayers({{all}});
    auto before = scene.states(s);
    scene.apply(true);
    // The containers now differ, so no single word fits the scan and the decision moves down a
    // level. Index 61 is the region of deleted points, and it wins over layer 1, which covers the
    // same place.
    EXPECT_FALSE(scene.scan(s).isRegionFlagValid());
    EXPECT_TRUE(scene.container(s, 0).isRegionFlagValid());
    EXPECT_EQ(scene.container(s, 0).getRegionIndex(), 61);
    EXPECT_FALSE(scene.container(s, 1).isRegionFlagValid());
    EXPECT_TRUE(scene.container(s, 2).isRegionFlagValid());
    EXPECT_EQ(scene.container(s, 2).getRegionIndex(), 1);
    EXPECT_TRUE(scene.follow(
        s, before, [&](const QBVector3T<double>& p, int) { return inBox(deleted, p) ? 61 : 1; },
        [](const QBVector3T<double>&) { return false; }));

    // The deletion grows and the layer shrinks, applied without the deletion flag: points already
    // deleted stay, and no other point is tested against the deletion.
    const QBBox grown = scene.span(s, 0, -0.1, 1, 0.75);
    // In container 1, a point at fraction 0.3 was deleted before and stays 61 although the layer
    // covers it. A point at 0.6 lies in the grown deletion but reads 1, because that tree is not
    // consulted in this run.
    const QBBox layer = scene.span(s, 1, 0.25, 2, 1.1);
    scene.setDeletion({grown});
    scene.setLayers({{layer}});
    // Has to be read again here, since the expectation depends on which points the first run
    // deleted.
    before = scene.states(s);
    scene.apply(false);
    // The container's word also survives a run without the deletion flag, not just the bits of
    // single points.
    EXPECT_EQ(scene.container(s, 0).getRegionIndex(), 61);
    EXPECT_TRUE(scene.follow(
        s, before,
        [&](const QBVector3T<double>& p, int was) { return was == 61 ? 61 : (inBox(layer, p) ? 1 : 0); },
        [](const QBVector3T<double>&) { return false; }));
}

TEST_P(ekPointSelectionManagerEffect, TheListOrderDecidesBetweenLayersAndTemporaryBitsFollowTheirTree)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam());
    scene.clipEverySeventh(s);
    // In container 1 the two layers overlap from 0.2 to 0.5: a point at 0.1 is in layer 2 alone,
    // one at 0.3 in both, one at 0.6 in layer 5 alone and one at 0.8 in neither, which gives
    // region 0.
    const QBBox two = scene.span(s, 0, -0.1, 1, 0.5);
    const QBBox five = scene.span(s, 1, 0.2, 1, 0.7);
    const QBBox temp = scene.span(s, 1, 0.4, 1, 0.9);
    // The empty layers are placeholders that bring the two real ones to indices 2 and 5.
    scene.setLayers({{}, {two}, {}, {}, {five}});
    scene.setTemp({temp});
    const auto inTemp = [&](const QBVector3T<double>& p) { return inBox(temp, p); };

    struct Case {
        const char* what;
        std::vector<int> list;
        bool nullList;
        int overlap; // the region of a point in both layers
    };
    // With all layers, position decides and layer 2 comes before layer 5, so the overlap reads 2.
    // The list names 5 first, so the same points read 5.
    const std::vector<Case> cases = {{"all layers", {}, true, 2}, {"list (5, 2)", {5, 2}, false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case starts from the bits the first one left, so it also shows that points
        // already in layer 2 move to layer 5 when the order changes.
        const auto before = scene.states(s);
        scene.apply(false, c.nullList ? nullptr : &c.list);
        EXPECT_TRUE(scene.follow(
            s, before,
            [&](const QBVector3T<double>& p, int) {
                const bool inTwo = inBox(two, p);
                const bool inFive = inBox(five, p);
                return inTwo && inFive ? c.overlap : (inFive ? 5 : (inTwo ? 2 : 0));
            },
            inTemp));
        // The temporary selection lies in the middle container: the others are wholly outside.
        EXPECT_FALSE(scene.scan(s).isInTempSelectionFlagValid());
        EXPECT_TRUE(scene.container(s, 0).isInTempSelectionFlagValid());
        EXPECT_FALSE(scene.container(s, 0).getIsInTempSelection());
        EXPECT_FALSE(scene.container(s, 1).isInTempSelectionFlagValid());
    }

    // An empty temporary selection marks the scan wholly outside it.
    scene.setTemp({});
    const auto before = scene.states(s);
    // The same order as in the last case, so the regions must come out as they were. With all
    // layers instead, the overlap would go back from 5 to 2.
    const std::vector<int> list = {5, 2};
    scene.apply(false, &list);
    EXPECT_TRUE(scene.scan(s).isInTempSelectionFlagValid());
    EXPECT_FALSE(scene.scan(s).getIsInTempSelection());
    EXPECT_TRUE(scene.follow(
        s, before, [](const QBVector3T<double>&, int was) { return was; },
        [](const QBVector3T<double>&) { return false; }));
}

// Layers, a deletion and a temporary selection that split every container of two scans.
void prepareSplitScene(EffectScene& scene, bool load = true)
{
    // Both scans must exist before the first selection is built, or the trees would not apply to
    // the second one.
    scene.addScan(ScanKind::Terrestrial, 400, load);
    scene.addScan(ScanKind::Lidar, 400, load, 40.0);
    std::vector<QBBox> one;
    std::vector<QBBox> two;
    std::vector<QBBox> deleted;
    std::vector<QBBox> temp;
    for (int s = 0; s < 2; ++s) {
        scene.clipEverySeventh(s);
        for (int c = 0; c < 3; ++c) {
            // Within each container, using all layers and the deletion: a point at fraction 0.2
            // reads 1, at 0.4 also 1 because layer 1 comes first, at 0.5 it reads 61, at 0.7 it
            // reads 2 and at 0.95 it reads 0. The temporary selection takes the points up to 0.35.
            one.push_back(scene.span(s, c, 0.1, c, 0.6));
            two.push_back(scene.span(s, c, 0.3, c, 0.9));
            deleted.push_back(scene.span(s, c, 0.45, c, 0.55));
            temp.push_back(scene.span(s, c, 0.0, c, 0.35));
        }
    }
    // Each tree is the union of six boxes, one for each container of both scans.
    scene.setLayers({one, two});
    scene.setDeletion(deleted);
    scene.setTemp(temp);
}

// Two scenes are built in the same way, so any difference in their bytes comes from the way the
// work was divided among threads.
TEST(ekPointSelectionManagerEffect, OneThreadAndAllCoresGiveIdenticalWordsAndBits)
{
    EffectScene single;
    EffectScene parallel;
    prepareSplitScene(single);
    prepareSplitScene(parallel);
    {
        // The limit holds for as long as this object lives. The enclosing braces end it before the
        // other scene is processed, which would otherwise run on one thread as well.
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        single.apply(true);
    }
    parallel.apply(true);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(single.rawState(s), parallel.rawState(s)) << s;
        // And not trivially: the containers were split and points were written.
        EXPECT_FALSE(parallel.container(s, 1).isRegionFlagValid());
        EXPECT_FALSE(parallel.container(s, 1).isInTempSelectionFlagValid());
    }
}

TEST_P(ekPointSelectionManagerEffect, RefiningChangesNothingUnderAUniformScanWord)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam(), 400, false);
    scene.setLayers({{scene.span(s, 0, -0.1, 2, 1.1)}});
    scene.setTemp({scene.span(s, 0, -0.1, 2, 1.1)});
    // The effect runs before the level is loaded, so the loader meets a scan whose word already
    // decides everything.
    scene.apply(false);
    ASSERT_EQ(scene.scan(s).getRegionIndex(), 1);
    ASSERT_TRUE(scene.scan(s).getIsInTempSelection());
    const std::uint16_t word = scene.container(s, 1).getFlagsWord();
    scene.loadLevel(s, 1, scene.fixture().finestLevel(s, 1));
    EXPECT_EQ(scene.container(s, 1).getFlagsWord(), word);
    // The points' own bits stay as loaded; they read the scan's word.
    const std::lock_guard<QBMutex> lock(scene.container(s, 1).getPointLock());
    const auto check = [&](const auto& points) {
        // Without this the loop could pass without having looked at a single point.
        ASSERT_FALSE(points.empty());
        for (const auto& point : points) {
            EXPECT_EQ(point.getLayerInfo(), 0);
            EXPECT_FALSE(point.getInTempSelection());
            EXPECT_EQ(point.getInheritRegionIndex(&scene.container(s, 1)), 1);
        }
    };
    if (scene.scan(s).isLidarData()) {
        check(scene.container(s, 1).getLidarPoints());
    } else {
        check(scene.container(s, 1).getTerrestialPoints());
    }
}

TEST_P(ekPointSelectionManagerEffect, RefiningASplitContainerChangesOnlyTheNewPoints)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam(), 400, false);
    // At least two levels are needed: one to load before the effect and a finer one to add points
    // afterwards.
    const int finest = scene.fixture().finestLevel(s, 1);
    ASSERT_GE(finest, 1);
    scene.loadLevel(s, 1, finest - 1);
    const int old = loadedCount(scene.container(s, 1));
    // Makes sure the finest level really brings new points; otherwise the second half of the test
    // would check nothing.
    ASSERT_LT(old, static_cast<int>(scene.container(s, 1).getPointsOfLevel(finest)));
    // A new point at fraction 0.3 should read region 1 and be unselected, at 0.55 it should read
    // 61 and be selected since the deletion beats the layer, at 0.85 it should read 0 and be
    // selected, and at 0.1 neither applies.
    const QBBox layer = scene.span(s, 1, 0.2, 1, 0.6);
    const QBBox deleted = scene.span(s, 1, 0.5, 1, 0.8);
    const QBBox temp = scene.span(s, 1, 0.4, 1, 0.9);
    scene.setLayers({{layer}});
    scene.setDeletion({deleted});
    scene.setTemp({temp});
    scene.apply(true);
    // The container must be split for both properties, because a uniform word would hide the
    // points' own bits, and the wrong values written below would go unseen.
    ASSERT_FALSE(scene.container(s, 1).isRegionFlagValid());
    ASSERT_FALSE(scene.container(s, 1).isInTempSelectionFlagValid());
    // The old points get deliberately wrong bits: the refinement must leave them alone.
    {
        const std::lock_guard<QBMutex> lock(scene.container(s, 1).getPointLock());
        const auto spoil = [](auto& points) {
            for (auto& point : points) {
                // 9 is neither the layer's index nor 61 nor 0, so a point that was recomputed by
                // mistake cannot end up with it.
                point.setLayerInfo(9);
                point.setInTempSelection(true);
            }
        };
        if (scene.scan(s).isLidarData()) {
            spoil(scene.container(s, 1).getLidarPoints());
        } else {
            spoil(scene.container(s, 1).getTerrestialPoints());
        }
    }
    scene.loadLevel(s, 1, finest);
    const auto after = scene.states(s)[1];
    ASSERT_GT(static_cast<int>(after.size()), old);
    for (int i = 0; i < static_cast<int>(after.size()); ++i) {
        const QBVector3T<double> p = scene.storedWorld(s, 1, i);
        // Refinement appends, so the first old entries are the points that were there before, and
        // they must still carry the spoiled values.
        if (i < old) {
            EXPECT_EQ(after[i].region, 9) << i;
            EXPECT_TRUE(after[i].temp) << i;
            continue;
        }
        // A new point that is clipped or filtered keeps the bits it was loaded with, even where
        // its position lies in the layer or the deletion.
        if (after[i].skipped) {
            EXPECT_EQ(after[i].region, 0) << i;
            EXPECT_FALSE(after[i].temp) << i;
            continue;
        }
        EXPECT_EQ(after[i].region, inBox(deleted, p) ? 61 : (inBox(layer, p) ? 1 : 0)) << i;
        EXPECT_EQ(after[i].temp, inBox(temp, p)) << i;
    }
}

TEST_P(ekPointSelectionManagerEffect, StatisticsOfATemporarySelectionOverALockedLayer)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam());
    PointTempSelectionManger& temp = *scene.manager().getPointTempSelectionManager();
    // An empty tree keeps the earlier results.
    temp.addOverlayLayerIndices(7);
    temp.setHasPointInTempSelection(true);
    EXPECT_TRUE(scene.manager().computeTempSelectionStatistic(scene.project()));
    EXPECT_EQ(temp.getOverlapLayerIndices(), std::vector<int>{7});
    EXPECT_TRUE(temp.getHasPointInTempSelection());

    struct Case {
        const char* what;
        QBBox third; // layer 3's box
        QBBox selected;
    };
    // The selection is the same in both cases and lies wholly inside layer 3. In the first the
    // region comes from the scan's word, in the second from the bits of single points, as
    // container 1 is cut at 0.6.
    const std::vector<Case> cases = {
        {"scan wholly in layer 3", scene.span(s, 0, -0.1, 2, 1.1), scene.span(s, 1, 0.1, 1, 0.5)},
        {"layer 3 split in a container", scene.span(s, 0, -0.1, 1, 0.6), scene.span(s, 1, 0.1, 1, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.setLayers({{}, {}, {c.third}});
        // Fetched again in each case, since setLayers has just replaced the layers.
        ekLayer& third = *scene.manager().getPointRegionManager()->getLayerAt(2);
        third.setLayerLocked(true);
        scene.setTemp({c.selected});
        scene.apply(false);
        EXPECT_TRUE(scene.manager().computeTempSelectionStatistic(scene.project()));
        // A locked layer is still reported as overlapped, but its points cannot move. The flag for
        // points to move is therefore false, which also shows that the true planted earlier was
        // reset.
        EXPECT_EQ(temp.getOverlapLayerIndices(), std::vector<int>{3});
        EXPECT_FALSE(temp.getHasPointInTempSelection());
        EXPECT_FALSE(temp.getHasOverlapWithExistingLayers());

        // Unlocked, the same layer is editable: its points would move.
        third.setLayerLocked(false);
        // The effect is not applied again: locking changes no region, so the statistics must pick
        // up the new state from the layer itself.
        EXPECT_TRUE(scene.manager().computeTempSelectionStatistic(scene.project()));
        EXPECT_EQ(temp.getOverlapLayerIndices(), std::vector<int>{3});
        EXPECT_TRUE(temp.getHasOverlapWithExistingLayers());
    }
    // A selection reaching unassigned points has points to move.
    scene.setLayers({{}, {}, {scene.span(s, 0, -0.1, 1, 0.6)}});
    scene.manager().getPointRegionManager()->getLayerAt(2)->setLayerLocked(true);
    // Layer 3 ends at 0.6 of container 1 while the selection runs on to the middle of container 2.
    // The points in between have region 0 and can move although the layer is locked.
    scene.setTemp({scene.span(s, 1, 0.4, 2, 0.5)});
    scene.apply(false);
    EXPECT_TRUE(scene.manager().computeTempSelectionStatistic(scene.project()));
    EXPECT_TRUE(temp.getHasPointInTempSelection());

    // A stale region (a word naming no layer) counts as a removed layer: its points would move,
    // and it overlaps no editable layer.
    scene.setLayers({{}, {}, {}});
    // Written straight into the scan's word, with no apply afterwards, because that would work out
    // the region from the layers again. The temporary selection keeps the state of the last apply.
    scene.scan(s).setRegionIndex(9);
    EXPECT_TRUE(scene.manager().computeTempSelectionStatistic(scene.project()));
    EXPECT_EQ(temp.getOverlapLayerIndices(), std::vector<int>{9});
    EXPECT_TRUE(temp.getHasPointInTempSelection());
    EXPECT_FALSE(temp.getHasOverlapWithExistingLayers());
}

TEST_P(ekPointSelectionManagerEffect, ALimitBoxChangeRebuildsEveryOperandAndTheBitsFollowTheNewBox)
{
    EffectScene scene;
    const int s = scene.addScan(GetParam());
    // Taking s2 out of s1 leaves a hole: a point at fraction 0.2 of container 1 is selected, one
    // at 0.45 is not and one at 0.6 is again.
    const QBBox s1 = scene.span(s, 1, 0.1, 1, 0.9);
    const QBBox s2 = scene.span(s, 1, 0.4, 1, 0.5);
    PointTempSelectionManger& temp = *scene.manager().getPointTempSelectionManager();
    temp.addSelectionNode(scene.boxSelection(s1), OperationTreeNode::OPERATION_UNION);
    // The order of the nodes matters, since the subtraction acts on what came before it.
    temp.addSelectionNode(scene.boxSelection(s2), OperationTreeNode::OPERATION_SUBTRACT);
    // Without a record of the scan it holds none of its points.
    OctreeSelect octree;
    temp.addSelectionNode(octree, OperationTreeNode::OPERATION_UNION);
    scene.apply(false);
    const auto inOld = [&](const QBVector3T<double>& p) { return inBox(s1, p) && !inBox(s2, p); };
    const auto keep = [](const QBVector3T<double>&, int was) { return was; };
    // The earlier state is read after the effect here, so the region part compares the scan with
    // itself; what this line establishes is the temporary bits before the box changes.
    ASSERT_TRUE(scene.follow(s, scene.states(s), keep, inOld));

    // The limit cuts container 1 at 0.7, so a selected point at 0.6 stays selected and one at 0.8
    // is dropped.
    const QBBox limit = scene.span(s, 0, -0.1, 1, 0.7);
    ekLimitBox box(limit);
    // A planted index that must be gone after the update.
    temp.addOverlayLayerIndices(4);
    const auto before = scene.states(s);
    // No apply follows, so the update itself has to bring the points' bits in line with the new
    // box.
    temp.updateWithLimitBoxChange(&scene.fixture().state(), &box);

    const std::vector<const ekPointSelect*> list = temp.getSelectionList();
    ASSERT_EQ(list.size(), 3U);
    // The operands keep their order and their concrete type when they are rebuilt.
    EXPECT_NE(dynamic_cast<const OctreeSelect*>(list[2]), nullptr);
    // Three operands have two flags, each belonging to the operand after it; the union of the
    // first operand is not listed.
    const std::vector<OperationTreeNode::OperationFlag> flags = {OperationTreeNode::OPERATION_SUBTRACT,
                                                                 OperationTreeNode::OPERATION_UNION};
    EXPECT_EQ(temp.getSelectionListOperationFlag(), flags);
    for (std::size_t k = 0; k < list.size(); ++k) {
        ASSERT_NE(list[k], nullptr) << k;
        EXPECT_EQ(list[k]->getLayerIndex(), 62) << k;
        const std::vector<QBPlane> planes = list[k]->getLimitBoxPlanes();
        ASSERT_EQ(planes.size(), 6U);
        for (int i = 0; i < 6; ++i) {
            // The planes are expected in the order of the box's faces, so plane i is compared with
            // face i and not just with any face.
            EXPECT_TRUE(planes[static_cast<std::size_t>(i)].equals(*box.getFaceAt(i)->getPlane(), 1e-9)) << k;
        }
    }
    EXPECT_TRUE(temp.getOverlapLayerIndices().empty());
    EXPECT_TRUE(scene.follow(s, before, keep,
                             [&](const QBVector3T<double>& p) { return inOld(p) && inBox(limit, p); }));

    // An empty temporary selection changes nothing, not even the statistics.
    temp.clear();
    temp.addOverlayLayerIndices(4);
    temp.updateWithLimitBoxChange(&scene.fixture().state(), &box);
    EXPECT_TRUE(temp.isEmpty());
    EXPECT_EQ(temp.getOverlapLayerIndices(), std::vector<int>{4});
}

TEST(ekPointSelectionManagerEffectConcurrency, LoaderPassesExtendContainersWhileTheHostAppliesTheEffect)
{
    EffectScene concurrent;
    EffectScene sequential;
    prepareSplitScene(concurrent, false);
    prepareSplitScene(sequential, false);
    // Goes from coarse to fine across all containers, so each one is extended several times while
    // the effect runs beside it. The level is capped at a container's own finest one.
    const auto loadAll = [](EffectScene& scene) {
        for (int level = 0; level <= scene.fixture().finestLevel(0, 0); ++level) {
            for (int s = 0; s < 2; ++s) {
                for (int c = 0; c < 3; ++c) {
                    scene.loadLevel(s, c, std::min(level, scene.fixture().finestLevel(s, c)));
                }
            }
        }
        // The loop above stops at the finest level of the very first container; this brings any
        // container with more levels up to its own finest.
        for (int s = 0; s < 2; ++s) {
            for (int c = 0; c < 3; ++c) {
                scene.loadLevel(s, c, scene.fixture().finestLevel(s, c));
            }
        }
    };
    // Written by the loader thread and read by the loop below, hence atomic.
    std::atomic<bool> loading{true};
    std::thread loader([&] {
        loadAll(concurrent);
        loading = false;
    });
    int applied = 0;
    // At least three runs take place even if loading ends early. The last run may have begun
    // before the last level arrived, so points that came in late depend on the loader's own pass
    // for their bits.
    while (loading || applied < 3) {
        concurrent.apply(true);
        ++applied;
    }
    // The thread uses the scene and the flag by reference, so it has to end before the states are
    // compared and before those locals go away.
    loader.join();

    // The reference result: everything is loaded first and the effect runs once, with nothing
    // beside it.
    loadAll(sequential);
    sequential.apply(true);
    for (int s = 0; s < 2; ++s) {
        const auto got = concurrent.states(s);
        const auto want = sequential.states(s);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(got[c].size(), want[c].size());
            ASSERT_FALSE(got[c].empty());
            for (std::size_t i = 0; i < got[c].size(); ++i) {
                // What the points read is compared, not raw bytes, so a container word on one side
                // and equal point bits on the other still count as the same result.
                EXPECT_EQ(got[c][i].region, want[c][i].region) << s << " " << c << " " << i;
                EXPECT_EQ(got[c][i].temp, want[c][i].temp) << s << " " << c << " " << i;
            }
        }
    }
}

} // namespace
} // namespace tessaline::test
