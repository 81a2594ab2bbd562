// The host's query record: filled once, refusals that leave it empty, the copies it owns and
// frees, and the text it logs itself as.

#include "query/QueryTestFilters.h"
#include "support/CommaLocale.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/query/DataFactoryOption.h>
#include <tessaline/query/PointCloudSpatialFilter.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using Marvane::Tessaline::SDK::Engine::DataFactoryOption;
using Marvane::Tessaline::SDK::Engine::DataFactoryOptionTypedef;
using Marvane::Tessaline::SDK::Engine::QBCode;
using Marvane::Tessaline::SDK::Engine::RequireType;
using Marvane::Tessaline::SDK::Engine::VoxelTreeRunTime;
using tessaline::test::LogCapture;
using tessaline::test::TempDir;
using tessaline::test::TestEngineState;
using tessaline::test::query::FilterCalls;
using tessaline::test::query::FixedLevelCalculator;
using tessaline::test::query::TestAttributeFilter;
using tessaline::test::query::TestBoxFilter;

using Controller = DataFactoryOptionTypedef::PointDensityController;

Controller valueController(double value)
{
    Controller c{};
    c.value = value;
    return c;
}

Controller amountController(unsigned long long amount)
{
    Controller c{};
    c.amount = amount;
    return c;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DataFactoryOptionTest : public testing::Test {
protected:
    QBCode fill(DataFactoryOption& option, int count = 2,
                DataFactoryOptionTypedef::PointSourceType source = DataFactoryOptionTypedef::FROM_DISK)
    {
        return option.setOption(scans, count, DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE,
                                valueController(50.0), true, nullptr, nullptr, RequireType(9), 5000, source,
                                false, nullptr);
    }

    TestEngineState state;
    VoxelTreeRunTime first{&state};
    VoxelTreeRunTime second{&state};
    const VoxelTreeRunTime* scans[2] = {&first, &second};
    FilterCalls calls;
    TempDir dir;
};

TEST_F(DataFactoryOptionTest, FillsOnceAndKeepsTheFirstRecord)
{
    DataFactoryOption option;
    EXPECT_FALSE(option.isSet());
    ASSERT_EQ(fill(option), 100);
    EXPECT_TRUE(option.isSet());
    EXPECT_EQ(option.getScanCount(), 2);
    EXPECT_EQ(option.getScans()[1], &second);
    EXPECT_EQ(option.getDensityType(), DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE);
    EXPECT_EQ(option.getController().value, 50.0);
    EXPECT_TRUE(option.isSerial());
    EXPECT_EQ(option.getRequireType(), RequireType(9));
    EXPECT_EQ(option.getMaxAmount(), 5000u);
    EXPECT_EQ(option.getSource(), DataFactoryOptionTypedef::FROM_DISK);

    const TestBoxFilter box(QBBox({0, 0, 0}, {1, 1, 1}), AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    EXPECT_EQ(option.setOption(scans, 1, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION,
                               amountController(7), false, &box, nullptr, RequireType(), 1,
                               DataFactoryOptionTypedef::FROM_MEMORY_ONLY, false, nullptr),
              101);
    EXPECT_EQ(option.getScanCount(), 2);
    EXPECT_EQ(option.getController().value, 50.0);
    EXPECT_EQ(option.getSpatialFilter(), nullptr);
    EXPECT_EQ(option.getMaxAmount(), 5000u);
    EXPECT_EQ(calls.clones, 0) << "a refused call copies nothing";
}

TEST_F(DataFactoryOptionTest, RefusalsLeaveTheRecordEmpty)
{
    LogCapture log;
    const VoxelTreeRunTime* withNull[2] = {&first, nullptr};
    const struct {
        const char* name;
        const VoxelTreeRunTime* const* array;
        int count;
        DataFactoryOptionTypedef::PointSourceType source;
        QBCode code;
        const wchar_t* line;
    } cases[] = {
        {"memory first", scans, 2, DataFactoryOptionTypedef::MEMORY_FIRST, 107, nullptr},
        {"unknown source", scans, 2, static_cast<DataFactoryOptionTypedef::PointSourceType>(9), 107, nullptr},
        {"negative count", scans, -1, DataFactoryOptionTypedef::FROM_DISK, 101,
         L"Error --> DataFactoryOption::setOption(): expected a scan count of at least 0, got -1"},
        {"null array", nullptr, 2, DataFactoryOptionTypedef::FROM_DISK, 101,
         L"Error --> DataFactoryOption::setOption(): expected a scan array, got null with a count of 2"},
        {"null scan", withNull, 2, DataFactoryOptionTypedef::FROM_DISK, 101,
         L"Error --> DataFactoryOption::setOption(): expected a scan at position 1, got null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFactoryOption option;
        const TestBoxFilter box(QBBox({0, 0, 0}, {1, 1, 1}), AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
        EXPECT_EQ(option.setOption(c.array, c.count, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION,
                                   valueController(0.1), false, &box, nullptr, RequireType(1), 10, c.source,
                                   true, Filesystem::fromNativePath(dir.file("dump.txt")).c_str()),
                  c.code);
        EXPECT_FALSE(option.isSet());
        EXPECT_EQ(option.getScanCount(), 0);
        EXPECT_EQ(option.getSpatialFilter(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir.file("dump.txt"))) << "a refused record is not dumped";
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line));
        }
        // A refused record can still be filled.
        EXPECT_EQ(fill(option), 100);
    }
    // An empty scan list is a query over nothing, not a refusal.
    DataFactoryOption none;
    EXPECT_EQ(fill(none, 0), 100);
}

TEST_F(DataFactoryOptionTest, OwnsCopiesOfTheHostsObjectsAndFreesThemOnce)
{
    {
        DataFactoryOption option;
        auto* calculator = new FixedLevelCalculator(4, calls);
        Controller controller{};
        controller.calculator = calculator;
        auto box = std::make_unique<TestBoxFilter>(QBBox({0, 0, 0}, {1, 1, 1}),
                                                   AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
        auto attribute = std::make_unique<TestAttributeFilter>([](const auto&) { return true; }, calls);
        ASSERT_EQ(option.setOption(scans, 2, DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC, controller,
                                   false, box.get(), attribute.get(), RequireType(), 10,
                                   DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
                  100);
        // The host's objects may go at once.
        calculator->free();
        box.reset();
        attribute.reset();
        EXPECT_EQ(calls.clones, 3);
        EXPECT_EQ(calls.frees, 1);

        ASSERT_NE(option.getController().calculator, nullptr);
        EXPECT_NE(option.getController().calculator, calculator);
        EXPECT_EQ(option.getController().calculator->calcLOD({0, 0, 0}, {1, 1, 1}, QBTransform()), 4);
        ASSERT_NE(option.getSpatialFilter(), nullptr);
        EXPECT_EQ(option.getSpatialFilter()->checkPoint({0.5, 0.5, 0.5}, nullptr),
                  Marvane::Tessaline::SDK::Engine::EngineSpatialFilter::FILTER_INSIDE);
        ASSERT_NE(option.getAttributeFilter(), nullptr);
    }
    // The three copies, each freed once by the record.
    EXPECT_EQ(calls.frees, 4);
}

TEST_F(DataFactoryOptionTest, ACopyThatCannotBeMadeRefusesTheRecord)
{
    // A host calculator whose clone answers nothing: keeping the record would run the query
    // without the host's level rule.
    struct NoClone : FixedLevelCalculator {
        using FixedLevelCalculator::FixedLevelCalculator;
        ILODCalculator* clone() const override { return nullptr; }
    };
    const NoClone calculator(2, calls);
    Controller controller{};
    controller.calculator = &calculator;
    LogCapture log;
    DataFactoryOption option;
    EXPECT_EQ(option.setOption(scans, 2, DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC, controller, false,
                               nullptr, nullptr, RequireType(), 10, DataFactoryOptionTypedef::FROM_DISK,
                               false, nullptr),
              101);
    EXPECT_FALSE(option.isSet());
    EXPECT_TRUE(
        log.contains(L"Error --> DataFactoryOption::setOption(): expected a copy of the level calculator, "
                     L"got null"));
}

TEST_F(DataFactoryOptionTest, DefaultRecordsHoldNothingAndDestroyCleanly)
{
    // The destructor reads the density type and the controller: both are set from the start.
    const DataFactoryOption option;
    EXPECT_EQ(option.getDensityType(), DataFactoryOptionTypedef::DENSITY_POINT_PRECISION);
    EXPECT_EQ(option.getController().amount, 0u);
    EXPECT_EQ(option.getScans(), nullptr);
    EXPECT_EQ(option.getAttributeFilter(), nullptr);
    EXPECT_EQ(option.getRequireType(), RequireType());
    // A filled record of the calculator type without a calculator frees none.
    DataFactoryOption lodWithoutCalculator;
    EXPECT_EQ(lodWithoutCalculator.setOption(scans, 1, DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC,
                                             Controller{}, false, nullptr, nullptr, RequireType(), 1,
                                             DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
              100);
    EXPECT_EQ(lodWithoutCalculator.getController().calculator, nullptr);
}

// The dump of one record of each density type, word for word.
TEST_F(DataFactoryOptionTest, DumpWritesTheRecordAsTheLogReadsIt)
{
    const std::string head = "PointCloudDataFactory: Log Factory Option Info! start!\n"
                             "Number of scan files in current query: 2\n"
                             "PointDensityControlType: ";
    const std::string tail = "MaximPointAmountLimitation: 1000000\n"
                             "Use Spatial Filter? Yes \n"
                             "Use Attribute Filter? No \n"
                             "Require Normal? Yes \n"
                             "Require Color? Yes \n"
                             "Require Intensity? No \n"
                             "Require Lidar Classification? No \n"
                             "Require Primitive Classification? Yes \n"
                             "Require KNN info? No \n"
                             "Point source type:FROM_MEMORY_ONLY\n"
                             "PointCloudDataFactory: Log Factory Option Info! end!\n";
    const struct {
        const char* name;
        DataFactoryOptionTypedef::PointDensityControlType type;
        Controller controller;
        std::string lines;
    } cases[] = {
        {"precision", DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, valueController(0.05),
         "DENSITY_POINT_PRECISION \nPRECISION: 0.05\n"},
        {"percentage, six significant digits", DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE,
         valueController(33.3333333), "DENSITY_POINT_PERCENTAGE \nPERCENTAGE: 33.3333\n"},
        {"amount, an integer", DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION,
         amountController(12345678901ull), "DENSITY_POINT_AMOUNT_LIMITATION \nPOINTAMOUNT: 12345678901\n"},
        {"calculator, no value line", DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC, Controller{},
         "DENSITY_VOXEL_LOD_CALC \n"},
        {"unknown type, runs into the next line",
         static_cast<DataFactoryOptionTypedef::PointDensityControlType>(7), valueController(1.0), ""},
    };
    const TestBoxFilter box(QBBox({0, 0, 0}, {1, 1, 1}), AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    RequireType required;
    required.setIfReqNormal(true);
    required.setIfReqColor(true);
    required.setIfReqPrimitiveClassification(true);
    required.setIfReqTimeStamp(true); // time stamps and segments have no line
    required.setIfReqSegment(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A longer file already there is cut, not overwritten in part.
        dir.write("dump.txt", std::string(4096, 'x'));
        DataFactoryOption option;
        ASSERT_EQ(option.setOption(scans, 2, c.type, c.controller, false, &box, nullptr, required, 1000000,
                                   DataFactoryOptionTypedef::FROM_MEMORY_ONLY, true,
                                   Filesystem::fromNativePath(dir.file("dump.txt")).c_str()),
                  100);
        EXPECT_EQ(readFile(dir.file("dump.txt")), head + c.lines + tail);
    }
}

TEST_F(DataFactoryOptionTest, DumpIgnoresTheLocaleAndFailsSilently)
{
    std::string whyMissing;
    const std::optional<std::locale> comma = tessaline::test::commaDecimalLocale(whyMissing);
    if (!comma) {
        GTEST_SKIP() << whyMissing;
    }
    const std::locale previous = std::locale::global(*comma);
    DataFactoryOption option;
    const QBCode code =
        option.setOption(scans, 2, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, valueController(1234.5),
                         false, nullptr, nullptr, RequireType(), 1000000, DataFactoryOptionTypedef::FROM_DISK,
                         true, Filesystem::fromNativePath(dir.file("dump.txt")).c_str());
    std::locale::global(previous);
    ASSERT_EQ(code, 100);
    const std::string text = readFile(dir.file("dump.txt"));
    EXPECT_NE(text.find("PRECISION: 1234.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MaximPointAmountLimitation: 1000000\n"), std::string::npos) << text;

    // A file that cannot be made: the record is filled all the same, and nothing is logged.
    LogCapture log;
    DataFactoryOption unwritable;
    EXPECT_EQ(unwritable.setOption(scans, 2, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION,
                                   valueController(1.0), false, nullptr, nullptr, RequireType(), 1,
                                   DataFactoryOptionTypedef::FROM_DISK, true,
                                   Filesystem::fromNativePath(dir.file("missing") / "dump.txt").c_str()),
              100);
    EXPECT_TRUE(unwritable.isSet());
    EXPECT_TRUE(log.texts().empty());
    // A path with characters outside ASCII names the file in UTF-8.
    DataFactoryOption named;
    const std::wstring path = Filesystem::fromNativePath(dir.path()) + L"/Optionen-\u00fc.txt";
    EXPECT_EQ(named.setOption(scans, 2, DataFactoryOptionTypedef::DENSITY_POINT_PRECISION,
                              valueController(1.0), false, nullptr, nullptr, RequireType(), 1,
                              DataFactoryOptionTypedef::FROM_DISK, true, path.c_str()),
              100);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / u8"Optionen-\u00fc.txt"));
}

} // namespace
