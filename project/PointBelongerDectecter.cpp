/*
 * Finds the loaded point nearest to a position and reports the scan and container that hold it.
 * The engine-state overload passes the project's scans to the list overload, which rules out scans
 * and then containers by their grown bounds before measuring single points. One smallest squared
 * distance is carried through the whole search, so owner changes only when a container holds a
 * strictly nearer point.
 */
#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/project/PointBelongerDectecter.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <utility/QBMutex.h>

#include <cstddef>
#include <limits>
#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The box is taken by value, so growing it leaves the caller's bounds alone. The growth admits
// positions slightly outside the box, which may still be close to a point inside.
bool inGrownBox(QBBox box, const QBVector3T<double>& point)
{
    box.expand(PointBelongerDectecter::kBoundsGrowth);
    return box.pointInBox(point);
}

// Visits the container's loaded points of one kind, keeping the nearest in best / owner.
template <typename Record, typename Decode>
void searchBuffer(const std::vector<Record>& records, const VoxelContainer& container,
                  const QBVector3T<double>& point, Decode decode, double& best, int& bestIndex)
{
    for (std::size_t j = 0; j < records.size(); ++j) {
        const double squared = (decode(container, records[j]) - point).squaredLength();
        // With best at 9, a squared distance of 4 replaces it and another 9 does not, so the first
        // of equally near points wins.
        if (squared < best) {
            best = squared;
            bestIndex = static_cast<int>(j);
        }
    }
}

} // namespace

QBCode PointBelongerDectecter::detectThePointBlonger(const QBVector3T<double>& point,
                                                     QBEngineState* engineState, PointBelonger& owner)
{
    if (engineState == nullptr || engineState->getPointCloudProject() == nullptr) {
        return 0;
    }
    return detectThePointBlonger(point, engineState->getPointCloudProject()->getAllScans(), owner);
}

QBCode PointBelongerDectecter::detectThePointBlonger(const QBVector3T<double>& point,
                                                     std::vector<VoxelTreeRunTime*> scans,
                                                     PointBelonger& owner)
{
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < scans.size(); ++i) {
        VoxelTreeRunTime* scan = scans[i];
        if (scan == nullptr || !inGrownBox(scan->getTransformedBounds(), point)) {
            continue;
        }
        const bool lidar = scan->isLidarData();
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            if (container == nullptr || !inGrownBox(container->getTransformedSVOBound(), point)) {
                continue;
            }
            // Reset for each container, because the index refers to that container's own buffer;
            // it stays -1 when nothing there beats the best so far.
            int nearestIndex = -1;
            {
                // Held while the buffer is read, and released before the next container's lock is
                // taken.
                const std::lock_guard<QBMutex> pointLock(container->getPointLock());
                if (lidar) {
                    searchBuffer(container->getLidarPoints(), *container, point, decodeLidarPointWorld, best,
                                 nearestIndex);
                } else {
                    searchBuffer(container->getTerrestialPoints(), *container, point,
                                 decodeTerrestrialPointWorld, best, nearestIndex);
                }
            }
            if (nearestIndex >= 0) {
                // Null and skipped scans count too, so this indexes the list as it was passed in.
                owner.scanIndex = static_cast<int>(i);
                owner.scan = scan;
                owner.container = container;
                owner.pointIndex = nearestIndex;
            }
        }
    }
    // Owner may be filled even when the answer is 0: the nearest point was then too far away. Both
    // sides are squared, which saves a root.
    return best < kOwnerSquaredDistance ? 1 : 0;
}

} // namespace Marvane::Tessaline::SDK::Engine
