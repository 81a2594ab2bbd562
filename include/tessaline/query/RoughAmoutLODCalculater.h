#pragma once

// One level for a whole set of voxel containers, chosen so that the set holds roughly a given
// number of points per container: the first level at which the containers together hold more
// than amount x container count points (levels are cumulative), or the containers' smallest
// level count when no level does. Every container gets the same answer, whatever its box.
//
// The calculator keeps its own copy of the container list; the containers themselves belong to
// their scans and must outlive it. Their level counts are fixed once a scan is open, so the
// level is worked out once, when the calculator is made, and calcLOD answers it.

#include <tessaline/Export.h>
#include <tessaline/query/ILODCalculator.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;

class TESSALINE_ENGINE_API RoughAmoutLODCalculater : public ILODCalculator {
public:
    // Copies `count` pointers from `containers` (none when count < 1; a null array with a positive
    // count is refused with a log line and counts as none). Null entries are left out.
    RoughAmoutLODCalculater(unsigned long long amount, const VoxelContainer* const* containers, int count);
    RoughAmoutLODCalculater(const RoughAmoutLODCalculater& other);
    RoughAmoutLODCalculater& operator=(const RoughAmoutLODCalculater& other);
    ~RoughAmoutLODCalculater() override;

    // The set's level; the arguments are not used.
    int calcLOD(const QBVector3T<double>& boxMin, const QBVector3T<double>& boxMax,
                const QBTransform& transform) const override;
    ILODCalculator* clone() const override;
    void free() const override;

    unsigned long long getAmount() const { return m_amount; }
    int getContainerCount() const { return static_cast<int>(m_containers.size()); }

private:
    // levels = the smallest level count, from 10000; 0 when below 1. budget = amount x count
    // (saturating); level k passes while the sum of the containers' counts of level k, in 64
    // bits, does not exceed it; the answer is the number of levels passed.
    int computeLevel() const;

    unsigned long long m_amount;
    std::vector<const VoxelContainer*> m_containers;
    int m_level = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
