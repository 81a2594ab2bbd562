#pragma once

// A render block of a legacy octree: the subtree below one node (the block root), of which the
// block keeps its frontier, the nodes of its deepest loaded level, as draw records ready for a
// vertex array with their child references index-aligned beside them. The tree owns its blocks;
// the host refines a block one level at a time and draws a prefix of its (shuffled) frontier.
//
// Flags: bits 2-6 loaded level (1 after reset), bits 7-11 draw level (the host's), bit 14 drawing
// pending, bit 15 complete (the frontier reached the leaves); bit 1 is kept, bit 0 is cleared by
// refinement, the others are carried.
//
// Each block has its own mutex: the host locks it before it hands the block to drawing, and
// drawing releases it. A copy has a mutex of its own.

#include <tessaline/Export.h>
#include <tessaline/scan/ekDrawVoxelV2.h>
#include <tessaline/scan/ekSVOChildInfo.h>
#include <tessaline/scan/ekSVOStorageNode.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <cstdint>
#include <memory>
#include <vector>

class QBMutex;

namespace Marvane::Tessaline::SDK::Engine {

class ekPointSelect;
class ekSvoTree;

struct TESSALINE_ENGINE_API ekSVORenderLeafNode {
    static constexpr std::uint16_t kLoadedLevelShift = 2;
    static constexpr std::uint16_t kLoadedLevelMask = 0x1F << kLoadedLevelShift;
    static constexpr std::uint16_t kDrawLevelShift = 7;
    static constexpr std::uint16_t kDrawLevelMask = 0x1F << kDrawLevelShift;
    static constexpr std::uint16_t kDrawPendingFlag = 1u << 14;
    static constexpr std::uint16_t kCompleteFlag = 1u << 15;

    // Root invalid, empty boxes, centre 0, empty lists, counts and flags 0, no tree, a new mutex.
    ekSVORenderLeafNode();
    ekSVORenderLeafNode(const ekSVORenderLeafNode& other);
    ekSVORenderLeafNode& operator=(const ekSVORenderLeafNode& other);
    ~ekSVORenderLeafNode();

    // Starts the block at level 1: the frontier is the root alone (its draw record at the local
    // box's centre in millimetres from the box's minimum corner, its normal and colour), a level
    // count of 1 is appended, flags 4, and the children are counted.
    void reset();
    // Releases the frontier lists, the level counts and the spare list, zeroes the flags and the
    // spare counters; answers the bytes the frontier held (6 per child reference, 12 per draw
    // record).
    std::uint64_t clear();
    // The bytes clear would answer, releasing nothing.
    std::uint64_t getAmountOfBytes() const;
    // Shuffles the frontier, draw records and child references together, so any prefix is a
    // random sample of the frontier.
    void randomizePoints();
    // numberOfChildren := the sum of the child counts of the frontier's child references.
    void calculateNumberOfChildren();

    void addPointCloudSelectionVolume(ekPointSelect* selection);
    // Removes the first equal pointer; false when there is none.
    bool removePointCloudSelectionVolume(ekPointSelect* selection);
    bool containsPointCloudSelection(ekPointSelect* selection) const;
    // Selections change nothing in a legacy block.
    void applySelections();

    int getLoadedLevel() const { return (flags & kLoadedLevelMask) >> kLoadedLevelShift; }
    int getDrawLevel() const { return (flags & kDrawLevelMask) >> kDrawLevelShift; }
    QBMutex& getMutex() const { return *mutex; }

    ekSVOStorageNode root;
    // The root's cube in scan coordinates, and through the tree's world transform.
    QBBox localBox;
    QBBox worldBox;
    QBVector3T<float> worldCentre;
    // Entry k: the node count of level k + 1 (the root alone is level 1).
    std::vector<std::uint32_t> levelCounts;
    std::uint32_t reservedCount = 0;
    // Depth of the block root in the tree.
    std::uint32_t depth = 0;
    std::uint64_t reservedBytes = 0;
    std::uint16_t flags = 0;
    std::vector<ekSVOChildInfo> childInfos;
    std::vector<ekDrawVoxelV2> drawVoxels;
    // The size of the next level: the sum of the frontier's child counts.
    std::uint32_t numberOfChildren = 0;
    std::vector<std::uint32_t> reservedList;
    // Not owned.
    std::vector<ekPointSelect*> selectionVolumes;
    ekSvoTree* tree = nullptr;
    std::uint8_t reservedByte = 0;
    // Guards the block while the host hands it to drawing; never shared with a copy.
    std::unique_ptr<QBMutex> mutex;
};

} // namespace Marvane::Tessaline::SDK::Engine
