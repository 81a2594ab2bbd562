#pragma once

// The handle of a query for a number of points: when the surviving containers hold more than the
// amount, every scan's expected amount is scaled down to its share of it, and the common-level
// refinement fits each scan's containers to that share.

#include "query/internal/GenericDataHandle.h"

namespace Marvane::Tessaline::SDK::Engine {

class GenericAmountLimitationDataHandle : public GenericDataHandle {
public:
    GenericAmountLimitationDataHandle(const std::vector<const VoxelTreeRunTime*>& scans,
                                      const std::vector<QBMemoryMapFile*>* files, unsigned long long amount,
                                      const EngineSpatialFilter* spatialFilter,
                                      const IAttributeFilter* attributeFilter, RequireType requireType,
                                      PointSourceType source, const PointCloudSegmentFilter* segmentFilter,
                                      const PointCloudLoadOperator& loadOperator);
    ~GenericAmountLimitationDataHandle() override;

    // The common level of the base.
    void refineTreeLODLevel(unsigned long long scanIndex) override;
    // Refinement only when the total passes the amount (never for a total of 0): every scan's
    // entry scaled by amount / total, rounded half up.
    void computeTreeMaxPointNumberExpectationList() override;

    unsigned long long getAmount() const { return m_amount; }

protected:
    unsigned long long m_amount;
};

} // namespace Marvane::Tessaline::SDK::Engine
