#include <common/QBTriangle.h>

#include <algorithm>
#include <cmath>

QBTriangle::Intersection QBTriangle::intersects(const QBRay& ray) const
{
    // Moeller-Trumbore: solve o + t d = a + u e1 + v e2 with Cramer's rule.
    constexpr double kEdgeTolerance = 1e-9;
    const QBVector3T<double>& a = m_points[0];
    const QBVector3T<double> e1 = m_points[1] - a;
    const QBVector3T<double> e2 = m_points[2] - a;
    const QBVector3T<double>& d = ray.getDirection();
    const double e1Length = e1.length();
    const double e2Length = e2.length();
    const double dLength = d.length();
    const QBVector3T<double> areaNormal = e1.cross(e2);
    const double areaLength = areaNormal.length();
    // A triangle without area, or a ray without direction, has nothing to cross.
    if (!(areaLength > 1e-14 * e1Length * e2Length) || !(dLength > 0.0)) {
        return NoIntersection;
    }
    const QBVector3T<double> p = d.cross(e2);
    const double det = e1.dot(p);
    const QBVector3T<double> s = ray.getOrigin() - a;
    const double size = std::max(e1Length, e2Length);
    if (!(std::abs(det) > 1e-12 * e1Length * e2Length * dLength)) {
        // Parallel to the plane: a ray lying in the plane may run along the triangle.
        const double offset = std::abs(s.dot(areaNormal)) / areaLength;
        return offset <= 1e-12 * size ? Ambiguous : NoIntersection;
    }
    const double inverse = 1.0 / det;
    const double u = s.dot(p) * inverse;
    if (u < -kEdgeTolerance || u > 1.0 + kEdgeTolerance) {
        return NoIntersection;
    }
    const QBVector3T<double> q = s.cross(e1);
    const double v = d.dot(q) * inverse;
    if (v < -kEdgeTolerance || u + v > 1.0 + kEdgeTolerance) {
        return NoIntersection;
    }
    // Distance along the ray, measured in lengths of the triangle so the test scales.
    const double t = e2.dot(q) * inverse;
    const double tTolerance = 1e-12 * size / dLength;
    if (t < -tTolerance) {
        return NoIntersection;
    }
    if (t <= tTolerance) {
        return Ambiguous;
    }
    if (u <= kEdgeTolerance || v <= kEdgeTolerance || u + v >= 1.0 - kEdgeTolerance) {
        return Ambiguous;
    }
    return Crossing;
}
