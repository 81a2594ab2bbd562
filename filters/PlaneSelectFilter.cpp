/*
 * Selects the points within a given distance of a plane, on both sides, which makes a slab of
 * twice the half-thickness. Point and box tests measure against the plane directly, while a solid
 * body of the same slab, cut by the limit box planes, is kept beside them. The setters and
 * onLoad() store their new values first and then call runUpdateSolidBody(), because
 * updateSolidBody() reads the current members.
 */
#include "filters/internal/FilterLog.h"
#include "filters/internal/SelectionGeometry.h"
#include "filters/internal/VolumeFilterBodies.h"
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

// One value for the whole program. setPlaneThickness() changes a single filter and leaves this
// alone.
double PlaneSelectFilter::g_planeThickness = 0.05;

namespace {

QBPlane planeOfPoints(const QBVector3T<double>* const points)
{
    // Runs inside a constructor's initializer list, so null points are logged and a default plane
    // is used instead. A pointer that is not null must lead to at least three points.
    if (points == nullptr) {
        logFilterError(L"PlaneSelectFilter::PlaneSelectFilter(): expected three points, got none");
        return QBPlane();
    }
    return planeThroughPoints(points[0], points[1], points[2]);
}

} // namespace

PlaneSelectFilter::PlaneSelectFilter() : GeometryVolumeFilter(GEO_VOLUME_ADD)
{
}

PlaneSelectFilter::PlaneSelectFilter(const QBPlane& plane, double halfThickness, GeoVolumeType type)
    : GeometryVolumeFilter(type), m_plane(plane), m_halfThickness(halfThickness)
{
}

PlaneSelectFilter::PlaneSelectFilter(const QBVector3T<double>* const points, double halfThickness,
                                     GeoVolumeType type)
    : GeometryVolumeFilter(type), m_plane(planeOfPoints(points)), m_halfThickness(halfThickness)
{
}

PlaneSelectFilter::PlaneSelectFilter(const PlaneSelectFilter& other)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_plane(other.m_plane), m_halfThickness(other.m_halfThickness)
{
}

PlaneSelectFilter& PlaneSelectFilter::operator=(const PlaneSelectFilter& other)
{
    if (this == &other) {
        return *this;
    }
    GeometryVolumeFilter::operator=(other);
    m_plane = other.m_plane;
    m_halfThickness = other.m_halfThickness;
    return *this;
}

PlaneSelectFilter::~PlaneSelectFilter() = default;

AQBSpatialFilter::FilterResult PlaneSelectFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    const double distance = m_plane.distanceToPlane(QBVector3T<double>(point[0], point[1], point[2]));
    // The comparison is strict. With a half-thickness of 0.05, a distance of -0.03 is inside and
    // exactly 0.05 is outside, so a half-thickness of zero holds no point at all.
    return m_halfThickness > std::abs(distance) ? FILTER_INSIDE : FILTER_OUTSIDE;
}

AQBSpatialFilter::FilterResult PlaneSelectFilter::checkVoxel(const double* min, const double* max) const
{
    if (min == nullptr || max == nullptr) {
        return FILTER_OUTSIDE;
    }
    const QBVector3T<double> low(min[0], min[1], min[2]);
    const QBVector3T<double> high(max[0], max[1], max[2]);
    // A box without extent is a single point, so it gets the point test's answer and is never
    // PARTIAL.
    if (low == high) {
        return checkPoint(min);
    }
    const QBBox box(low, high);
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    bool allInside = true;
    for (const QBVector3T<double>& corner : corners) {
        // A slab is convex: if all eight corners lie in it, so does the whole box. The negated
        // form also makes a distance that is not a number count as not inside.
        if (!(m_halfThickness > std::abs(m_plane.distanceToPlane(corner)))) {
            allInside = false;
            break;
        }
    }
    // Failing corners do not yet mean OUTSIDE. With a half-thickness of 1 around z = 0, a box from
    // z = -5 to 5 has no corner inside, yet the slab runs through it, so the next test must
    // decide.
    if (allInside) {
        return FILTER_INSIDE;
    }
    // The slab test measures along the plane's own normal, as the point test does.
    return box.intersect(m_plane, m_halfThickness) ? FILTER_PARTIAL : FILTER_OUTSIDE;
}

AQBSpatialFilter* PlaneSelectFilter::transformFilter(const QBTransform& transform) const
{
    // The transformed plane has a unit normal; a plane given with a longer normal measured its
    // half-thickness in units of that length, so it is rescaled to keep the same slab.
    const double normalLength = m_plane.getNormal().length();
    // With a normal of length 2, distances come out doubled, so a stored half-thickness of 0.1
    // becomes 0.05 for the unit normal. A zero normal keeps its value, which avoids dividing by
    // zero.
    const double halfThickness = normalLength > 0.0 ? m_halfThickness / normalLength : m_halfThickness;
    return new PlaneSelectFilter(m_plane.getTransformed(transform), halfThickness, getGeoVolType());
}

AQBSpatialFilter* PlaneSelectFilter::clone() const
{
    // Built from its parts because the copy constructor sets GEO_VOLUME_ADD and takes no limit box
    // planes. Setting the planes afterwards also updates the copy's solid body.
    auto* copy = new PlaneSelectFilter(m_plane, m_halfThickness, getGeoVolType());
    copy->setLimitBoxPlaneList(getLimitBoxPlaneList());
    return copy;
}

void PlaneSelectFilter::free()
{
    delete this;
}

void PlaneSelectFilter::onSave(CqmpGeometryVolumeFilter* element) const
{
    if (element == nullptr) {
        return;
    }
    CqmpPlaneSelection* selection = element->addPlaneSelection();
    if (selection == nullptr) {
        return;
    }
    if (CqmpPlaneInfo* info = selection->addPlaneInfo(); info != nullptr) {
        // This distance is the half-thickness; the plane's own offset goes into the plane distance
        // below.
        info->setDistance(m_halfThickness);
        info->setPlaneX(m_plane.getNormal().x);
        info->setPlaneY(m_plane.getNormal().y);
        info->setPlaneZ(m_plane.getNormal().z);
        info->setPlaneDistance(m_plane.getDistance());
    }
    if (CqmpGeometryVolumeType* type = selection->addGeometryVolumeType(); type != nullptr) {
        type->setValue(getGeoVolType());
    }
}

void PlaneSelectFilter::setLimitBoxPlaneList(const std::vector<QBPlane>& planes)
{
    // The base class must store the planes first, since the body update reads them back.
    GeometryVolumeFilter::setLimitBoxPlaneList(planes);
    runUpdateSolidBody();
}

void PlaneSelectFilter::setPlaneThickness(double halfThickness)
{
    m_halfThickness = halfThickness;
    runUpdateSolidBody();
}

void PlaneSelectFilter::onLoad(const PlaneGeometryVolumeFilterNode* record)
{
    // A null record leaves the filter as it was.
    if (record == nullptr) {
        return;
    }
    m_plane = record->plane;
    m_halfThickness = record->thickness;
    setGeoVolType(static_cast<GeoVolumeType>(record->volumeType));
    runUpdateSolidBody();
}

bool PlaneSelectFilter::hasSolidBody() const
{
    return true;
}

void PlaneSelectFilter::updateSolidBody() const
{
    // The body depends on these three inputs, so a new method that changes one of them has to run
    // the update too.
    setSolidBody(slabBody(m_plane, m_halfThickness, getLimitBoxPlaneList()));
}

} // namespace Marvane::Tessaline::SDK::Engine
