/*
 * Keeps what a query knows about its voxel containers: the survivors of each scan, their wanted
 * levels, level offsets, expected amounts and intersection records, in maps keyed by container
 * pointer. A container's wanted level sits in either the intersecting or the inside map, and that
 * decides whether its points are counted from its record or from the container itself. Real levels
 * are wanted levels minus an offset that makes containers of different size in one scan
 * comparable, so computeOffsetToLeafNodeMap must run after the survivors are listed and before
 * real levels are used.
 */
#include "query/internal/TreeStructureContainer.h"

#include <tessaline/scan/VoxelContainer.h>

#include <common/QBBox.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr int kNotFound = -1;

int toAmount(unsigned long long count)
{
    // A larger count stops at 2147483647 instead of wrapping to a negative number, which callers
    // could take for kNotFound.
    return static_cast<int>(std::min<unsigned long long>(count, std::numeric_limits<int>::max()));
}

template <typename Map>
const typename Map::mapped_type* find(const Map& map, const VoxelContainer* c)
{
    const auto it = map.find(c);
    // The pointer leads into the map itself, so it is good only while that entry stays there.
    return it != map.end() ? &it->second : nullptr;
}

double xExtent(const VoxelContainer& c)
{
    const QBBox& box = c.getSVOBound();
    return box.getMax().x - box.getMin().x;
}

} // namespace

TreeStructureContainer::TreeStructureContainer() = default;
TreeStructureContainer::TreeStructureContainer(const TreeStructureContainer& other) = default;
TreeStructureContainer& TreeStructureContainer::operator=(const TreeStructureContainer& other) = default;
TreeStructureContainer::~TreeStructureContainer() = default;

int TreeStructureContainer::ownAmountAtLevel(const VoxelContainer* c, int level)
{
    return toAmount(c->getPointsOfLevel(level));
}

int TreeStructureContainer::recordAmountAtLevel(const IntersectVoxelInfo& info, int level)
{
    if (level < 0 || info.levelReached < 0) {
        return 0;
    }
    // The record counts nothing past the level it reached; amounts are cumulative, so that level's
    // is the most there is.
    const int counted = std::min({level, info.levelReached, kMaxLevels - 1});
    return toAmount(info.amount[counted]);
}

int TreeStructureContainer::clampToLevels(const VoxelContainer* c, long long level)
{
    if (level < 0) {
        return 0;
    }
    // A container with no levels still gives 0 here, so the result is never negative.
    const long long finest = std::max(0, c->getLevelCount() - 1);
    return static_cast<int>(std::min(level, finest));
}

int TreeStructureContainer::getWantedLevelOfVoxel(const VoxelContainer* c) const
{
    // The intersecting map is searched first here, in the setter and in the amount lookup, so all
    // three agree on which entry counts.
    if (const int* level = find(m_intersectVoxelWantedLevel, c)) {
        return *level;
    }
    if (const int* level = find(m_insideVoxelWantedLevel, c)) {
        return *level;
    }
    return kNotFound;
}

void TreeStructureContainer::setWantedLevelOfVoxel(const VoxelContainer* c, int level)
{
    auto it = m_intersectVoxelWantedLevel.find(c);
    if (it == m_intersectVoxelWantedLevel.end()) {
        it = m_insideVoxelWantedLevel.find(c);
        if (it == m_insideVoxelWantedLevel.end()) {
            // Containers in neither map are left out rather than added, since an entry would also
            // class them as inside or intersecting.
            return;
        }
    }
    it->second = clampToLevels(c, level);
}

int TreeStructureContainer::getVoxelLevelOffset(const VoxelContainer* c) const
{
    const int* offset = find(m_voxelLevelOffset, c);
    return offset != nullptr ? *offset : kNotFound;
}

int TreeStructureContainer::getRealLeafLevelOfVoxel(const VoxelContainer* c) const
{
    // Wanted level 5 with offset 2 is real level 3. Without computed offsets the lookup yields -1,
    // which would shift the result by one.
    return getWantedLevelOfVoxel(c) - getVoxelLevelOffset(c);
}

void TreeStructureContainer::setRealLeafLevelOfVoxel(const VoxelContainer* c, int realLevel)
{
    if (const int* offset = find(m_voxelLevelOffset, c)) {
        setWantedLevelOfVoxel(c, clampToLevels(c, static_cast<long long>(realLevel) + *offset));
    }
}

int TreeStructureContainer::getVoxelAmountAtSpecifiedLevel(const VoxelContainer* c, int level) const
{
    if (m_intersectVoxelWantedLevel.count(c) != 0) {
        const IntersectVoxelInfo* info = find(m_intersectVoxelInfo, c);
        // An intersecting container without a record counts as 0 points, not as kNotFound, which
        // is kept for containers in neither map.
        return info != nullptr ? recordAmountAtLevel(*info, level) : 0;
    }
    if (m_insideVoxelWantedLevel.count(c) != 0) {
        return ownAmountAtLevel(c, level);
    }
    return kNotFound;
}

int TreeStructureContainer::getWantedVoxelAmount(const VoxelContainer* c) const
{
    return getVoxelAmountAtSpecifiedLevel(c, getWantedLevelOfVoxel(c));
}

int TreeStructureContainer::getExpectationVoxelAmount(const VoxelContainer* c) const
{
    const int* expected = find(m_voxelExpectationAmount, c);
    // A recorded amount wins even when it is 0; only a missing entry falls back to the count at
    // the wanted level.
    return expected != nullptr ? *expected : getWantedVoxelAmount(c);
}

unsigned long long TreeStructureContainer::involvedTotalPointAmount(unsigned long long scanIndex) const
{
    if (scanIndex >= m_survivingVoxels.size()) {
        QBLog::getLogFile()->addMessage(
            L"Error --> TreeStructureContainer::involvedTotalPointAmount(): expected a "
            L"scan index below " +
                std::to_wstring(m_survivingVoxels.size()) + L", got " + std::to_wstring(scanIndex),
            true);
        return 0;
    }
    unsigned long long total = 0;
    for (const VoxelContainer* c : m_survivingVoxels[scanIndex]) {
        // A surviving container is always in one of the maps; -1 would only mean one that is not.
        total += static_cast<unsigned long long>(std::max(0, getExpectationVoxelAmount(c)));
    }
    return total;
}

int TreeStructureContainer::getVoxelPointAmountRealLeafLevel(const VoxelContainer* c, int realLevel) const
{
    // The sum is made in 64 bits so that a large real level cannot overflow before it is capped.
    // With 5 levels, real level 3 and offset 2 give 5, capped to 4.
    const long long level = std::min(static_cast<long long>(realLevel) + getVoxelLevelOffset(c),
                                     static_cast<long long>(c->getLevelCount()) - 1);
    return getVoxelAmountAtSpecifiedLevel(c, level < 0 ? 0 : static_cast<int>(level));
}

void TreeStructureContainer::getVoxelPointAmountRealLeafLevelList(const VoxelContainer* c, int maxRealLevel,
                                                                  int offset, bool inside,
                                                                  std::vector<int>& out) const
{
    out.clear();
    if (maxRealLevel < 0) {
        return;
    }
    out.resize(static_cast<std::size_t>(maxRealLevel) + 1);
    // The caller supplies the offset and the inside answer, so the record is looked up once for
    // the whole list; both must match what the maps hold for this container.
    const IntersectVoxelInfo* info = inside ? nullptr : find(m_intersectVoxelInfo, c);
    const long long finest = static_cast<long long>(c->getLevelCount()) - 1;
    for (int j = 0; j <= maxRealLevel; ++j) {
        // Real levels past the finest repeat its amount: offset 2, 5 levels and maxRealLevel 4
        // read levels 2, 3, 4, 4, 4.
        const long long wide = std::min(static_cast<long long>(offset) + j, finest);
        const int level = wide < 0 ? 0 : static_cast<int>(wide);
        if (inside) {
            out[static_cast<std::size_t>(j)] = ownAmountAtLevel(c, level);
        } else {
            out[static_cast<std::size_t>(j)] = info != nullptr ? recordAmountAtLevel(*info, level) : 0;
        }
    }
}

const TreeStructureContainer::IntersectVoxelInfo*
TreeStructureContainer::getIntersectVoxelInfo(const VoxelContainer* c) const
{
    return find(m_intersectVoxelInfo, c);
}

bool TreeStructureContainer::checkPointInfoInsideList(const VoxelContainer* c, unsigned long long index) const
{
    const IntersectVoxelInfo* info = find(m_intersectVoxelInfo, c);
    // An index past the flags, or a record whose flags are empty, counts as not passing.
    return info != nullptr && index < info->passFlags.size() && info->passFlags[index] != 0;
}

void TreeStructureContainer::computeOffsetToLeafNodeMap()
{
    // Later calls do nothing until clearTempMember resets the flag, so a call made before the
    // survivors are listed would leave them without offsets.
    if (m_offsetsComputed) {
        return;
    }
    for (const std::vector<const VoxelContainer*>& list : m_survivingVoxels) {
        // NaN extents never compare smaller, so they do not become the reference.
        double smallest = std::numeric_limits<double>::infinity();
        for (const VoxelContainer* c : list) {
            if (c != nullptr && xExtent(*c) < smallest) {
                smallest = xExtent(*c);
            }
        }
        for (const VoxelContainer* c : list) {
            if (c == nullptr) {
                continue;
            }
            // A zero smallest extent would divide by zero; such a scan's containers all get 0,
            // as do extents whose ratio has no finite logarithm of at least 0.
            const double ratio = smallest > 0.0 ? xExtent(*c) / smallest : 0.0;
            int offset = 0;
            if (std::isfinite(ratio) && ratio >= 1.0) {
                // The offset is how many halvings bring this extent down to the scan's smallest,
                // rounded to the nearest whole number: extents 8 and 1 give 3, and a ratio of 3.9
                // gives 2.
                offset = static_cast<int>(std::log2(ratio) + 0.5);
            }
            m_voxelLevelOffset[c] = offset;
        }
    }
    m_offsetsComputed = true;
}

void TreeStructureContainer::clearTempMember()
{
    m_survivingVoxels.clear();
    m_intersectVoxelWantedLevel.clear();
    m_insideVoxelWantedLevel.clear();
    m_voxelLevelOffset.clear();
    m_voxelExpectationAmount.clear();
    m_intersectVoxelInfo.clear();
    // Must be reset along with the offset map, or the next computation would return early and
    // leave the map empty.
    m_offsetsComputed = false;
}

} // namespace Marvane::Tessaline::SDK::Engine
