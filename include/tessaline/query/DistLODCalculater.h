#pragma once

// The level at which a container's points are spaced no wider than a given distance: the box's
// x extent (scaled by the transform's mean axis scale) is halved level by level until it is no
// longer than the distance, and the number of halvings is the level.

#include <tessaline/Export.h>
#include <tessaline/query/ILODCalculator.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API DistLODCalculater : public ILODCalculator {
public:
    // The answer when no finite level reaches the distance (a distance that is not positive and
    // finite, or a box or scale that is not finite): finer than any container, so the caller's
    // clamp gives the finest level. Small enough that level arithmetic on it cannot overflow.
    static constexpr int kFinestLevel = 1 << 20;

    // `distance`: the wanted point spacing, in the scan's length unit.
    explicit DistLODCalculater(double distance);
    DistLODCalculater(const DistLODCalculater& other);
    DistLODCalculater& operator=(const DistLODCalculater& other);
    ~DistLODCalculater() override;

    // s = the length of the diagonal (M[0], M[5], M[10]) of the transform's column-major matrix
    // over sqrt(3), size = s x (boxMax.x - boxMin.x); 0 when the distance is at least the size,
    // else ceil(log2(size / distance)).
    int calcLOD(const QBVector3T<double>& boxMin, const QBVector3T<double>& boxMax,
                const QBTransform& transform) const override;
    ILODCalculator* clone() const override;
    void free() const override;

    double getDistance() const { return m_distance; }

private:
    double m_distance;
};

} // namespace Marvane::Tessaline::SDK::Engine
