/*
 * Answers a query for points at a given average spacing, up to a maximum count. The distance
 * calculator drives the level chosen for each container, and since levels come in coarse steps,
 * the count at that level is interpolated towards the spacing asked for. If the sum stays within
 * the maximum these estimates stand; otherwise they are dropped, and the scans are scaled down and
 * refined as for a plain amount limit.
 */
#include "query/internal/GenericAverageDistanceDataHandle.h"

#include "query/internal/LODCalcContainer.h"
#include <tessaline/query/DistLODCalculater.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

GenericAverageDistanceDataHandle::GenericAverageDistanceDataHandle(
    const std::vector<const VoxelTreeRunTime*>& scans, double spacing,
    const std::vector<QBMemoryMapFile*>* files, const EngineSpatialFilter* spatialFilter,
    const IAttributeFilter* attributeFilter, unsigned long long maxAmount, RequireType requireType,
    PointSourceType source, const PointCloudSegmentFilter* segmentFilter,
    const PointCloudLoadOperator& loadOperator)
    : GenericDataHandle(scans, files, spatialFilter, attributeFilter, requireType, source, segmentFilter,
                        loadOperator),
      m_maxAmount(maxAmount), m_distCalculator(std::make_unique<DistLODCalculater>(spacing)),
      m_spacing(spacing)
{
    // Makes calcLOD ask the level decision, where the amount queries start from the finest level.
    m_useLevelDecision = true;
    m_levelDecision = std::make_unique<LODCalcContainer>(m_distCalculator.get());
}

GenericAverageDistanceDataHandle::~GenericAverageDistanceDataHandle()
{
    // The level decision refers to the calculator: it goes first.
    m_levelDecision.reset();
}

void GenericAverageDistanceDataHandle::refineTreeLODLevel(unsigned long long scanIndex)
{
    GenericDataHandleBase::refineTreeLODLevel(scanIndex);
}

void GenericAverageDistanceDataHandle::computeVoxelExpectationList()
{
    for (const auto& [container, level] : m_insideVoxelWantedLevel) {
        m_voxelExpectationAmount[container] = exactExpectationAmount(container);
    }
    for (const auto& [container, level] : m_intersectVoxelWantedLevel) {
        m_voxelExpectationAmount[container] = exactExpectationAmount(container);
    }
}

void GenericAverageDistanceDataHandle::computeTreeMaxPointNumberExpectationList()
{
    computeVoxelExpectationList();
    computeInvolvedAmounts();
    if (m_totalExpectedAmount > m_maxAmount) {
        // The estimates belong to the levels chosen by spacing. Refinement picks other levels and
        // stores its own amounts for them.
        m_voxelExpectationAmount.clear();
        computeOffsetToLeafNodeMap();
        m_needsRefinement = true;
        m_ratio = m_totalExpectedAmount == 0
                      ? 1.0
                      : static_cast<double>(m_maxAmount) / static_cast<double>(m_totalExpectedAmount);
        scaleScanAmounts(m_ratio);
    } else {
        m_needsRefinement = false;
    }
}

// Interpolates between the counts of the wanted level (a) and the next coarser one (b). With a
// cell of 0.03, a spacing of 0.04, a = 4000 and b = 1000, k is 2 and the result is 0.75 squared
// times 4000, which is 2250.
int GenericAverageDistanceDataHandle::exactExpectationAmount(const VoxelContainer* container) const
{
    const int level = getWantedLevelOfVoxel(container);
    // Level 0 has no coarser level to interpolate with, so its count is taken whole.
    if (level <= 0) {
        return std::max(0, getVoxelAmountAtSpecifiedLevel(container, 0));
    }
    const int a = getVoxelAmountAtSpecifiedLevel(container, level);
    const int b = getVoxelAmountAtSpecifiedLevel(container, level - 1);
    if (a <= 0) {
        return 0;
    }
    if (b <= 0) {
        return a;
    }
    // Levels are cumulative, so the finer level never holds fewer points.
    assert(a >= b);
    double meanScale = 1.0;
    // A uniform scale of (2, 2, 2) has the length 2 times the root of 3, so meanScale becomes 2. A
    // container without an owner counts as unscaled.
    if (const VoxelTreeRunTime* scan = container->getOwner()) {
        meanScale = scan->getScale().length() / std::sqrt(3.0);
    }
    const QBBox& box = container->getSVOBound();
    const double size = (box.getMax().x - box.getMin().x) * meanScale;
    // The cell edge halves with each level: a box 8 wide has cells of 1 at level 3.
    const double cell = size / std::ldexp(1.0, level);
    if (!(cell < m_spacing)) {
        return a;
    }
    if (m_spacing * 0.5 >= cell) {
        return b;
    }
    // With this exponent the curve gives a when the cell equals the spacing and b when it is half
    // of it. The cap of 3 is the growth of a filled volume, where halving the edge makes eight
    // times the cells.
    const double k = std::min(3.0, std::log2(static_cast<double>(a) / static_cast<double>(b)));
    const unsigned long long estimate = halfUp(std::pow(cell / m_spacing, k) * static_cast<double>(a));
    return static_cast<int>(std::clamp<unsigned long long>(estimate, static_cast<unsigned long long>(b),
                                                           static_cast<unsigned long long>(a)));
}

} // namespace Marvane::Tessaline::SDK::Engine
