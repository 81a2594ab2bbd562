#pragma once

// Volumes of the ray-containment tree: a ray misses one, hits it, or meets it so that the hit
// cannot be counted.

#include <common/QBRay.h>

#include <memory>

namespace Marvane::Orvalis::SolidModeling {

class QBBoundingVolume {
public:
    // Answers of intersect.
    static constexpr int kMiss = 0;
    static constexpr int kHit = 1;
    static constexpr int kAmbiguous = 2;

    virtual ~QBBoundingVolume();
    // 0 the ray misses the volume, 1 it hits, 2 ambiguous (the hit cannot be counted).
    virtual int intersect(const QBRay& ray) const = 0;
    virtual std::unique_ptr<QBBoundingVolume> clone() const = 0;

protected:
    QBBoundingVolume() = default;
    QBBoundingVolume(const QBBoundingVolume&) = default;
    QBBoundingVolume& operator=(const QBBoundingVolume&) = default;
};

} // namespace Marvane::Orvalis::SolidModeling
