/*
 * Turns expected point counts into a level and an amount for each container. The amounts per scan
 * are summed, then scaled by a common ratio when a limit applies. Refinement takes one scan's
 * scaled amount as a budget, finds the level at which its containers together first cover it, and
 * thins out that level by a factor. It needs the surviving containers, their wanted levels and
 * their offsets to be in place beforehand.
 */
#include "query/internal/GenericDataHandleBase.h"

#include <tessaline/scan/VoxelContainer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

GenericDataHandleBase::GenericDataHandleBase(const std::vector<const VoxelTreeRunTime*>& scans,
                                             const std::vector<QBMemoryMapFile*>* files,
                                             RequireType requireType, PointSourceType source,
                                             const PointCloudLoadOperator& loadOperator)
    : PointCloudDataOutputInfo(scans, files, requireType, source, loadOperator)
{
}

GenericDataHandleBase::~GenericDataHandleBase() = default;

int GenericDataHandleBase::calcLOD(const VoxelContainer* container) const
{
    if (m_useLevelDecision && m_levelDecision != nullptr) {
        return m_levelDecision->calcLOD(container);
    }
    // Without a level decision the finest level is used; a container with no levels gets 0.
    return std::max(0, container->getLevelCount() - 1);
}

// Rounds halves up, so 2.5 becomes 3. NaN, zero and negative values give 0, and values too large
// for the type give its maximum.
unsigned long long GenericDataHandleBase::halfUp(double x)
{
    if (!(x > 0.0)) {
        return 0;
    }
    const double rounded = std::trunc(x + 0.5);
    // As a double this literal is 2 to the power of 64, so everything from there on is caught
    // before a cast that would be undefined.
    constexpr double kLimit = 18446744073709551615.0;
    if (rounded >= kLimit) {
        return std::numeric_limits<unsigned long long>::max();
    }
    return static_cast<unsigned long long>(rounded);
}

void GenericDataHandleBase::computeInvolvedAmounts()
{
    // Both the list and the total start afresh, so a repeated call does not add up.
    m_scanExpectedAmounts.assign(getScanCount(), 0);
    m_totalExpectedAmount = 0;
    for (std::size_t s = 0; s < m_scanExpectedAmounts.size(); ++s) {
        m_scanExpectedAmounts[s] = s < m_survivingVoxels.size() ? involvedTotalPointAmount(s) : 0;
        m_totalExpectedAmount += m_scanExpectedAmounts[s];
    }
}

void GenericDataHandleBase::scaleScanAmounts(double ratio)
{
    // Each amount is rounded on its own, so the new sum can differ slightly from the target.
    for (unsigned long long& amount : m_scanExpectedAmounts) {
        amount = halfUp(static_cast<double>(amount) * ratio);
    }
}

void GenericDataHandleBase::limitToAmount(unsigned long long amount)
{
    computeInvolvedAmounts();
    if (m_scanExpectedAmounts.empty() || m_totalExpectedAmount <= amount) {
        m_needsRefinement = false;
        return;
    }
    m_needsRefinement = true;
    // The total is above the amount here and so cannot be zero.
    m_ratio = static_cast<double>(amount) / static_cast<double>(m_totalExpectedAmount);
    scaleScanAmounts(m_ratio);
}

void GenericDataHandleBase::refineTreeLODLevel(unsigned long long scanIndex)
{
    if (scanIndex >= m_survivingVoxels.size() || scanIndex >= m_scanExpectedAmounts.size()) {
        return;
    }
    const std::vector<const VoxelContainer*>& containers = m_survivingVoxels[scanIndex];
    const unsigned long long budget = m_scanExpectedAmounts[scanIndex];
    if (containers.empty() || budget == 0) {
        return;
    }

    // The level minus the offset is a scale shared by the scan's containers, and refinement
    // compares them on it.
    struct Entry {
        const VoxelContainer* container;
        int offset;
        bool inside;
    };
    std::vector<Entry> entries;
    entries.reserve(containers.size());
    int maxReal = std::numeric_limits<int>::min();
    for (const VoxelContainer* c : containers) {
        // A container without an offset counts from its own finest boxes.
        const int offset = std::max(0, getVoxelLevelOffset(c));
        entries.push_back({c, offset, isInsideVoxel(c)});
        maxReal = std::max(maxReal, getWantedLevelOfVoxel(c) - offset);
    }

    int shift = 0;
    double factor = 1.0;
    // A bracket needs two neighbouring levels, so with fewer the containers stay at their offset,
    // unthinned.
    if (maxReal >= 1) {
        std::vector<unsigned long long> totals(static_cast<std::size_t>(maxReal) + 1, 0);
        std::vector<int> list;
        for (const Entry& e : entries) {
            getVoxelPointAmountRealLeafLevelList(e.container, maxReal, e.offset, e.inside, list);
            for (std::size_t j = 0; j < list.size() && j < totals.size(); ++j) {
                totals[j] += static_cast<unsigned long long>(std::max(0, list[j]));
            }
        }
        // Searches from fine to coarse for the two levels that enclose the budget. With totals of
        // 100, 400 and 1600 and a budget of 800, level 2 is chosen with a factor of 0.5.
        for (int level = maxReal; level >= 1; --level) {
            const unsigned long long top = totals[static_cast<std::size_t>(level)];
            const unsigned long long below = totals[static_cast<std::size_t>(level - 1)];
            if (below <= budget && budget <= top) {
                factor = top == 0 ? 1.0 : static_cast<double>(budget) / static_cast<double>(top);
                shift = level;
                break;
            }
        }
    }

    for (const Entry& e : entries) {
        // The common level is shifted back by the container's own offset and may lie beyond its
        // levels, hence the clamp.
        int level = clampToLevels(e.container, static_cast<long long>(e.offset) + shift);
        setWantedLevelOfVoxel(e.container, level);
        // The passing counts of an intersecting container exist only up to the level that was
        // tested.
        if (!e.inside) {
            const IntersectVoxelInfo* info = getIntersectVoxelInfo(e.container);
            if (info != nullptr && info->levelReached >= 0) {
                level = std::min(level, info->levelReached);
            }
        }
        const int amount = std::max(0, getVoxelAmountAtSpecifiedLevel(e.container, level));
        // Only containers that get to the chosen level are thinned. One that ends earlier gives
        // all its points.
        if (level - e.offset >= shift) {
            // For 600 points and a factor of 0.5 this is 300; the share is kept from exceeding the
            // container's own amount, so it also fits an int.
            const unsigned long long share = halfUp(static_cast<double>(amount) * factor);
            m_voxelExpectationAmount[e.container] = static_cast<int>(
                std::min<unsigned long long>(share, static_cast<unsigned long long>(amount)));
        } else {
            m_voxelExpectationAmount[e.container] = amount;
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
