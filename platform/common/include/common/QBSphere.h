#pragma once

// Sphere of the common library: a centre and a radius (bounding spheres of triangle groups).

#include <common/QBTriangle.h>
#include <common/QBVector3T.h>

class QBSphere {
public:
    QBSphere() = default;
    QBSphere(const QBVector3T<double>& centre, double radius) : m_centre(centre), m_radius(radius) {}

    const QBVector3T<double>& getCenter() const { return m_centre; }
    double getRadius() const { return m_radius; }
    bool contains(const QBVector3T<double>& point) const
    {
        return (point - m_centre).squaredLength() <= m_radius * m_radius;
    }

    // The smallest sphere holding the triangle: for a triangle with an angle of 90 degrees or
    // more, the sphere on its longest side; otherwise its circumsphere.
    static QBSphere createMinBounding(const QBTriangle& triangle);
    // The smallest sphere holding both spheres.
    static QBSphere createMinBounding(const QBSphere& a, const QBSphere& b);

private:
    QBVector3T<double> m_centre;
    double m_radius = 0.0;
};
