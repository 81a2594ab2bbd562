#pragma once

#include "solid/QBBoundingVolume.h"

#include <common/QBSphere.h>
#include <common/QBVector3T.h>

namespace Marvane::Orvalis::SolidModeling {

// A bounding sphere of a group of triangles; answers only miss or hit.
class QBBoundingVolumeSphere final : public QBBoundingVolume {
public:
    QBBoundingVolumeSphere(const QBVector3T<double>& centre, double radius)
        : m_centre(centre), m_radius(radius)
    {
    }
    explicit QBBoundingVolumeSphere(const QBSphere& sphere)
        : m_centre(sphere.getCenter()), m_radius(sphere.getRadius())
    {
    }

    // A ray whose origin lies in or on the sphere always hits it; otherwise it hits when the
    // sphere lies ahead of the origin within the radius of the ray's line. The direction is unit.
    int intersect(const QBRay& ray) const override;
    std::unique_ptr<QBBoundingVolume> clone() const override;

    const QBVector3T<double>& getCenter() const { return m_centre; }
    double getRadius() const { return m_radius; }

private:
    QBVector3T<double> m_centre;
    double m_radius;
};

} // namespace Marvane::Orvalis::SolidModeling
