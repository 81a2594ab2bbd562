/*
 * Classifies points and boxes against a cylinder without ends: all points within a radius of the
 * line through a centre along an axis. The constructors bring the axis to unit length, and the
 * distance formula depends on that. checkPoint needs one squared distance, while checkVoxel goes
 * from corners to edges to a slab test and stops at the first one that decides. Copies made by
 * transformFilter and clone go through the same constructor, so they keep the unit axis.
 */
#include <tessaline/filters/CircleSpatialFilter.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

template <typename T>
QBVector3T<double> vectorOf(const T* v)
{
    // A null pointer reads as the zero vector, so a filter built from a null axis has no
    // direction.
    return v != nullptr ? QBVector3T<double>(v[0], v[1], v[2]) : QBVector3T<double>(0.0, 0.0, 0.0);
}

QBVector3T<double> unitOrZero(const QBVector3T<double>& v)
{
    // A zero vector stays zero instead of being divided by 0. With such an axis the distance to
    // the line becomes the distance to the centre.
    const double length = v.length();
    return length > 0.0 ? v * (1.0 / length) : QBVector3T<double>(0.0, 0.0, 0.0);
}

// Corner k: bit 2 picks the x of the maximum, bit 1 the y, bit 0 the z.
QBVector3T<double> cornerOf(const QBVector3T<double>& min, const QBVector3T<double>& max, int k)
{
    return {(k & 4) != 0 ? max.x : min.x, (k & 2) != 0 ? max.y : min.y, (k & 1) != 0 ? max.z : min.z};
}

// The twelve box edges as pairs of cornerOf numbers that differ in exactly one bit, which means in
// one coordinate. Corners 0, 3, 5 and 6 are not neighbours of each other, and listing the three
// edges of each covers every edge once.
constexpr std::array<std::pair<int, int>, 12> kEdges = {{
    {0, 1},
    {0, 2},
    {0, 4},
    {3, 1},
    {3, 2},
    {3, 7},
    {5, 1},
    {5, 4},
    {5, 7},
    {6, 2},
    {6, 4},
    {6, 7},
}};

} // namespace

CircleSpatialFilter::CircleSpatialFilter(const double* centre, const double* axis, double radius)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_centre(vectorOf(centre)), m_axis(unitOrZero(vectorOf(axis))),
      m_radius(radius)
{
}

CircleSpatialFilter::CircleSpatialFilter(const float* centre, const float* axis, double radius)
    : GeometryVolumeFilter(GEO_VOLUME_ADD), m_centre(vectorOf(centre)), m_axis(unitOrZero(vectorOf(axis))),
      m_radius(radius)
{
}

CircleSpatialFilter::CircleSpatialFilter(const CircleSpatialFilter& other)
    : GeometryVolumeFilter(other), m_centre(other.m_centre), m_axis(other.m_axis), m_radius(other.m_radius)
{
}

CircleSpatialFilter& CircleSpatialFilter::operator=(const CircleSpatialFilter& other)
{
    if (this == &other) {
        return *this;
    }
    GeometryVolumeFilter::operator=(other);
    m_centre = other.m_centre;
    m_axis = other.m_axis;
    m_radius = other.m_radius;
    return *this;
}

CircleSpatialFilter::~CircleSpatialFilter() = default;

double CircleSpatialFilter::squaredDistanceToAxis(const QBVector3T<double>& q) const
{
    const QBVector3T<double> e = m_centre - q;
    // t is the part of e along the unit axis; taking it away leaves the perpendicular part. With
    // the z axis through the origin and q = (3, 4, 7), t is -7, the rest is (-3, -4, 0) and the
    // answer 25.
    const double t = m_axis.dot(e);
    return (e - m_axis * t).squaredLength();
}

double CircleSpatialFilter::squaredDistanceOfEdgeToAxis(const QBVector3T<double>& a,
                                                        const QBVector3T<double>& b) const
{
    // The closest points of the segment a + s u (0 <= s <= 1) and the line c + t axis: the
    // normal equations of |a + s u - c - t axis|^2 give s below; outside [0, 1] (also for an
    // edge parallel to the axis, whose denominator is 0) the nearer end point is taken.
    const QBVector3T<double> u = b - a;
    const QBVector3T<double> w = a - m_centre;
    const double aa = m_axis.dot(m_axis);
    const double au = m_axis.dot(u);
    const double aw = m_axis.dot(w);
    const double uu = u.dot(u);
    const double wu = w.dot(u);
    const double denominator = aa * uu - au * au;
    // With the z axis through the origin and the edge from (-2, 1, 0) to (2, 1, 0), wu is -8 and
    // the denominator 16, so s is 0.5 and the closest point (0, 1, 0).
    const double s = (aw * au - wu * aa) / denominator;
    // A parallel edge gives 0 / 0, and NaN fails both comparisons, so it reaches the end-point
    // case without a test of its own.
    if (s >= 0.0 && s <= 1.0) {
        return squaredDistanceToAxis(a + u * s);
    }
    return std::min(squaredDistanceToAxis(a), squaredDistanceToAxis(b));
}

bool CircleSpatialFilter::axisMeetsGrownBox(const QBVector3T<double>& min,
                                            const QBVector3T<double>& max) const
{
    // Every point within the radius of the line has the line pass within the radius of it, so
    // a box holding such a point has the line meet the box grown by the radius (slab method).
    double lower = -std::numeric_limits<double>::infinity();
    // The range of t starts unbounded on both sides because the axis is a full line, not a ray;
    // each slab then narrows it.
    double upper = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const double lo = min[axis] - m_radius;
        const double hi = max[axis] + m_radius;
        const double origin = m_centre[axis];
        const double direction = m_axis[axis];
        // A line parallel to this pair of faces stays between them or outside them for all t, so
        // it is decided by its origin; dividing by 0 could yield NaN.
        if (direction == 0.0) {
            if (origin < lo || origin > hi) {
                return false;
            }
            continue;
        }
        double t0 = (lo - origin) / direction;
        double t1 = (hi - origin) / direction;
        // With a negative direction the line meets the upper face first, so the two parameters are
        // put in ascending order.
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        lower = std::max(lower, t0);
        upper = std::min(upper, t1);
        // An empty range means that no single t lies within all slabs seen so far. Equal limits
        // still count as a meeting.
        if (lower > upper) {
            return false;
        }
    }
    return true;
}

AQBSpatialFilter::FilterResult CircleSpatialFilter::checkPoint(const double* point) const
{
    if (point == nullptr) {
        return FILTER_OUTSIDE;
    }
    // Comparing squares spares the root; a point exactly at the radius counts as inside.
    return squaredDistanceToAxis(vectorOf(point)) > m_radius * m_radius ? FILTER_OUTSIDE : FILTER_INSIDE;
}

AQBSpatialFilter::FilterResult CircleSpatialFilter::checkVoxel(const double* min, const double* max) const
{
    if (min == nullptr || max == nullptr) {
        return FILTER_OUTSIDE;
    }
    // A box shrunk to a point cannot be partial. checkPoint also accepts a distance equal to the
    // radius, which the strict corner test below does not.
    if (min[0] == max[0] && min[1] == max[1] && min[2] == max[2]) {
        return checkPoint(min);
    }
    const QBVector3T<double> low = vectorOf(min);
    const QBVector3T<double> high = vectorOf(max);
    const double squaredRadius = m_radius * m_radius;
    int inside = 0;
    for (int k = 0; k < 8; ++k) {
        if (squaredRadius > squaredDistanceToAxis(cornerOf(low, high, k))) {
            ++inside;
        }
    }
    // The cylinder is convex, so eight corners inside it prove that the whole box is.
    if (inside == 8) {
        return FILTER_INSIDE;
    }
    if (inside > 0) {
        return FILTER_PARTIAL;
    }
    // An edge can cross the cylinder with both ends outside: at radius 1 around the z axis, the
    // edge from (-2, 0, 0) to (2, 0, 0) passes through the axis itself.
    for (const auto& [from, to] : kEdges) {
        if (squaredDistanceOfEdgeToAxis(cornerOf(low, high, from), cornerOf(low, high, to)) < squaredRadius) {
            return FILTER_PARTIAL;
        }
    }
    // Catches a thin cylinder that pierces two faces without coming near an edge. The grown box is
    // wider than the cylinder's reach at its corners, so a near miss there may also answer
    // partial; a box holding a point of the cylinder is not answered as outside.
    return axisMeetsGrownBox(low, high) ? FILTER_PARTIAL : FILTER_OUTSIDE;
}

AQBSpatialFilter* CircleSpatialFilter::transformFilter(const QBTransform& transform) const
{
    const QBVector3T<double> centre = transform * m_centre;
    // The axis is a direction, so it takes the rotation without the translation, while the centre
    // takes the whole transform. The radius is passed on unchanged.
    const QBVector3T<double> axis = transform.getRotation() * m_axis;
    const double at[3] = {centre.x, centre.y, centre.z};
    const double along[3] = {axis.x, axis.y, axis.z};
    return new CircleSpatialFilter(at, along, m_radius);
}

AQBSpatialFilter* CircleSpatialFilter::clone() const
{
    const double at[3] = {m_centre.x, m_centre.y, m_centre.z};
    const double along[3] = {m_axis.x, m_axis.y, m_axis.z};
    auto* copy = new CircleSpatialFilter(at, along, m_radius);
    // The constructor used here starts every filter as GEO_VOLUME_ADD, so the type and the plane
    // list have to be carried over afterwards.
    copy->setLimitBoxPlaneList(getLimitBoxPlaneList());
    copy->setGeoVolType(getGeoVolType());
    return copy;
}

void CircleSpatialFilter::free()
{
    // Fits only filters made with new, as clone and transformFilter make them; the object is gone
    // when the call returns.
    delete this;
}

double CircleSpatialFilter::getRadius() const
{
    return m_radius;
}

void CircleSpatialFilter::setRadius(double radius)
{
    m_radius = radius;
    // Called after the assignment, so the update already sees the new radius.
    runUpdateSolidBody();
}

} // namespace Marvane::Tessaline::SDK::Engine
