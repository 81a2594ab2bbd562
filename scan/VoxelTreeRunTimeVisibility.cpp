#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector4T.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const PointRegionManager* regionManagerOf(const QBEngineState* state)
{
    const ekPointSelectionManager* selection = state != nullptr ? state->getPointSelectionManager() : nullptr;
    return selection != nullptr ? selection->getPointRegionManager() : nullptr;
}

// Window x of a point under the combined matrix: clip (x, y, z, w), then x / w from [-1, 1] to
// [0, width]. A point in the eye plane (w = 0) has no image and is put at 0.
float screenX(const QBProjection& combined, const QBVector3T<double>& point, int width)
{
    const QBVector4T<double> clip = combined * QBVector4T<double>(point, 1.0);
    if (clip.w == 0.0) {
        return 0.0f;
    }
    const auto s = static_cast<float>(0.5 / clip.w);
    return (static_cast<float>(clip.x) * s + 0.5f) * static_cast<float>(width);
}

} // namespace

std::vector<VoxelRunTimeLod> VoxelTreeRunTime::getVisibleNodes(const QBProjection& projection,
                                                               const QBTransform& view, int width, int height,
                                                               float threshold)
{
    // The screen's vertical position does not enter the size: only the horizontal distance of
    // the two projected points is measured.
    static_cast<void>(height);
    // The camera's frustum in the frame of the containers' transformed fields (the planes of
    // projection x view, as a camera set from these matrices has them).
    ekFrustum frustum;
    frustum.setFrustum(projection, view);
    const QBProjection combined = projection * view;
    // normalized() answers (0, 0, 0) for a side of length 0.
    const QBVector3T<double> side = view.getSide().normalized();
    const PointRegionManager* regions = regionManagerOf(m_world);

    std::vector<VoxelRunTimeLod> visible;
    for (VoxelContainer* container : m_containers) {
        if (container->isClipFlag(CLIP_FLAG_CLIPPED) ||
            !RegionVisibility::isVoxelRegionVisible(*container, regions)) {
            continue;
        }
        const QBVector3T<double> centre = container->getTransformedCenter();
        const double radius = container->getTransformedNodeRadius();
        // Out when the centre lies at least the radius outside some plane: a container that only
        // straddles a plane (the near plane among them) stays.
        if (!frustum.sphereInFrustum(centre, radius)) {
            continue;
        }
        float size =
            std::abs(screenX(combined, centre + side * radius, width) - screenX(combined, centre, width));
        // Halvings until the size fits the threshold, never beyond the container's levels: with
        // an infinite size or a threshold of 0 or below the loop would not end otherwise. A NaN
        // size fails the comparison and gives 0.
        const int levelCount = std::max(container->getLevelCount(), 0);
        int level = 0;
        while (level < levelCount && size > threshold) {
            size *= 0.5f;
            ++level;
        }
        visible.push_back(VoxelRunTimeLod{container, level});
    }
    return visible;
}

QBOrientedBoundingBox VoxelTreeRunTime::getOrientedBoundingBox() const
{
    std::vector<QBVector3T<double>> corners;
    corners.reserve(8 * m_containers.size());
    for (const VoxelContainer* container : m_containers) {
        if (container->isRegionFlagValid() &&
            container->getRegionIndex() == RegionVisibility::kDeletedRegion) {
            continue;
        }
        const QBBox& cell = container->getTransformedSVOBound();
        // Before updateAll a container's box is empty; its corners would be the empty box's
        // sentinels, not a place.
        if (cell.isEmpty()) {
            continue;
        }
        QBVector3T<double> boxCorners[8];
        cell.getCorners(boxCorners);
        corners.insert(corners.end(), std::begin(boxCorners), std::end(boxCorners));
    }
    return QBOrientedBoundingBox::approximateTightFitFromRange(corners);
}

double VoxelTreeRunTime::computeMinVoxelFinestBoundLength() const
{
    double finest = DBL_MAX;
    for (const VoxelContainer* container : m_containers) {
        finest = std::min(finest, container->getFinestBoundLength());
    }
    return finest;
}

} // namespace Marvane::Tessaline::SDK::Engine
