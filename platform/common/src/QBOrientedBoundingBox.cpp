/*
 * Fits a box of free orientation around a set of points and answers volume, containment and corner
 * queries on it. The fit measures the points along two sets of axes, the principal axes of their
 * covariance and the world axes, and keeps the smaller box. The box is a centre, three axes and
 * three half extents; the queries treat the axes as perpendicular and of unit length, and the
 * constructor stores them as given.
 */
#include <common/QBOrientedBoundingBox.h>

#include "internal/SymmetricEigen3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The box around the points in the frame of the three axes.
QBOrientedBoundingBox fitAlongAxes(const QBVector3T<double>* begin, const QBVector3T<double>* end,
                                   const QBVector3T<double> (&axes)[3], const QBVector3T<double>& origin)
{
    // Starting from reversed infinities lets the first point set both limits. The range must hold
    // at least one point, or the infinities would reach the centre and extents.
    constexpr double inf = std::numeric_limits<double>::infinity();
    double low[3] = {inf, inf, inf};
    double high[3] = {-inf, -inf, -inf};
    // Coordinates relative to `origin` (the mean) keep their precision far from the world origin.
    for (const QBVector3T<double>* p = begin; p != end; ++p) {
        const QBVector3T<double> d = *p - origin;
        for (int i = 0; i < 3; ++i) {
            const double s = d.dot(axes[i]);
            low[i] = std::min(low[i], s);
            high[i] = std::max(high[i], s);
        }
    }
    QBVector3T<double> centre = origin;
    QBVector3T<double> half;
    for (int i = 0; i < 3; ++i) {
        // The mean need not be the middle of the range: limits -1 and 3 along an axis shift the
        // centre by 1 and give a half extent of 2.
        centre += axes[i] * ((low[i] + high[i]) * 0.5);
        half[static_cast<std::size_t>(i)] = (high[i] - low[i]) * 0.5;
    }
    return QBOrientedBoundingBox(centre, axes[0], axes[1], axes[2], half);
}

// One eighth of the surface area of a box with half extents h, which is enough for comparing two
// boxes.
double surface(const QBVector3T<double>& h)
{
    return h.x * h.y + h.y * h.z + h.z * h.x;
}

} // namespace

QBOrientedBoundingBox::QBOrientedBoundingBox(const QBVector3T<double>& centre,
                                             const QBVector3T<double>& axis0, const QBVector3T<double>& axis1,
                                             const QBVector3T<double>& axis2,
                                             const QBVector3T<double>& halfExtents)
    : m_centre(centre), m_axes{axis0, axis1, axis2}, m_halfExtents(halfExtents)
{
}

QBOrientedBoundingBox QBOrientedBoundingBox::approximateTightFitFromRange(const QBVector3T<double>* begin,
                                                                          const QBVector3T<double>* end)
{
    if (begin == nullptr || end == nullptr || end <= begin) {
        return QBOrientedBoundingBox();
    }
    const auto count = static_cast<std::size_t>(end - begin);
    QBVector3T<double> mean;
    double covariance[3][3];
    CommonInternal::pointCovariance(begin, count, mean, covariance);
    const CommonInternal::Eigen3 eigen = CommonInternal::symmetricEigen3(covariance);
    const QBVector3T<double> principal[3] = {eigen.vectors[0], eigen.vectors[1], eigen.vectors[2]};
    const QBVector3T<double> world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const QBOrientedBoundingBox pca = fitAlongAxes(begin, end, principal, mean);
    const QBOrientedBoundingBox aligned = fitAlongAxes(begin, end, world, mean);
    // Principal axes are a good guess but not optimal (for the corners of a box they can come
    // out skewed when two spreads are equal); keep whichever candidate is smaller.
    const double pcaVolume = pca.getVolume();
    const double alignedVolume = aligned.getVolume();
    // The margin is relative, so rounding differences between nearly equal volumes do not decide
    // the choice at any scale of the points.
    const double tolerance = 1e-9 * std::max(pcaVolume, alignedVolume);
    if (alignedVolume < pcaVolume - tolerance) {
        return aligned;
    }
    if (pcaVolume < alignedVolume - tolerance) {
        return pca;
    }
    // Flat point sets give both boxes a volume near zero, so the area decides. A rectangle with
    // half sides 2 and 1, turned 45 degrees in the xy plane, gives 2 along its own axes and about
    // 4.5 along the world axes. A tie goes to the principal axes.
    return surface(aligned.m_halfExtents) < surface(pca.m_halfExtents) ? aligned : pca;
}

QBOrientedBoundingBox
QBOrientedBoundingBox::approximateTightFitFromRange(const std::vector<QBVector3T<double>>& points)
{
    if (points.empty()) {
        return QBOrientedBoundingBox();
    }
    return approximateTightFitFromRange(points.data(), points.data() + points.size());
}

double QBOrientedBoundingBox::getVolume() const
{
    if (isEmpty()) {
        return 0.0;
    }
    return 8.0 * m_halfExtents.x * m_halfExtents.y * m_halfExtents.z;
}

bool QBOrientedBoundingBox::contains(const QBVector3T<double>& p, double tolerance) const
{
    if (isEmpty()) {
        return false;
    }
    const QBVector3T<double> d = p - m_centre;
    for (int i = 0; i < 3; ++i) {
        // Each projection is compared with its own half extent, so tolerance widens the box by
        // that distance on every side. The negated test also rejects a point with NaN coordinates.
        if (!(std::abs(d.dot(m_axes[i])) <= m_halfExtents[static_cast<std::size_t>(i)] + tolerance)) {
            return false;
        }
    }
    return true;
}

// Needs room for eight points and leaves out untouched for an empty box, so callers must check for
// that first, as getBoundingBox does. The order matches QBBox::getCorners, with the box axes in
// place of x, y and z.
void QBOrientedBoundingBox::getCorners(QBVector3T<double>* out) const
{
    if (out == nullptr || isEmpty()) {
        return;
    }
    const QBVector3T<double> a = m_axes[0] * m_halfExtents.x;
    const QBVector3T<double> b = m_axes[1] * m_halfExtents.y;
    const QBVector3T<double> c = m_axes[2] * m_halfExtents.z;
    out[0] = m_centre - a - b - c;
    out[1] = m_centre + a - b - c;
    out[2] = m_centre + a + b - c;
    out[3] = m_centre - a + b - c;
    for (int k = 0; k < 4; ++k) {
        out[k + 4] = out[k] + c * 2.0;
    }
}

QBBox QBOrientedBoundingBox::getBoundingBox() const
{
    QBBox box;
    if (isEmpty()) {
        return box;
    }
    QBVector3T<double> corners[8];
    getCorners(corners);
    for (const auto& corner : corners) {
        box.updateBounds(corner);
    }
    return box;
}
