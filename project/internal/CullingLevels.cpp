#include "project/internal/CullingLevels.h"

#include "scan/internal/ScanReprojection.h"
#include <tessaline/core/ekView.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The squared length of the box's diagonal; 0 for an empty box (minimum above maximum on some axis,
// or a coordinate that is not a number), which holds no point. Inline: it runs for every
// container each frame.
double squaredDiagonal(const QBBox& box)
{
    if (box.isEmpty()) {
        return 0.0;
    }
    return (box.getMax() - box.getMin()).squaredLength();
}

// The level record `view` of an entry asks for, 0 when the entry has none.
int recordLevel(const ScanContainerID& entry, int view)
{
    return view >= 0 && static_cast<std::size_t>(view) < entry.lods.size()
               ? entry.lods[static_cast<std::size_t>(view)].level
               : 0;
}

} // namespace

int clampWantedLevel(long long level)
{
    return static_cast<int>(std::clamp<long long>(level, 0, kMaxWantedLevel));
}

int sparseLevelRaise(double ratio)
{
    if (!(ratio > 0.0) || ratio > kSparseRatio) {
        return 0;
    }
    // ratio >= the smallest subnormal, so -log2 is at most 1074.
    return static_cast<int>(-std::log2(ratio));
}

bool calcViewLods(const std::vector<ekView*>& views, const QBVector3T<double>& centre, double radius,
                  LodRecordList& records)
{
    records.resize(views.size());
    bool wanted = false;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const int level = views[i] != nullptr ? clampWantedLevel(views[i]->calcLOD(centre, radius)) : 0;
        records[i].level = static_cast<std::uint8_t>(level);
        wanted = wanted || level > 0;
    }
    return wanted;
}

bool calcContainerLod(const std::vector<ekView*>& views, const VoxelTreeRunTime& scan,
                      const VoxelContainer& container, LodRecordList& records)
{
    // The squared diagonals come with the container (read once from its record), so the common
    // case reads neither box.
    const double cellSquared = container.getSVOBoundDiagonalSquared();
    if (!(cellSquared >= kMinCellDiagonal * kMinCellDiagonal)) {
        return false;
    }
    // -1 for an empty points box, which says nothing about where the points are.
    const double pointsSquared = container.getPointsBoundDiagonalSquared();

    QBVector3T<double> centre;
    double radius = 0.0;
    int raise = 0;
    // r = dB / dA > 0.5, compared squared (dB^2 > 0.25 dA^2) so that the common case takes no root.
    if (pointsSquared > kSparseRatio * kSparseRatio * cellSquared || pointsSquared < 0.0) {
        centre = container.getTransformedCenter();
        radius = container.getTransformedNodeRadius();
    } else {
        // Points filling a small corner of their cell are judged by their own, tighter sphere and
        // asked for one more level for each halving of the occupied extent.
        raise = sparseLevelRaise(std::sqrt(pointsSquared) / std::sqrt(cellSquared));
        const QBBox placed = container.getPointsBound().getTransformed(scan.getTransform());
        centre = (placed.getMin() + placed.getMax()) * 0.5;
        radius = std::max(std::sqrt(squaredDiagonal(placed)), kMinPointsRadius);
        // The centre follows the scan's coordinate transformation as the containers' own centres
        // do (a failed re-projection keeps it). Only the centre: a box costs hundreds of point
        // transforms, and over a container's extent the transformation is close to rigid.
        if (scan.getCorventTransformation() != nullptr) {
            ScanReprojection(&scan).reprojectPlaced(centre);
        }
    }

    if (!calcViewLods(views, centre, radius, records)) {
        return false;
    }
    for (LodRecord& record : records) {
        record.level =
            static_cast<std::uint8_t>(clampWantedLevel(static_cast<long long>(record.level) + raise));
    }
    return true;
}

std::uint32_t availablePointCount(const VoxelContainer& container, int level, int loadedLevel)
{
    if (level <= loadedLevel) {
        return container.getPointsOfLevel(level);
    }
    return loadedLevel >= 1 ? container.getPointsOfLevel(loadedLevel) : 0;
}

void setAvailablePointCounts(const VoxelContainer& container, LodRecordList& records,
                             std::uint64_t* wantedTotals)
{
    // The loader may raise the loaded level meanwhile; one read keeps the records consistent.
    const int loadedLevel = container.getLoadedLevel();
    for (std::size_t i = 0; i < records.size(); ++i) {
        LodRecord& record = records[i];
        record.pointCount = availablePointCount(container, record.level, loadedLevel);
        if (wantedTotals != nullptr) {
            wantedTotals[i] += container.getPointsOfLevel(record.level);
        }
    }
}

const VoxelContainer* containerNamedBy(const std::vector<VoxelTreeRunTime*>& scans,
                                       const ScanContainerID& entry)
{
    if (entry.scanIndex < 0 || static_cast<std::size_t>(entry.scanIndex) >= scans.size()) {
        return nullptr;
    }
    const VoxelTreeRunTime* scan = scans[static_cast<std::size_t>(entry.scanIndex)];
    if (scan == nullptr) {
        return nullptr;
    }
    const std::vector<VoxelContainer*>& list = scan->getVoxelContainerList();
    if (entry.containerIndex < 0 || static_cast<std::size_t>(entry.containerIndex) >= list.size()) {
        return nullptr;
    }
    return list[static_cast<std::size_t>(entry.containerIndex)];
}

std::vector<const VoxelContainer*> resolveContainers(const std::vector<VoxelTreeRunTime*>& scans,
                                                     const std::vector<ScanContainerID>& ids)
{
    std::vector<const VoxelContainer*> containers(ids.size(), nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        containers[i] = containerNamedBy(scans, ids[i]);
    }
    return containers;
}

std::uint64_t wantedPointTotal(const std::vector<ScanContainerID>& ids,
                               const std::vector<const VoxelContainer*>& containers, int view)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (containers[i] != nullptr) {
            total += containers[i]->getPointsOfLevel(recordLevel(ids[i], view));
        }
    }
    return total;
}

std::uint64_t reduceWantedLevels(std::vector<ScanContainerID>& ids,
                                 const std::vector<const VoxelContainer*>& containers, int view,
                                 std::uint64_t limit)
{
    if (view < 0) {
        return wantedPointTotal(ids, containers, view);
    }
    const auto slot = static_cast<std::size_t>(view);
    std::uint64_t sum = 0;
    bool lowered = true;
    // Each sweep that goes on lowers some level, and levels are at most 255: the loop ends.
    do {
        sum = 0;
        lowered = false;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const VoxelContainer* container = containers[i];
            if (container == nullptr) {
                continue;
            }
            ScanContainerID& entry = ids[i];
            if (slot >= entry.lods.size()) {
                // No record to lower: it reads as level 0.
                sum += container->getPointsOfLevel(0);
                continue;
            }
            LodRecord& record = entry.lods[slot];
            if (record.level > 0) {
                --record.level;
                lowered = true;
            }
            sum += container->getPointsOfLevel(record.level);
            record.pointCount = availablePointCount(*container, record.level, container->getLoadedLevel());
        }
    } while (sum > limit && lowered);
    return sum;
}

int desiredCountReduction(const std::vector<ScanContainerID>& ids,
                          const std::vector<const VoxelContainer*>& containers, std::uint64_t desired)
{
    int lo = 0;
    int hi = kMaxWantedLevel + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < ids.size() && sum < desired; ++i) {
            if (containers[i] != nullptr) {
                sum += containers[i]->getPointsOfLevel(std::max(recordLevel(ids[i], 0) - mid, 0));
            }
        }
        if (sum < desired) {
            hi = mid - 1;
        } else if (hi - lo < 2) {
            break;
        } else {
            lo = mid;
        }
    }
    return lo;
}

void lowerLevels(std::vector<ScanContainerID>& ids, const std::vector<const VoxelContainer*>& containers,
                 int reduction, std::size_t viewCount)
{
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (containers[i] == nullptr) {
            continue;
        }
        LodRecordList& records = ids[i].lods;
        const std::size_t count = std::min(viewCount, records.size());
        for (std::size_t v = 0; v < count; ++v) {
            LodRecord& record = records[v];
            record.level = static_cast<std::uint8_t>(std::max(static_cast<int>(record.level) - reduction, 0));
            record.pointCount = containers[i]->getPointsOfLevel(record.level);
        }
    }
}

void appendSeenContainers(const std::vector<ekView*>& views, const VoxelTreeRunTime& scan, int scanIndex,
                          std::vector<ScanContainerID>& ids)
{
    bool slotOpen = false;
    const std::vector<VoxelContainer*>& containers = scan.getVoxelContainerList();
    for (std::size_t c = 0; c < containers.size(); ++c) {
        const VoxelContainer* container = containers[c];
        if (container == nullptr) {
            continue;
        }
        if (!slotOpen) {
            ids.emplace_back();
            slotOpen = true;
        }
        ScanContainerID& entry = ids.back();
        if (!calcViewLods(views, container->getTransformedCenter(), container->getTransformedNodeRadius(),
                          entry.lods)) {
            continue;
        }
        const int finest = clampWantedLevel(container->getLevelCount());
        for (LodRecord& record : entry.lods) {
            record.level = static_cast<std::uint8_t>(std::min<int>(record.level, finest));
        }
        entry.scanIndex = scanIndex;
        entry.containerIndex = static_cast<int>(c);
        entry.filterResult = AQBSpatialFilter::FILTER_INSIDE;
        slotOpen = false;
    }
    if (slotOpen) {
        ids.pop_back();
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
