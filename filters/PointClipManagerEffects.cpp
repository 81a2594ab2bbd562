// The clip stack applied to scans, containers and their loaded points: flags first, points only
// where the box tests leave a container partly clipped.

#include "filters/internal/ContainerLoop.h"
#include "scan/internal/VoxelPointConversions.h"
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using FilterResult = EngineSpatialFilter::FilterResult;

// Decides which of the container's two point lists the callers use. A container without an owner
// counts as not lidar and so goes to the terrestial list.
bool isLidarContainer(const VoxelContainer& container)
{
    const VoxelTreeRunTime* scan = container.getOwner();
    return scan != nullptr && scan->isLidarData();
}

// The container's point lock for the pass when asked, else nothing (the caller holds it).
std::unique_lock<QBMutex> pointLockFor(VoxelContainer& container, bool lock)
{
    // Both branches return the same lock type, so a caller can hold the result for its scope
    // either way. With lock false the mutex is left untouched, and the destructor then unlocks
    // nothing.
    return lock ? std::unique_lock<QBMutex>(container.getPointLock())
                : std::unique_lock<QBMutex>(container.getPointLock(), std::defer_lock);
}

template <typename Point>
void clearClipBits(std::vector<Point>& points, unsigned long long first)
{
    // A first at or past the end of the list leaves the loop without a pass, so no range test is
    // needed before the call.
    for (std::size_t i = static_cast<std::size_t>(first); i < points.size(); ++i) {
        points[i].setClipped(false);
    }
}

// Every point from `first` on tested at its decoded world position; `apply` takes the point and
// the answer. Filters with an optimised point list get the positions in blocks.
template <typename Point, typename Apply>
void forEachAnswer(const EngineSpatialFilter& filter, const VoxelContainer& container,
                   std::vector<Point>& points, unsigned long long first, Apply apply)
{
    // Both paths below share this decoder and call apply once per point in list order, so the
    // choice between them is one of speed only.
    const ContainerPointDecoder decode(container);
    const std::size_t begin = static_cast<std::size_t>(first);
    if (!filter.isCheckPointListOptimized()) {
        for (std::size_t i = begin; i < points.size(); ++i) {
            apply(points[i], filter.checkPoint(decode(points[i]), &container));
        }
        return;
    }
    constexpr std::size_t kBlock = 256;
    QBVector3T<double> positions[kBlock];
    FilterResult answers[kBlock];
    for (std::size_t start = begin; start < points.size(); start += kBlock) {
        // The last block may be short. With first 100 and 700 points, the blocks start at 100, 356
        // and 612 and hold 256, 256 and 88 points.
        const std::size_t n = std::min(kBlock, points.size() - start);
        for (std::size_t i = 0; i < n; ++i) {
            positions[i] = decode(points[start + i]);
        }
        filter.checkPointList(positions, static_cast<unsigned int>(n), answers,
                              container.getTransformedSVOBound(), &container);
        for (std::size_t i = 0; i < n; ++i) {
            apply(points[start + i], answers[i]);
        }
    }
}

// Each point from `first` on tested: 1 sets its clip bit, 0 clears it.
template <typename Point>
void testPoints(const EngineSpatialFilter& filter, const VoxelContainer& container,
                std::vector<Point>& points, unsigned long long first)
{
    forEachAnswer(filter, container, points, first, [](Point& point, FilterResult answer) {
        // Without a branch on the answer itself: inside and outside mix at random.
        if (answer == EngineSpatialFilter::FILTER_INSIDE || answer == EngineSpatialFilter::FILTER_OUTSIDE) {
            // An answer that is neither inside nor outside never reaches this line, so such a
            // point keeps the bit it had.
            point.setClipped(answer == EngineSpatialFilter::FILTER_OUTSIDE);
        }
    });
}

// Each point that the filter refuses gets its clip bit; no bit is cleared.
template <typename Point>
void clipRefusedPoints(const EngineSpatialFilter& filter, const VoxelContainer& container,
                       std::vector<Point>& points)
{
    // Bits are only ever added here because the filter is a single node: a point that it accepts
    // may have been clipped by an earlier one.
    forEachAnswer(filter, container, points, 0, [](Point& point, FilterResult answer) {
        if (answer == EngineSpatialFilter::FILTER_OUTSIDE) {
            point.setClipped(true);
        }
    });
}

FilterResult resultOfInternalFlag(const VoxelContainer& container)
{
    // Reads the answer stored with the container in place of a new box test, which lets
    // reApplyClipNodeListEffectToPoint go straight to the points.
    return static_cast<FilterResult>(container.getInternalClipEngineFilterResult());
}

} // namespace

// Marks the whole container as clipped or kept and wipes clip bits left from a partial state. The
// points need no bits of their own then, since the container's flag speaks for all of them. The
// container must not be null.
void PointClipManager::resetContainerClipFlag(VoxelContainer* container, bool clipped, bool lock,
                                              unsigned long long first) const
{
    if (isLidarContainer(*container)) {
        resetLidarClipFlag(container, clipped, lock, first);
    } else {
        resetTerrestialClipFlag(container, clipped, lock, first);
    }
}

void PointClipManager::resetLidarClipFlag(VoxelContainer* container, bool clipped, bool lock,
                                          unsigned long long first) const
{
    // The old flag has to be read before it is overwritten, as it decides whether there are point
    // bits to clear. Going from kept to clipped, for instance, changes the flag alone and never
    // takes the point lock.
    const ClipFlag old = container->getInternalClipFlag();
    container->setInternalClipFlag(clipped ? CLIP_FLAG_CLIPPED : CLIP_FLAG_KEPT);
    // Only a partly clipped container has clip bits set on its points.
    if (old == CLIP_FLAG_PARTIAL) {
        const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
        clearClipBits(container->getLidarPoints(), first);
    }
}

void PointClipManager::resetTerrestialClipFlag(VoxelContainer* container, bool clipped, bool lock,
                                               unsigned long long first) const
{
    // Same order as for lidar: remember the old flag, set the new one, then touch the points only
    // if the container was partly clipped.
    const ClipFlag old = container->getInternalClipFlag();
    container->setInternalClipFlag(clipped ? CLIP_FLAG_CLIPPED : CLIP_FLAG_KEPT);
    if (old == CLIP_FLAG_PARTIAL) {
        const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
        clearClipBits(container->getTerrestialPoints(), first);
    }
}

// Gives the scan one answer for all its points. Clipped concerns the scan's own flag only and is
// not passed down to the containers.
void PointClipManager::resetClipFlag(VoxelTreeRunTime* scan, bool clipped) const
{
    const ClipFlag old = scan->getInternalClipFlag();
    scan->setInternalClipFlag(clipped ? CLIP_FLAG_CLIPPED : CLIP_FLAG_KEPT);
    // A scan kept or clipped whole before has clean containers behind its flag.
    if (old != CLIP_FLAG_PARTIAL) {
        return;
    }
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    forEachContainerIndex(containers.size(), [&](std::size_t i) {
        if (VoxelContainer* container = containers[i]; container != nullptr) {
            // Containers go back to kept even when the scan is being clipped, because the scan's
            // flag now covers them. This restores the clean state that the early return above
            // relies on the next time, and that applyBackClipNodeEffect builds on when a kept scan
            // becomes partial.
            resetContainerClipFlag(container, false, true, 0);
        }
    });
}

// Turns a box test's answer into container and point state. Inside and outside are settled by the
// flag, with points touched only to wipe old bits, while partial tests the points one by one
// against the whole stack. Points before first are not visited and keep their bits. With lock
// false the caller must already hold the container's point lock.
void PointClipManager::applyClipNodeListEffectToPoint(VoxelContainer* container, const FilterResult& result,
                                                      bool lock, unsigned long long first) const
{
    switch (result) {
    case EngineSpatialFilter::FILTER_INSIDE:
        resetContainerClipFlag(container, false, lock, first);
        break;
    case EngineSpatialFilter::FILTER_OUTSIDE:
        resetContainerClipFlag(container, true, lock, first);
        break;
    case EngineSpatialFilter::FILTER_PARTIAL: {
        container->setInternalClipFlag(CLIP_FLAG_PARTIAL);
        const std::unique_lock<QBMutex> pointLock = pointLockFor(*container, lock);
        if (isLidarContainer(*container)) {
            testPoints(stack(), *container, container->getLidarPoints(), first);
        } else {
            testPoints(stack(), *container, container->getTerrestialPoints(), first);
        }
        break;
    }
    // Any other answer changes neither the flag nor the points.
    default:
        break;
    }
}

// Works from coarse to fine: one test on the scan's bounds, then one for each container, then
// single points where a container is partial. Every state is worked out anew from the full stack,
// so this is the pass that can also bring clipped points back, for example after a node is popped.
void PointClipManager::applyClipNodeListEffect(VoxelTreeRunTime* scan) const
{
    if (scan == nullptr) {
        return;
    }
    const EngineSpatialFilter& filter = stack();
    const FilterResult result = filter.checkScan(scan->getTransformedBounds(), scan);
    if (result == EngineSpatialFilter::FILTER_INSIDE || result == EngineSpatialFilter::FILTER_OUTSIDE) {
        resetClipFlag(scan, result == EngineSpatialFilter::FILTER_OUTSIDE);
        return;
    }
    // From here the scan's flag no longer speaks for its points, so each container must get its
    // own answer. Unlike the pass for the back node, this one treats everything other than inside
    // or outside as partial.
    scan->setInternalClipFlag(CLIP_FLAG_PARTIAL);
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    forEachContainerIndex(containers.size(), [&](std::size_t i) {
        VoxelContainer* container = containers[i];
        if (container == nullptr) {
            return;
        }
        const FilterResult answer =
            filter.checkVoxelContainer(container->getCorventTransformedSVOBound(), container);
        // The pass takes each container's point lock itself, so the caller must not hold one of
        // them when it starts.
        applyClipNodeListEffectToPoint(container, answer, true, 0);
    });
}

void PointClipManager::applyClipNodeListEffect(PointCloudProject& project) const
{
    for (int i = 0; i < project.getAmountOfScans(); ++i) {
        // A null scan needs no test here, since the scan overload returns at once on it.
        applyClipNodeListEffect(project.getScanAt(i));
    }
}

// Tests one container against the full stack without looking at or changing the flag of the scan
// that owns it.
void PointClipManager::applyClipNodeListEffect(VoxelContainer* container, bool lock,
                                               unsigned long long first) const
{
    if (container == nullptr) {
        return;
    }
    const FilterResult answer =
        stack().checkVoxelContainer(container->getCorventTransformedSVOBound(), container);
    applyClipNodeListEffectToPoint(container, answer, lock, first);
}

void PointClipManager::updateClipEffecOnVoxelContainer(VoxelContainer* container,
                                                       unsigned long long first) const
{
    // Passes false for the lock, so the caller must hold the container's point lock throughout the
    // call. Points before first keep the bits they had.
    applyClipNodeListEffect(container, false, first);
}

// Applies only the last node of the stack on top of what the earlier nodes left. It can clip more
// but never restores a point, so it suits a node that has just been added; after a removal the
// full pass is needed.
void PointClipManager::applyBackClipNodeEffect(VoxelContainer* container) const
{
    const EngineSpatialFilter* back = m_filter != nullptr ? m_filter->getBackFilter() : nullptr;
    // A container clipped whole cannot lose more points, so it is left without a test.
    if (container == nullptr || back == nullptr || container->isInternalClipFlag(CLIP_FLAG_CLIPPED)) {
        return;
    }
    switch (back->checkVoxelContainer(container->getCorventTransformedSVOBound(), container)) {
    case EngineSpatialFilter::FILTER_OUTSIDE:
        resetContainerClipFlag(container, true, true, 0);
        break;
    case EngineSpatialFilter::FILTER_PARTIAL: {
        // A container that was kept until now has no clip bits, so those set below are its first.
        // One that was already partial adds them to the bits from earlier nodes.
        container->setInternalClipFlag(CLIP_FLAG_PARTIAL);
        const std::unique_lock<QBMutex> pointLock(container->getPointLock());
        if (isLidarContainer(*container)) {
            clipRefusedPoints(*back, *container, container->getLidarPoints());
        } else {
            clipRefusedPoints(*back, *container, container->getTerrestialPoints());
        }
        break;
    }
    default:
        // Kept whole by the new node: what earlier nodes clipped stays clipped.
        break;
    }
}

// The scan-wide form of the same step. An inside answer changes nothing, since the new node
// refuses none of the scan's points, and an outside answer clips the scan whole and cleans up its
// containers.
void PointClipManager::applyBackClipNodeEffect(VoxelTreeRunTime* scan) const
{
    const EngineSpatialFilter* back = m_filter != nullptr ? m_filter->getBackFilter() : nullptr;
    if (scan == nullptr || back == nullptr || scan->isInternalClipFlag(CLIP_FLAG_CLIPPED)) {
        return;
    }
    const FilterResult result = back->checkScan(scan->getTransformedBounds(), scan);
    if (result == EngineSpatialFilter::FILTER_INSIDE) {
        return;
    }
    if (result == EngineSpatialFilter::FILTER_OUTSIDE) {
        resetClipFlag(scan, true);
        return;
    }
    // Only a partial answer goes on to the containers; any other value leaves the scan's flag as
    // it was.
    if (result != EngineSpatialFilter::FILTER_PARTIAL) {
        return;
    }
    scan->setInternalClipFlag(CLIP_FLAG_PARTIAL);
    const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
    // Null entries in the list are passed on as they are, because the container overload returns
    // on null.
    forEachContainerIndex(containers.size(), [&](std::size_t i) { applyBackClipNodeEffect(containers[i]); });
}

void PointClipManager::applyBackClipNodeEffect(PointCloudProject& project) const
{
    for (int i = 0; i < project.getAmountOfScans(); ++i) {
        applyBackClipNodeEffect(project.getScanAt(i));
    }
}

// Sets the point bits again from the answers stored in the containers, without any scan or
// container box test. The scans' own flags are neither read nor changed. It therefore fits only
// while the stored answers still match the stack; after a change to the nodes,
// applyClipNodeListEffect has to work them out anew.
void PointClipManager::reApplyClipNodeListEffectToPoint(PointCloudProject& project) const
{
    for (int s = 0; s < project.getAmountOfScans(); ++s) {
        VoxelTreeRunTime* scan = project.getScanAt(s);
        if (scan == nullptr) {
            continue;
        }
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        forEachContainerIndex(containers.size(), [&](std::size_t i) {
            if (VoxelContainer* container = containers[i]; container != nullptr) {
                applyClipNodeListEffectToPoint(container, resultOfInternalFlag(*container), true, 0);
            }
        });
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
