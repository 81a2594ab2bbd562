// ekSvoTree: growing render blocks level by level, the root frustum test, and the visible and
// streaming lists and counters the host keeps on the tree.

#include <tessaline/scan/ekSvoTree.h>

#include <common/Math.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBPlane.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

void logError(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(L"Error --> " + text, true);
}

// The 12-bit millimetre field of a coordinate: trunc(value x 1000 + 0.5).
float roundedMillimetres(double metres)
{
    // 1.2346 m becomes 1234.6 + 0.5 = 1235.1 and then 1235. This rounds to the nearest millimetre
    // only for values from zero up, which is what distances from a block's minimum corner are.
    return static_cast<float>(std::trunc(metres * 1000.0 + 0.5));
}

} // namespace

// Static, so one value serves every tree; setNodeFeedbackScale changes it for all of them at once.
float ekSvoTree::g_nodeIndexQuadScale = 0.25f;

void ekSvoTree::setNodeFeedbackScale(float scale)
{
    g_nodeIndexQuadScale = scale;
}

// Read as a fraction of the root cube's edge, entry k is the edge of a node at depth k - 1: entry
// 1 is the whole cube and entry 4 is 0.125 of it. Indices of zero and below share one fixed value
// outside this rule.
float ekSvoTree::getNodeSizeTableEntry(int index)
{
    if (index <= 0) {
        return 1.325f;
    }
    // 2^-(k-1): 1, 0.5, 0.25, ... Entries past 24 follow the same rule.
    return std::ldexp(1.0f, -(index - 1));
}

// The centre of a child lies midway between the parent's centre and the parent's corner on that
// child's side. For a cube from 0 to 8 with centre 4, octant 5 gives (6, 2, 6). An octant outside
// 0 to 7 leaves out untouched.
void ekSvoTree::getChildCenter(const float* minimum, const float* maximum, const float* centre, int octant,
                               QBVector3T<float>& out)
{
    if (octant < 0 || octant > 7) {
        return;
    }
    float corner[3];
    for (int axis = 0; axis < 3; ++axis) {
        corner[axis] = (octant >> axis & 1) != 0 ? maximum[axis] : minimum[axis];
    }
    out = QBVector3T<float>((corner[0] + centre[0]) * 0.5f, (corner[1] + centre[1]) * 0.5f,
                            (corner[2] + centre[2]) * 0.5f);
}

// The slice must hold the children of the given parent. A parent without child bits is logged but
// counts as success with an empty set. False means a child lies outside the slice, and out then
// holds the children found before it.
bool ekSvoTree::collectChildren(ekRunTimeSlice* slice, std::uint16_t offset, const ekSVOChildInfo& parent,
                                const float* minimum, const float* maximum, const float* centre,
                                ekSVOChild& out)
{
    out = ekSVOChild();
    const std::uint8_t bits = parent.getChildBits();
    if (bits == 0) {
        logError(L"ekSvoTree::getChildren() Non-Leaf Parent With No Childs Found!!!");
        return true;
    }
    for (int octant = 0; octant < 8; ++octant) {
        if ((bits >> octant & 1) == 0) {
            continue;
        }
        const ekSVOStorageNode* node = nodeInSlice(slice, childIndex(bits, offset, octant));
        if (node == nullptr) {
            return false;
        }
        // Index into the packed arrays, not the octant: centre, colour, normal and info of one
        // child share it.
        const std::uint32_t k = out.childCount;
        getChildCenter(minimum, maximum, centre, octant, out.childCentres[k]);
        out.childColors[k] = QBVector4T<std::uint8_t>(node->getColor(0), node->getColor(1), node->getColor(2),
                                                      node->getColor(3));
        out.childNormals[k] = static_cast<std::uint16_t>(node->getNormal());
        out.childInfos[k] = ekSVOChildInfo(*node);
        if (node->isLeaf()) {
            out.hasLeafChild = 1;
        }
        ++out.childCount;
    }
    return true;
}

// Never loads anything itself: the slice must already be resident. A set cut short is returned
// like a full one, so a caller that needs to tell them apart has to compare childCount with the
// number of the parent's child bits.
ekSVOChild ekSvoTree::getChildren(ekRunTimeSlice* slice, std::uint16_t offset, const ekSVOChildInfo& parent,
                                  int /*level*/, const float* minimum, const float* maximum,
                                  const float* centre)
{
    ekSVOChild children;
    if (slice == nullptr || !slice->getLoaded() || minimum == nullptr || maximum == nullptr ||
        centre == nullptr) {
        logError(L"ekSvoTree::getChildren(): expected a resident slice and three corners");
        return children;
    }
    if (!collectChildren(slice, offset, parent, minimum, maximum, centre, children)) {
        // A child outside the slice: the set holds the children before it.
        return children;
    }
    return children;
}

// Each pass replaces the block's voxels with their children, one level deeper, for at most the
// given number of levels. It stops sooner on reaching leaves or on a failure. level returns the
// level reached, and the result is the change in the number of voxels. A bad index returns 0 and
// leaves level alone.
int ekSvoTree::loadNodesFromMedium(int blockIndex, int levels, int& level, bool /*unused*/)
{
    ekSVORenderLeafNode* block = getRenderLeafNodeAt(blockIndex);
    if (block == nullptr) {
        logError(L"ekSvoTree::loadNodesFromMedium(): expected a render block index below " +
                 std::to_wstring(m_renderBlocks.size()) + L", got " + std::to_wstring(blockIndex));
        return 0;
    }
    const int startLevel = block->getLoadedLevel();
    const auto oldSize = static_cast<long long>(block->drawVoxels.size());
    level = startLevel;
    // One file object serves all passes and is handed to loadSlice for each reference.
    QBMemoryMapFile file{QBString(m_fileName)};
    file.createFileHandleOnlyRead();
    // Only x is taken, so the tree's bounding box must be a cube for the node sizes to be right.
    const double edge = getBoundingBox().getSize().x;
    const QBVector3T<double> corner = block->localBox.getMin();

    bool reachedLeaves = false;
    for (int pass = 0; pass < levels; ++pass) {
        // levelCounts starts with level 1 at index 0. For a block at level 3 the first pass reads
        // index 2, and the second reads index 3, which the first pass has appended. A block at
        // level 0 gives -1 and is refused.
        const int countIndex = startLevel + pass - 1;
        if (countIndex < 0 || countIndex >= static_cast<int>(block->levelCounts.size())) {
            logError(L"ekSvoTree::loadNodesFromMedium() Invalid Voxel List Index!!!");
            break;
        }
        if (block->numberOfChildren == 0) {
            logError(
                L"ekSvoTree::loadNodesFromMedium() Non Leaf Voxel Draw Level Encountered Without Childs!!!");
            break;
        }
        // Limited by both arrays as well as the recorded count, because the loop reads
        // drawVoxels[j] and childInfos[j] together.
        const std::size_t frontier =
            std::min<std::size_t>(block->levelCounts[static_cast<std::size_t>(countIndex)],
                                  std::min(block->drawVoxels.size(), block->childInfos.size()));
        // The frontier of this pass lies at depth B + L0 + p - 1; its cubes' half edge follows.
        const double halfEdge =
            static_cast<double>(getNodeSizeTableEntry(m_blockDepth + startLevel + pass)) * edge * 0.5;
        // The next level is built aside and moved into the block only when complete, so a failed
        // pass leaves the block as the last good one made it.
        std::vector<ekDrawVoxelV2> drawVoxels;
        std::vector<ekSVOChildInfo> childInfos;
        drawVoxels.reserve(block->numberOfChildren);
        childInfos.reserve(block->numberOfChildren);
        bool passReachedLeaves = false;
        bool failed = false;
        for (std::size_t j = 0; j < frontier && !failed; ++j) {
            // Stored positions are millimetres from the block's minimum corner: 1250 with a corner
            // at 10 m gives 11.25 m. The centre is thus known to the millimetre only, and the
            // children are placed from this rounded value.
            const QBVector3T<float> mm = block->drawVoxels[j].getWorldCoord();
            const QBVector3T<double> centre(corner.x + mm.x * 0.001, corner.y + mm.y * 0.001,
                                            corner.z + mm.z * 0.001);
            // With a root edge of 8 m, block depth 3, start level 1 and pass 0, the table index is
            // 4, the node edge 0.125 x 8 = 1 m and halfEdge 0.5 m.
            const float minimum[3] = {static_cast<float>(centre.x - halfEdge),
                                      static_cast<float>(centre.y - halfEdge),
                                      static_cast<float>(centre.z - halfEdge)};
            const float maximum[3] = {static_cast<float>(centre.x + halfEdge),
                                      static_cast<float>(centre.y + halfEdge),
                                      static_cast<float>(centre.z + halfEdge)};
            const float middle[3] = {static_cast<float>(centre.x), static_cast<float>(centre.y),
                                     static_cast<float>(centre.z)};
            const ekSVOChildInfo& reference = block->childInfos[j];
            // Such an entry adds nothing to the next level. It is skipped here because
            // collectChildren would log it as an error.
            if (reference.getChildBits() == 0) {
                continue;
            }
            ekSVOChild children;
            ekRunTimeSlice* slice = loadSlice(&file, reference.getSliceId());
            if (slice == nullptr || !collectChildren(slice, reference.getOffsetInSlice(), reference, minimum,
                                                     maximum, middle, children)) {
                failed = true;
                break;
            }
            for (std::uint32_t k = 0; k < children.childCount; ++k) {
                ekDrawVoxelV2 record;
                const QBVector3T<float>& c = children.childCentres[k];
                // The fields hold 12 bits, at most 4095 mm, so a position further from the corner
                // does not fit. The voxel is kept all the same and the clamping reported.
                if (!record.setWorldCoord(roundedMillimetres(c.x - corner.x),
                                          roundedMillimetres(c.y - corner.y),
                                          roundedMillimetres(c.z - corner.z))) {
                    reportClampedDrawCoordinates(L"ekSvoTree::loadNodesFromMedium");
                }
                record.setNormalIndex(children.childNormals[k]);
                record.setRGBA(children.childColors[k]);
                // Both lists must grow in step: the next pass takes the position from one and the
                // child reference from the other at the same index.
                drawVoxels.push_back(record);
                childInfos.push_back(children.childInfos[k]);
            }
            passReachedLeaves = passReachedLeaves || children.hasLeafChild != 0;
        }
        if (failed) {
            logError(L"ekSvoTree::loadNodesFromMedium() A slice of the next level cannot be read; the block "
                     L"stays at "
                     L"level " +
                     std::to_wstring(level));
            break;
        }
        // The size must be recorded before the move empties the list, and the children can be
        // counted only after the new childInfos are in place, since the next pass checks that
        // count.
        block->levelCounts.push_back(static_cast<std::uint32_t>(drawVoxels.size()));
        block->drawVoxels = std::move(drawVoxels);
        block->childInfos = std::move(childInfos);
        block->calculateNumberOfChildren();
        ++level;
        reachedLeaves = passReachedLeaves;
        // A single leaf child ends the growth, even if its siblings could be refined further.
        if (passReachedLeaves) {
            break;
        }
    }

    block->randomizePoints();
    // The old level and bit 0 are cleared first, because the new values are added with OR and
    // would otherwise mix with them.
    block->flags = static_cast<std::uint16_t>(block->flags & ~(1u | ekSVORenderLeafNode::kLoadedLevelMask));
    if (reachedLeaves) {
        block->flags = static_cast<std::uint16_t>(block->flags | ekSVORenderLeafNode::kCompleteFlag);
        // Swapping with an empty temporary gives the memory back, which clear() would not do. A
        // complete block has no further level to look up.
        std::vector<ekSVOChildInfo>().swap(block->childInfos);
    }
    // The mask keeps a level too large for its field from spilling into the other flags.
    block->flags = static_cast<std::uint16_t>(
        block->flags | ((static_cast<unsigned int>(level) << ekSVORenderLeafNode::kLoadedLevelShift) &
                        ekSVORenderLeafNode::kLoadedLevelMask));
    // Subtracted as signed values, since the number can shrink: 40 voxels after 50 gives -10,
    // where unsigned sizes would wrap.
    return static_cast<int>(static_cast<long long>(block->drawVoxels.size()) - oldSize);
}

// Tests a sphere and returns 0 for outside, 1 for crossing and 2 for inside. planes must point to
// six planes. Flag 4 answers 2 at once and leaves distance unwritten; flag 2 also answers 2, but
// only after storing the distance to plane 0. A null planes gives 0, again without a distance.
int ekSvoTree::rootNodeFrustumTest(QBPlane* planes, const QBVector3T<float>& centre, float radius,
                                   float& distance, std::uint8_t flags)
{
    if ((flags & 4) != 0) {
        return 2;
    }
    if (planes == nullptr) {
        return 0;
    }
    distance = static_cast<float>(planes[0].distanceToPlane(centre, true));
    if ((flags & 2) != 0) {
        return 2;
    }
    if (distance < -radius) {
        return 0;
    }
    int result = 2;
    // With a radius of 5, a distance of -6 is outside, 3 crosses and 5 is inside. A crossing does
    // not end the loop, because a later plane may still rule the sphere out.
    for (int p = 1; p < 6; ++p) {
        const auto signedDistance = static_cast<float>(planes[p].distanceToPlane(centre, true));
        if (signedDistance < -radius) {
            return 0;
        }
        if (signedDistance < radius) {
            result = 1;
        }
    }
    return result;
}

void ekSvoTree::addVisibleLeaf(const ekVisibleLeafInfo& leaf)
{
    m_visibleLeafs.push_back(leaf);
}

// The sorted mark goes with the entries, so a list filled anew is not taken for a sorted one.
void ekSvoTree::clearVisibleLeafs()
{
    m_visibleLeafs.clear();
    m_visibleLeafsSorted = 0;
}

// Returns a copy, so the value outlives a later clearVisibleLeafs. An index out of range is logged
// and gives a default record.
ekVisibleLeafInfo ekSvoTree::getVisibleLeafAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_visibleLeafs.size())) {
        logError(L"ekSvoTree::getVisibleLeafAt(): expected an index below " +
                 std::to_wstring(m_visibleLeafs.size()) + L", got " + std::to_wstring(index));
        return ekVisibleLeafInfo();
    }
    return m_visibleLeafs[static_cast<std::size_t>(index)];
}

// Largest sortKey first. std::sort is not stable, so leaves with equal keys may come out in any
// order.
void ekSvoTree::sortVisibilityList()
{
    std::sort(m_visibleLeafs.begin(), m_visibleLeafs.end(),
              [](const ekVisibleLeafInfo& a, const ekVisibleLeafInfo& b) { return a.sortKey > b.sortKey; });
    m_visibleLeafsSorted = 1;
}

// Takes a snapshot: the visible list can then be cleared and refilled while the streaming list
// stays as it was. The order is copied too, so sorting has to come before this call if it matters
// to streaming.
void ekSvoTree::copyToStreamingLeafPoints()
{
    m_streamingLeafs = m_visibleLeafs;
}

// Reads the snapshot, so an index valid for the visible list may be out of range here once that
// list has changed.
ekVisibleLeafInfo ekSvoTree::getStreamingLeafAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_streamingLeafs.size())) {
        logError(L"ekSvoTree::getStreamingLeafAt(): expected an index below " +
                 std::to_wstring(m_streamingLeafs.size()) + L", got " + std::to_wstring(index));
        return ekVisibleLeafInfo();
    }
    return m_streamingLeafs[static_cast<std::size_t>(index)];
}

std::vector<ekVisibleLeafInfo> ekSvoTree::getVisibleNodesFromFrustum(ekCamera*, const QBVector3T<float>&, int,
                                                                     int)
{
    return {};
}

} // namespace Marvane::Tessaline::SDK::Engine
