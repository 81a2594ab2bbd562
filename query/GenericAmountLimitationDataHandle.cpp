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
    m_useLevelDecision = false;
}

GenericAmountLimitationDataHandle::~GenericAmountLimitationDataHandle() = default;

void GenericAmountLimitationDataHandle::refineTreeLODLevel(unsigned long long scanIndex)
{
    GenericDataHandleBase::refineTreeLODLevel(scanIndex);
}

void GenericAmountLimitationDataHandle::computeTreeMaxPointNumberExpectationList()
{
    computeInvolvedAmounts();
    if (m_scanExpectedAmounts.empty() || m_totalExpectedAmount <= m_amount) {
        m_needsRefinement = false;
        return;
    }
    m_needsRefinement = true;
    m_ratio = static_cast<double>(m_amount) / static_cast<double>(m_totalExpectedAmount);
    scaleScanAmounts(m_ratio);
}

} // namespace Marvane::Tessaline::SDK::Engine
