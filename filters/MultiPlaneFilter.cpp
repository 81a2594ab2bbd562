/*
 * Describes a region as the space behind a set of planes: a point belongs to it when its distance
 * to no plane is above zero, so a point on a plane counts as inside. List queries first test the
 * bounding box of each block through checkVoxel and go to the single points only when the box is
 * undecided. All paths must agree with checkPoint. With no planes at all, points and boxes are
 * inside.
 */
#include "filters/internal/FilterLog.h"
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBTransform.h>

#include <cstring>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

MultiPlaneFilter::MultiPlaneFilter() : GeometryVolumeFilter(GEO_VOLUME_ADD)
{
}

MultiPlaneFilter::MultiPlaneFilter(const std::vector<QBPlane>& planes, GeoVolumeType type)
    : GeometryVolumeFilter(type), m_planes(planes)
{
}

MultiPlaneFilter::MultiPlaneFilter(const MultiPlaneFilter& other)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_planes(other.m_planes)
{
}

MultiPlaneFilter& MultiPlaneFilter::operator=(const MultiPlaneFilter& other)
{
    if (this == &other) {
        return *this;
    }
    GeometryVolumeFilter::operator=(other);
    m_planes = other.m_planes;
    return *this;
}

MultiPlaneFilter::~MultiPlaneFilter() = default;

AQBSpatialFilter::FilterResult MultiPlaneFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    const QBVector3T<double> p(point[0], point[1], point[2]);
    for (const QBPlane& plane : m_planes) {
        if (plane.distanceToPlane(p) > 0.0) {
            return FILTER_OUTSIDE;
        }
    }
    return FILTER_INSIDE;
}

void MultiPlaneFilter::checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                                      FilterResult* result) const
{
    if (count == 0 || x == nullptr || y == nullptr || z == nullptr || result == nullptr) {
        return;
    }
    constexpr unsigned int kBlock = 64;
    for (unsigned int start = 0; start < count; start += kBlock) {
        // The last block takes what is left: a count of 150 gives blocks of 64, 64 and 22.
        const unsigned int n = count - start < kBlock ? count - start : kBlock;
        // The block's box first: when every plane has the whole box behind it (or one has it in
        // front), so has every point of it, since the rounded distances grow with the
        // coordinates along each normal. A limit box around the points costs one box test.
        double lo[3] = {x[start], y[start], z[start]};
        double hi[3] = {x[start], y[start], z[start]};
        // A coordinate that is not a number has no place in the box (its own test decides it).
        bool unordered = false;
        for (unsigned int i = start; i < start + n; ++i) {
            // Only NaN differs from itself. Comparisons with it are false, so it would drop out of
            // lo and hi unnoticed, and the box would then answer for a point it does not hold.
            unordered |= (x[i] != x[i]) | (y[i] != y[i]) | (z[i] != z[i]);
            lo[0] = x[i] < lo[0] ? x[i] : lo[0];
            hi[0] = x[i] > hi[0] ? x[i] : hi[0];
            lo[1] = y[i] < lo[1] ? y[i] : lo[1];
            hi[1] = y[i] > hi[1] ? y[i] : hi[1];
            lo[2] = z[i] < lo[2] ? z[i] : lo[2];
            hi[2] = z[i] > hi[2] ? z[i] : hi[2];
        }
        const FilterResult whole = unordered ? FILTER_PARTIAL : checkVoxel(lo, hi);
        if (whole != FILTER_PARTIAL) {
            for (unsigned int i = start; i < start + n; ++i) {
                result[i] = whole;
            }
            continue;
        }
        checkPointsOneByOne(x + start, y + start, z + start, n, result + start);
    }
}

void MultiPlaneFilter::checkPointsOneByOne(const double* x, const double* y, const double* z,
                                           unsigned int count, FilterResult* result) const
{
    // Two points side by side through every plane, each distance n . p + d formed as
    // distanceToPlane forms it (so the answers are checkPoint's), without a branch: which plane
    // refuses a point is no better predicted than a coin.
    using Pair = double __attribute__((vector_size(16)));
    using PairMask = long long __attribute__((vector_size(16)));
    unsigned int i = 0;
    // Whole pairs only: a count of 5 takes points 0 and 1, then 2 and 3, and leaves 4 to the loop
    // at the end.
    for (; i + 2 <= count; i += 2) {
        Pair px;
        Pair py;
        Pair pz;
        // The pairs are read with memcpy because a 16 byte vector asks for an alignment that a
        // pointer to double does not promise.
        std::memcpy(&px, x + i, sizeof(px));
        std::memcpy(&py, y + i, sizeof(py));
        std::memcpy(&pz, z + i, sizeof(pz));
        PairMask outside = {0, 0};
        for (const QBPlane& plane : m_planes) {
            const QBVector3T<double>& normal = plane.getNormal();
            // Each scalar of the plane is spread over both lanes. A lane of the comparison below
            // has all bits set when true and none otherwise, and the or keeps a refusal from an
            // earlier plane while later ones are tested.
            const Pair distance = normal.x * px + normal.y * py + normal.z * pz + plane.getDistance();
            outside |= distance > 0.0;
        }
        result[i] = outside[0] != 0 ? FILTER_OUTSIDE : FILTER_INSIDE;
        result[i + 1] = outside[1] != 0 ? FILTER_OUTSIDE : FILTER_INSIDE;
    }
    for (; i < count; ++i) {
        const double at[3] = {x[i], y[i], z[i]};
        result[i] = checkPoint(at);
    }
}

// Two opposite corners are enough to place the box against a plane. With normal (1, 0, 0) and
// distance -5, x from 0 to 4 has its far corner at -1 and is inside, 6 to 8 has its near corner at
// 1 and is outside, and 3 to 7 has 2 and -2 and is partial.
AQBSpatialFilter::FilterResult MultiPlaneFilter::TestVoxelWithPlane(const double* min, const double* max,
                                                                    const QBPlane& plane)
{
    if (min == nullptr || max == nullptr) {
        return FILTER_OUTSIDE;
    }
    const QBVector3T<double>& n = plane.getNormal();
    // Per axis the far corner takes the end the normal points to, the near corner the other.
    const QBVector3T<double> far(n.x > 0.0 ? max[0] : min[0], n.y > 0.0 ? max[1] : min[1],
                                 n.z > 0.0 ? max[2] : min[2]);
    const QBVector3T<double> near(n.x > 0.0 ? min[0] : max[0], n.y > 0.0 ? min[1] : max[1],
                                  n.z > 0.0 ? min[2] : max[2]);
    // Both comparisons are strict, so a box that just touches the plane is partial: for x from 0
    // to 5 in that example the far distance is 0. In checkPointList this only means that the
    // points are tested singly.
    if (plane.distanceToPlane(far) < 0.0) {
        return FILTER_INSIDE;
    }
    if (plane.distanceToPlane(near) > 0.0) {
        return FILTER_OUTSIDE;
    }
    return FILTER_PARTIAL;
}

AQBSpatialFilter::FilterResult MultiPlaneFilter::checkVoxel(const double* min, const double* max) const
{
    if (min == nullptr || max == nullptr) {
        return FILTER_OUTSIDE;
    }
    bool partial = false;
    // One plane with the box in front settles the answer, so a partial must go on to look for such
    // a plane. Partial means undecided: a box beyond a slanted edge can miss the region although
    // no single plane has it all in front.
    for (const QBPlane& plane : m_planes) {
        const FilterResult result = TestVoxelWithPlane(min, max, plane);
        if (result == FILTER_OUTSIDE) {
            return FILTER_OUTSIDE;
        }
        partial = partial || result == FILTER_PARTIAL;
    }
    return partial ? FILTER_PARTIAL : FILTER_INSIDE;
}

AQBSpatialFilter* MultiPlaneFilter::transformFilter(const QBTransform& transform) const
{
    auto* moved = new MultiPlaneFilter();
    moved->m_planes.reserve(m_planes.size());
    for (const QBPlane& plane : m_planes) {
        moved->m_planes.push_back(plane.getTransformed(transform));
    }
    return moved;
}

AQBSpatialFilter* MultiPlaneFilter::clone() const
{
    auto* copy = new MultiPlaneFilter(m_planes, getGeoVolType());
    copy->setLimitBoxPlaneList(getLimitBoxPlaneList());
    return copy;
}

void MultiPlaneFilter::free()
{
    delete this;
}

void MultiPlaneFilter::AddPlane(double a, double b, double c, double d)
{
    m_planes.emplace_back(a, b, c, d);
}

void MultiPlaneFilter::AddPlane(const QBPlane& plane)
{
    m_planes.push_back(plane);
}

// An empty list refuses nothing, so this opens the region to all of space rather than closing it.
void MultiPlaneFilter::ClearPlanes()
{
    m_planes.clear();
}

QBPlane MultiPlaneFilter::getPlaneEq(int i) const
{
    if (i < 0 || i >= static_cast<int>(m_planes.size())) {
        logFilterError(L"MultiPlaneFilter::getPlaneEq(): expected an index below " +
                       std::to_wstring(m_planes.size()) + L", got " + std::to_wstring(i));
        return QBPlane();
    }
    return m_planes[static_cast<std::size_t>(i)];
}

void MultiPlaneFilter::onSave(CqmpLimitBoxList* list) const
{
    if (list == nullptr) {
        return;
    }
    CqmpMultiPlaneFilter* element = list->addMultiPlaneFilter();
    if (element == nullptr) {
        return;
    }
    // Each element added is checked for null. A missing plane ends the loop, so the planes written
    // are an unbroken run from index 0, and the volume type is still tried when the plane list
    // could not be added.
    if (CqmpPlaneList* planes = element->addPlaneList(); planes != nullptr) {
        for (std::size_t i = 0; i < m_planes.size(); ++i) {
            CqmpPlane* plane = planes->addPlane();
            if (plane == nullptr) {
                break;
            }
            plane->setIndex(static_cast<std::int32_t>(i));
            plane->setX(m_planes[i].getNormal().x);
            plane->setY(m_planes[i].getNormal().y);
            plane->setZ(m_planes[i].getNormal().z);
            plane->setD(m_planes[i].getDistance());
        }
    }
    if (CqmpGeometryVolumeType* type = element->addGeometryVolumeType(); type != nullptr) {
        type->setValue(getGeoVolType());
    }
}

void MultiPlaneFilter::onLoad(const MultiPlaneFilterNode* record)
{
    if (record == nullptr) {
        return;
    }
    // The record's planes replace the present ones, where FenceSelectFilter::onLoad appends.
    m_planes = record->planes;
    setGeoVolType(static_cast<GeoVolumeType>(record->volumeType));
}

} // namespace Marvane::Tessaline::SDK::Engine
