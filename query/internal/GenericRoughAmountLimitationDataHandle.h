#pragma once

// The handle of a rough amount query: one level for all surviving containers, the finest at
// which they hold no more than about the amount, chosen from the containers' own counts after
// detection; then the amount limit and common-level refinement as for an exact amount.

#include "query/internal/GenericDataHandle.h"

#include <memory>

namespace Marvane::Tessaline::SDK::Engine {

class RoughAmoutLODCalculater;

class GenericRoughAmountLimitationDataHandle : public GenericDataHandle {
public:
    GenericRoughAmountLimitationDataHandle(
        const std::vector<const VoxelTreeRunTime*>& scans, const std::vector<QBMemoryMapFile*>* files,
        unsigned long long amount, const EngineSpatialFilter* spatialFilter,
        const IAttributeFilter* attributeFilter, RequireType requireType, PointSourceType source,
        const PointCloudSegmentFilter* segmentFilter, const PointCloudLoadOperator& loadOperator);
    ~GenericRoughAmountLimitationDataHandle() override;

    // The detection lists; a rough calculator over the inside, then the intersecting containers
    // (each in map order) as the level decision; every container's wanted level from it; then
    // the intersection records.
    void detectSurvivingVoxelContainersAndComputeLODLevel() override;
    // The common level of the base.
    void refineTreeLODLevel(unsigned long long scanIndex) override;
    // As the exact amount: refinement only past the amount, every entry scaled by amount / total.
    void computeTreeMaxPointNumberExpectationList() override;

protected:
    unsigned long long m_amount;
    std::unique_ptr<RoughAmoutLODCalculater> m_roughCalculator;
};

} // namespace Marvane::Tessaline::SDK::Engine
