/*
 * Answers whether a point or an axis-aligned box lies inside, partly inside or outside a sphere.
 * Both tests compare squared distances, which spares the square root; a box is judged by its eight
 * corners first and by the sphere's surrounding box after that. The setters also call
 * runUpdateSolidBody, so a change of centre or radius has to go through them.
 */
#include <tessaline/filters/SphereSpatialFilter.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// A null pointer gives the origin; any other pointer must lead to three values.
QBVector3T<double> vectorOf(const double* v)
{
    return v != nullptr ? QBVector3T<double>(v[0], v[1], v[2]) : QBVector3T<double>(0.0, 0.0, 0.0);
}

QBVector3T<double> vectorOf(const float* v)
{
    return v != nullptr ? QBVector3T<double>(v[0], v[1], v[2]) : QBVector3T<double>(0.0, 0.0, 0.0);
}

} // namespace

SphereSpatialFilter::SphereSpatialFilter(const float* centre, double radius)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_centre(vectorOf(centre)), m_radius(radius)
{
}

SphereSpatialFilter::SphereSpatialFilter(const double* centre, double radius)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_centre(vectorOf(centre)), m_radius(radius)
{
}

// The base is built afresh as an adding volume instead of being copied, so the limit box planes
// and volume type of the source are not taken over here; clone() sets them afterwards.
SphereSpatialFilter::SphereSpatialFilter(const SphereSpatialFilter& other)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_centre(other.m_centre), m_radius(other.m_radius)
{
}

SphereSpatialFilter& SphereSpatialFilter::operator=(const SphereSpatialFilter& other)
{
    if (this == &other) {
        return *this;
    }
    GeometryVolumeFilter::operator=(other);
    m_centre = other.m_centre;
    m_radius = other.m_radius;
    return *this;
}

SphereSpatialFilter::~SphereSpatialFilter() = default;

AQBSpatialFilter::FilterResult SphereSpatialFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    // A point exactly on the surface counts as inside: with radius 2 and squared distance 4, the
    // test 4 > 4 fails.
    return (m_centre - vectorOf(point)).squaredLength() > m_radius * m_radius ? FILTER_OUTSIDE
                                                                              : FILTER_INSIDE;
}

AQBSpatialFilter::FilterResult SphereSpatialFilter::checkVoxel(const double* min, const double* max) const
{
    if (min == nullptr || max == nullptr) {
        return FILTER_OUTSIDE;
    }
    // A box shrunk to one point gets the exact point test, which also accepts the surface.
    if (min[0] == max[0] && min[1] == max[1] && min[2] == max[2]) {
        return checkPoint(min);
    }
    const QBBox box(vectorOf(min), vectorOf(max));
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    const double squaredRadius = m_radius * m_radius;
    int inside = 0;
    for (const QBVector3T<double>& corner : corners) {
        // Strict comparison: a corner exactly on the surface is not counted, so such a box is at
        // most partial.
        if (squaredRadius > (m_centre - corner).squaredLength()) {
            ++inside;
        }
    }
    if (inside == 8) {
        return FILTER_INSIDE;
    }
    if (inside > 0) {
        return FILTER_PARTIAL;
    }
    // With no corner inside, the sphere may still poke through a face or lie wholly within the
    // box, so the corner count alone cannot rule out contact.
    return box.intersect(QBBox(m_centre, m_radius)) ? FILTER_PARTIAL : FILTER_OUTSIDE;
}

AQBSpatialFilter* SphereSpatialFilter::transformFilter(const QBTransform& transform) const
{
    const QBVector3T<double> centre = transform * m_centre;
    const double at[3] = {centre.x, centre.y, centre.z};
    return new SphereSpatialFilter(at, m_radius);
}

AQBSpatialFilter* SphereSpatialFilter::clone() const
{
    auto* copy = new SphereSpatialFilter(*this);
    copy->setLimitBoxPlaneList(getLimitBoxPlaneList());
    copy->setGeoVolType(getGeoVolType());
    return copy;
}

void SphereSpatialFilter::free()
{
    delete this;
}

double SphereSpatialFilter::getRadius() const
{
    return m_radius;
}

void SphereSpatialFilter::setRadius(double radius)
{
    m_radius = radius;
    runUpdateSolidBody();
}

QBVector3T<double> SphereSpatialFilter::getCenter() const
{
    return m_centre;
}

void SphereSpatialFilter::setCenter(const QBVector3T<double>& centre)
{
    m_centre = centre;
    runUpdateSolidBody();
}

} // namespace Marvane::Tessaline::SDK::Engine
