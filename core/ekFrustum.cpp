#include <tessaline/core/ekFrustum.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The plane row a + sign * row b of a matrix stored column by column (element (row, column) at
// index column * 4 + row): its first three components are the normal, the fourth the distance.
QBPlane planeOfRows(const double* m, int a, double sign, int b)
{
    return QBPlane(m[a] + sign * m[b], m[4 + a] + sign * m[4 + b], m[8 + a] + sign * m[8 + b],
                   m[12 + a] + sign * m[12 + b]);
}

} // namespace

void ekFrustum::setFrustum(const QBProjection& projection)
{
    // A clip-space point (x, y, z, w) = M (p, 1) is inside when -w < x, y, z < w, that is when
    // (row 3 +- row i) . (p, 1) > 0; each such row sum is a plane whose positive side is inside.
    double m[16];
    projection.toColumnMajor(m);
    m_planes[PLANE_TOP] = planeOfRows(m, 3, -1.0, 1);
    m_planes[PLANE_BOTTOM] = planeOfRows(m, 3, 1.0, 1);
    m_planes[PLANE_LEFT] = planeOfRows(m, 3, 1.0, 0);
    m_planes[PLANE_RIGHT] = planeOfRows(m, 3, -1.0, 0);
    m_planes[PLANE_NEAR] = planeOfRows(m, 3, 1.0, 2);
    m_planes[PLANE_FAR] = planeOfRows(m, 3, -1.0, 2);

    // Row 3 equal to row 2 in its first three columns (an infinite far plane) leaves no far
    // plane to test; that is decided afresh for every projection.
    m_infiniteFarPlane = m_planes[PLANE_FAR].getNormal().squaredLength() == 0.0;
    m_planeCount = m_infiniteFarPlane ? kPlaneSlots - 1 : kPlaneSlots;
    for (int i = 0; i < m_planeCount; ++i) {
        m_planes[i].normalize();
    }
    calcClippingPoints();
}

void ekFrustum::setFrustum(const QBProjection& projection, const QBTransform& transform)
{
    setFrustum(projection * transform);
}

void ekFrustum::calcClippingPoints()
{
    // QBPlane::intersect leaves the point untouched when the three planes have no single meeting
    // point, so a degenerate projection keeps the earlier corner instead of a division by zero.
    const QBPlane& top = m_planes[PLANE_TOP];
    const QBPlane& bottom = m_planes[PLANE_BOTTOM];
    const QBPlane& left = m_planes[PLANE_LEFT];
    const QBPlane& right = m_planes[PLANE_RIGHT];
    if (!m_infiniteFarPlane) {
        const QBPlane& farPlane = m_planes[PLANE_FAR];
        left.intersect(top, farPlane, m_corners[0]);
        right.intersect(top, farPlane, m_corners[1]);
        right.intersect(bottom, farPlane, m_corners[2]);
        left.intersect(bottom, farPlane, m_corners[3]);
    }
    const QBPlane& nearPlane = m_planes[PLANE_NEAR];
    left.intersect(top, nearPlane, m_corners[4]);
    right.intersect(top, nearPlane, m_corners[5]);
    right.intersect(bottom, nearPlane, m_corners[6]);
    left.intersect(bottom, nearPlane, m_corners[7]);

    const auto unitAxis = [](const QBVector3T<float>& side, QBVector3T<float>& axis, float& length) {
        length = side.length();
        axis = length > 0.0f ? side / length : QBVector3T<float>();
    };
    const QBVector3T<float> farLeftTop(m_corners[0]);
    unitAxis(QBVector3T<float>(m_corners[1]) - farLeftTop, m_farXAxis, m_farWidth);
    m_farOrigin = farLeftTop;
    unitAxis(QBVector3T<float>(m_corners[3]) - farLeftTop, m_farYAxis, m_farHeight);
}

bool ekFrustum::pointInFrustum(const QBVector3T<double>& point) const
{
    for (int i = 0; i < m_planeCount; ++i) {
        // Written as !(d > 0) so that a NaN distance counts as outside.
        if (!(m_planes[i].distanceToPlane(point, true) > 0.0)) {
            return false;
        }
    }
    return true;
}

bool ekFrustum::pointInFrustum(const QBVector3T<float>& point) const
{
    return pointInFrustum(QBVector3T<double>(point));
}

bool ekFrustum::sphereInFrustum(const QBVector3T<double>& center, double radius) const
{
    for (int i = 0; i < m_planeCount; ++i) {
        if (!(m_planes[i].distanceToPlane(center, true) > -radius)) {
            return false;
        }
    }
    return true;
}

bool ekFrustum::BoxInfrustumLazy(const QBBox& box) const
{
    if (box.isEmpty()) {
        return false;
    }
    // Some corner lies more than the margin inside a plane exactly when the corner farthest along
    // the plane's normal does: per axis it takes the maximum where the normal's component is
    // positive, else the minimum. Rounded products and sums are monotonic, so its computed
    // distance is also the largest computed distance of the eight corners.
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    for (int i = 0; i < m_planeCount; ++i) {
        const QBVector3T<double>& n = m_planes[i].getNormal();
        const QBVector3T<double> farthest(n.x > 0.0 ? hi.x : lo.x, n.y > 0.0 ? hi.y : lo.y,
                                          n.z > 0.0 ? hi.z : lo.z);
        if (!(m_planes[i].distanceToPlane(farthest, true) > kLazyBoxMargin)) {
            return false;
        }
    }
    return true;
}

int ekFrustum::BoxInFrustum(const QBBox& box) const
{
    return BoxInfrustumLazy(box) ? 1 : 0;
}

void ekFrustum::getRayDir(QBVector3T<float>& out, float x, float y) const
{
    out = m_farOrigin + m_farXAxis * (x * m_farWidth) + m_farYAxis * (y * m_farHeight);
}

const QBPlane& ekFrustum::getPlaneAt(int index) const
{
    if (index < 0 || index >= kPlaneSlots) {
        static const QBPlane noPlane;
        QBLog::getLogFile()->addMessage(
            L"Error --> ekFrustum::getPlaneAt(): expected a plane index from 0 to 5, got " +
                std::to_wstring(index),
            true);
        return noPlane;
    }
    return m_planes[index];
}

} // namespace Marvane::Tessaline::SDK::Engine
