#pragma once

#include "solid/QBBoundingVolume.h"

#include <common/QBTriangle.h>

namespace Marvane::Orvalis::SolidModeling {

// One surface triangle, a leaf of the tree; answers as QBTriangle::intersects (a crossing through
// an edge or a corner, at the ray's origin or along the plane is ambiguous).
class QBBoundingVolumeTriangle final : public QBBoundingVolume {
public:
    explicit QBBoundingVolumeTriangle(const QBTriangle& triangle) : m_triangle(triangle) {}

    int intersect(const QBRay& ray) const override;
    std::unique_ptr<QBBoundingVolume> clone() const override;

    const QBTriangle& getTriangle() const { return m_triangle; }

private:
    QBTriangle m_triangle;
};

} // namespace Marvane::Orvalis::SolidModeling
