/*
 * Decides whether points and axis-aligned boxes fall within a list of triangle selection volumes,
 * each a prism bounded by five planes whose outward side has positive distance. The plain point
 * test reads the planes directly, and the box test builds on it by testing corners before asking
 * for an intersection. For testing many points, compilePointTestPlanes flattens the volumes into
 * one array whose layout isPointInCompiledVolumes reads back, so the two must change together.
 * Volumes can also be carried through a transform or written to a project file element. Nothing
 * here keeps state between calls.
 */
#include "filters/internal/TriangleVolumeFilterTests.h"

#include "filters/internal/SelectionGeometry.h"
#include <tessaline/projectfile/CqmpElements.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

bool isPointInVolume(const ekTriangleSelectionVolume& volume, const QBVector3T<double>& point)
{
    // The largest of the five distances decides: -3, -1, -2, -0.5 and 0.00005 hold the point,
    // while 0.0002 in place of the last refuses it.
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

namespace {

// A box holding every point p with n_i . p + d_i <= tolerance for the five planes, when the
// region is bounded: then it is the hull of its vertices, which are among the meeting points of
// three of the planes (moved out by the tolerance), so their box holds it. The region is bounded
// when no direction v != 0 has n_i . v <= 0 for every plane; the extreme directions of that cone
// are +-(n_i x n_j), so it is enough that each of those leaves some plane. False when no bound is
// found (the caller then tests every point against the planes).
bool admittedPointsBox(const std::array<QBPlane, 5>& planes, std::array<double, 6>& box)
{
    std::array<QBPlane, 5> moved;
    for (std::size_t i = 0; i < 5; ++i) {
        // Lowering the distance by the tolerance turns "at most 0.0001" into "at most 0". With n .
        // p - 5 as the plane, the moved one is n . p - 5.0001, so a point at n . p = 5.0001 lies
        // exactly on it.
        moved[i] = QBPlane(planes[i].getNormal(), planes[i].getDistance() - kVolumePointTolerance);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = i + 1; j < 5; ++j) {
            const QBVector3T<double> c = planes[i].getNormal().cross(planes[j].getNormal());
            const double length = c.length();
            // Parallel normals give no usable cross product, and dividing by its length would
            // spoil the direction.
            if (!(length > 1e-12)) {
                continue;
            }
            for (const QBVector3T<double>& v : {c * (1.0 / length), c * (-1.0 / length)}) {
                bool leaves = false;
                for (const QBPlane& plane : planes) {
                    // Moving along v raises the distance to such a plane without end, so a ray
                    // along v must leave the region. If no plane stops v, the region may reach to
                    // infinity and no box can be given.
                    if (plane.getNormal().dot(v) > 1e-9) {
                        leaves = true;
                        break;
                    }
                }
                if (!leaves) {
                    return false;
                }
            }
        }
    }
    QBBox bounds;
    int vertices = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = i + 1; j < 5; ++j) {
            for (std::size_t k = j + 1; k < 5; ++k) {
                QBVector3T<double> vertex;
                if (!moved[i].intersect(moved[j], moved[k], vertex)) {
                    continue;
                }
                // Rounding grows with the coordinates, so the slack does too: a vertex at (1000,
                // 2000, 0) has scale 3001 and may exceed a plane by about 3e-6. Without it a true
                // corner could be dropped and the box come out too small.
                const double scale = 1.0 + std::abs(vertex.x) + std::abs(vertex.y) + std::abs(vertex.z);
                bool feasible = true;
                for (const QBPlane& plane : moved) {
                    if (plane.distanceToPlane(vertex) > 1e-9 * scale) {
                        feasible = false;
                        break;
                    }
                }
                if (feasible) {
                    bounds.updateBounds(vertex);
                    ++vertices;
                }
            }
        }
    }
    // A bounded region with volume has at least four corners. The count can include one corner
    // several times, when different triples of planes meet there.
    if (vertices < 4 || bounds.isEmpty()) {
        return false;
    }
    // Room for the rounding of the meeting points.
    const QBVector3T<double> size = bounds.getSize();
    // The margin follows the largest size or coordinate: a box from (100, 100, 0) to (300, 150,
    // 10) has extent 300 and grows by 3e-5. The floor of 1.0 keeps a margin for tiny boxes near
    // the origin.
    const double extent =
        std::max({size.x, size.y, size.z, std::abs(bounds.getMin().x), std::abs(bounds.getMin().y),
                  std::abs(bounds.getMin().z), std::abs(bounds.getMax().x), std::abs(bounds.getMax().y),
                  std::abs(bounds.getMax().z), 1.0});
    bounds.expand(1e-7 * extent);
    box = {bounds.getMin().x, bounds.getMin().y, bounds.getMin().z,
           bounds.getMax().x, bounds.getMax().y, bounds.getMax().z};
    return std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

std::vector<double> compilePointTestPlanes(const std::vector<ekTriangleSelectionVolume>& volumes)
{
    static constexpr std::size_t kOrder[5] = {2, 3, 4, 0, 1};
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> compiled;
    compiled.reserve(volumes.size() * kCompiledStride);
    for (const ekTriangleSelectionVolume& volume : volumes) {
        // The compiled test does not look for zero normals. A zero plane would give distance 0,
        // within the tolerance, so such a volume has to be dropped here.
        if (volume.isDegenerate()) {
            continue;
        }
        // Five planes of four doubles fill offsets 0 to 19, which puts the box at offset 20 and
        // makes up the stride of 26.
        for (const std::size_t j : kOrder) {
            const QBPlane& plane = volume.planes[j];
            compiled.push_back(plane.getNormal().x);
            compiled.push_back(plane.getNormal().y);
            compiled.push_back(plane.getNormal().z);
            compiled.push_back(plane.getDistance());
        }
        // When admittedPointsBox gives up before writing a box, these limits stay and let every
        // finite point through to the plane test.
        std::array<double, 6> box = {-infinity, -infinity, -infinity, infinity, infinity, infinity};
        admittedPointsBox(volume.planes, box);
        compiled.insert(compiled.end(), box.begin(), box.end());
    }
    return compiled;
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
    // A box shrunk to one point is either in or out, so it never answers partial.
    if (low == high) {
        return isPointInAnyVolume(volumes, low) ? AQBSpatialFilter::FILTER_INSIDE
                                                : AQBSpatialFilter::FILTER_OUTSIDE;
    }
    const QBBox box(low, high);
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    bool inside = false;
    // Corners may be shared out between volumes, as when a box straddles the common diagonal of a
    // rectangle's two triangles. This proves the whole box inside only because the union is
    // convex.
    if (rule == BoxInsideRule::EachCornerInSomeVolume) {
        inside = true;
        for (const QBVector3T<double>& corner : corners) {
            if (!isPointInAnyVolume(volumes, corner)) {
                inside = false;
                break;
            }
        }
    } else {
        // Corners spread over several volumes do not count here: a box spanning the gap of a
        // U-shaped lasso could have all its corners in the two arms and its middle outside.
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
    // Corners outside do not rule out contact, since a large box can surround a volume or be
    // pierced by it.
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
    // Planes and corners are moved separately, and both are needed: the point test reads only the
    // planes, so moving the corners alone would leave it at the old place.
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
    // Just one choice child is added. Both branches add the volume type before the volume info,
    // which fixes the order of the children, and leave the same two pointers for the shared
    // writing below.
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
