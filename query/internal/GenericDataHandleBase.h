#pragma once

// The base of every data handle: the output part, the level decision that gives each container
// its starting level, and what the density refinement keeps per scan. The three operations a
// handle adds (slots 2 to 4 after reserveCurQueryLength and the destructor) are the refinement of
// one scan's levels, the detection of the surviving containers, and the expected amounts per
// scan; the density handles supply them.

#include "query/internal/LODDecisionBaseContainer.h"
#include "query/internal/PointCloudDataOutputInfo.h"

#include <memory>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class GenericDataHandleBase : public PointCloudDataOutputInfo {
public:
    GenericDataHandleBase(const std::vector<const VoxelTreeRunTime*>& scans,
                          const std::vector<QBMemoryMapFile*>* files, RequireType requireType,
                          PointSourceType source, const PointCloudLoadOperator& loadOperator);
    // Deletes the level decision.
    ~GenericDataHandleBase() override;

    // Slot 2: lowers the levels and amounts of the scan at `scanIndex` to fit its expected amount.
    // The body here (which the density handles call) gives every surviving container of the scan
    // one common real level (wanted level minus level offset), the coarsest at which the scan's
    // budget lies between the totals of that level and the one below, and records each
    // container's share of the budget; with no such level every container drops to its offset
    // level in full. A scan without containers or with a budget of 0 is left as detected.
    virtual void refineTreeLODLevel(unsigned long long scanIndex) = 0;
    // Slot 3: finds the surviving containers with their starting levels and intersection records.
    virtual void detectSurvivingVoxelContainersAndComputeLODLevel() = 0;
    // Slot 4: the expected amount of every scan, and whether refinement is needed.
    virtual void computeTreeMaxPointNumberExpectationList() = 0;

    // A container's starting level: the level decision's, when the handle uses one and holds one;
    // otherwise the container's finest level (its level count - 1, at least 0).
    int calcLOD(const VoxelContainer* container) const;

    const std::vector<unsigned long long>& getScanExpectedAmounts() const { return m_scanExpectedAmounts; }
    unsigned long long getTotalExpectedAmount() const { return m_totalExpectedAmount; }
    bool needsRefinement() const { return m_needsRefinement; }
    double getRatio() const { return m_ratio; }

    // The rounding of the refinement: the truncation of x + 0.5 (0 for what is not positive).
    static unsigned long long halfUp(double x);

protected:
    // The start of every slot 4: one entry per scan, the sum of its surviving containers'
    // expected amounts; the total of them.
    void computeInvolvedAmounts();
    // Every per-scan entry := halfUp(entry x ratio).
    void scaleScanAmounts(double ratio);
    // The amount limit of the amount handles: nothing to refine while the total fits `amount`,
    // else the ratio amount / total and every per-scan entry scaled by it.
    void limitToAmount(unsigned long long amount);

    // Owned; null for none.
    std::unique_ptr<LODDecisionBaseContainer> m_levelDecision;
    // Indexed like the scan list.
    std::vector<unsigned long long> m_scanExpectedAmounts;
    // The sum of the expected amounts (count queries).
    unsigned long long m_totalExpectedAmount = 0;
    bool m_useLevelDecision = false;
    bool m_needsRefinement = true;
    // Wanted points over available points, set by slot 4.
    double m_ratio = 1.0;
};

} // namespace Marvane::Tessaline::SDK::Engine
