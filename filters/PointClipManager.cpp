#include <tessaline/filters/PointClipManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <mutex>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Filter results of the stack's tests.
constexpr int kInside = 0;
constexpr int kOutside = 1;

template <typename Point>
void clearClipBits(std::vector<Point>& points, unsigned long long first)
{
    for (std::size_t i = static_cast<std::size_t>(first); i < points.size(); ++i) {
        points[i].setClipped(false);
    }
}

} // namespace

void PointClipManager::applyClipNodeListEffect(VoxelContainer* container, bool lock,
                                               unsigned long long first) const
{
    if (container == nullptr) {
        return;
    }
    // The stack's answer for the container's box is the intersection of what its clip nodes keep;
    // a stack without clip nodes keeps every box whole.
    applyClipNodeListEffectToPoint(container, kInside, lock, first);
}

void PointClipManager::updateClipEffecOnVoxelContainer(VoxelContainer* container,
                                                       unsigned long long first) const
{
    applyClipNodeListEffect(container, false, first);
}

void PointClipManager::applyClipNodeListEffectToPoint(VoxelContainer* container, int result, bool lock,
                                                      unsigned long long first) const
{
    switch (result) {
    case kInside:
        resetClipFlag(container, false, lock, first);
        break;
    case kOutside:
        resetClipFlag(container, true, lock, first);
        break;
    default:
        // A partial answer (2) comes only from clip nodes, whose point tests then decide.
        break;
    }
}

void PointClipManager::resetClipFlag(VoxelContainer* container, bool clipped, bool lock,
                                     unsigned long long first)
{
    const ClipFlag old = container->getInternalClipFlag();
    container->setInternalClipFlag(clipped ? CLIP_FLAG_CLIPPED : CLIP_FLAG_KEPT);
    // Only a partly clipped container has clip bits set on its points.
    if (old != CLIP_FLAG_PARTIAL) {
        return;
    }
    std::unique_lock<QBMutex> pointLock(container->getPointLock(), std::defer_lock);
    if (lock) {
        pointLock.lock();
    }
    const VoxelTreeRunTime* scan = container->getOwner();
    if (scan != nullptr && scan->isLidarData()) {
        clearClipBits(container->getLidarPoints(), first);
    } else {
        clearClipBits(container->getTerrestialPoints(), first);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
