#pragma once

// The handle of a query whose levels a calculator picks (the host's, or the default spacing rule
// when it gives none). When the containers at those levels hold more than the maximum amount,
// every container is walked down to the coarsest level whose count still holds its share.

#include "query/internal/GenericDataHandle.h"

namespace Marvane::Tessaline::SDK::Engine {

class ILODCalculator;

class GenerciLODCalcDataHandle : public GenericDataHandle {
public:
    // `calculator` is not owned and may be null.
    GenerciLODCalcDataHandle(const std::vector<const VoxelTreeRunTime*>& scans,
                             const std::vector<QBMemoryMapFile*>* files, const ILODCalculator* calculator,
                             const EngineSpatialFilter* spatialFilter,
                             const IAttributeFilter* attributeFilter, unsigned long long maxAmount,
                             RequireType requireType, PointSourceType source,
                             const PointCloudSegmentFilter* segmentFilter,
                             const PointCloudLoadOperator& loadOperator);
    ~GenerciLODCalcDataHandle() override;

    // For each surviving container: target = half-up(amount at its wanted level x ratio); the
    // level is lowered until count(L - 1) <= target <= count(L), which then records target as
    // its amount; where no level of 1 or more fits, it ends at level 0 with all of that level.
    // Levels are never raised.
    void refineTreeLODLevel(unsigned long long scanIndex) override;
    // Refinement when the total passes the maximum, with ratio = maximum / total; the per-scan
    // entries stay unscaled.
    void computeTreeMaxPointNumberExpectationList() override;

protected:
    unsigned long long m_maxAmount;
};

} // namespace Marvane::Tessaline::SDK::Engine
