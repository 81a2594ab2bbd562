#pragma once

// Line segment of the common library: the points start + t (end - start) for t in [0, 1].

#include <common/QBVector3T.h>

class QBLineSegment3d {
public:
    QBLineSegment3d() = default;
    QBLineSegment3d(const QBVector3T<double>& start, const QBVector3T<double>& end)
        : m_start(start), m_end(end)
    {
    }

    const QBVector3T<double>& getStart() const { return m_start; }
    const QBVector3T<double>& getEnd() const { return m_end; }
    QBVector3T<double> getDirection() const { return m_end - m_start; }
    double getLength() const { return getDirection().length(); }
    QBVector3T<double> getPointAt(double t) const { return m_start + getDirection() * t; }

    // The point of the segment closest to p: the projection onto the line, clamped to the ends.
    QBVector3T<double> closestPoint(const QBVector3T<double>& p) const
    {
        const QBVector3T<double> d = getDirection();
        const double dd = d.squaredLength();
        if (!(dd > 0.0)) {
            return m_start;
        }
        double t = (p - m_start).dot(d) / dd;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        return getPointAt(t);
    }
    double distanceTo(const QBVector3T<double>& p) const { return (p - closestPoint(p)).length(); }

private:
    QBVector3T<double> m_start;
    QBVector3T<double> m_end;
};
