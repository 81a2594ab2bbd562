#include <tessaline/query/DistLODCalculater.h>

#include <common/QBTransform.h>

#include <cmath>
#include <new>

namespace Marvane::Tessaline::SDK::Engine {

DistLODCalculater::DistLODCalculater(double distance) : m_distance(distance)
{
}
DistLODCalculater::DistLODCalculater(const DistLODCalculater& other) = default;
DistLODCalculater& DistLODCalculater::operator=(const DistLODCalculater& other) = default;
DistLODCalculater::~DistLODCalculater() = default;

int DistLODCalculater::calcLOD(const QBVector3T<double>& boxMin, const QBVector3T<double>& boxMax,
                               const QBTransform& transform) const
{
    // A spacing of zero, below zero or not a number is never reached by halving.
    if (!(m_distance > 0.0) || !std::isfinite(m_distance)) {
        return kFinestLevel;
    }
    double m[16] = {};
    transform.toColumnMajor(m);
    // The mean of the three axis scales, for a transform without rotation.
    const double meanScale = std::sqrt(m[0] * m[0] + m[5] * m[5] + m[10] * m[10]) / std::sqrt(3.0);
    const double size = meanScale * (boxMax.x - boxMin.x);
    if (m_distance >= size) {
        return 0;
    }
    // size / distance > 1 here, so the level is at least 1; a size that is not finite has no level.
    const double ratio = size / m_distance;
    if (!std::isfinite(ratio)) {
        return kFinestLevel;
    }
    return static_cast<int>(std::ceil(std::log2(ratio)));
}

ILODCalculator* DistLODCalculater::clone() const
{
    return new (std::nothrow) DistLODCalculater(*this);
}

void DistLODCalculater::free() const
{
    delete this;
}

} // namespace Marvane::Tessaline::SDK::Engine
