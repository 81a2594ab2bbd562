#pragma once

// The point and box tests that the rectangle and fence filters share over their triangle
// selection volumes.

#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBVector3T.h>

#include <cstddef>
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

// The volumes that can hold points, flattened for the per-point test: per volume kCompiledStride
// doubles, the normal x, y, z and distance of each of its five planes (the three side planes
// first: for gesture volumes they reject most points, while the depth caps pass most), then the
// minimum and maximum corner of a box that holds every point the volume's test admits (infinite
// when no such box could be established). Volumes with a face of zero normal hold nothing and are
// left out. The answers are exactly those of isPointInAnyVolume: the box only skips points that
// the planes would refuse.
inline constexpr std::size_t kCompiledStride = 26;
std::vector<double> compilePointTestPlanes(const std::vector<ekTriangleSelectionVolume>& volumes);

inline bool isPointInCompiledVolumes(const std::vector<double>& compiled, double x, double y, double z)
{
    const double* p = compiled.data();
    const double* const end = p + compiled.size();
    for (; p != end; p += kCompiledStride) {
        const double* box = p + 20;
        // One branch for the box (mostly "outside" and so predictable), then all five distances
        // without a branch between them: a branch per plane costs more than the arithmetic.
        if (!((x >= box[0]) & (x <= box[3]) & (y >= box[1]) & (y <= box[4]) & (z >= box[2]) &
              (z <= box[5]))) {
            continue;
        }
        double largest = p[0] * x + p[1] * y + p[2] * z + p[3];
        for (int k = 4; k < 20; k += 4) {
            const double distance = p[k] * x + p[k + 1] * y + p[k + 2] * z + p[k + 3];
            largest = distance > largest ? distance : largest;
        }
        if (largest <= kVolumePointTolerance) {
            return true;
        }
    }
    return false;
}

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
