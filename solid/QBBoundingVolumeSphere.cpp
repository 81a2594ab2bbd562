#include "solid/QBBoundingVolumeSphere.h"

namespace Marvane::Orvalis::SolidModeling {

int QBBoundingVolumeSphere::intersect(const QBRay& ray) const
{
    const QBVector3T<double> v = m_centre - ray.getOrigin();
    const double dd = v.dot(v);
    const double rr = m_radius * m_radius;
    if (rr >= dd) {
        return kHit;
    }
    // t: how far along the ray the centre's foot lies; dd - t^2 is the squared distance of the
    // centre from the ray's line.
    const double t = v.dot(ray.getDirection());
    if (t < 0.0) {
        return kMiss;
    }
    return rr - (dd - t * t) < 0.0 ? kMiss : kHit;
}

std::unique_ptr<QBBoundingVolume> QBBoundingVolumeSphere::clone() const
{
    return std::make_unique<QBBoundingVolumeSphere>(*this);
}

} // namespace Marvane::Orvalis::SolidModeling
