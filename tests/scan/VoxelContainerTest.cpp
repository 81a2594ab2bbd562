/*
 * Checks the state a VoxelContainer keeps for one cell of a scan: its defaults, the counts and
 * offsets it takes from a file record, its packed flags word, and its clip, view and memory
 * bookkeeping. Apart from the region inheritance test, which hands it a scan to consult, the
 * containers have no owner and are driven purely through setters and read back through getters.
 * Table-driven tests build a fresh container per row, so no row depends on the one before.
 */
#include "support/TestEngineState.h"
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::TestEngineState;

// The format's example record: three levels, interior nodes 1, 3, 0 and leaves 0, 2, 5, in a
// 4.096 cell at (10, 20, 30).
OctreeLeafSaveData exampleRecord()
{
    OctreeLeafSaveData record;
    record.svoBound = QBBox(QBVector3T<double>(10.0, 20.0, 30.0), QBVector3T<double>(14.096, 24.096, 34.096));
    record.pointsBound = QBBox(QBVector3T<double>(11.0, 21.0, 31.0), QBVector3T<double>(12.0, 22.0, 32.0));
    record.numLevels = 3;
    record.numPoints = 7;
    // The leaves add up to numPoints, 0 + 2 + 5 = 7. A change here has to be carried into the
    // expected counts of the tests below.
    const std::uint32_t interior[] = {1, 3, 0};
    const std::uint32_t leaves[] = {0, 2, 5};
    for (int k = 0; k < 3; ++k) {
        record.interiorNodesPerLevel[k] = interior[k];
        record.leafNodesPerLevel[k] = leaves[k];
    }
    return record;
}

TEST(VoxelContainer, ConstructionDefaults)
{
    VoxelContainer container(nullptr);
    EXPECT_EQ(container.getOwner(), nullptr);
    EXPECT_EQ(container.getLoadedLevel(), -1);
    EXPECT_EQ(container.getDrawnLevel(), 0);
    EXPECT_EQ(container.getLevelCount(), 0);
    EXPECT_EQ(container.getPointCount(), 0);
    EXPECT_EQ(container.getPointDataOffset(), 0u);
    EXPECT_EQ(container.getSegmentIdOffset(), 0u);
    EXPECT_EQ(container.getPointsOfLevel(5), 0u);
    EXPECT_EQ(container.getWorkingSetIndex(), -1);
    EXPECT_EQ(container.getViewBits(), 0u);
    EXPECT_TRUE(container.getSVOBound().isEmpty());
    EXPECT_TRUE(container.getTransformedSVOBound().isEmpty());
    // 5 is bit 0 plus bit 2: temporary selection and region both start as valid, with the
    // selection off and region 0.
    EXPECT_EQ(container.getFlagsWord(), 5);
    EXPECT_TRUE(container.isClipFlag(CLIP_FLAG_KEPT));
    EXPECT_TRUE(container.isInternalClipFlag(CLIP_FLAG_KEPT));
    EXPECT_EQ(container.clipIndex(), 0);
    EXPECT_FALSE(container.getHasPeristentDeletedPts());
    EXPECT_TRUE(container.getNeighbours().empty());
    EXPECT_EQ(container.getAllocatedMemory(), 0u);
    // Two distinct mutexes, both free.
    EXPECT_NE(&container.getPointLock(), &container.getFileLock());
    // The second lock is tried while the first is held, so it shows that neither blocks the other.
    ASSERT_TRUE(container.getPointLock().tryLock());
    EXPECT_TRUE(container.getFileLock().tryLock());
    container.getFileLock().unlock();
    container.getPointLock().unlock();
}

TEST(VoxelContainer, FileRecordGivesTheCountsOfTheFormatsExample)
{
    VoxelContainer container(nullptr);
    // After the index 4 come the node, point and voxel record offsets. The 1 + 5 + 5 = 11 node
    // words at four bytes each fill the 44 bytes from 1000 to 1044.
    container.setFileRecord(exampleRecord(), 4, 1000, 1044, 98613);
    EXPECT_EQ(container.getIndex(), 4);
    EXPECT_EQ(container.getLevelCount(), 3);
    EXPECT_EQ(container.getPointCount(), 7);
    EXPECT_EQ(container.getNodeDataOffset(), 1000u);
    EXPECT_EQ(container.getPointDataOffset(), 1044u);
    EXPECT_EQ(container.getVoxelRecordOffset(), 98613u);
    EXPECT_EQ(container.getSVOBound(), exampleRecord().svoBound);
    EXPECT_EQ(container.getPointsBound(), exampleRecord().pointsBound);
    // The points of a level are its interior nodes plus the leaves of that level and the coarser
    // ones: 1 + 0 = 1, 3 + 0 + 2 = 5, 0 + 0 + 2 + 5 = 7. The words count the level's own nodes: 1
    // + 0, 3 + 2, 0 + 5.
    const std::uint32_t points[] = {1, 5, 7};
    const std::uint32_t words[] = {1, 5, 5};
    for (int level = 0; level < 32; ++level) {
        ASSERT_EQ(container.getPointsOfLevel(level), level < 3 ? points[level] : 7u) << level;
        ASSERT_EQ(container.getNodesOnLevel(level), level < 3 ? words[level] : 0u) << level;
    }
    // Levels outside the record are accepted: below 0 there are no points, and past the finest
    // level the point count stays at the total while the node count is 0.
    EXPECT_EQ(container.getPointsOfLevel(-1), 0u);
    EXPECT_EQ(container.getPointsOfLevel(40), 7u);
    EXPECT_EQ(container.getNodesOnLevel(32), 0u);
}

TEST(VoxelContainer, FinestBoundLength)
{
    // A 4.096 cell with 5 levels: four halvings.
    OctreeLeafSaveData record = exampleRecord();
    record.numLevels = 5;
    VoxelContainer container(nullptr);
    container.setFileRecord(record, 0, 0, 0, 0);
    // 4.096 / 2^4 = 0.256, because the root is the first of the five levels. The corners are
    // decimal fractions that doubles round, hence the tolerance.
    EXPECT_NEAR(container.getFinestBoundLength(), 0.256, 1e-12);
}

// Bit 0 says the temporary selection is valid, bit 1 is the selection, bit 2 says the region is
// valid and bits 3 to 9 hold the region index. Storing a selection or a region also sets its valid
// bit: region 61 on 5 gives 61 * 8 + 5 = 493. On 0x3FB, index 128 loses its eighth bit, so the
// region becomes 0 and bit 2 comes on, which leaves 7.
TEST(VoxelContainer, FlagsWordSettersChangeOnlyTheirBits)
{
    struct Case {
        const char* what;
        std::uint16_t start;
        void (*apply)(VoxelContainer&);
        std::uint16_t expected;
    };
    const std::vector<Case> cases = {
        {"temp selection false on 0", 0, [](VoxelContainer& c) { c.setIsInTempSelection(false); }, 1},
        {"temp selection true on 0", 0, [](VoxelContainer& c) { c.setIsInTempSelection(true); }, 3},
        {"region 61 on 5", 5, [](VoxelContainer& c) { c.setRegionIndex(61); }, 493},
        {"region 127 on 0", 0, [](VoxelContainer& c) { c.setRegionIndex(127); }, 0x3FC},
        {"region 128 keeps 7 bits", 0x3FB, [](VoxelContainer& c) { c.setRegionIndex(128); }, 0x007},
        {"region valid off", 0x3FF, [](VoxelContainer& c) { c.setRegionFlagInvalid(); }, 0x3FB},
        {"region valid on", 0, [](VoxelContainer& c) { c.setRegionFlagValid(); }, 4},
        {"temp valid off", 0x3FF, [](VoxelContainer& c) { c.setInTempSelectionFlagInvalid(); }, 0x3FE},
        {"temp valid on", 0, [](VoxelContainer& c) { c.setInTempSelectionFlagValid(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoxelContainer container(nullptr);
        // Reach the start word through the setters.
        container.setRegionFlagInvalid();
        container.setInTempSelectionFlagInvalid();
        if ((c.start & 0x3F8) != 0) {
            container.setRegionIndex(static_cast<std::uint8_t>(c.start >> 3));
        }
        // The valid bit is settled after the index because setRegionIndex turns it on; for the
        // start word 0x3FB it has to go off again. Bit 0 follows the selection below for the same
        // reason.
        if ((c.start & 4) != 0) {
            container.setRegionFlagValid();
        } else {
            container.setRegionFlagInvalid();
        }
        if ((c.start & 2) != 0) {
            container.setIsInTempSelection(true);
        }
        if ((c.start & 1) != 0) {
            container.setInTempSelectionFlagValid();
        } else {
            container.setInTempSelectionFlagInvalid();
        }
        ASSERT_EQ(container.getFlagsWord(), c.start);
        c.apply(container);
        EXPECT_EQ(container.getFlagsWord(), c.expected);
    }
}

// A valid region on the scan wins, then the container's own. With neither valid the flag reads
// false, yet the index still returns the container's stored 9, so a caller needs the flag to know
// whether the index counts.
TEST(VoxelContainer, InheritedRegionPrefersTheScanThenTheContainer)
{
    struct Case {
        bool scanValid;
        std::uint8_t scanRegion;
        bool containerValid;
        std::uint8_t containerRegion;
        bool expectedValid;
        std::uint8_t expectedRegion;
    };
    const std::vector<Case> cases = {
        {true, 5, true, 9, true, 5},
        {true, 5, false, 9, true, 5},
        {false, 5, true, 9, true, 9},
        {false, 5, false, 9, false, 9},
    };
    TestEngineState state;
    for (const Case& c : cases) {
        VoxelTreeRunTime scan(&state);
        scan.setRegionIndex(c.scanRegion);
        if (!c.scanValid) {
            scan.setRegionFlagInvalid();
        }
        VoxelContainer container(&scan);
        // Setting a region marks it valid, so the invalid rows clear the flag after this call; the
        // other order would undo it.
        container.setRegionIndex(c.containerRegion);
        if (!c.containerValid) {
            container.setRegionFlagInvalid();
        }
        EXPECT_EQ(container.isInheritRegionFlagValid(), c.expectedValid) << c.scanValid << c.containerValid;
        EXPECT_EQ(container.getInheritRegionIndex(), c.expectedRegion) << c.scanValid << c.containerValid;
    }
}

// A clipped side decides the combination, then a partial one. The filter result follows the
// internal flag alone: kept gives 0, partial 2 and clipped 1. The raw value 7 also gives 1 there,
// but leaves a kept external flag kept.
TEST(VoxelContainer, ClipFlagCombination)
{
    struct Case {
        ClipFlag external;
        ClipFlag internal;
        ClipFlag combined;
        int filterResult;
    };
    const std::vector<Case> cases = {
        {CLIP_FLAG_KEPT, CLIP_FLAG_KEPT, CLIP_FLAG_KEPT, 0},
        {CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL, CLIP_FLAG_PARTIAL, 2},
        {CLIP_FLAG_PARTIAL, CLIP_FLAG_KEPT, CLIP_FLAG_PARTIAL, 0},
        {CLIP_FLAG_CLIPPED, CLIP_FLAG_KEPT, CLIP_FLAG_CLIPPED, 0},
        {CLIP_FLAG_PARTIAL, CLIP_FLAG_CLIPPED, CLIP_FLAG_CLIPPED, 1},
        {CLIP_FLAG_KEPT, static_cast<ClipFlag>(7), CLIP_FLAG_KEPT, 1},
    };
    for (const Case& c : cases) {
        VoxelContainer container(nullptr);
        container.setInternalClipFlag(c.internal);
        container.setExternalClipFlag(c.external);
        EXPECT_EQ(container.getClipFlag(), c.combined) << c.external << " " << c.internal;
        EXPECT_EQ(container.getInternalClipEngineFilterResult(), c.filterResult) << c.internal;
        EXPECT_EQ(container.getExternalClipFlag(), c.external);
        EXPECT_EQ(container.getInternalClipFlag(), c.internal);
    }
}

TEST(VoxelContainer, ViewBitsWrapAt32)
{
    VoxelContainer container(nullptr);
    container.setView(3);
    // The view number is taken modulo 32, so 35 sets the bit of view 3 again, and clearing 35
    // below clears view 3.
    container.setView(35);
    container.setView(31);
    EXPECT_EQ(container.getViewBits(), (1u << 3) | (1u << 31));
    EXPECT_EQ(container.hasView(3), 1);
    EXPECT_EQ(container.hasView(4), 0);
    container.clearView(35);
    EXPECT_EQ(container.hasView(3), 0);
    container.setWorkingSetIndex(12);
    // Dropping the views also resets the working set index, from 12 to -1.
    container.clearAllViewId();
    EXPECT_EQ(container.getViewBits(), 0u);
    EXPECT_EQ(container.getWorkingSetIndex(), -1);
}

TEST(VoxelContainer, AllocatedMemoryOfBothKinds)
{
    VoxelContainer container(nullptr);
    container.getTerrestialPoints().resize(100);
    container.getLidarPoints().resize(7);
    container.getSideBuffer().resize(100);
    container.getTimeStamps().resize(7);
    // The total follows the held counts, which a change of a buffer's length updates.
    EXPECT_EQ(container.getAllocatedMemory(), 0u);
    // Resizing alone leaves the counts at 0 until this call takes them from the buffers. The total
    // is 100 * 12 + 7 * 20 = 1340 bytes; the side buffer and the time stamps add nothing to it.
    container.updateHeldPointCounts();
    EXPECT_EQ(container.getAllocatedMemory(), 100u * 12 + 7u * 20);
    EXPECT_EQ(container.getHeldTerrestrialPointCount(), 100u);
    EXPECT_EQ(container.getHeldLidarPointCount(), 7u);
}

} // namespace
