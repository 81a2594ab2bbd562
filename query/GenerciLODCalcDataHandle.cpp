/*
 * Limits a level-of-detail query to a maximum number of points. The first step totals the expected
 * points and derives a ratio if they exceed the limit; the second applies that ratio to each
 * surviving voxel of a scan and lowers its level to match. The ratio must be computed before any
 * scan is refined.
 */
#include "query/internal/GenerciLODCalcDataHandle.h"

#include "query/internal/LODCalcContainer.h"

#include <memory>

namespace Marvane::Tessaline::SDK::Engine {

GenerciLODCalcDataHandle::GenerciLODCalcDataHandle(
    const std::vector<const VoxelTreeRunTime*>& scans, const std::vector<QBMemoryMapFile*>* files,
    const ILODCalculator* calculator, const EngineSpatialFilter* spatialFilter,
    const IAttributeFilter* attributeFilter, unsigned long long maxAmount, RequireType requireType,
    PointSourceType source, const PointCloudSegmentFilter* segmentFilter,
    const PointCloudLoadOperator& loadOperator)
    : GenericDataHandle(scans, files, spatialFilter, attributeFilter, requireType, source, segmentFilter,
                        loadOperator),
      m_maxAmount(maxAmount)
{
    m_useLevelDecision = true;
    m_levelDecision = std::make_unique<LODCalcContainer>(calculator);
}

GenerciLODCalcDataHandle::~GenerciLODCalcDataHandle() = default;

void GenerciLODCalcDataHandle::computeTreeMaxPointNumberExpectationList()
{
    computeInvolvedAmounts();
    // An expected total of 0 also ends here, so the division below never has a zero divisor.
    if (m_totalExpectedAmount <= m_maxAmount) {
        m_needsRefinement = false;
        return;
    }
    m_needsRefinement = true;
    // With a limit of 1000 and 4000 expected points the ratio is 0.25.
    m_ratio = static_cast<double>(m_maxAmount) / static_cast<double>(m_totalExpectedAmount);
}

void GenerciLODCalcDataHandle::refineTreeLODLevel(unsigned long long scanIndex)
{
    if (scanIndex >= m_survivingVoxels.size()) {
        return;
    }
    for (const VoxelContainer* c : m_survivingVoxels[scanIndex]) {
        const int wanted = getWantedLevelOfVoxel(c);
        const int wantedAmount = getVoxelAmountAtSpecifiedLevel(c, wanted);
        // A negative amount counts as 0. A voxel with 800 points at its wanted level and a ratio
        // of 0.25 gets a target of 200.
        const unsigned long long target =
            halfUp(static_cast<double>(wantedAmount < 0 ? 0 : wantedAmount) * m_ratio);
        int newLevel = 0;
        bool found = false;
        // Searches downward for the level whose amount, with that of the level below, encloses the
        // target. With amounts 50, 150, 400 and 800 at levels 0 to 3 and a target of 200, level 3
        // fails because 400 exceeds 200, and level 2 fits between 150 and 400.
        for (int level = wanted; level >= 1; --level) {
            const auto top = static_cast<long long>(getVoxelAmountAtSpecifiedLevel(c, level));
            const auto below = static_cast<long long>(getVoxelAmountAtSpecifiedLevel(c, level - 1));
            const auto t = static_cast<long long>(target);
            if (below <= t && t <= top) {
                found = true;
                newLevel = level;
                break;
            }
        }
        if (found) {
            m_voxelExpectationAmount[c] = static_cast<int>(target);
        } else {
            // No level fits, or the wanted level was already 0: the voxel falls to level 0, and an
            // expectation left from before must not remain.
            m_voxelExpectationAmount.erase(c);
        }
        setWantedLevelOfVoxel(c, newLevel);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
