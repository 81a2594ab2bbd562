#pragma once

// Triangle of the common library (surface triangles of solid bodies), three corners of doubles.

#include <common/QBRay.h>
#include <common/QBVector3T.h>

class QBTriangle {
public:
    // How a ray meets the triangle.
    enum Intersection : int {
        // No crossing: the ray misses, runs parallel, or the crossing lies behind its origin.
        NoIntersection = 0,
        // The ray crosses the triangle's inside once, in front of its origin.
        Crossing = 1,
        // A crossing that cannot be counted safely: through an edge or a corner (within 1e-9 of
        // the triangle's parameter range), at the ray's origin, or along a ray lying in the
        // triangle's plane.
        Ambiguous = 2,
    };

    QBTriangle() = default;
    QBTriangle(const QBVector3T<double>& a, const QBVector3T<double>& b, const QBVector3T<double>& c)
        : m_points{a, b, c}
    {
    }

    // Corner 0, 1 or 2; other indices are clamped into that range.
    const QBVector3T<double>& getPoint(int index) const { return m_points[clampIndex(index)]; }
    void setPoint(int index, const QBVector3T<double>& point) { m_points[clampIndex(index)] = point; }

    // (b - a) x (c - a): its length is twice the area; it points to the side from which the
    // corners run counter-clockwise.
    QBVector3T<double> getAreaNormal() const
    {
        return (m_points[1] - m_points[0]).cross(m_points[2] - m_points[0]);
    }
    double getArea() const { return 0.5 * getAreaNormal().length(); }
    QBVector3T<double> getCenter() const { return (m_points[0] + m_points[1] + m_points[2]) / 3.0; }

    // The ray's direction need not be unit length.
    Intersection intersects(const QBRay& ray) const;

private:
    static int clampIndex(int i) { return i < 0 ? 0 : (i > 2 ? 2 : i); }

    QBVector3T<double> m_points[3];
};
