#include <common/QBLine3d.h>
#include <common/QBPlane.h>
#include <common/QBTransform.h>

#include "internal/SymmetricEigen3.h"

#include <cmath>

namespace {

// Relative tolerance of the parallel tests: sin of the angle between a direction and a plane
// (or between two planes) at or below which there is no single meeting point.
constexpr double kParallelTolerance = 1e-12;

} // namespace

QBPlane::QBPlane(const QBVector3T<double>& normal, const QBVector3T<double>& point)
{
    const QBVector3T<double> n = normal.normalized();
    if (n.squaredLength() > 0.0) {
        m_normal = n;
        m_distance = -n.dot(point);
    }
}

QBPlane::QBPlane(const QBVector3T<double>& a, const QBVector3T<double>& b, const QBVector3T<double>& c)
    : QBPlane((a - b).cross(c - b), b)
{
}

bool QBPlane::fitPlane(const QBVector3T<double>* points, std::size_t count, QBPlane& out)
{
    if (count < 3) {
        return false;
    }
    QBVector3T<double> mean;
    double covariance[3][3];
    if (!CommonInternal::pointCovariance(points, count, mean, covariance)) {
        return false;
    }
    const CommonInternal::Eigen3 eigen = CommonInternal::symmetricEigen3(covariance);
    // Points on one line (or one point) spread in at most one direction: no unique plane.
    if (!(eigen.values[1] > 1e-12 * eigen.values[0]) || !(eigen.values[0] > 0.0)) {
        return false;
    }
    out = QBPlane(eigen.vectors[2], mean);
    return true;
}

void QBPlane::normalize()
{
    const double length = m_normal.length();
    if (length > 0.0 && std::isfinite(length)) {
        m_normal /= length;
        m_distance /= length;
    }
}

QBVector3T<double> QBPlane::getPointInPlane() const
{
    const double nn = m_normal.squaredLength();
    if (!(nn > 0.0)) {
        return {};
    }
    return m_normal * (-m_distance / nn);
}

bool QBPlane::intersect(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                        QBVector3T<double>& hit) const
{
    // n . (o + t v) + d = 0  =>  t = -(n . o + d) / (n . v)
    const double denominator = m_normal.dot(direction);
    if (!(std::abs(denominator) > kParallelTolerance * m_normal.length() * direction.length())) {
        return false;
    }
    const double t = -(m_normal.dot(origin) + m_distance) / denominator;
    if (!(t >= 0.0)) {
        return false;
    }
    hit = origin + direction * t;
    return true;
}

bool QBPlane::intersect(const QBPlane& other, QBLine3d& line) const
{
    // With u = n1 x n2 and h = -d, the point (h1 (n2 x u) + h2 (u x n1)) / |u|^2 satisfies
    // n1 . p = h1 (n1 . (n2 x u) = |u|^2, n1 . (u x n1) = 0) and likewise n2 . p = h2.
    const QBVector3T<double>& n1 = m_normal;
    const QBVector3T<double>& n2 = other.m_normal;
    const QBVector3T<double> u = n1.cross(n2);
    const double uu = u.squaredLength();
    const double scale = n1.squaredLength() * n2.squaredLength();
    if (!(uu > kParallelTolerance * kParallelTolerance * scale) || !(scale > 0.0)) {
        return false;
    }
    const QBVector3T<double> point = (n2.cross(u) * -m_distance + u.cross(n1) * -other.m_distance) / uu;
    line = QBLine3d(point, u / std::sqrt(uu));
    return true;
}

bool QBPlane::intersect(const QBLine3d& line, QBVector3T<double>& point) const
{
    const QBVector3T<double>& direction = line.getDirection();
    const double denominator = m_normal.dot(direction);
    if (!(std::abs(denominator) > kParallelTolerance * m_normal.length() * direction.length())) {
        return false;
    }
    const double t = -(m_normal.dot(line.getPoint()) + m_distance) / denominator;
    point = line.getPointAt(t);
    return true;
}

bool QBPlane::intersect(const QBPlane& second, const QBPlane& third, QBVector3T<double>& point) const
{
    // Cramer's rule on n_i . p = -d_i: p = (h1 (n2 x n3) + h2 (n3 x n1) + h3 (n1 x n2)) / det,
    // det = n1 . (n2 x n3).
    const QBVector3T<double>& n1 = m_normal;
    const QBVector3T<double>& n2 = second.m_normal;
    const QBVector3T<double>& n3 = third.m_normal;
    const QBVector3T<double> n2xn3 = n2.cross(n3);
    const double det = n1.dot(n2xn3);
    const double scale = n1.length() * n2.length() * n3.length();
    if (!(std::abs(det) > kParallelTolerance * scale) || !std::isfinite(det)) {
        return false;
    }
    point =
        (n2xn3 * -m_distance + n3.cross(n1) * -second.m_distance + n1.cross(n2) * -third.m_distance) / det;
    return true;
}

QBPlane QBPlane::getTransformed(const QBTransform& transform) const
{
    // With p' = A p + t, the plane n . p + d = 0 becomes n' . p' + d - n' . t = 0 for
    // n' = inverse(A)^T n, and n' . p' + d - n' . t = n . p + d keeps every point's side.
    // inverse(A)^T = C / det(A), C the cofactor matrix, whose rows are the cross products of
    // A's rows (r1 x r2, r2 x r0, r0 x r1). Multiplying the plane by |det(A)| > 0 keeps its
    // sides and leaves no division: normal m = sign(det) C n, distance |det| d - m . t.
    const QBRotationMatrix& a = transform.getRotation();
    const QBVector3T<double> r0 = a.getRow(0);
    const QBVector3T<double> r1 = a.getRow(1);
    const QBVector3T<double> r2 = a.getRow(2);
    const QBVector3T<double> cofactor0 = r1.cross(r2);
    const double det = r0.dot(cofactor0);
    const double rowScale = r0.length() * r1.length() * r2.length();
    if (!std::isfinite(det) || !(std::abs(det) > 1e-14 * rowScale)) {
        return QBPlane();
    }
    const QBRotationMatrix cofactor = QBRotationMatrix::fromRows(cofactor0, r2.cross(r0), r0.cross(r1));
    const QBVector3T<double> m = cofactor * m_normal * (det < 0.0 ? -1.0 : 1.0);
    QBPlane result(m, std::abs(det) * m_distance - m.dot(transform.getTranslation()));
    if (!(m.squaredLength() > 0.0)) {
        return QBPlane();
    }
    result.normalize();
    return result;
}

bool QBPlane::equals(const QBPlane& other, double tolerance) const
{
    return std::abs(m_normal.x - other.m_normal.x) <= tolerance &&
           std::abs(m_normal.y - other.m_normal.y) <= tolerance &&
           std::abs(m_normal.z - other.m_normal.z) <= tolerance &&
           std::abs(m_distance - other.m_distance) <= tolerance;
}
