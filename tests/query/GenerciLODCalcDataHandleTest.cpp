// The level-calculator handle's walk down: a table of containers with chosen level counts, and a
// query through the factory on a written scan.

#include "query/internal/GenerciLODCalcDataHandle.h"

#include "query/QueryTestScans.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/query/DataFactoryDetailOption.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudDataFactory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::query::containerWithLevels;
using tessaline::test::query::OpenedScan;

// Fills the protected state that the walk down reads, so refineTreeLODLevel can be run on made-up
// containers without a scan or a detection pass before it.
class WalkHandle : public GenerciLODCalcDataHandle {
public:
    explicit WalkHandle(const PointCloudLoadOperator& loader)
        : GenerciLODCalcDataHandle({nullptr}, nullptr, nullptr, nullptr, nullptr, 0, RequireType(),
                                   DataFactoryOptionTypedef::FROM_DISK, nullptr, loader)
    {
    }
    // The list entry and the wanted level belong together: the walk for scan 0 finds the container
    // through the first and starts from the second.
    void addInside(const VoxelContainer* c, int level)
    {
        m_survivingVoxels.resize(1);
        m_survivingVoxels[0].push_back(c);
        m_insideVoxelWantedLevel[c] = level;
    }
    void setRatio(double ratio) { m_ratio = ratio; }
    // Uses count rather than operator[], which would insert the entry it is asked about.
    bool recorded(const VoxelContainer* c) const { return m_voxelExpectationAmount.count(c) != 0; }
};

TEST(GenerciLODCalcDataHandle, WalkDownNeverRaisesALevelAndFallsBackToAllOfLevelZero)
{
    // The field recorded tells whether the walk stored an amount of its own. Where it did not, as
    // at level 0, the expected amount is that level's full count.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> levels;
        int wanted;
        double ratio;
        int endLevel;
        int delivered;
        bool recorded;
    };
    // In the second row the target, 160 x 0.25 = 40, equals the count of level 1, and equality is
    // enough to stay at level 2. In the last row 9 x 0.5 = 4.5 is rounded up to 5.
    const Case cases[] = {
        {"target between levels 1 and 2", {10, 40, 160, 640}, 3, 0.1, 2, 64, true},
        {"target at the count below keeps the level", {10, 40, 160, 640}, 2, 0.25, 2, 40, true},
        {"target below level 0", {100, 200, 400}, 2, 0.1, 0, 100, false},
        {"wanted level 0", {50, 90}, 0, 0.1, 0, 50, false},
        {"ratio 1 keeps the level", {10, 40, 160}, 2, 1.0, 2, 160, true},
        {"half-up target", {1, 3, 9}, 2, 0.5, 2, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PointCloudLoadOperator loader;
        WalkHandle handle(loader);
        const auto container = containerWithLevels(c.levels);
        handle.addInside(container.get(), c.wanted);
        handle.setRatio(c.ratio);
        handle.refineTreeLODLevel(0);
        EXPECT_EQ(handle.getWantedLevelOfVoxel(container.get()), c.endLevel);
        // Holds for each row whatever its expected numbers are: the walk may lower a level but not
        // raise it.
        EXPECT_LE(handle.getWantedLevelOfVoxel(container.get()), c.wanted);
        EXPECT_EQ(handle.getExpectationVoxelAmount(container.get()), c.delivered);
        EXPECT_EQ(handle.recorded(container.get()), c.recorded);
    }
}

// The first query runs with room to spare and gives the baseline; the second allows a quarter of
// it and has to be refined.
TEST(GenerciLODCalcDataHandle, FactoryQueryKeepsUnderTheMaximumPlusTheLevelZeroFallbacks)
{
    ScanFileDescription d = ScanFileDescription::grid(ScanKind::Terrestrial, 8, 400, 5);
    OpenedScan opened(d);
    DataFactoryDetailOption option;
    option.scans = {opened.scan.get()};
    option.densityType = DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC;
    option.controller.calculator = nullptr;

    // Far above what this scan holds, so the maximum does not cut the first query.
    option.maxAmount = 100000000;
    unsigned long long unrefined = 0;
    ASSERT_TRUE(PointCloudDataFactory::getPointDataCount(option, unrefined));
    ASSERT_GT(unrefined, 0u);
    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    EXPECT_EQ(out->GetPoints().GetSize(), unrefined);
    // The first result is given back before out is reused, as the second query overwrites the
    // pointer.
    PointCloudDataFactory::destroyPointCloudData(out);

    option.maxAmount = unrefined / 4;
    unsigned long long levelZero = 0;
    for (const auto& c : opened.built.containers) {
        levelZero += c.lodPointCounts[0];
    }
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    const unsigned long long got = out->GetPoints().GetSize();
    EXPECT_LT(got, unrefined);
    // The maximum is not a hard limit. Containers that fall to level 0 deliver all of it, hence
    // levelZero, and rounding half up can add a fraction of a point to each of the others, which
    // one point per container covers.
    EXPECT_LE(got, option.maxAmount + levelZero + opened.built.containers.size());
    PointCloudDataFactory::destroyPointCloudData(out);
}

} // namespace
