#pragma once

// The handle of a query for an average point spacing: each container's starting level is the
// first whose cells are no larger than the spacing, and its amount is estimated between that
// level's count and the one below from how far the cell lies from the spacing. Past the maximum
// amount the estimates are dropped and the common-level refinement fits the scans instead.

#include "query/internal/GenericDataHandle.h"

#include <memory>

namespace Marvane::Tessaline::SDK::Engine {

class DistLODCalculater;

class GenericAverageDistanceDataHandle : public GenericDataHandle {
public:
    GenericAverageDistanceDataHandle(const std::vector<const VoxelTreeRunTime*>& scans, double spacing,
                                     const std::vector<QBMemoryMapFile*>* files,
                                     const EngineSpatialFilter* spatialFilter,
                                     const IAttributeFilter* attributeFilter, unsigned long long maxAmount,
                                     RequireType requireType, PointSourceType source,
                                     const PointCloudSegmentFilter* segmentFilter,
                                     const PointCloudLoadOperator& loadOperator);
    ~GenericAverageDistanceDataHandle() override;

    // The common level of the base.
    void refineTreeLODLevel(unsigned long long scanIndex) override;
    // The estimates recorded (computeVoxelExpectationList), the per-scan sums; past the maximum
    // the estimates are cleared, the offsets computed and every entry scaled by maximum / total.
    void computeTreeMaxPointNumberExpectationList() override;
    // exactExpectationAmount of every inside, then every intersecting container, recorded.
    void computeVoxelExpectationList();
    // L = the wanted level, a and b the amounts of L and L - 1, cell = size / 2^L: amount(0) at
    // level 0; 0 when a is 0; a when b is 0 or cell >= spacing; b when spacing / 2 >= cell; else
    // half-up((cell / spacing)^k x a) with k = log2(a / b) capped at 3, never outside b .. a.
    int exactExpectationAmount(const VoxelContainer* container) const;

protected:
    unsigned long long m_maxAmount;
    std::unique_ptr<DistLODCalculater> m_distCalculator;
    double m_spacing;
};

} // namespace Marvane::Tessaline::SDK::Engine
