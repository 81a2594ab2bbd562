/*
 * Tests triangle volumes, bodies spanned between a near and a far triangle, for overlap with
 * boxes, planes and each other, rebuilds their face planes and writes them to the project file. A
 * positive distance to a face plane means outside, and the tests look for a plane that separates
 * the two shapes. Planes and corners are stored side by side, and the volume-to-volume test reads
 * both, so they have to describe the same body. A volume with a zero-normal face overlaps nothing.
 */
#include "filters/internal/SelectionGeometry.h"
#include <tessaline/filters/ekTriangleSelectionVolume.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <common/QBBox.h>

#include <array>
#include <cmath>
#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The point test's tolerance: a point at most this far outside every face is inside.
constexpr double kFaceTolerance = 0.0001;

// Touching counts with the lower side: vertex distances 0, 0, 2 give Above, while 0, 0, -1 and 0,
// 0, 0 give BelowOrOn.
enum class Side { Straddling, Above, BelowOrOn };

// Above when some vertex lies above the plane and none below, straddling when both occur,
// otherwise below or on.
Side sideOf(const std::array<QBVector3T<double>, 6>& vertices, const QBPlane& plane)
{
    int above = 0;
    int below = 0;
    for (const QBVector3T<double>& v : vertices) {
        const double s = plane.distanceToPlane(v);
        if (s > 0.0) {
            ++above;
        } else if (s < 0.0) {
            ++below;
        }
        if (above != 0 && below != 0) {
            return Side::Straddling;
        }
    }
    return above != 0 ? Side::Above : Side::BelowOrOn;
}

std::array<QBVector3T<double>, 6> verticesOf(const ekTriangleSelectionVolume& v)
{
    return {v.nearTriangle[0], v.nearTriangle[1], v.nearTriangle[2],
            v.farTriangle[0],  v.farTriangle[1],  v.farTriangle[2]};
}

struct Edge {
    QBVector3T<double> start;
    QBVector3T<double> direction;
};

// A zero vector stays zero, which avoids a division by zero for coinciding corners and for the
// cross product of parallel edges.
QBVector3T<double> unitOrZero(const QBVector3T<double>& v)
{
    const double length = v.length();
    return length > 0.0 ? v * (1.0 / length) : QBVector3T<double>(0.0, 0.0, 0.0);
}

// Each pass stores a near edge, the matching far edge and the edge joining the two triangles at
// corner i. For i = 2 next wraps to 0 and slots 6 to 8 are filled. Near and far edges are both
// kept because the two triangles need not be parallel.
std::array<Edge, 9> edgesOf(const ekTriangleSelectionVolume& v)
{
    std::array<Edge, 9> edges;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t next = (i + 1) % 3;
        edges[i * 3] = {v.nearTriangle[i], unitOrZero(v.nearTriangle[next] - v.nearTriangle[i])};
        edges[i * 3 + 1] = {v.farTriangle[i], unitOrZero(v.farTriangle[next] - v.farTriangle[i])};
        edges[i * 3 + 2] = {v.nearTriangle[i], unitOrZero(v.farTriangle[i] - v.nearTriangle[i])};
    }
    return edges;
}

} // namespace

// One zero normal is enough. Such a plane cannot tell inside from outside, so the overlap tests
// return false up front.
bool ekTriangleSelectionVolume::isDegenerate() const
{
    for (const QBPlane& plane : planes) {
        if (hasZeroNormal(plane)) {
            return true;
        }
    }
    return false;
}

bool ekTriangleSelectionVolume::intersects(const QBBox& box) const
{
    if (box.isEmpty() || isDegenerate()) {
        return false;
    }
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    for (const QBPlane& plane : planes) {
        // A face separates the box when all eight corners lie more than kFaceTolerance outside it;
        // a corner at 0.00005 still counts as touching. Only the volume's own faces are tried, so
        // true means that none of them separates the two.
        bool allBeyond = true;
        for (const QBVector3T<double>& corner : corners) {
            if (plane.distanceToPlane(corner) <= kFaceTolerance) {
                allBeyond = false;
                break;
            }
        }
        if (allBeyond) {
            return false;
        }
    }
    return true;
}

// Separating-axis test in three steps: the faces of this volume, the faces of the other, then
// planes spanned by one edge of each. The edge step is needed because two bodies can pass each
// other crosswise with no face between them. Volumes that merely share a face count as separate,
// since the other's vertices then lie at distance 0 or above.
bool ekTriangleSelectionVolume::intersects(const ekTriangleSelectionVolume& other) const
{
    if (isDegenerate() || other.isDegenerate()) {
        return false;
    }
    const auto mine = verticesOf(*this);
    const auto theirs = verticesOf(other);
    for (const QBPlane& plane : planes) {
        if (sideOf(theirs, plane) == Side::Above) {
            return false;
        }
    }
    for (const QBPlane& plane : other.planes) {
        if (sideOf(mine, plane) == Side::Above) {
            return false;
        }
    }
    const auto myEdges = edgesOf(*this);
    const auto theirEdges = edgesOf(other);
    for (const Edge& a : myEdges) {
        for (const Edge& b : theirEdges) {
            // Parallel edges give the zero axis: every distance 0, both sides "below or on", and
            // so never a separation.
            const QBPlane axis(unitOrZero(a.direction.cross(b.direction)), 0.0);
            // Shifts the plane so that it passes through the start of edge a: with normal (0, 0,
            // 1) and a start at z = 3 the last term is -3, and a vertex at z = 5 lies at distance
            // 2.
            const QBPlane test(axis.getNormal(), -axis.getNormal().dot(a.start));
            const Side first = sideOf(mine, test);
            if (first == Side::Straddling) {
                continue;
            }
            const Side second = sideOf(theirs, test);
            if (second == Side::Straddling) {
                continue;
            }
            // Neither volume straddles the plane here, so different answers mean that it runs
            // between them.
            if (first != second) {
                return false;
            }
        }
    }
    return true;
}

// Treats the plane as a slab reaching thickness to both sides. With thickness 0.5, corners at
// distances 0.6 to 2 miss it, but a corner at exactly 0.5 touches. Corners beyond the slab on
// opposite sides also count as a hit, because the body then passes through it.
bool ekTriangleSelectionVolume::intersects(const QBPlane& plane, double thickness) const
{
    if (isDegenerate()) {
        return false;
    }
    bool allAbove = true;
    bool allBelow = true;
    for (const QBVector3T<double>& corner : verticesOf(*this)) {
        const double s = plane.distanceToPlane(corner);
        allAbove = allAbove && s > thickness;
        allBelow = allBelow && s < -thickness;
    }
    return !allAbove && !allBelow;
}

// Has to run after corners change, or the planes describe the old body. The point order makes the
// normals agree: by the right-hand rule, a near triangle (0,0,0), (1,0,0), (0,1,0) with the far
// one at z = -1 has all five pointing outward. The far triangle is therefore read backwards, and
// swapping two points in one call would flip that face alone.
void rebuildPlanes(ekTriangleSelectionVolume& volume)
{
    const auto& n = volume.nearTriangle;
    const auto& f = volume.farTriangle;
    volume.planes[0] = planeThroughPoints(n[0], n[1], n[2]);
    volume.planes[1] = planeThroughPoints(f[2], f[1], f[0]);
    volume.planes[2] = planeThroughPoints(n[2], n[1], f[1]);
    volume.planes[3] = planeThroughPoints(f[1], n[1], n[0]);
    volume.planes[4] = planeThroughPoints(n[0], n[2], f[0]);
}

void writeVolumeListElements(CqmpVolumeInfo* info, const std::vector<ekTriangleSelectionVolume>& volumes,
                             bool withPoints)
{
    if (info == nullptr) {
        return;
    }
    info->setNumVolumes(static_cast<std::int32_t>(volumes.size()));
    CqmpVolumeLists* lists = info->addVolumeLists();
    if (lists == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        CqmpVolume* element = lists->addVolume();
        if (element == nullptr) {
            return;
        }
        element->setIndex(static_cast<std::int32_t>(i));
        if (CqmpPlanes* planes = element->addPlanes(); planes != nullptr) {
            for (std::size_t j = 0; j < volumes[i].planes.size(); ++j) {
                CqmpPlane* plane = planes->addPlane();
                if (plane == nullptr) {
                    break;
                }
                const QBPlane& source = volumes[i].planes[j];
                plane->setIndex(static_cast<std::int32_t>(j));
                plane->setX(source.getNormal().x);
                plane->setY(source.getNormal().y);
                plane->setZ(source.getNormal().z);
                plane->setD(source.getDistance());
            }
        }
        if (!withPoints) {
            continue;
        }
        if (CqmpPoints* points = element->addPoints(); points != nullptr) {
            // Near corners come before far ones, so a position's place in the list tells which
            // triangle it belongs to.
            for (const auto* corners : {&volumes[i].nearTriangle, &volumes[i].farTriangle}) {
                for (const QBVector3T<double>& corner : *corners) {
                    CqmpPosition* position = points->addPosition();
                    if (position == nullptr) {
                        break;
                    }
                    position->setX(corner.x);
                    position->setY(corner.y);
                    position->setZ(corner.z);
                }
            }
        }
    }
}

void writeVolumeList(CqmpVolumeInfo* info, const std::vector<ekTriangleSelectionVolume>& volumes)
{
    writeVolumeListElements(info, volumes, true);
}

} // namespace Marvane::Tessaline::SDK::Engine
