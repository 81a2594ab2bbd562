/*
 * Finds the segment at a world position by letting nearby points vote. The search radius comes
 * from the finest voxel edge in the scan; containers whose bounds miss the search box are skipped,
 * and the points within the radius are counted per segment id over all the others. The id with the
 * most points wins. Ids are read from the scan file while points come from the loaded buffer, so
 * the two are paired by index under each container's point lock.
 */
#include "filters/internal/SegmentReads.h"
#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/filters/SegmentIdCalc.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The radius is a fifth of the finest voxel edge: a point's own neighbourhood.
constexpr double kRadiusDivisor = 5.0;

// Adds to counts without clearing it, so a segment that spans several containers has its votes
// summed.
template <typename Record, typename Decode>
void countNearPoints(const std::vector<Record>& records, const std::vector<unsigned short>& ids,
                     const VoxelContainer& container, const QBVector3T<double>& point, double radius,
                     Decode decode, std::map<unsigned short, long long>& counts)
{
    // Ids and points come from two sources (the file and the loaded buffer): never past either.
    const std::size_t n = std::min(ids.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (SegmentIdCalc::isPointInSearchRadius(point, decode(container, records[i]), radius)) {
            ++counts[ids[i]];
        }
    }
}

} // namespace

// Returns 1 with segmentId set, or 0 with segmentId left as it was when the scan is null, its file
// does not open or no point lies within the radius.
QBCode SegmentIdCalc::calculateSegmentIdFromWorldCoord(const VoxelTreeRunTime* scan,
                                                       const QBVector3T<double>& point, int& segmentId)
{
    if (scan == nullptr) {
        return 0;
    }
    double radius = 0.0;
    const QBBox searchBox = initSearchBox(*scan, point, radius);
    const int found = findSegmentIdInBox(*scan, point, searchBox, radius);
    if (found < 0) {
        return 0;
    }
    segmentId = found;
    return 1;
}

QBBox SegmentIdCalc::initSearchBox(const VoxelTreeRunTime& scan, const QBVector3T<double>& point,
                                   double& radius)
{
    double smallest = std::numeric_limits<double>::max();
    // The smallest edge over all containers decides: edges of 0.02 and 0.01 give a radius of 0.01
    // / 5 = 0.002. Without containers the radius stays huge, but findSegmentIdInBox() then has no
    // points to count.
    for (const VoxelContainer* container : scan.getVoxelContainerList()) {
        if (container != nullptr) {
            smallest = std::min(smallest, container->getFinestBoundLength());
        }
    }
    radius = smallest / kRadiusDivisor;
    return QBBox(point, radius);
}

int SegmentIdCalc::findSegmentIdInBox(const VoxelTreeRunTime& scan, const QBVector3T<double>& point,
                                      const QBBox& searchBox, double radius)
{
    std::unique_ptr<QBMemoryMapFile> file = openScanFileReadOnly(&scan);
    if (file == nullptr) {
        return -1;
    }
    const bool lidar = scan.isLidarData();
    std::map<unsigned short, long long> counts;
    for (const VoxelContainer* container : scan.getVoxelContainerList()) {
        if (container == nullptr) {
            continue;
        }
        // Held to the end of this pass, so the levels read here and the points counted below
        // belong to the same loaded state.
        const std::lock_guard<QBMutex> pointLock(container->getPointLock());
        const int loaded = container->getLoadedLevel();
        const int current = container->getDrawnLevel();
        // Skips a container with nothing loaded, with a drawn level beyond the loaded one, or out
        // of reach of the search box. Testing this first avoids reading ids from the file for
        // nothing.
        if (loaded < 0 || current > loaded || !container->getTransformedSVOBound().intersect(searchBox)) {
            continue;
        }
        const std::vector<unsigned short> ids = readSegmentIds(*file, *container, current);
        if (lidar) {
            countNearPoints(container->getLidarPoints(), ids, *container, point, radius,
                            decodeLidarPointWorld, counts);
        } else {
            countNearPoints(container->getTerrestialPoints(), ids, *container, point, radius,
                            decodeTerrestrialPointWorld, counts);
        }
    }
    // The map runs in ascending id order, so a strictly larger count is needed to replace a
    // kept id: the lowest wins ties.
    int best = -1;
    // With 4 votes for id 3, 4 for id 7 and 5 for id 9, the answer is 9; without id 9 it is 3. No
    // votes at all leave best at -1.
    long long bestCount = 0;
    for (const auto& [id, count] : counts) {
        if (count > bestCount) {
            best = id;
            bestCount = count;
        }
    }
    return best;
}

bool SegmentIdCalc::isPointInSearchRadius(const QBVector3T<double>& point,
                                          const QBVector3T<double>& candidate, double radius)
{
    // Comparing squares avoids a square root; a point exactly on the radius counts as inside.
    return (candidate - point).squaredLength() <= radius * radius;
}

} // namespace Marvane::Tessaline::SDK::Engine
