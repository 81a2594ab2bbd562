// The rough amount handle on a written scan: one level for the containers from their own counts,
// then the amount limit through the fetch order.

#include "query/internal/GenericRoughAmountLimitationDataHandle.h"

#include "query/QueryTestScans.h"
#include "query/internal/PointCloudDataFetchHelper.h"
#include "query/internal/PointCloudLoadOperator.h"
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/scan/VoxelContainer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::query::OpenedScan;

TEST(GenericRoughAmountLimitationDataHandle, ContainersShareOneLevelAndTheResultKeepsToTheAmount)
{
    // The scan is shared by both cases, while the handle and the data are built anew in each, so
    // no level or point carries over from the first amount to the second.
    OpenedScan opened(ScanFileDescription::grid(ScanKind::Terrestrial, 8, 400, 9));
    const PointCloudLoadOperator loader;
    struct Case {
        unsigned long long amount;
        bool unrefined;
    };
    // The large amount leaves the common level as it is, so exact levels and counts can be
    // checked; the small one makes the limit bite, and just its bounds are checked.
    for (const Case c : {Case{1000000, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.amount);
        GenericRoughAmountLimitationDataHandle handle({opened.scan.get()}, nullptr, c.amount, nullptr,
                                                      nullptr, RequireType(),
                                                      DataFactoryOptionTypedef::FROM_DISK, nullptr, loader);
        EnginePointCloudData data;
        // Everything below reads the outcome of this fetch, so any other return value ends the
        // test here.
        ASSERT_EQ(PointCloudDataFetchHelper::fetchPoints(handle, data, false), 100);
        // amount x 8 containers passes every level's total: the common level is the containers'
        // smallest level count, clamped into each container's levels.
        int smallest = 32;
        // Takes the minimum of the level counts, with 32 as the start value; counts of 6, 5 and 7
        // would give 5.
        for (const auto& built : opened.built.containers) {
            smallest = std::min(smallest, static_cast<int>(built.numLevels));
        }
        unsigned long long atCommonLevel = 0;
        for (const VoxelContainer* container : handle.getSurvivingVoxelList().at(0)) {
            // Looks the written container up by its index, so the order of the surviving list
            // doesn't matter.
            const auto& built = opened.built.containers[static_cast<std::size_t>(container->getIndex())];
            // The smallest value is a count but is used as a level, so the container that supplied
            // it must be clamped: with 5, a container of 5 levels gets level 4 and one of 7 gets
            // level 5.
            const int expected = std::min(smallest, static_cast<int>(built.numLevels) - 1);
            atCommonLevel += built.lodPointCounts[static_cast<std::size_t>(expected)];
            if (c.unrefined) {
                EXPECT_EQ(handle.getWantedLevelOfVoxel(container), expected);
            }
        }
        if (c.unrefined) {
            EXPECT_EQ(data.GetPoints().GetSize(), atCommonLevel);
        } else {
            EXPECT_GT(data.GetPoints().GetSize(), 0u);
            // The result may pass the amount by up to one point for each container, so with 8
            // containers the bound is 1008.
            EXPECT_LE(data.GetPoints().GetSize(), c.amount + opened.built.containers.size());
        }
    }
}

} // namespace
