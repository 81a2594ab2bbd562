/*
 * Caps a point query at a fixed number of points: the amounts that the filters leave are summed,
 * the cap is shared among the scans in proportion, and refinement then fits the levels of each
 * scan's containers to its share.
 */
#include "query/internal/GenericAmountLimitationDataHandle.h"

namespace Marvane::Tessaline::SDK::Engine {

GenericAmountLimitationDataHandle::GenericAmountLimitationDataHandle(
    const std::vector<const VoxelTreeRunTime*>& scans, const std::vector<QBMemoryMapFile*>* files,
    unsigned long long amount, const EngineSpatialFilter* spatialFilter,
    const IAttributeFilter* attributeFilter, RequireType requireType, PointSourceType source,
    const PointCloudSegmentFilter* segmentFilter, const PointCloudLoadOperator& loadOperator)
    : GenericDataHandle(scans, files, spatialFilter, attributeFilter, requireType, source, segmentFilter,
                        loadOperator),
      m_amount(amount)
{
    // With this off, calcLOD gives each container its finest level, so the cap is compared with
    // the full counts.
    m_useLevelDecision = false;
}

GenericAmountLimitationDataHandle::~GenericAmountLimitationDataHandle() = default;

void GenericAmountLimitationDataHandle::refineTreeLODLevel(unsigned long long scanIndex)
{
    GenericDataHandleBase::refineTreeLODLevel(scanIndex);
}

void GenericAmountLimitationDataHandle::computeTreeMaxPointNumberExpectationList()
{
    limitToAmount(m_amount);
}

} // namespace Marvane::Tessaline::SDK::Engine
