// The flat query record, the ready-made one, the segment record, and the conversion of the host's
// records into the flat one the queries run on.

#include "query/QueryTestFilters.h"
#include "query/QueryTestScans.h"
#include "query/internal/OptionConversion.h"
#include "support/LogCapture.h"
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/query/DataFactoryDescriptionOption.h>
#include <tessaline/query/DataFactoryDetailOption.h>
#include <tessaline/query/DataFactorySegmentOption.h>
#include <tessaline/query/DefaultFactoryOption.h>
#include <tessaline/query/PointCloudSpatialFilter.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::query::FilterCalls;
using tessaline::test::query::OpenedScan;
using tessaline::test::query::TestAttributeFilter;
using tessaline::test::query::TestBoxFilter;

using Controller = DataFactoryOptionTypedef::PointDensityController;

static_assert(std::is_copy_constructible_v<DataFactoryDetailOption>);
static_assert(!std::is_copy_constructible_v<DataFactoryOption>);
static_assert(!std::is_copy_constructible_v<DataFactorySegmentOption>);

ScanFileDescription segmentedScan()
{
    ScanFileDescription description = ScanFileDescription::grid(ScanKind::Terrestrial, 2, 30);
    description.segments = true;
    return description;
}

TEST(DataFactoryDetailOption, DefaultsAndFilling)
{
    const DataFactoryDetailOption fresh;
    EXPECT_TRUE(fresh.scans.empty());
    EXPECT_EQ(fresh.spatialFilter, nullptr);
    EXPECT_EQ(fresh.attributeFilter, nullptr);
    EXPECT_EQ(fresh.segmentFilter, nullptr);
    EXPECT_EQ(fresh.densityType, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION);
    EXPECT_EQ(fresh.controller.amount, 0u);
    EXPECT_EQ(fresh.requireType, RequireType());
    EXPECT_EQ(fresh.maxAmount, 1000000u);
    EXPECT_EQ(fresh.source, DataFactoryOptionTypedef::FROM_DISK);
    EXPECT_FALSE(fresh.serial);
    EXPECT_FALSE(fresh.approximate);

    const OpenedScan opened(segmentedScan());
    const PointCloudSegmentFilter segment(1, opened.scan.get());
    FilterCalls calls;
    const TestBoxFilter box(QBBox({0, 0, 0}, {1, 1, 1}), AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&box);
    const VoxelTreeRunTime* scans[] = {opened.scan.get(), opened.scan.get()};
    DataFactoryDetailOption option;
    option.segmentFilter = &segment;
    Controller amount{};
    amount.amount = 500;
    ASSERT_EQ(option.setOption(scans, 2, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION, amount,
                               true, true, &spatial, nullptr, RequireType(3), 800,
                               DataFactoryOptionTypedef::FROM_MEMORY_ONLY),
              100);
    EXPECT_EQ(option.scans.size(), 2u);
    EXPECT_EQ(option.controller.amount, 500u);
    EXPECT_EQ(option.spatialFilter, &spatial);
    EXPECT_EQ(option.segmentFilter, &segment) << "the segment filter keeps its value";
    EXPECT_TRUE(option.serial);
    EXPECT_TRUE(option.approximate);
    EXPECT_EQ(option.maxAmount, 800u);
    // Copies share the filters.
    const DataFactoryDetailOption copy = option;
    EXPECT_EQ(copy.spatialFilter, &spatial);

    // A bad scan list changes nothing.
    LogCapture log;
    const VoxelTreeRunTime* withNull[] = {nullptr};
    EXPECT_EQ(option.setOption(withNull, 1, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, Controller{},
                               false, false, nullptr, nullptr, RequireType(), 1,
                               DataFactoryOptionTypedef::FROM_DISK),
              101);
    EXPECT_EQ(option.setOption(nullptr, 3, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, Controller{},
                               false, false, nullptr, nullptr, RequireType(), 1,
                               DataFactoryOptionTypedef::FROM_DISK),
              101);
    EXPECT_EQ(option.setOption(scans, -2, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, Controller{},
                               false, false, nullptr, nullptr, RequireType(), 1,
                               DataFactoryOptionTypedef::FROM_DISK),
              101);
    EXPECT_EQ(option.scans.size(), 2u);
    EXPECT_EQ(option.maxAmount, 800u);
    EXPECT_TRUE(
        log.contains(L"Error --> DataFactoryDetailOption::setOption(): expected a scan at position 0, got "
                     L"null"));
}

TEST(DefaultFactoryOption, OneScanByTheDefaultSpacingRule)
{
    const OpenedScan opened(segmentedScan());
    const DataFactoryDetailOption option = DefaultFactoryOption::defaultDetailFatoryOption(opened.scan.get());
    ASSERT_EQ(option.scans.size(), 1u);
    EXPECT_EQ(option.scans[0], opened.scan.get());
    EXPECT_EQ(option.densityType, DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC);
    EXPECT_EQ(option.controller.calculator, nullptr);
    EXPECT_EQ(option.spatialFilter, nullptr);
    EXPECT_EQ(option.attributeFilter, nullptr);
    EXPECT_EQ(option.segmentFilter, nullptr);
    EXPECT_EQ(option.requireType, RequireType());
    EXPECT_EQ(option.maxAmount, 1000000u);
    EXPECT_EQ(option.source, DataFactoryOptionTypedef::FROM_DISK);
    EXPECT_FALSE(option.serial);
    EXPECT_FALSE(option.approximate);

    LogCapture log;
    EXPECT_TRUE(DefaultFactoryOption::defaultDetailFatoryOption(nullptr).scans.empty());
    EXPECT_TRUE(log.contains(
        L"Error --> DefaultFactoryOption::defaultDetailFatoryOption(): expected a scan, got null"));
}

TEST(DataFactorySegmentOption, NarrowsTheRecordToOneSegmentOfOneScan)
{
    const OpenedScan opened(segmentedScan());
    Controller precision{};
    precision.value = 0.05;
    DataFactorySegmentOption option;
    EXPECT_EQ(option.getSegmentFilter(), nullptr);
    ASSERT_EQ(option.setOption(opened.scan.get(), DataFactoryOptionTypedef::DENSITY_POINT_PRECISION,
                               precision, 2, false, nullptr, nullptr, RequireType(91), 1000,
                               DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
              100);
    ASSERT_EQ(option.getScanCount(), 1);
    EXPECT_EQ(option.getScans()[0], opened.scan.get());
    ASSERT_NE(option.getSegmentFilter(), nullptr);
    EXPECT_EQ(option.getSegmentFilter()->getSegmentId(), 2);
    EXPECT_EQ(option.getSegmentFilter()->getScan(), opened.scan.get());
    // The box was read from the scan's segment records.
    EXPECT_TRUE(option.getSegmentFilter()->isSegmentBoxValid());

    // Filled once.
    const PointCloudSegmentFilter* first = option.getSegmentFilter();
    EXPECT_EQ(option.setOption(opened.scan.get(), DataFactoryOptionTypedef::DENSITY_POINT_PRECISION,
                               precision, 3, false, nullptr, nullptr, RequireType(), 1,
                               DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
              101);
    EXPECT_EQ(option.getSegmentFilter(), first);
    EXPECT_EQ(option.getSegmentFilter()->getSegmentId(), 2);
}

TEST(DataFactorySegmentOption, RefusalsLeaveItWithoutSegmentFilter)
{
    const OpenedScan opened(segmentedScan());
    DataFactorySegmentOption memoryFirst;
    EXPECT_EQ(memoryFirst.setOption(opened.scan.get(), DataFactoryOptionTypedef::DENSITY_POINT_PRECISION,
                                    Controller{}, 1, false, nullptr, nullptr, RequireType(), 1,
                                    DataFactoryOptionTypedef::MEMORY_FIRST, false, nullptr),
              107);
    EXPECT_FALSE(memoryFirst.isSet());
    EXPECT_EQ(memoryFirst.getSegmentFilter(), nullptr);

    LogCapture log;
    DataFactorySegmentOption noScan;
    EXPECT_EQ(noScan.setOption(nullptr, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, Controller{}, 1,
                               false, nullptr, nullptr, RequireType(), 1, DataFactoryOptionTypedef::FROM_DISK,
                               false, nullptr),
              101);
    EXPECT_EQ(noScan.getSegmentFilter(), nullptr);
    EXPECT_TRUE(log.contains(L"Error --> DataFactorySegmentOption::setOption(): expected a scan, got null"));
}

TEST(DataFactoryDescriptionOption, NewRecordNamesNoQuery)
{
    const DataFactoryDescriptionOption option;
    EXPECT_EQ(option.kind, -1);
    EXPECT_EQ(option.engineState, nullptr);
    EXPECT_EQ(option.scanIndex, 0);
    EXPECT_EQ(option.worldPoint, QBVector3T<double>(0.0, 0.0, 0.0));
}

TEST(OptionConversion, CarriesTheRecordIntoAFreshDetailOption)
{
    const OpenedScan opened(segmentedScan());
    FilterCalls calls;
    const TestBoxFilter box(QBBox({0, 0, 0}, {1, 1, 1}), AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const TestAttributeFilter attribute([](const VoxelLeafNode&) { return true; }, calls);
    const VoxelTreeRunTime* scans[] = {opened.scan.get()};
    Controller amount{};
    amount.amount = 4321;
    DataFactoryOption option;
    ASSERT_EQ(option.setOption(scans, 1, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION, amount,
                               true, &box, &attribute, RequireType(17), 999,
                               DataFactoryOptionTypedef::FROM_MEMORY_ONLY, false, nullptr),
              100);

    // Whatever the target held before is replaced.
    DataFactoryDetailOption detail;
    detail.scans.assign(3, nullptr);
    detail.approximate = true;
    const PointCloudSegmentFilter stale(1, opened.scan.get());
    detail.segmentFilter = &stale;
    ASSERT_EQ(optionToDetailOption(option, detail, false), 100);
    EXPECT_EQ(detail.scans, std::vector<const VoxelTreeRunTime*>{opened.scan.get()});
    EXPECT_EQ(detail.densityType, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION);
    EXPECT_EQ(detail.controller.amount, 4321u);
    EXPECT_EQ(detail.spatialFilter, option.getSpatialFilter());
    EXPECT_EQ(detail.attributeFilter, option.getAttributeFilter());
    EXPECT_EQ(detail.segmentFilter, nullptr);
    EXPECT_EQ(detail.requireType, RequireType(17));
    EXPECT_EQ(detail.maxAmount, 999u);
    EXPECT_EQ(detail.source, DataFactoryOptionTypedef::FROM_MEMORY_ONLY);
    EXPECT_TRUE(detail.serial);
    EXPECT_FALSE(detail.approximate);

    // The segment record brings its own filter; the approximate count asks for extrapolation.
    DataFactorySegmentOption segmentOption;
    ASSERT_EQ(segmentOption.setOption(opened.scan.get(), DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE,
                                      amount, 1, false, nullptr, nullptr, RequireType(), 10,
                                      DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
              100);
    ASSERT_EQ(optionToDetailOption(segmentOption, detail, true), 100);
    EXPECT_EQ(detail.segmentFilter, segmentOption.getSegmentFilter());
    EXPECT_EQ(detail.spatialFilter, nullptr);
    EXPECT_TRUE(detail.approximate);
    EXPECT_FALSE(detail.serial);
}

} // namespace
