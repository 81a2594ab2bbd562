#include "filters/internal/TriangleVolumeFilterTests.h"

#include "filters/internal/SelectionGeometry.h"
#include <tessaline/projectfile/CqmpElements.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

bool isPointInVolume(const ekTriangleSelectionVolume& volume, const QBVector3T<double>& point)
{
    for (const QBPlane& plane : volume.planes) {
        // The default plane gives every point distance 0: such a volume holds nothing.
        if (hasZeroNormal(plane) || plane.distanceToPlane(point) > kVolumePointTolerance) {
            return false;
        }
    }
    return true;
}

bool isPointInAnyVolume(const std::vector<ekTriangleSelectionVolume>& volumes,
                        const QBVector3T<double>& point)
{
    for (const ekTriangleSelectionVolume& volume : volumes) {
        if (isPointInVolume(volume, point)) {
            return true;
        }
    }
    return false;
}

AQBSpatialFilter::FilterResult checkBoxAgainstVolumes(const std::vector<ekTriangleSelectionVolume>& volumes,
                                                      const double* min, const double* max,
                                                      BoxInsideRule rule)
{
    if (min == nullptr || max == nullptr || volumes.empty()) {
        return AQBSpatialFilter::FILTER_OUTSIDE;
    }
    const QBVector3T<double> low(min[0], min[1], min[2]);
    const QBVector3T<double> high(max[0], max[1], max[2]);
    if (low == high) {
        return isPointInAnyVolume(volumes, low) ? AQBSpatialFilter::FILTER_INSIDE
                                                : AQBSpatialFilter::FILTER_OUTSIDE;
    }
    const QBBox box(low, high);
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    bool inside = false;
    if (rule == BoxInsideRule::EachCornerInSomeVolume) {
        inside = true;
        for (const QBVector3T<double>& corner : corners) {
            if (!isPointInAnyVolume(volumes, corner)) {
                inside = false;
                break;
            }
        }
    } else {
        for (const ekTriangleSelectionVolume& volume : volumes) {
            bool all = true;
            for (const QBVector3T<double>& corner : corners) {
                if (!isPointInVolume(volume, corner)) {
                    all = false;
                    break;
                }
            }
            if (all) {
                inside = true;
                break;
            }
        }
    }
    if (inside) {
        return AQBSpatialFilter::FILTER_INSIDE;
    }
    for (const ekTriangleSelectionVolume& volume : volumes) {
        if (volume.intersects(box)) {
            return AQBSpatialFilter::FILTER_PARTIAL;
        }
    }
    return AQBSpatialFilter::FILTER_OUTSIDE;
}

ekTriangleSelectionVolume transformVolume(const ekTriangleSelectionVolume& volume,
                                          const QBTransform& transform)
{
    ekTriangleSelectionVolume moved;
    for (std::size_t i = 0; i < volume.planes.size(); ++i) {
        moved.planes[i] = volume.planes[i].getTransformed(transform);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        moved.nearTriangle[i] = transform * volume.nearTriangle[i];
        moved.farTriangle[i] = transform * volume.farTriangle[i];
    }
    return moved;
}

void writeVolumeFilterElement(CqmpGeometryVolumeFilter* element, bool lasso, int volumeType,
                              const std::vector<ekTriangleSelectionVolume>& volumes)
{
    if (element == nullptr) {
        return;
    }
    CqmpGeometryVolumeType* type = nullptr;
    CqmpVolumeInfo* info = nullptr;
    if (lasso) {
        CqmpLassoSelection* selection = element->addLassoSelection();
        if (selection == nullptr) {
            return;
        }
        type = selection->addGeometryVolumeType();
        info = selection->addVolumeInfo();
    } else {
        CqmpRectangleSelection* selection = element->addRectangleSelection();
        if (selection == nullptr) {
            return;
        }
        type = selection->addGeometryVolumeType();
        info = selection->addVolumeInfo();
    }
    if (type != nullptr) {
        type->setValue(volumeType);
    }
    writeVolumeListElements(info, volumes, false);
}

} // namespace Marvane::Tessaline::SDK::Engine
