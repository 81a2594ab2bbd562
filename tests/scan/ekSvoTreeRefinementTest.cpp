// Growing legacy render blocks level by level, the children of a node, the root frustum test, and
// the lists and counters the host keeps on the tree. Files come from the independent writer.

#include "scan/LegacyOctreeTestSupport.h"
#include "support/LogCapture.h"
#include <tessaline/scan/ekSVOChild.h>
#include <tessaline/scan/ekSVORenderLeafNode.h>
#include <tessaline/scan/ekSvoTree.h>
#include <tessaline/scan/ekVisibleLeafInfo.h>

#include <common/Math.h>
#include <common/QBPlane.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A tree whose root has leaves in octants 4 and 7 only (colours 44 and 77).
LegacyOctreeDescription twoChildTree()
{
    // Bits 4 and 7 of 0x90 name the two octants, and their nodes follow each other from firstChild
    // in octant order. Each brace list gives child mask, leaf mark, normal, colour and first
    // child, so 400 and 700 are normals.
    LegacyOctreeDescription d;
    d.nodes.resize(3);
    d.nodes[0].childMask = 0x90;
    d.nodes[0].firstChild = 1;
    d.nodes[1] = {0, true, 400, {44, 1, 2, 3}, 0};
    d.nodes[2] = {0, true, 700, {77, 4, 5, 6}, 0};
    d.box = {0.0, 0.0, 0.0, 2.0, 2.0, 2.0};
    return d;
}

// A tree loaded and cut into one block, the root.
struct OneBlock {
    // Members are destroyed in reverse order, so the tree goes before the files it reads from.
    // block is a plain pointer that stays null when loading fails, which the ASSERT_NE in the
    // tests is there to catch.
    LegacyFiles files;
    ekSvoTree tree;
    ekSVORenderLeafNode* block = nullptr;
    explicit OneBlock(const LegacyOctreeDescription& d)
    {
        if (!tree.loadFromMedium(files.widePath(files.write(d)))) {
            return;
        }
        tree.preLoadNodes(1000.0f, 0);
        block = tree.getRenderLeafNodeAt(0);
    }
};

TEST(ekSvoTree, NodeSizeTableHalvesFromOne)
{
    // Entry 0 stands outside the halving rule. From entry 1 on, entry n is 2^(1 - n): entry 2 is
    // 0.5 and entry 24 is 2^-23. Powers of two are exact in a float, so plain equality is enough.
    EXPECT_EQ(ekSvoTree::getNodeSizeTableEntry(0), 1.325f);
    EXPECT_EQ(ekSvoTree::getNodeSizeTableEntry(1), 1.0f);
    EXPECT_EQ(ekSvoTree::getNodeSizeTableEntry(2), 0.5f);
    EXPECT_EQ(ekSvoTree::getNodeSizeTableEntry(24), std::ldexp(1.0f, -23));
    // Past the table's 25 entries the rule goes on.
    EXPECT_EQ(ekSvoTree::getNodeSizeTableEntry(30), std::ldexp(1.0f, -29));
    EXPECT_EQ(ekSvoTree::g_nodeIndexQuadScale, 0.25f);
    ekSvoTree::setNodeFeedbackScale(0.5f);
    EXPECT_EQ(ekSvoTree::g_nodeIndexQuadScale, 0.5f);
    // The scale is static and outlives this test. Without setting it back, a repeated run in the
    // same process would start from 0.5 and fail the first check on it.
    ekSvoTree::setNodeFeedbackScale(0.25f);
}

TEST(ekSvoTree, ChildCentresLieHalfWayToTheOctantsCorner)
{
    const float minimum[3] = {0.0f, 0.0f, 0.0f};
    const float maximum[3] = {4.0f, 8.0f, 2.0f};
    const float centre[3] = {2.0f, 4.0f, 1.0f};
    QBVector3T<float> out(-1.0f, -1.0f, -1.0f);
    // Octant 5 is binary 101: upper half in x, lower in y, upper in z. The centre moves by a
    // quarter of the extent on each axis, giving 2 + 1 = 3, 4 - 2 = 2 and 1 + 0.5 = 1.5.
    ekSvoTree::getChildCenter(minimum, maximum, centre, 5, out);
    EXPECT_EQ(out, QBVector3T<float>(3.0f, 2.0f, 1.5f));
    ekSvoTree::getChildCenter(minimum, maximum, centre, 0, out);
    EXPECT_EQ(out, QBVector3T<float>(1.0f, 2.0f, 0.5f));
    ekSvoTree::getChildCenter(minimum, maximum, centre, 8, out);
    EXPECT_EQ(out, QBVector3T<float>(1.0f, 2.0f, 0.5f));
    ekSvoTree::getChildCenter(minimum, maximum, centre, -1, out);
    EXPECT_EQ(out, QBVector3T<float>(1.0f, 2.0f, 0.5f));
}

TEST(ekSvoTree, GetChildrenFillsEntriesInOctantOrderPackedAndUnpacked)
{
    for (const bool packed : {false, true}) {
        LegacyOctreeDescription d = twoChildTree();
        d.packedChildren = packed;
        LegacyFiles files;
        ekSvoTree tree;
        ASSERT_TRUE(tree.loadFromMedium(files.widePath(files.write(d))));
        ekRunTimeSlice* slice = tree.loadSlice(0);
        ASSERT_NE(slice, nullptr);
        const ekSVOStorageNode root = slice->getNodeAt(0);
        const float minimum[3] = {0.0f, 0.0f, 0.0f};
        const float maximum[3] = {2.0f, 2.0f, 2.0f};
        const float centre[3] = {1.0f, 1.0f, 1.0f};
        // Entries are filled from the front, one for each child present, so entry 1 belongs to
        // octant 7 and not to octant 1.
        const ekSVOChild children = tree.getChildren(slice, root.getOffsetInSlice(), ekSVOChildInfo(root), 1,
                                                     minimum, maximum, centre);
        ASSERT_EQ(children.childCount, 2u) << packed;
        EXPECT_EQ(children.hasLeafChild, 1u);
        // Octant 4: lower x and y, upper z. Octant 7: upper on every axis.
        EXPECT_EQ(children.childCentres[0], QBVector3T<float>(0.5f, 0.5f, 1.5f));
        EXPECT_EQ(children.childCentres[1], QBVector3T<float>(1.5f, 1.5f, 1.5f));
        EXPECT_EQ(children.childColors[0].x, 44);
        EXPECT_EQ(children.childColors[1].x, 77);
        EXPECT_EQ(children.childColors[1].w, 6);
        EXPECT_EQ(children.childNormals[0], 400);
        EXPECT_EQ(children.childNormals[1], 700);
        // The rest keep their initial values.
        for (int k = 2; k < 8; ++k) {
            // An unfilled entry holds a reference of all ones. Zeros would not do as a mark, since
            // slice 0, slot 0 is a real place, the root's.
            EXPECT_EQ(children.childInfos[k].getSliceId(), 0xFFFFFF);
            EXPECT_EQ(children.childInfos[k].getOffsetInSlice(), 0xFFFF);
            EXPECT_EQ(children.childNormals[k], 0);
        }

        LogCapture log;
        const ekSVOChild none =
            tree.getChildren(slice, 0, ekSVOChildInfo(0, 0, 0), 1, minimum, maximum, centre);
        EXPECT_EQ(none.childCount, 0u);
        EXPECT_TRUE(
            log.contains(L"Error --> ekSvoTree::getChildren() Non-Leaf Parent With No Childs Found!!!"));
    }
}

TEST(ekSvoTree, GrowingAFullTreeAppendsWholeLevels)
{
    OneBlock scene(fullLegacyTree(4, 4.0));
    ASSERT_NE(scene.block, nullptr);
    int level = 0;
    // The return value is the net gain in drawn voxels: 8 children take the place of 1 parent, so
    // 7, and at the next level 64 - 8 = 56. level comes back as the number of levels held, the
    // root included.
    EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 1, level, false), 7);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(scene.block->levelCounts, (std::vector<std::uint32_t>{1, 8}));
    EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 1, level, false), 56);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(scene.block->levelCounts, (std::vector<std::uint32_t>{1, 8, 64}));
    EXPECT_EQ(scene.block->getLoadedLevel(), 3);
    // Each of the 64 voxels now drawn has eight children at the level not yet loaded, 64 * 8 =
    // 512. childInfos keeps one reference per drawn voxel.
    EXPECT_EQ(scene.block->numberOfChildren, 512u);
    EXPECT_EQ(scene.block->flags & ekSVORenderLeafNode::kCompleteFlag, 0);
    EXPECT_EQ(scene.block->childInfos.size(), 64u);

    // The 64 records are the depth-2 cubes' centres, whole millimetres from the block's corner.
    std::set<std::tuple<float, float, float>> positions;
    std::set<int> colours;
    for (const ekDrawVoxelV2& record : scene.block->drawVoxels) {
        const QBVector3T<float> mm = record.getWorldCoord();
        positions.emplace(mm.x, mm.y, mm.z);
        // The shift binds tighter than the or, so two colour bytes form one number. Numbering
        // starts at 1 for the root and takes 2 to 9 for its children, so depth 2 begins at 10.
        colours.insert(record.getRGBA().x | record.getRGBA().y << 8);
    }
    EXPECT_EQ(positions.size(), 64u);
    for (const auto& [x, y, z] : positions) {
        for (const float v : {x, y, z}) {
            EXPECT_TRUE(v == 500.0f || v == 1500.0f || v == 2500.0f || v == 3500.0f) << v;
        }
    }
    // Breadth-first colours 10 to 73 are the depth-2 nodes.
    EXPECT_EQ(*colours.begin(), 10);
    EXPECT_EQ(*colours.rbegin(), 73);
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 1);
}

TEST(ekSvoTree, ALevelOfLeavesEndsTheGrowthAndCompletesTheBlock)
{
    OneBlock scene(fullLegacyTree(2, 4.0));
    ASSERT_NE(scene.block, nullptr);
    int level = 0;
    // Ten levels are asked for, but the tree has two below the root. Growth ends early and returns
    // the sum of both steps, 7 + 56 = 63.
    EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 10, level, false), 63);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(scene.block->levelCounts, (std::vector<std::uint32_t>{1, 8, 64}));
    EXPECT_NE(scene.block->flags & ekSVORenderLeafNode::kCompleteFlag, 0);
    EXPECT_EQ(scene.block->getLoadedLevel(), 3);
    EXPECT_TRUE(scene.block->childInfos.empty());
    EXPECT_EQ(scene.block->drawVoxels.size(), 64u);
    EXPECT_EQ(scene.block->numberOfChildren, 0u);

    // A complete block has no next level.
    LogCapture log;
    EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 1, level, false), 0);
    EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::loadNodesFromMedium() Non Leaf Voxel Draw Level "
                             L"Encountered Without Childs!!!"));
    EXPECT_EQ(scene.block->drawVoxels.size(), 64u);
    EXPECT_EQ(level, 3);
}

TEST(ekSvoTree, NoLevelsOnlyShufflesClearsBitZeroAndRewritesTheLevel)
{
    Math::seedRandom(3);
    OneBlock scene(fullLegacyTree(3, 4.0));
    ASSERT_NE(scene.block, nullptr);
    int level = 0;
    ASSERT_EQ(scene.tree.loadNodesFromMedium(0, 1, level, false), 7);
    const std::vector<ekDrawVoxelV2> before = scene.block->drawVoxels;
    // Bit 0, the draw level 5 and bit 14 set by the host.
    scene.block->flags = static_cast<std::uint16_t>(scene.block->flags | 1u | 5u << 7 | 1u << 14);
    EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 0, level, false), 0);
    EXPECT_EQ(level, 2);
    // The whole word is compared: loaded level 2 from bit 2 up gives 8, draw level 5 from bit 7 up
    // gives 640, and bit 14 gives 16384, together 17032.
    EXPECT_EQ(scene.block->flags, static_cast<std::uint16_t>(2u << 2 | 5u << 7 | 1u << 14));
    EXPECT_EQ(scene.block->levelCounts, (std::vector<std::uint32_t>{1, 8}));
    // The same records, each still beside its child reference.
    ASSERT_EQ(scene.block->drawVoxels.size(), before.size());
    // Multisets ignore the order the shuffle produced but still count duplicates, so one record
    // lost and another doubled would show.
    std::multiset<std::uint32_t> was;
    std::multiset<std::uint32_t> now;
    for (std::size_t i = 0; i < before.size(); ++i) {
        was.insert(before[i].getWords()[2]);
        now.insert(scene.block->drawVoxels[i].getWords()[2]);
    }
    EXPECT_EQ(was, now);
}

TEST(ekSvoTree, RefinementFailuresEndTheGrowthWithTheirMessages)
{
    {
        OneBlock scene(fullLegacyTree(3, 4.0));
        ASSERT_NE(scene.block, nullptr);
        // With no level counts there is no last level to grow from. The call returns 0, yet it
        // still writes level, as 1.
        scene.block->levelCounts.clear();
        LogCapture log;
        int level = 0;
        EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 2, level, false), 0);
        EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::loadNodesFromMedium() Invalid Voxel List Index!!!"));
        EXPECT_EQ(level, 1);
    }
    {
        // Each depth-1 node's children in a slice of their own.
        LegacyOctreeDescription d = fullLegacyTree(3, 4.0);
        // Nine slots hold the root and its eight children, so the first growth needs slice 0 and
        // the second needs further slices.
        d.slotsPerSlice = 9;
        OneBlock scene(d);
        ASSERT_NE(scene.block, nullptr);
        int level = 0;
        ASSERT_EQ(scene.tree.loadNodesFromMedium(0, 1, level, false), 7);
        // The file goes: the next level's slice does not load, the levels grown stay.
        std::filesystem::remove(scene.files.dir().path() / "tree.svo");
        LogCapture log;
        EXPECT_EQ(scene.tree.loadNodesFromMedium(0, 2, level, false), 0);
        EXPECT_EQ(level, 2);
        EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::loadSlice() Invalid Slice"));
        EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::loadNodesFromMedium() A slice of the next level "
                                 L"cannot be read; the block stays "
                                 L"at level 2"));
        EXPECT_EQ(scene.block->levelCounts, (std::vector<std::uint32_t>{1, 8}));
        EXPECT_EQ(scene.block->drawVoxels.size(), 8u);
        EXPECT_EQ(scene.block->getLoadedLevel(), 2);
    }
    {
        OneBlock scene(fullLegacyTree(1, 4.0));
        LogCapture log;
        // The odd starting value shows that a refused index leaves the caller's level alone. There
        // is one block, so 1 is the first index past the end.
        int level = -5;
        EXPECT_EQ(scene.tree.loadNodesFromMedium(1, 1, level, false), 0);
        EXPECT_EQ(scene.tree.loadNodesFromMedium(-1, 1, level, false), 0);
        EXPECT_EQ(level, -5);
        EXPECT_EQ(
            log.count(L"Error --> ekSvoTree::loadNodesFromMedium(): expected a render block index below 1, "
                      L"got 1"),
            1u);
    }
}

TEST(ekSvoTree, RootFrustumTestAnswersOutsideIntersectingOrInside)
{
    // The cube [-10, 10]^3, normals inward: a point inside has positive distances.
    QBPlane planes[6] = {QBPlane(0, 0, 1, 10),  QBPlane(0, 0, -1, 10), QBPlane(1, 0, 0, 10),
                         QBPlane(-1, 0, 0, 10), QBPlane(0, 1, 0, 10),  QBPlane(0, -1, 0, 10)};
    // distance is the signed distance to plane 0, whichever plane decides the answer. With flags 4
    // it is not written and keeps its -99; with flags 2 it is written, 0 + 10, but a centre at x =
    // 100 still counts as inside.
    struct Case {
        const char* what;
        QBVector3T<float> centre;
        std::uint8_t flags;
        int expected;
        float distance;
    };
    // The radius is 1, so a distance below -1 means outside and one between -1 and 1 means
    // crossing. At x = 9.5 plane 3 gives -9.5 + 10 = 0.5, hence 1; at x = -12 plane 2 gives -2,
    // hence 0. Plane 0 can reject the root, but merely crossing it still answers 2.
    const Case cases[] = {
        {"flags 4", {100.0f, 0.0f, 0.0f}, 4, 2, -99.0f},
        {"flags 2", {100.0f, 0.0f, 0.0f}, 2, 2, 10.0f},
        {"inside", {0.0f, 0.0f, 0.0f}, 0, 2, 10.0f},
        {"crossing plane 0 only", {0.0f, 0.0f, -9.5f}, 0, 2, 0.5f},
        {"crossing plane 3", {9.5f, 0.0f, 0.0f}, 0, 1, 10.0f},
        {"beyond plane 0", {0.0f, 0.0f, -12.0f}, 0, 0, -2.0f},
        {"beyond plane 2", {-12.0f, 0.0f, 0.0f}, 0, 0, 10.0f},
    };
    for (const Case& c : cases) {
        float distance = -99.0f;
        EXPECT_EQ(ekSvoTree::rootNodeFrustumTest(planes, c.centre, 1.0f, distance, c.flags), c.expected)
            << c.what;
        EXPECT_FLOAT_EQ(distance, c.distance) << c.what;
    }
}

TEST(ekSvoTree, KeepsTheHostsListsAndCounters)
{
    ekSvoTree tree;
    // The keys arrive unsorted and each index is ten times its key (5, 20, 10), so sorting keys
    // apart from their leaves would show in the index checked later.
    for (const float key : {0.5f, 2.0f, 1.0f}) {
        ekVisibleLeafInfo leaf;
        leaf.sortKey = key;
        leaf.renderBlockIndex = static_cast<int>(key * 10);
        tree.addVisibleLeaf(leaf);
    }
    EXPECT_FALSE(tree.getVisibilityListSorted());
    tree.sortVisibilityList();
    EXPECT_TRUE(tree.getVisibilityListSorted());
    ASSERT_EQ(tree.getNumVisibleLeafs(), 3);
    EXPECT_EQ(tree.getVisibleLeafAt(0).sortKey, 2.0f);
    EXPECT_EQ(tree.getVisibleLeafAt(1).sortKey, 1.0f);
    EXPECT_EQ(tree.getVisibleLeafAt(2).sortKey, 0.5f);
    EXPECT_EQ(tree.getCurrentVisibleLeafs().size(), 3u);

    // The copy has to come before the clear, which would leave nothing to copy. The streaming list
    // holds its own leaves and survives the clear.
    tree.copyToStreamingLeafPoints();
    tree.clearVisibleLeafs();
    EXPECT_EQ(tree.getNumVisibleLeafs(), 0);
    EXPECT_FALSE(tree.getVisibilityListSorted());
    ASSERT_EQ(tree.getNumStreamingLeafPoints(), 3);
    EXPECT_EQ(tree.getStreamingLeafAt(0).renderBlockIndex, 20);

    LogCapture log;
    // An index past the end returns a leaf with default values and logs a line: one for the
    // emptied visible list, one for index 3 of 3 streaming leaves.
    EXPECT_EQ(tree.getVisibleLeafAt(0).renderBlockIndex, 0);
    EXPECT_EQ(tree.getStreamingLeafAt(3).sortKey, 0.0f);
    EXPECT_EQ(log.texts().size(), 2u);
    EXPECT_TRUE(tree.getVisibleNodesFromFrustum(nullptr, QBVector3T<float>(), 0, 0).empty());

    tree.setLevelsAmountToReduce(2);
    tree.setAmountOfVisiblePoints(10);
    tree.addVisiblePoints(5);
    tree.setCoarsePassDrawIndex(7);
    EXPECT_EQ(tree.getLevelsAmountToReduce(), 2);
    EXPECT_EQ(tree.getAmountOfVisiblePoints(), 15);
    EXPECT_EQ(tree.getCoarsePassDrawIndex(), 7);
    EXPECT_EQ(tree.getNumberOfPointsDrawn(), 0);
}

} // namespace
} // namespace tessaline::test
