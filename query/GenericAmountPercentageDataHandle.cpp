/*
 * Keeps a percentage of the points expected from the scans, with a maximum count on top. The full
 * amounts per scan are summed first and then scaled by one common ratio, so the scans keep their
 * proportions. Refinement later turns each scaled amount into levels for that scan's containers.
 */
#include "query/internal/GenericAmountPercentageDataHandle.h"

#include <algorithm>
#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

GenericAmountPercentageDataHandle::GenericAmountPercentageDataHandle(
    const std::vector<const VoxelTreeRunTime*>& scans, const std::vector<QBMemoryMapFile*>* files,
    double percentage, const EngineSpatialFilter* spatialFilter, const IAttributeFilter* attributeFilter,
    unsigned long long maxAmount, RequireType requireType, PointSourceType source,
    const PointCloudSegmentFilter* segmentFilter, const PointCloudLoadOperator& loadOperator)
    : GenericDataHandle(scans, files, spatialFilter, attributeFilter, requireType, source, segmentFilter,
                        loadOperator),
      m_percentage(percentage), m_maxAmount(maxAmount)
{
    m_useLevelDecision = false;
}

GenericAmountPercentageDataHandle::~GenericAmountPercentageDataHandle() = default;

void GenericAmountPercentageDataHandle::refineTreeLODLevel(unsigned long long scanIndex)
{
    GenericDataHandleBase::refineTreeLODLevel(scanIndex);
}

void GenericAmountPercentageDataHandle::computeTreeMaxPointNumberExpectationList()
{
    // A percentage that is not a number counts as 0.
    m_percentage = std::isnan(m_percentage) ? 0.0 : std::clamp(m_percentage, 0.0, 100.0);
    computeInvolvedAmounts();
    // With 1000 points expected, 25 percent and a maximum of 100, want is 250, target is 100 and
    // the ratio is 0.1.
    const unsigned long long want = halfUp(m_percentage / 100.0 * static_cast<double>(m_totalExpectedAmount));
    // Even 100 percent needs refinement when the full amount is above the maximum.
    if (m_percentage >= 100.0 && want <= m_maxAmount) {
        m_needsRefinement = false;
        return;
    }
    m_needsRefinement = true;
    const unsigned long long target = std::min(want, m_maxAmount);
    // With no points expected there is nothing to scale, and 1.0 avoids a division by zero.
    m_ratio = m_totalExpectedAmount == 0
                  ? 1.0
                  : static_cast<double>(target) / static_cast<double>(m_totalExpectedAmount);
    scaleScanAmounts(m_ratio);
}

} // namespace Marvane::Tessaline::SDK::Engine
