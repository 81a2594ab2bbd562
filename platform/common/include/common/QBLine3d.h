#pragma once

// Infinite line of the common library: a point on it and a direction (the meeting line of two
// planes, see QBPlane::intersect). A default line has the zero direction, so it meets nothing.

#include <common/QBVector3T.h>

class QBLine3d {
public:
    QBLine3d() = default;
    QBLine3d(const QBVector3T<double>& point, const QBVector3T<double>& direction)
        : m_point(point), m_direction(direction)
    {
    }

    const QBVector3T<double>& getPoint() const { return m_point; }
    const QBVector3T<double>& getDirection() const { return m_direction; }
    QBVector3T<double> getPointAt(double t) const { return m_point + m_direction * t; }

    // The point of the line closest to p (the line's point when the direction is zero).
    QBVector3T<double> closestPoint(const QBVector3T<double>& p) const
    {
        const double dd = m_direction.squaredLength();
        if (!(dd > 0.0)) {
            return m_point;
        }
        return getPointAt((p - m_point).dot(m_direction) / dd);
    }
    double distanceTo(const QBVector3T<double>& p) const { return (p - closestPoint(p)).length(); }

private:
    QBVector3T<double> m_point;
    QBVector3T<double> m_direction;
};
