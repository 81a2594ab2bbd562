// The average-spacing handle: its estimate between two levels' counts, and a query through the
// factory on a written scan.

#include "query/internal/GenericAverageDistanceDataHandle.h"

#include "query/QueryTestScans.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/query/DataFactoryDetailOption.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudDataFactory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::query::containerWithLevels;
using tessaline::test::query::OpenedScan;

// Opens the estimate to direct calls. The spacing is given at construction and the wanted level is
// set by hand, so no scan is needed.
class EstimateHandle : public GenericAverageDistanceDataHandle {
public:
    EstimateHandle(double spacing, const PointCloudLoadOperator& loader)
        : GenericAverageDistanceDataHandle({nullptr}, spacing, nullptr, nullptr, nullptr, 1000000,
                                           RequireType(), DataFactoryOptionTypedef::FROM_DISK, nullptr,
                                           loader)
    {
    }
    // Only the wanted level is set: the estimate is asked for one container at a time and needs no
    // survivor list.
    void addInside(const VoxelContainer* c, int level) { m_insideVoxelWantedLevel[c] = level; }
};

// Where the spacing lies between the cells of two levels, the estimate scales the finer level's
// count by (cell / spacing)^k, with k taken from the growth between the two counts.
TEST(GenericAverageDistanceDataHandle, EstimateStaysBetweenTheCountsOfTheTwoLevels)
{
    // A unit cell without a scan (mean scale 1): the cell of level L is 1 / 2^L.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> levels;
        int wanted;
        double spacing;
        int expected;
    };
    // At wanted level 2 the cell is 0.25 and at level 1 it is 0.5, so the spacings 0.25 and 0.5
    // land on the two ends, 160 and 40, and 0.3 and 0.4 fall between them. With an empty level
    // below there is no growth to take an exponent from, and the level's own count is the answer.
    const Case cases[] = {
        {"level 0 gives its count", {10, 40, 160}, 0, 0.3, 10},
        {"cell at the spacing gives the level", {10, 40, 160}, 2, 0.25, 160},
        {"cell at half the spacing gives the level below", {10, 40, 160}, 2, 0.5, 40},
        // k = log2(160 / 40) = 2: (0.25 / 0.3)^2 x 160 = 111.1.
        {"between: the spacing power", {10, 40, 160}, 2, 0.3, 111},
        // k capped at 3: (0.25 / 0.4)^3 x 1000 = 244.1.
        {"between: the exponent capped at 3", {1, 10, 1000}, 2, 0.4, 244},
        {"no points below gives the level", {0, 0, 160}, 2, 0.3, 160},
        {"no points at all", {0, 0, 0}, 2, 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PointCloudLoadOperator loader;
        EstimateHandle handle(c.spacing, loader);
        const auto container = containerWithLevels(c.levels);
        handle.addInside(container.get(), c.wanted);
        const int estimate = handle.exactExpectationAmount(container.get());
        EXPECT_EQ(estimate, c.expected);
        // Level 0 has no level below, so wanted - 1 would index before the start of the vector.
        if (c.wanted > 0) {
            EXPECT_GE(estimate, static_cast<int>(c.levels[static_cast<std::size_t>(c.wanted - 1)]));
            EXPECT_LE(estimate, static_cast<int>(c.levels[static_cast<std::size_t>(c.wanted)]));
        }
    }
}

// Two queries on one scan: the spacing alone first, then the same spacing under a maximum that is
// smaller than the result.
TEST(GenericAverageDistanceDataHandle, FactoryQueryGivesWrittenPointsAndTheMaximumCutsThem)
{
    OpenedScan opened(ScanFileDescription::grid(ScanKind::Terrestrial, 6, 500, 3));
    DataFactoryDetailOption option;
    option.scans = {opened.scan.get()};
    option.densityType = DataFactoryOptionTypedef::DENSITY_POINT_PRECISION;
    option.controller.value = 0.0001;
    // Large enough not to interfere, so that the spacing alone decides the first result.
    option.maxAmount = 100000000;
    QBIPointCloudData* out = nullptr;
    // A spacing finer than any cell: every point.
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    EXPECT_EQ(out->GetPoints().GetSize(), opened.built.totalPoints);
    PointCloudDataFactory::destroyPointCloudData(out);

    option.maxAmount = 1000;
    unsigned long long count = 0;
    ASSERT_TRUE(PointCloudDataFactory::getPointDataCount(option, count));
    // The count stops exactly at the maximum, while the points generated below may pass it
    // slightly.
    EXPECT_EQ(count, 1000u);
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    // The cut is spread over the containers and each share is rounded, hence the allowance of one
    // point per container.
    EXPECT_LE(out->GetPoints().GetSize(), 1000u + opened.built.containers.size());
    // An empty result would satisfy the upper bound too, so this rules it out.
    EXPECT_GT(out->GetPoints().GetSize(), 0u);
    PointCloudDataFactory::destroyPointCloudData(out);
}

} // namespace
