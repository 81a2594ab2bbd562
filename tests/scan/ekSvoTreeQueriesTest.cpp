// Queries over legacy octrees (leaves near a point or in a box, a random leaf, the nodes of a
// depth, a sample of about a given size), their slice caps, and the normal pass with its
// write-back. Files come from the independent writer; what the pass writes is read back as bytes.

#include "scan/LegacyOctreeTestSupport.h"
#include "support/LogCapture.h"
#include <tessaline/scan/ekOctreeTraversalNode.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path, std::uint64_t offset, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

// The normal index of the node the writer put at `place`, as the file holds it now.
int normalInFile(const LegacyOctreeFile& file, const LegacyNodePlace& place)
{
    const std::vector<std::uint8_t> node =
        fileBytes(file.path,
                  file.sliceOffsets[static_cast<std::size_t>(place.slice)] +
                      static_cast<std::uint64_t>(place.index) * 13,
                  4);
    const std::uint32_t word =
        node[0] | node[1] << 8 | node[2] << 16 | static_cast<std::uint32_t>(node[3]) << 24;
    return static_cast<int>(word >> 10 & 0x3FFF);
}

struct LoadedTree {
    LegacyFiles files;
    LegacyOctreeFile file;
    ekSvoTree tree;
    bool loaded = false;
    explicit LoadedTree(const LegacyOctreeDescription& d)
    {
        file = files.write(d);
        loaded = tree.loadFromMedium(files.widePath(file));
    }
};

TEST(ekSvoTree, ChildIdForPointCountsTheCentreAsUpper)
{
    const QBBox box(QBVector3T<double>(0.0, 0.0, 0.0), QBVector3T<double>(2.0, 4.0, 6.0));
    EXPECT_EQ(ekSvoTree::childIdForPoint(box, QBVector3T<float>(1.0f, 2.0f, 3.0f)), 7);
    EXPECT_EQ(ekSvoTree::childIdForPoint(box, QBVector3T<float>(0.0f, 0.0f, 0.0f)), 0);
    EXPECT_EQ(ekSvoTree::childIdForPoint(box, QBVector3T<float>(1.5f, 0.5f, 0.5f)), 1);
    EXPECT_EQ(ekSvoTree::childIdForPoint(box, QBVector3T<float>(0.5f, 3.0f, 5.0f)), 6);
}

TEST(ekSvoTree, DecodeNormalMapsMinusOneToOneOntoBytes)
{
    const QBVector4T<std::uint8_t> bytes = ekSvoTree::decodeNormal(QBVector3T<float>(1.0f, 0.0f, -1.0f));
    EXPECT_EQ(bytes.x, 254);
    EXPECT_EQ(bytes.y, 127);
    EXPECT_EQ(bytes.z, 0);
    EXPECT_EQ(bytes.w, 0);
}

TEST(ekSvoTree, NeighboursOfAPointAreTheLeavesHoldingIt)
{
    LoadedTree scene(fullLegacyTree(2, 4.0));
    ASSERT_TRUE(scene.loaded);
    EXPECT_TRUE(scene.tree.getNeigbours(QBVector3T<float>(5.0f, 1.0f, 1.0f), 0.0f, false).empty());
    // Inside one leaf cube (1 m): that leaf, with its sibling group.
    const auto one = scene.tree.getNeigbours(QBVector3T<float>(2.5f, 0.5f, 3.5f), 0.0f, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].localBox.getMin(), QBVector3T<double>(2.0, 0.0, 3.0));
    EXPECT_TRUE(one[0].node.isLeaf());
    EXPECT_EQ(one[0].depth, 0);
    EXPECT_EQ(one[0].sliceId, 0);
    EXPECT_NE(one[0].offset, 0);
    // On a corner shared by eight leaves: all eight. Slices stay unless asked.
    EXPECT_EQ(scene.tree.getNeigbours(QBVector3T<float>(1.0f, 1.0f, 1.0f), 0.0f, false).size(), 8u);
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 1);
    // A cube of edge 1.5 about (2, 2, 2) meets the 8 leaves about the centre... and those it
    // touches: with edge 1.5 its faces lie at 1.25 and 2.75, inside the 8 central cubes.
    EXPECT_EQ(scene.tree.getNeigbours(QBVector3T<float>(2.0f, 2.0f, 2.0f), 1.5f, true).size(), 8u);
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 0);

    // A root that is itself a leaf is returned untested.
    LegacyOctreeDescription leafRoot;
    leafRoot.nodes.push_back({0, true, 0, {1, 2, 3, 4}, 0});
    LoadedTree single(leafRoot);
    ASSERT_TRUE(single.loaded);
    EXPECT_EQ(single.tree.getNeigbours(QBVector3T<float>(100.0f, 0.0f, 0.0f), 0.0f, false).size(), 1u);
}

TEST(ekSvoTree, NeighboursOfABoxFollowThePlacement)
{
    LoadedTree scene(fullLegacyTree(2, 4.0));
    ASSERT_TRUE(scene.loaded);
    scene.tree.setPosition(QBVector3T<double>(100.0, 0.0, 0.0));
    scene.tree.updateAll();
    EXPECT_TRUE(
        scene.tree.getNeigbours(QBBox(QBVector3T<double>(0.5, 0.5, 0.5), QBVector3T<double>(1.5, 1.5, 1.5)))
            .empty());
    // World (100.5 .. 101.5) meets the leaves of local [0, 2]^3.
    const auto found = scene.tree.getNeigbours(
        QBBox(QBVector3T<double>(100.5, 0.5, 0.5), QBVector3T<double>(101.5, 1.5, 1.5)));
    EXPECT_EQ(found.size(), 8u);
    for (const ekOctreeTraversalNode& leaf : found) {
        EXPECT_GE(leaf.worldBox.getMin().x, 100.0);
        EXPECT_LE(leaf.localBox.getMax().x, 2.0);
    }
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 0);
}

TEST(ekSvoTree, PointsOfADepthAreThatLevelAndTheLeavesAboveIt)
{
    LoadedTree scene(fullLegacyTree(3, 4.0));
    ASSERT_TRUE(scene.loaded);
    const auto root = scene.tree.getPointsOfDepth(0);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].node.getColor(0), 1);
    const auto second = scene.tree.getPointsOfDepth(2);
    ASSERT_EQ(second.size(), 64u);
    // Breadth first: nodes 9 to 72.
    EXPECT_EQ(second.front().node.getColor(0), 10);
    EXPECT_EQ(second.back().node.getColor(0), 73);
    EXPECT_EQ(second.front().sliceId, 0);
    EXPECT_EQ(second.front().offset, 0);
    EXPECT_EQ(scene.tree.getPointsOfDepth(-1).size(), 512u);
    EXPECT_EQ(scene.tree.getPointsOfDepth(9).size(), 512u);
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 0);
}

TEST(ekSvoTree, ASampleStopsAtTheLevelThatWouldPassTheCount)
{
    std::srand(5);
    LoadedTree full(fullLegacyTree(3, 4.0));
    ASSERT_TRUE(full.loaded);
    const auto five = full.tree.getSpecifiledNumOfPoints(5);
    ASSERT_EQ(five.size(), 5u);
    for (const ekOctreeTraversalNode& node : five) {
        // Level 1: colours 2 to 9, cubes of 2 m.
        EXPECT_GE(node.node.getColor(0), 2);
        EXPECT_LE(node.node.getColor(0), 9);
        EXPECT_EQ(node.localBox.getSize().x, 2.0);
    }
    EXPECT_TRUE(full.tree.getSpecifiledNumOfPoints(-3).empty());
    EXPECT_TRUE(full.tree.getSpecifiledNumOfPoints(0).empty());
    // More than the tree has, or more than the cap: every leaf.
    EXPECT_EQ(full.tree.getSpecifiledNumOfPoints(2'000'000).size(), 512u);
    EXPECT_EQ(full.tree.getNumLoadedSlices(), 0);

    LoadedTree shallow(fullLegacyTree(2, 4.0));
    ASSERT_TRUE(shallow.loaded);
    const auto leaves = shallow.tree.getSpecifiledNumOfPoints(100);
    ASSERT_EQ(leaves.size(), 64u);
    std::set<int> colours;
    for (const ekOctreeTraversalNode& node : leaves) {
        EXPECT_TRUE(node.node.isLeaf());
        colours.insert(node.node.getColor(0));
    }
    EXPECT_EQ(colours.size(), 64u);
}

TEST(ekSvoTree, ARandomDescentAlwaysEndsAtALeaf)
{
    Math::seedRandom(17);
    // Sparse: the root's octants 1, 4 and 6; octant 4 with children in 0 and 7.
    LegacyOctreeDescription d;
    d.nodes.resize(6);
    d.nodes[0].childMask = 0x52;
    d.nodes[0].firstChild = 1;
    d.nodes[1] = {0, true, 0, {11, 0, 0, 255}, 0};
    d.nodes[2] = {0x81, false, 0, {22, 0, 0, 255}, 4};
    d.nodes[3] = {0, true, 0, {33, 0, 0, 255}, 0};
    d.nodes[4] = {0, true, 0, {44, 0, 0, 255}, 0};
    d.nodes[5] = {0, true, 0, {55, 0, 0, 255}, 0};
    LoadedTree scene(d);
    ASSERT_TRUE(scene.loaded);
    LogCapture log;
    std::set<int> reached;
    for (int draw = 0; draw < 400; ++draw) {
        const ekOctreeTraversalNode leaf = scene.tree.getRandomPoint();
        ASSERT_TRUE(leaf.node.isValid()) << draw;
        ASSERT_TRUE(leaf.node.isLeaf()) << draw;
        reached.insert(leaf.node.getColor(0));
        EXPECT_TRUE(leaf.worldBox.isEmpty());
        EXPECT_FALSE(leaf.localBox.isEmpty());
    }
    EXPECT_EQ(reached, (std::set<int>{11, 33, 44, 55}));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_GT(scene.tree.getNumLoadedSlices(), 0);

    // An interior node without children ends the descent with the invalid node.
    LegacyOctreeDescription broken;
    broken.nodes.resize(2);
    broken.nodes[0].childMask = 0x01;
    broken.nodes[0].firstChild = 1;
    broken.nodes[1] = {0, false, 0, {9, 9, 9, 9}, 0};
    LoadedTree stuck(broken);
    // The probe stops at the childless node too, without a leaf.
    ASSERT_TRUE(stuck.loaded);
    const ekOctreeTraversalNode none = stuck.tree.getRandomPoint();
    EXPECT_FALSE(none.node.isValid());
    EXPECT_TRUE(none.localBox.isEmpty());
    EXPECT_TRUE(log.contains(L"Error -->  ekSvoTree::getRandomPoint() Invalid Point Encountered"));
}

TEST(ekSvoTree, CappedQueriesNeverHoldMoreThanTwoHundredAndOneSlices)
{
    LegacyOctreeDescription d = fullLegacyTree(4, 4.0);
    d.compressed = true;
    d.slotsPerSlice = 8;
    LoadedTree scene(d);
    ASSERT_TRUE(scene.loaded);
    ASSERT_EQ(scene.tree.getNumSlices(), 586);
    scene.tree.resetPeakLoadedSlices();
    EXPECT_EQ(scene.tree.getSpecifiledNumOfPoints(1'500'000).size(), 4096u);
    EXPECT_LE(scene.tree.getPeakLoadedSlices(), 201);
    EXPECT_GE(scene.tree.getPeakLoadedSlices(), 200);
    scene.tree.resetPeakLoadedSlices();
    EXPECT_EQ(
        scene.tree.getNeigbours(QBBox(QBVector3T<double>(-1, -1, -1), QBVector3T<double>(5, 5, 5))).size(),
        4096u);
    EXPECT_LE(scene.tree.getPeakLoadedSlices(), 201);
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 0);
}

// The pass blends a zero normal into every node, so each node's normal is re-encoded from half
// of itself: the same index, or on the square's rim (where mirrored codes name one direction)
// an index of the same normal.
TEST(ekSvoTree, HalvedNormalsEncodeToTheirOwnIndex)
{
    int rim = 0;
    for (int i = 0; i < NormalUtils::kCodeCount; ++i) {
        const QBVector3T<float> n = NormalUtils::normalForIndex(i);
        const int j = NormalUtils::indexForNormal(QBVector3T<float>(n.x * 0.5f, n.y * 0.5f, n.z * 0.5f));
        const int column = i % NormalUtils::kGridSize;
        const int row = i / NormalUtils::kGridSize;
        const bool onRim = column == 0 || row == 0 || column == NormalUtils::kGridSize - 1 ||
                           row == NormalUtils::kGridSize - 1;
        if (!onRim) {
            ASSERT_EQ(j, i);
        } else {
            ASSERT_EQ(NormalUtils::normalForIndex(j), n) << i;
            rim += j != i ? 1 : 0;
        }
    }
    EXPECT_LT(rim, 4 * NormalUtils::kGridSize);
}

TEST(ekSvoTree, InsertingANormalBlendsItAlongThePointsPath)
{
    LoadedTree scene(fullLegacyTree(2, 4.0));
    ASSERT_TRUE(scene.loaded);
    const QBVector3T<float> up(0.0f, 0.0f, 1.0f);
    const int upIndex = NormalUtils::indexForNormal(up);
    ASSERT_TRUE(scene.tree.insertNormalIntoTree(up, QBVector3T<float>(50.0f, 0.0f, 0.0f)));
    ekRunTimeSlice* slice = scene.tree.getSlice(0);
    ASSERT_TRUE(slice->getLoaded());
    // The root had normal 0: it takes the normal itself; nothing below it changed.
    EXPECT_EQ(slice->getNodeAt(0).getNormal(), upIndex);
    for (std::uint32_t node = 1; node < 73; ++node) {
        EXPECT_EQ(slice->getNodeAt(scene.file.places[node].index).getNormal(), static_cast<int>(node))
            << node;
    }

    // Inside: the root, the depth-1 node and the leaf holding the point, blended half way.
    ASSERT_TRUE(scene.tree.insertNormalIntoTree(up, QBVector3T<float>(0.5f, 0.5f, 0.5f)));
    const auto blended = [&](int index) {
        const QBVector3T<float> n = NormalUtils::normalForIndex(index);
        return NormalUtils::indexForNormal(
            QBVector3T<float>((n.x + up.x) * 0.5f, (n.y + up.y) * 0.5f, (n.z + up.z) * 0.5f));
    };
    const std::uint32_t depth1 = 1; // octant 0 of the root
    const std::uint32_t leaf = 9;   // octant 0 of node 1
    EXPECT_EQ(slice->getNodeAt(scene.file.places[depth1].index).getNormal(), blended(1));
    EXPECT_EQ(slice->getNodeAt(scene.file.places[leaf].index).getNormal(), blended(9));
    EXPECT_EQ(slice->getNodeAt(scene.file.places[2].index).getNormal(), 2);
}

TEST(ekSvoTree, TheNormalPassRewritesTheSlicesAndMarksTheHeader)
{
    LegacyOctreeDescription d = fullLegacyTree(2, 4.0);
    d.slotsPerSlice = 9;
    const int middle = 50 * NormalUtils::kGridSize + 50;
    d.nodes[40].normal = static_cast<std::uint16_t>(middle);
    LoadedTree scene(d);
    ASSERT_TRUE(scene.loaded);
    ASSERT_GT(scene.tree.getNumSlices(), 1);
    ASSERT_EQ(scene.tree.getFlags() & ekSvoTree::kNormalsComputedFlag, 0u);
    // More neighbours than the tree has leaves: the search ends once its cube holds the tree.
    ASSERT_TRUE(scene.tree.calculateNormalsVoxelBased(100));
    EXPECT_NE(scene.tree.getFlags() & ekSvoTree::kNormalsComputedFlag, 0u);
    EXPECT_EQ(fileBytes(scene.file.path, 189, 4), (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(scene.tree.getNumLoadedSlices(), 0);
    // The root's normal 0 became the encoded zero vector's; every other node kept its normal, and
    // one away from the code square's rim its very index.
    EXPECT_EQ(normalInFile(scene.file, scene.file.places[0]),
              NormalUtils::indexForNormal(QBVector3T<float>()));
    for (std::uint32_t node = 1; node < 73; ++node) {
        EXPECT_EQ(NormalUtils::normalForIndex(normalInFile(scene.file, scene.file.places[node])),
                  NormalUtils::normalForIndex(d.nodes[node].normal))
            << node;
    }
    EXPECT_EQ(normalInFile(scene.file, scene.file.places[40]), middle);
    // Reading the file again shows the flag.
    ekSvoTree again;
    ASSERT_TRUE(again.loadFromMedium(scene.files.widePath(scene.file)));
    EXPECT_EQ(again.getFlags(), 2u);
}

TEST(ekSvoTree, TheNormalPassRefusesCompressedSlicesAndLeavesTheHeader)
{
    LegacyOctreeDescription d = fullLegacyTree(2, 4.0);
    d.compressed = true;
    LoadedTree scene(d);
    ASSERT_TRUE(scene.loaded);
    const std::vector<std::uint8_t> before = fileBytes(scene.file.path, 189, 4);
    LogCapture log;
    EXPECT_FALSE(scene.tree.calculateNormalsVoxelBased(3));
    EXPECT_EQ(fileBytes(scene.file.path, 189, 4), before);
    EXPECT_EQ(scene.tree.getFlags() & ekSvoTree::kNormalsComputedFlag, 0u);
    EXPECT_TRUE(log.contains(L"Error --> ekSvoTree::calculateNormalsVoxelBased() Normals cannot be written "
                             L"into compressed slices"));
    // Compressed slices are never written back.
    ASSERT_NE(scene.tree.loadSlice(0), nullptr);
    EXPECT_FALSE(scene.tree.writeSliceToDisk(0));
    EXPECT_EQ(scene.tree.writeSlicesToDisk(), 1);
}

TEST(ekSvoTree, SliceWriteBackNeedsAResidentSliceAndAWritableFile)
{
    LoadedTree scene(fullLegacyTree(2, 4.0));
    ASSERT_TRUE(scene.loaded);
    EXPECT_FALSE(scene.tree.writeSliceToDisk(0));
    EXPECT_FALSE(scene.tree.writeSliceToDisk(7));
    ekRunTimeSlice* slice = scene.tree.loadSlice(0);
    ASSERT_NE(slice, nullptr);
    slice->getNodeAtAsPointer(0)->setNormal(1234);
    ASSERT_TRUE(scene.tree.writeSliceToDisk(0));
    EXPECT_EQ(normalInFile(scene.file, scene.file.places[0]), 1234);
    std::filesystem::remove(scene.file.path);
    EXPECT_FALSE(scene.tree.writeSliceToDisk(0));
    EXPECT_FALSE(std::filesystem::exists(scene.file.path));
}

} // namespace
} // namespace tessaline::test
