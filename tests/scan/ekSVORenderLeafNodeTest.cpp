// Render blocks of legacy octrees: starting a block, its byte counts, the shuffle that keeps the
// two frontier lists aligned, its own mutex and the selection list.

#include "support/LogCapture.h"
#include <tessaline/scan/ekSVORenderLeafNode.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Exercises a render block through its public fields and methods, without an octree file.
// rootNode() builds a small valid node, reset() turns the block's root and localBox into the first
// entry of two parallel lists, drawVoxels and childInfos, and later steps must keep those lists
// index-aligned. The tests also pin down how the block counts its bytes, shuffles, copies itself
// and tracks selection pointers. Callers fill root and localBox before reset(), because it reads
// both.
ekSVOStorageNode rootNode(std::uint8_t mask, int normal)
{
    ekSVOStorageNode node;
    node.enable();
    // setWord() replaces the whole 32-bit word, which also holds the normal in bits 10 to 23, so
    // setNormal() has to come after it.
    node.setWord(mask);
    node.setNormal(normal);
    node.setColor(200, 150, 100, 50);
    node.setSliceId(3);
    node.setOffsetInSlice(40);
    return node;
}

TEST(ekSVORenderLeafNode, ResetStartsTheBlockAtItsRootInMillimetresFromTheCorner)
{
    ekSVORenderLeafNode block;
    EXPECT_FALSE(block.root.isValid());
    EXPECT_EQ(block.flags, 0);
    block.root = rootNode(0x93, 4321);
    // The box measures 2 x 1 x 4 m, so its centre lies (1.0, 0.5, 2.0) m from the lower corner.
    // The record stores that as (1000, 500, 2000) mm, not as the world position (11, 20.5, 32).
    block.localBox = QBBox(QBVector3T<double>(10.0, 20.0, 30.0), QBVector3T<double>(12.0, 21.0, 34.0));
    block.reset();
    ASSERT_EQ(block.drawVoxels.size(), 1u);
    ASSERT_EQ(block.childInfos.size(), 1u);
    EXPECT_EQ(block.levelCounts, std::vector<std::uint32_t>{1});
    // The value 4 is what one loaded level, the root alone, looks like in flags; getLoadedLevel()
    // reads it back as 1.
    EXPECT_EQ(block.flags, 4);
    EXPECT_EQ(block.getLoadedLevel(), 1);
    const ekDrawVoxelV2& record = block.drawVoxels[0];
    EXPECT_EQ(record.getWorldCoord(), QBVector3T<float>(1000.0f, 500.0f, 2000.0f));
    EXPECT_EQ(record.getNormalIndex(), 4321u);
    EXPECT_EQ(record.getRGBA().x, 200);
    EXPECT_EQ(record.getRGBA().w, 50);
    EXPECT_EQ(block.childInfos[0].getChildBits(), 0x93);
    EXPECT_EQ(block.childInfos[0].getSliceId(), 3);
    EXPECT_EQ(block.childInfos[0].getOffsetInSlice(), 40);
    // 0x93 is 1001 0011 in binary: four set bits, hence four children.
    EXPECT_EQ(block.numberOfChildren, 4u);
}

TEST(ekSVORenderLeafNode, ABlockTooLargeForTwelveBitsIsClampedAndLoggedOncePerTree)
{
    ekSvoTree tree;
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        ekSVORenderLeafNode block;
        // The blocks share one tree, and that is what limits the warning: three clamped resets
        // leave a single log line.
        block.tree = &tree;
        block.root = rootNode(0, 1);
        // Half of the 10 m edge is 5000 mm, above the 12-bit maximum of 4095, so x is clamped,
        // while y and z fit at 500.
        block.localBox = QBBox(QBVector3T<double>(0.0, 0.0, 0.0), QBVector3T<double>(10.0, 1.0, 1.0));
        block.reset();
        EXPECT_EQ(block.drawVoxels[0].getWorldCoord(), QBVector3T<float>(4095.0f, 500.0f, 500.0f));
    }
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(
        log.texts().at(0).rfind(L"Warning --> ekSVORenderLeafNode::reset(): draw-record coordinates", 0), 0u);
}

TEST(ekSVORenderLeafNode, ClearAnswersEighteenBytesPerFrontierNodeAndEmptiesTheBlock)
{
    ekSVORenderLeafNode block;
    block.childInfos.resize(3);
    block.drawVoxels.resize(3);
    block.levelCounts = {1, 8};
    block.reservedList = {5};
    block.flags = 0xFFFF;
    // Each frontier node costs 6 bytes of child reference and 12 of draw record, so three give 54.
    // The level counts and the reserved list are not included, and asking for the size leaves the
    // lists as they are.
    EXPECT_EQ(block.getAmountOfBytes(), 54u);
    EXPECT_EQ(block.childInfos.size(), 3u);
    EXPECT_EQ(block.clear(), 54u);
    EXPECT_TRUE(block.childInfos.empty());
    EXPECT_TRUE(block.drawVoxels.empty());
    EXPECT_TRUE(block.levelCounts.empty());
    EXPECT_TRUE(block.reservedList.empty());
    EXPECT_EQ(block.flags, 0);
    EXPECT_EQ(block.clear(), 0u);
}

// Both lists are tagged with the same number i, as normal index in one and slice id in the other,
// so a swap applied to only one list shows up as a mismatch.
TEST(ekSVORenderLeafNode, TheShuffleKeepsEachRecordWithItsReference)
{
    Math::seedRandom(11);
    ekSVORenderLeafNode block;
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        ekDrawVoxelV2 record;
        record.setNormalIndex(static_cast<unsigned int>(i));
        block.drawVoxels.push_back(record);
        block.childInfos.emplace_back(static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint16_t>(i), i);
    }
    block.randomizePoints();
    std::set<int> seen;
    int moved = 0;
    for (int i = 0; i < kCount; ++i) {
        const int id = static_cast<int>(block.drawVoxels[static_cast<std::size_t>(i)].getNormalIndex());
        EXPECT_EQ(block.childInfos[static_cast<std::size_t>(i)].getSliceId(), id) << i;
        seen.insert(id);
        moved += id != i ? 1 : 0;
    }
    // 200 distinct ids mean that no record was lost or duplicated by the swaps.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
    EXPECT_GT(moved, kCount / 2);
    // One record: nothing to swap.
    ekSVORenderLeafNode single;
    single.drawVoxels.resize(1);
    single.childInfos.resize(1);
    single.randomizePoints();
    EXPECT_EQ(single.drawVoxels.size(), 1u);
}

TEST(ekSVORenderLeafNode, CopiesHaveTheirOwnMutexAndTheSameFrontier)
{
    ekSVORenderLeafNode block;
    block.root = rootNode(0xFF, 7);
    block.localBox = QBBox(QBVector3T<double>(0.0, 0.0, 0.0), QBVector3T<double>(1.0, 1.0, 1.0));
    block.reset();
    block.getMutex().lock();
    // The copy is taken while the source is locked, so the tryLock() below also shows that the
    // locked state does not travel with the frontier.
    ekSVORenderLeafNode copy = block;
    EXPECT_NE(&copy.getMutex(), &block.getMutex());
    EXPECT_TRUE(copy.getMutex().tryLock());
    copy.getMutex().unlock();
    EXPECT_EQ(copy.drawVoxels.size(), 1u);
    EXPECT_EQ(copy.numberOfChildren, 8u);
    ekSVORenderLeafNode assigned;
    QBMutex* own = &assigned.getMutex();
    assigned = block;
    // Assignment replaces the contents but keeps the target's mutex object, so a reference
    // obtained earlier through getMutex() stays valid.
    EXPECT_EQ(&assigned.getMutex(), own);
    EXPECT_EQ(assigned.flags, 4);
    block.getMutex().unlock();
}

TEST(ekSVORenderLeafNode, KeepsItsSelectionVolumesByPointer)
{
    ekSVORenderLeafNode block;
    // Made-up addresses serve as identities. They point to no object, so nothing in this test may
    // read through them.
    auto* a = reinterpret_cast<ekPointSelect*>(0x1000);
    auto* b = reinterpret_cast<ekPointSelect*>(0x2000);
    block.addPointCloudSelectionVolume(a);
    block.addPointCloudSelectionVolume(b);
    block.addPointCloudSelectionVolume(a);
    EXPECT_TRUE(block.containsPointCloudSelection(b));
    EXPECT_TRUE(block.removePointCloudSelectionVolume(a));
    // The list accepts duplicates, and a removal takes out only the first match: {a, b, a} becomes
    // {b, a}. A second removal is needed before a is gone, and a third finds nothing and answers
    // false.
    EXPECT_EQ(block.selectionVolumes, (std::vector<ekPointSelect*>{b, a}));
    EXPECT_TRUE(block.removePointCloudSelectionVolume(a));
    EXPECT_FALSE(block.removePointCloudSelectionVolume(a));
    EXPECT_FALSE(block.containsPointCloudSelection(a));
    block.applySelections();
    EXPECT_EQ(block.selectionVolumes.size(), 1u);
}

} // namespace
} // namespace tessaline::test
