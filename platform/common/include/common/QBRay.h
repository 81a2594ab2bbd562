#pragma once

// Ray of the common library: an origin and a direction, the points origin + t direction for
// t >= 0. The direction is kept as given; the geometry tests expect a unit direction.

#include <common/QBVector3T.h>

class QBRay {
public:
    // The default ray starts at the origin and runs along +z.
    QBRay() = default;
    QBRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction)
        : m_origin(origin), m_direction(direction)
    {
    }

    const QBVector3T<double>& getOrigin() const { return m_origin; }
    const QBVector3T<double>& getDirection() const { return m_direction; }
    QBVector3T<double> getPointAt(double t) const { return m_origin + m_direction * t; }

private:
    QBVector3T<double> m_origin;
    QBVector3T<double> m_direction{0.0, 0.0, 1.0};
};
