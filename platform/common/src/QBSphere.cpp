#include <common/QBSphere.h>

#include <algorithm>
#include <cmath>

namespace {

// The radius that reaches every corner from `centre`, so rounding never leaves a corner out.
double reachingRadius(const QBVector3T<double>& centre, const QBTriangle& triangle)
{
    double r2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        r2 = std::max(r2, (triangle.getPoint(i) - centre).squaredLength());
    }
    return std::sqrt(r2);
}

} // namespace

QBSphere QBSphere::createMinBounding(const QBTriangle& triangle)
{
    // At a corner whose angle is at least 90 degrees the sphere on the opposite (longest) side
    // holds the triangle and is the smallest; for an acute triangle the circumsphere is.
    for (int i = 0; i < 3; ++i) {
        const QBVector3T<double>& apex = triangle.getPoint(i);
        const QBVector3T<double>& b = triangle.getPoint((i + 1) % 3);
        const QBVector3T<double>& c = triangle.getPoint((i + 2) % 3);
        if ((b - apex).dot(c - apex) <= 0.0) {
            const QBVector3T<double> centre = (b + c) * 0.5;
            return QBSphere(centre, reachingRadius(centre, triangle));
        }
    }
    // Circumcentre: a + (|e2|^2 (e1 x e2) x e1 + |e1|^2 e2 x (e1 x e2)) / (2 |e1 x e2|^2).
    const QBVector3T<double>& a = triangle.getPoint(0);
    const QBVector3T<double> e1 = triangle.getPoint(1) - a;
    const QBVector3T<double> e2 = triangle.getPoint(2) - a;
    const QBVector3T<double> n = e1.cross(e2);
    const double nn = n.squaredLength();
    if (!(nn > 0.0)) {
        const QBVector3T<double> centre = triangle.getCenter();
        return QBSphere(centre, reachingRadius(centre, triangle));
    }
    const QBVector3T<double> centre =
        a + (n.cross(e1) * e2.squaredLength() + e2.cross(n) * e1.squaredLength()) / (2.0 * nn);
    return QBSphere(centre, reachingRadius(centre, triangle));
}

QBSphere QBSphere::createMinBounding(const QBSphere& a, const QBSphere& b)
{
    const QBVector3T<double> offset = b.m_centre - a.m_centre;
    const double distance = offset.length();
    if (distance + b.m_radius <= a.m_radius) {
        return a;
    }
    if (distance + a.m_radius <= b.m_radius) {
        return b;
    }
    // The enclosing sphere spans from a's far side to b's far side along the centre line.
    const double radius = (distance + a.m_radius + b.m_radius) * 0.5;
    const QBVector3T<double> centre = a.m_centre + offset * ((radius - a.m_radius) / distance);
    return QBSphere(centre, radius);
}
