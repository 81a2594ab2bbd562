#pragma once

// The handle of a query for a share of the points that pass the filters: the percentage (clamped
// to 0 .. 100) of the total, never more than the maximum amount, spread over the scans in
// proportion and fitted by the common-level refinement.

#include "query/internal/GenericDataHandle.h"

namespace Marvane::Tessaline::SDK::Engine {

class GenericAmountPercentageDataHandle : public GenericDataHandle {
public:
    GenericAmountPercentageDataHandle(const std::vector<const VoxelTreeRunTime*>& scans,
                                      const std::vector<QBMemoryMapFile*>* files, double percentage,
                                      const EngineSpatialFilter* spatialFilter,
                                      const IAttributeFilter* attributeFilter, unsigned long long maxAmount,
                                      RequireType requireType, PointSourceType source,
                                      const PointCloudSegmentFilter* segmentFilter,
                                      const PointCloudLoadOperator& loadOperator);
    ~GenericAmountPercentageDataHandle() override;

    // The common level of the base.
    void refineTreeLODLevel(unsigned long long scanIndex) override;
    // The percentage clamped (kept so); want = half-up(percentage / 100 x total). No refinement
    // at 100 percent when want fits the maximum; otherwise every scan's entry is scaled by
    // min(want, maximum) / total (1 for a total of 0).
    void computeTreeMaxPointNumberExpectationList() override;

    double getPercentage() const { return m_percentage; }

protected:
    double m_percentage;
    unsigned long long m_maxAmount;
};

} // namespace Marvane::Tessaline::SDK::Engine
