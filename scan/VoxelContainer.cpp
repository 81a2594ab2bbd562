#include "scan/ScanFileLayout.h"
#include "scan/internal/ScanReprojection.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <algorithm>
#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const PointRegionManager* regionManagerOf(const VoxelTreeRunTime* scan)
{
    const QBEngineState* state = scan != nullptr ? scan->getWorld() : nullptr;
    const ekPointSelectionManager* selection = state != nullptr ? state->getPointSelectionManager() : nullptr;
    return selection != nullptr ? selection->getPointRegionManager() : nullptr;
}

// Whether the points of effective region `region` are hidden by their layer: a region from 1
// names the layer at position region - 1, when the list is that long, and a layer that is neither
// removed nor visible hides them. Region 0 (unassigned) and regions past the list hide nothing.
bool hiddenByLayer(const PointRegionManager* regions, std::uint8_t region)
{
    if (region == 0 || regions == nullptr || region > regions->getNumLayers()) {
        return false;
    }
    const ekLayer* layer = regions->getLayerAt(region - 1);
    return layer != nullptr && !layer->isLayerRemoved() && !layer->getLayerVisible();
}

template <typename Point>
std::vector<int> shownPointIndices(const VoxelContainer& container, const std::vector<Point>& points)
{
    const PointRegionManager* regions = regionManagerOf(container.getOwner());
    std::vector<int> shown;
    shown.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& point = points[i];
        if (point.isClipped() || point.isFiltered()) {
            continue;
        }
        // Lidar points too are tested by their effective region (the scan's valid word, else the
        // container's, else the point's own layer), the region drawing shows them in; testing a
        // lidar point's own layer while a uniform scan word overrides it would list points as
        // hidden that are drawn, and the other way round.
        const std::uint8_t region = point.getInheritRegionIndex(&container);
        if (region == Point::kDeletedRegion || hiddenByLayer(regions, region)) {
            continue;
        }
        shown.push_back(static_cast<int>(i));
    }
    return shown;
}

// The squared length of the box's diagonal, or `empty` for an empty box (its minimum above its
// maximum on some axis, or a coordinate that is not a number).
double squaredDiagonal(const QBBox& box, double empty)
{
    return box.isEmpty() ? empty : (box.getMax() - box.getMin()).squaredLength();
}

} // namespace

VoxelContainer::VoxelContainer(VoxelTreeRunTime* owner) : m_owner(owner)
{
}

VoxelContainer::~VoxelContainer() = default;

void VoxelContainer::setFileRecord(const OctreeLeafSaveData& record, int index, std::uint64_t nodeDataOffset,
                                   std::uint64_t pointDataOffset, std::uint64_t voxelRecordOffset)
{
    m_cellBox = record.svoBound;
    m_pointsBox = record.pointsBound;
    m_cellDiagonalSquared = squaredDiagonal(m_cellBox, 0.0);
    m_pointsDiagonalSquared = squaredDiagonal(m_pointsBox, -1.0);
    m_levelCount = record.numLevels;
    m_pointCount = record.numPoints;
    for (int level = 0; level < kMaxLevels; ++level) {
        m_nodesPerLevel[level] = ScanFileLayout::nodeWordsOnLevel(record, level);
        // The checked records' counts never exceed numPoints, a 32-bit count.
        m_pointsPerLevel[level] = static_cast<std::uint32_t>(ScanFileLayout::lodPointCount(record, level));
    }
    m_nodeDataOffset = nodeDataOffset;
    m_pointDataOffset = pointDataOffset;
    m_voxelRecordOffset = voxelRecordOffset;
    m_index = index;
}

std::uint32_t VoxelContainer::getNodesOnLevel(int level) const
{
    return level >= 0 && level < kMaxLevels ? m_nodesPerLevel[level] : 0;
}

void VoxelContainer::clearAllViewId()
{
    m_viewBits = 0;
    m_workingSetIndex = -1;
}

QBBox VoxelContainer::getCorventTransformedSVOBound() const
{
    if (m_owner == nullptr || !m_owner->isLidarData()) {
        return m_transformedCellBox;
    }
    const ScanReprojection chain(m_owner);
    QBBox reprojected;
    return chain.reprojectPlacedBox(m_transformedCellBox, reprojected) ? reprojected : m_transformedCellBox;
}

QBVector3T<double> VoxelContainer::getTransformedCenter() const
{
    // Culling asks every container each frame: a scan without a transformation skips making the
    // chain.
    if (m_owner == nullptr || m_owner->getCorventTransformation() == nullptr) {
        return m_transformedCentre;
    }
    QBVector3T<double> centre = m_transformedCentre;
    ScanReprojection(m_owner).reprojectPlaced(centre);
    return centre;
}

double VoxelContainer::getFinestBoundLength() const
{
    // Each level halves the cell: the finest of levelCount levels is the cell over 2^(levels - 1).
    return std::ldexp(m_cellBox.getSize().x, -(m_levelCount - 1));
}

std::uint64_t VoxelContainer::getAllocatedMemory() const
{
    return sizeof(VoxelTerrestialPoint) * m_heldTerrestrialPoints +
           sizeof(VoxelLidarPoint) * m_heldLidarPoints;
}

void VoxelContainer::updateHeldPointCounts()
{
    m_heldTerrestrialPoints = m_terrestrialPoints.size();
    m_heldLidarPoints = m_lidarPoints.size();
    // Storage as reserved, every buffer that holds some: what the process keeps for the
    // container's points, and what evicting it gives back.
    m_evictionBytes = m_lidarPoints.capacity() * sizeof(VoxelLidarPoint) +
                      m_timeStamps.capacity() * sizeof(std::uint64_t) +
                      m_terrestrialPoints.capacity() * sizeof(VoxelTerrestialPoint) +
                      m_sideBuffer.capacity() * sizeof(std::uint16_t);
}

bool VoxelContainer::isComplete(int level) const
{
    return getPointsOfLevel(level) <= getPointsOfLevel(m_loadedLevel);
}

std::vector<int> VoxelContainer::getVisibleNodeIndices() const
{
    if (m_owner != nullptr && m_owner->isLidarData()) {
        return shownPointIndices(*this, m_lidarPoints);
    }
    return shownPointIndices(*this, m_terrestrialPoints);
}

void VoxelContainer::setExternalClipFlag(ClipFlag flag)
{
    m_externalClipFlag = flag;
    updateClipFlag();
}

void VoxelContainer::setInternalClipFlag(ClipFlag flag)
{
    m_internalClipFlag = flag;
    updateClipFlag();
}

void VoxelContainer::updateClipFlag()
{
    storeCombinedClipFlag(m_clipFlag, m_externalClipFlag, m_internalClipFlag);
}

int VoxelContainer::getInternalClipEngineFilterResult() const
{
    // Filter results: 0 inside, 1 outside, 2 partly inside.
    switch (m_internalClipFlag.load()) {
    case CLIP_FLAG_KEPT:
        return 0;
    case CLIP_FLAG_PARTIAL:
        return 2;
    case CLIP_FLAG_CLIPPED:
    default:
        return 1;
    }
}

void VoxelContainer::setRegionIndex(std::uint8_t index)
{
    const auto bits = static_cast<std::uint16_t>((index & 0x7Fu) << kRegionShift);
    std::uint16_t word = m_flags.load();
    while (!m_flags.compare_exchange_weak(
        word, static_cast<std::uint16_t>((word & ~kRegionMask) | bits | kRegionValidBit))) {
    }
}

bool VoxelContainer::isInheritRegionFlagValid() const
{
    return (m_owner != nullptr && m_owner->isRegionFlagValid()) || isRegionFlagValid();
}

std::uint8_t VoxelContainer::getInheritRegionIndex() const
{
    if (m_owner != nullptr && m_owner->isRegionFlagValid()) {
        return m_owner->getRegionIndex();
    }
    return getRegionIndex();
}

void VoxelContainer::setIsInTempSelection(bool selected)
{
    std::uint16_t word = m_flags.load();
    while (!m_flags.compare_exchange_weak(
        word, static_cast<std::uint16_t>((word & ~kInTempSelectionBit) |
                                         (selected ? kInTempSelectionBit : 0) | kTempSelectionValidBit))) {
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
