// The common-level refinement of the amount handle over containers of two sizes (level offsets 0
// and 1), with chosen level counts.

#include "query/internal/GenericAmountLimitationDataHandle.h"

#include "query/QueryTestScans.h"
#include "query/internal/PointCloudLoadOperator.h"

#include <common/QBBox.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::query::containerWithLevels;

// Gives the refinement its inputs directly: the surviving containers, their wanted levels and a
// budget for the scan, with no scan or detection behind them.
class RefineHandle : public GenericAmountLimitationDataHandle {
public:
    explicit RefineHandle(const PointCloudLoadOperator& loader)
        : GenericAmountLimitationDataHandle({nullptr}, nullptr, 0, nullptr, nullptr, RequireType(),
                                            DataFactoryOptionTypedef::FROM_DISK, nullptr, loader)
    {
    }
    // Resizing to one list keeps what is already in it, so containers can be added one after
    // another to scan 0.
    void addInside(const VoxelContainer* c, int level)
    {
        m_survivingVoxels.resize(1);
        m_survivingVoxels[0].push_back(c);
        m_insideVoxelWantedLevel[c] = level;
    }
    // One entry, because the handle has a single scan, index 0.
    void setBudget(unsigned long long budget) { m_scanExpectedAmounts = {budget}; }
    bool recorded(const VoxelContainer* c) const { return m_voxelExpectationAmount.count(c) != 0; }
};

// Containers of different size are refined by a common shift: each one's level is the shift plus
// its own offset, so that their cells match in size.
TEST(GenericAmountLimitationDataHandle, CommonLevelRefinementTable)
{
    // Real-level lists: small {4, 16, 64}, large from its offset {16, 64, 256}; totals 20, 80, 320.
    struct Case {
        const char* name;
        unsigned long long budget;
        int smallLevel;
        int smallAmount;
        int largeLevel;
        int largeAmount;
        bool recorded;
    };
    // With a budget of 100 the total of 80 is too few and 320 is enough, so the shift is 2 and
    // both containers are scaled by 100 / 320: 64 becomes 20 and 256 becomes 80, together exactly
    // the budget. With 50 the shift is 1 and the factor 50 / 80: 16 becomes 10 and 64 becomes 40.
    const Case cases[] = {
        {"a budget of 0 leaves the detection", 0, 2, 64, 3, 256, false},
        {"between the two top levels: factor 100 / 320", 100, 2, 20, 3, 80, true},
        {"between levels 0 and 1: factor 50 / 80", 50, 1, 10, 2, 40, true},
        {"above the top: shift 0, offset levels in full", 1000, 0, 4, 1, 16, true},
        {"below every level: shift 0, offset levels in full", 10, 0, 4, 1, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PointCloudLoadOperator loader;
        RefineHandle handle(loader);
        const auto small = containerWithLevels({4, 16, 64}, QBBox({0, 0, 0}, {1, 1, 1}));
        // Its edges are 2 where the small box has 1, so one halving brings its cells to the same
        // size. That is the offset of 1 asserted below.
        const auto large = containerWithLevels({4, 16, 64, 256}, QBBox({1, 0, 0}, {3, 2, 2}));
        handle.addInside(small.get(), 2);
        handle.addInside(large.get(), 3);
        // Runs once both containers are in and before the refinement, which needs the offsets.
        handle.computeOffsetToLeafNodeMap();
        ASSERT_EQ(handle.getVoxelLevelOffset(small.get()), 0);
        ASSERT_EQ(handle.getVoxelLevelOffset(large.get()), 1);
        handle.setBudget(c.budget);
        handle.refineTreeLODLevel(0);
        EXPECT_EQ(handle.getWantedLevelOfVoxel(small.get()), c.smallLevel);
        EXPECT_EQ(handle.getExpectationVoxelAmount(small.get()), c.smallAmount);
        EXPECT_EQ(handle.getWantedLevelOfVoxel(large.get()), c.largeLevel);
        EXPECT_EQ(handle.getExpectationVoxelAmount(large.get()), c.largeAmount);
        EXPECT_EQ(handle.recorded(small.get()), c.recorded);
        // A scan index past the lists changes nothing.
        handle.refineTreeLODLevel(5);
        // Index 5 lies past the single survivor list and the single budget, so the call must
        // return without touching either.
        EXPECT_EQ(handle.getWantedLevelOfVoxel(small.get()), c.smallLevel);
    }
}

} // namespace
