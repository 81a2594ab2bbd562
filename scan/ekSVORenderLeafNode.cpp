/*
 * Holds the draw data of one cube cut out of the tree: a child info and a draw record per point,
 * plus the number of records to draw at each level. The tree sets the root node, the local box and
 * the back pointer, then calls reset(), which builds the first level from them. Child infos and
 * draw records are parallel, so whatever reorders one must reorder the other. clear() gives the
 * memory back but keeps the root and the boxes.
 */
#include <tessaline/scan/ekSVORenderLeafNode.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

ekSVORenderLeafNode::ekSVORenderLeafNode() : mutex(std::make_unique<QBMutex>())
{
}

// A mutex cannot be copied, so the new block gets one of its own, unlocked whatever the state of
// the source's. The tree pointer and the selection pointers are copied as they are, so both blocks
// refer to the same objects.
ekSVORenderLeafNode::ekSVORenderLeafNode(const ekSVORenderLeafNode& other)
    : root(other.root), localBox(other.localBox), worldBox(other.worldBox), worldCentre(other.worldCentre),
      levelCounts(other.levelCounts), reservedCount(other.reservedCount), depth(other.depth),
      reservedBytes(other.reservedBytes), flags(other.flags), childInfos(other.childInfos),
      drawVoxels(other.drawVoxels), numberOfChildren(other.numberOfChildren),
      reservedList(other.reservedList), selectionVolumes(other.selectionVolumes), tree(other.tree),
      reservedByte(other.reservedByte), mutex(std::make_unique<QBMutex>())
{
}

ekSVORenderLeafNode& ekSVORenderLeafNode::operator=(const ekSVORenderLeafNode& other)
{
    // Everything but the mutex, which stays this block's own.
    if (this != &other) {
        root = other.root;
        localBox = other.localBox;
        worldBox = other.worldBox;
        worldCentre = other.worldCentre;
        levelCounts = other.levelCounts;
        reservedCount = other.reservedCount;
        depth = other.depth;
        reservedBytes = other.reservedBytes;
        flags = other.flags;
        childInfos = other.childInfos;
        drawVoxels = other.drawVoxels;
        numberOfChildren = other.numberOfChildren;
        reservedList = other.reservedList;
        selectionVolumes = other.selectionVolumes;
        tree = other.tree;
        reservedByte = other.reservedByte;
    }
    return *this;
}

ekSVORenderLeafNode::~ekSVORenderLeafNode()
{
    clear();
}

// Builds level one, a single point standing for the whole block. root and localBox must be set
// before the call, and tree too if clamped coordinates are to be reported.
void ekSVORenderLeafNode::reset()
{
    childInfos.assign(1, ekSVOChildInfo(root));
    drawVoxels.assign(1, ekDrawVoxelV2());
    levelCounts.push_back(1);

    // The root's centre in whole millimetres from the block's minimum corner.
    const QBVector3T<double> centre = localBox.getCenter();
    const QBVector3T<double> minimum = localBox.getMin();
    const auto millimetres = [](double from, double to) {
        // Truncated, not rounded: for a cube with an edge of 2.5 m the centre lies 1250 mm from
        // the corner on each axis.
        return static_cast<float>(std::trunc((to - from) * 1000.0));
    };
    ekDrawVoxelV2& record = drawVoxels.front();
    if (!record.setWorldCoord(millimetres(minimum.x, centre.x), millimetres(minimum.y, centre.y),
                              millimetres(minimum.z, centre.z)) &&
        tree != nullptr) {
        tree->reportClampedDrawCoordinates(L"ekSVORenderLeafNode::reset");
    }
    record.setNormalIndex(static_cast<unsigned int>(root.getNormal()));
    record.setRGBA(
        QBVector4T<std::uint8_t>(root.getColor(0), root.getColor(1), root.getColor(2), root.getColor(3)));

    // Replaces the whole flags word, so any flag set earlier is dropped and only the loaded level
    // of one remains.
    flags = 1u << kLoadedLevelShift;
    calculateNumberOfChildren();
}

std::uint64_t ekSVORenderLeafNode::getAmountOfBytes() const
{
    // Six bytes per child info and twelve per draw record, so a block fresh from reset() counts
    // 18. Spare vector capacity and the smaller lists are left out.
    return 6u * static_cast<std::uint64_t>(childInfos.size()) +
           12u * static_cast<std::uint64_t>(drawVoxels.size());
}

std::uint64_t ekSVORenderLeafNode::clear()
{
    // Measured before the vectors are emptied, as the caller is told how much was released.
    // Swapping with a temporary frees the storage, which vector::clear() would keep.
    const std::uint64_t bytes = getAmountOfBytes();
    std::vector<ekSVOChildInfo>().swap(childInfos);
    std::vector<ekDrawVoxelV2>().swap(drawVoxels);
    std::vector<std::uint32_t>().swap(levelCounts);
    std::vector<std::uint32_t>().swap(reservedList);
    reservedCount = 0;
    reservedBytes = 0;
    flags = 0;
    return bytes;
}

void ekSVORenderLeafNode::randomizePoints()
{
    const std::size_t n = std::min(drawVoxels.size(), childInfos.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double r = Math::random(0.0, 1.0);
        // Picks j from i up to n - 1: with n = 5, i = 1 and r = 0.5 it is 1 + trunc(1.5) = 2. With
        // n = 0 the loop never starts, so n - 1 - i cannot wrap.
        const std::size_t j = i + static_cast<std::size_t>(std::trunc(r * static_cast<double>(n - 1 - i)));
        std::swap(drawVoxels[i], drawVoxels[j]);
        // The same swap in both vectors keeps each draw record beside the child info of its node.
        std::swap(childInfos[i], childInfos[j]);
    }
}

void ekSVORenderLeafNode::calculateNumberOfChildren()
{
    // Summed from the child bits, so it has to be run again whenever childInfos changes.
    std::uint32_t count = 0;
    for (const ekSVOChildInfo& info : childInfos) {
        count += static_cast<std::uint32_t>(info.getNumChilds());
    }
    numberOfChildren = count;
}

void ekSVORenderLeafNode::addPointCloudSelectionVolume(ekPointSelect* selection)
{
    // The pointer is stored without a check for duplicates and is not owned by the block. A volume
    // added twice has to be removed twice, because removal erases the first match only.
    selectionVolumes.push_back(selection);
}

bool ekSVORenderLeafNode::removePointCloudSelectionVolume(ekPointSelect* selection)
{
    const auto found = std::find(selectionVolumes.begin(), selectionVolumes.end(), selection);
    if (found == selectionVolumes.end()) {
        return false;
    }
    selectionVolumes.erase(found);
    return true;
}

bool ekSVORenderLeafNode::containsPointCloudSelection(ekPointSelect* selection) const
{
    return std::find(selectionVolumes.begin(), selectionVolumes.end(), selection) != selectionVolumes.end();
}

void ekSVORenderLeafNode::applySelections()
{
}

} // namespace Marvane::Tessaline::SDK::Engine
