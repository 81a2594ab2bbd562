/*
 * Fits a surface triangle to the volume interface.
 */
#include "solid/QBBoundingVolumeTriangle.h"

namespace Marvane::Orvalis::SolidModeling {

int QBBoundingVolumeTriangle::intersect(const QBRay& ray) const
{
    // The cast relies on the triangle's results being numbered as kMiss, kHit and kAmbiguous.
    return static_cast<int>(m_triangle.intersects(ray));
}

std::unique_ptr<QBBoundingVolume> QBBoundingVolumeTriangle::clone() const
{
    return std::make_unique<QBBoundingVolumeTriangle>(*this);
}

} // namespace Marvane::Orvalis::SolidModeling
