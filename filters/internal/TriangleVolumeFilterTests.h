#pragma once

// The point and box tests that the rectangle and fence filters share over their triangle
// selection volumes.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBVector3T.h>

#include <vector>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpGeometryVolumeFilter;

// A point is in a volume when its signed distance to each of the five planes is at most this.
inline constexpr double kVolumePointTolerance = 0.0001;

// The point test against one volume; a volume that holds nothing (a face of zero normal) holds no
// point.
bool isPointInVolume(const ekTriangleSelectionVolume& volume, const QBVector3T<double>& point);
bool isPointInAnyVolume(const std::vector<ekTriangleSelectionVolume>& volumes,
                        const QBVector3T<double>& point);

// How "definitely inside" is decided for a box.
enum class BoxInsideRule {
    // Every corner in some volume (the two volumes of a screen rectangle form a convex whole).
    EachCornerInSomeVolume,
    // One volume holds all eight corners (the volumes of a lasso need not be convex together).
    OneVolumeHoldsEveryCorner,
};

// Equal corners: the point test. Otherwise 0 when definitely inside; 2 when a volume meets the
// box (ekTriangleSelectionVolume::intersects, in list order); else 1 (also for an empty list).
AQBSpatialFilter::FilterResult checkBoxAgainstVolumes(const std::vector<ekTriangleSelectionVolume>& volumes,
                                                      const double* min, const double* max,
                                                      BoxInsideRule rule);

// The volume carried by the transform: planes by QBPlane::getTransformed, corners by T.
ekTriangleSelectionVolume transformVolume(const ekTriangleSelectionVolume& volume,
                                          const QBTransform& transform);

// The filters' element: the choice child ("RectangleSelection" or "LassoSelection") with its
// "GeometryVolumeType", then "VolumeInfo" with the planes of every volume and no points.
void writeVolumeFilterElement(CqmpGeometryVolumeFilter* element, bool lasso, int volumeType,
                              const std::vector<ekTriangleSelectionVolume>& volumes);

} // namespace Marvane::Tessaline::SDK::Engine
