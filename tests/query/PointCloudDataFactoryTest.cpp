// The query factory on scans from the independent test writer: the codes of its dispatch and what
// it leaves in `out`, the attribute statuses of a result, the amount limit with its log line, and
// the counts against the per-scan expected amounts.

#include "query/QueryTestFilters.h"
#include "query/QueryTestScans.h"
#include "support/LogCapture.h"
#include <tessaline/query/DataFactoryDetailOption.h>
#include <tessaline/query/DataFactoryOption.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudDataFactory.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanKind;
using tessaline::test::query::OpenedScan;

// Only this part of the message is searched for, so the elapsed time in the line may vary.
constexpr wchar_t kAmountLine[] = L"DataFactoryDetailOption::DENSITY_POINT_AMOUNT_LIMITATION";

// A pointer no query may write over.
QBIPointCloudData* sentinel()
{
    // Being static, the object has the same address on each call, which lets a test compare `out`
    // with a second call. It is not a factory result and must not be passed to
    // destroyPointCloudData.
    static EnginePointCloudData data;
    return &data;
}

// Sets just these four requests; whatever else RequireType holds keeps its default.
RequireType wanting(bool normal, bool color, bool primitive, bool timeStamp)
{
    RequireType r;
    r.setIfReqNormal(normal);
    r.setIfReqColor(color);
    r.setIfReqPrimitiveClassification(primitive);
    r.setIfReqTimeStamp(timeStamp);
    return r;
}

// Fills only the controller member that the density type reads and ignores the other argument, so
// callers pass 0 for it. A level calculator query also takes the value branch, and its caller must
// then set the calculator itself. The source keeps its default unless the caller changes it.
DataFactoryDetailOption detailOf(std::vector<const VoxelTreeRunTime*> scans,
                                 DataFactoryOptionTypedef::PointDensityControlType type, double value,
                                 unsigned long long amount, unsigned long long maximum)
{
    DataFactoryDetailOption option;
    option.scans = std::move(scans);
    option.densityType = type;
    if (type == DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION) {
        option.controller.amount = amount;
    } else {
        option.controller.value = value;
    }
    option.maxAmount = maximum;
    return option;
}

// Whether every point of the result is one of the scan's written points in world coordinates.
bool allWrittenPoints(const EnginePointCloudData& data, const OpenedScan& opened)
{
    const QBTransform& transform = opened.scan->getTransform();
    std::vector<QBVector3T<double>> written;
    for (const auto& c : opened.built.containers) {
        for (const auto& p : c.storedPoints) {
            written.push_back(transform * QBVector3T<double>(c.cellMin[0] + 0.001 * p.x,
                                                             c.cellMin[1] + 0.001 * p.y,
                                                             c.cellMin[2] + 0.001 * p.z));
        }
    }
    // An empty result passes, since there is nothing to look up, so callers check the size
    // separately. The search compares each result point with the written ones, up to 1,000 against
    // 10,000 in the amount test, which is worth remembering before enlarging a scan.
    for (unsigned int i = 0; i < data.GetPoints().GetSize(); ++i) {
        const QBVector3T<double>& q = data.GetPoints()[i];
        bool found = false;
        for (const auto& w : written) {
            // Written coordinates lie on a grid of 0.001, so 1e-6 absorbs rounding in the
            // transform without accepting a neighbouring grid position.
            if ((w - q).length() < 1e-6) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Seed and translation are fixed, so scans made here differ only in their container count, points
// per container and time stamps.
ScanFileDescription gridScan(int containers, int points, bool timeStamps)
{
    ScanFileDescription d = ScanFileDescription::grid(ScanKind::Terrestrial, containers, points, 7);
    d.timeStamps = timeStamps;
    d.translation = {3.0, -2.0, 1.0};
    return d;
}

TEST(PointCloudDataFactory, NoScansGiveAnEmptyResultWithNoneStatusesAndPrimitiveClassificationWhenAsked)
{
    // With no scans the total is 0, so there is nothing to take a share of. Both a percentage and
    // an amount must still succeed with an empty result instead of failing.
    for (const auto type : {DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE,
                            DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION}) {
        SCOPED_TRACE(type);
        DataFactoryDetailOption option = detailOf({}, type, 50.0, 100, 1000);
        option.requireType = wanting(true, true, true, true);
        QBIPointCloudData* out = nullptr;
        ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetPoints().GetSize(), 0u);
        EXPECT_EQ(out->HasNormal(), QBIPointCloudData::HAS_RESULT_NONE);
        EXPECT_EQ(out->HasColor(), QBIPointCloudData::HAS_RESULT_NONE);
        EXPECT_EQ(out->HasTimeStamp(), QBIPointCloudData::HAS_RESULT_NONE);
        EXPECT_EQ(out->HasIntensity(), QBIPointCloudData::HAS_RESULT_NONE);
        // This status follows from the request and not from the points: it is ALL although the
        // result is empty, unlike the others that were asked for.
        EXPECT_EQ(out->HasPrimitiveClassification(), QBIPointCloudData::HAS_RESULT_ALL);
        EXPECT_EQ(out->GetNormals().GetSize(), 0u);
        EXPECT_EQ(out->GetColors().GetSize(), 0u);
        PointCloudDataFactory::destroyPointCloudData(out);
    }
    // Destroying null must do nothing, so callers need no check of their own.
    PointCloudDataFactory::destroyPointCloudData(nullptr);
}

TEST(PointCloudDataFactory, RefusedQueriesAnswerTheirCodeAndLeaveOutAlone)
{
    OpenedScan opened(gridScan(4, 50, false));
    // No setOption call has been made on it, which is what the factory refuses with 101.
    const DataFactoryOption unset;
    QBIPointCloudData* out = sentinel();
    EXPECT_EQ(PointCloudDataFactory::generatePointCloudData(out, unset), 101);
    EXPECT_EQ(out, sentinel());
    // A marker that no valid answer here would give: the scan has 200 points, and the count of an
    // accepted query below is 0. Finding 77 afterwards shows that the call did not write.
    unsigned long long count = 77;
    EXPECT_FALSE(PointCloudDataFactory::getPointDataCount(unset, count));
    EXPECT_FALSE(PointCloudDataFactory::getApproximatePointDataCount(unset, count));
    EXPECT_EQ(count, 77u);

    struct Case {
        const char* name;
        DataFactoryOptionTypedef::PointSourceType source;
        // An int, so that the table can hold 4 and -1, which name no density type; it is cast just
        // before use.
        int densityType;
        QBCode code;
        // Counting and generating differ here. An unknown source fails both, but an unknown
        // density type makes generation answer -1 while counting succeeds with 0.
        bool counted;
    };
    const Case cases[] = {
        {"memory first", DataFactoryOptionTypedef::MEMORY_FIRST, 2, 107, false},
        {"source past the known ones", static_cast<DataFactoryOptionTypedef::PointSourceType>(9), 1, 107,
         false},
        {"density type 4", DataFactoryOptionTypedef::FROM_DISK, 4, -1, true},
        {"negative density type", DataFactoryOptionTypedef::FROM_DISK, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built with a known density type so that the controller gets a value; the type and source
        // under test are put in afterwards.
        DataFactoryDetailOption option =
            detailOf({opened.scan.get()}, DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE, 50.0, 0, 1000);
        option.densityType = static_cast<DataFactoryOptionTypedef::PointDensityControlType>(c.densityType);
        option.source = c.source;
        // Reset for each case, so a write by one query cannot hide behind the next.
        out = sentinel();
        EXPECT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), c.code);
        EXPECT_EQ(out, sentinel());
        count = 77;
        EXPECT_EQ(PointCloudDataFactory::getPointDataCount(option, count), c.counted);
        EXPECT_EQ(count, c.counted ? 0u : 77u);
    }
}

TEST(PointCloudDataFactory, AmountIsCappedByTheMaximumAndLogsOneElapsedTimeLine)
{
    OpenedScan opened(gridScan(10, 1000, false));
    ASSERT_EQ(opened.built.totalPoints, 10000u);
    // The wanted amount of 5,000 is above the maximum of 1,000, so the lower figure must win:
    // 1,000 of 10,000 points is a scale of 0.1.
    DataFactoryDetailOption option = detailOf(
        {opened.scan.get()}, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION, 0.0, 5000, 1000);
    option.requireType = wanting(true, true, false, false);

    unsigned long long count = 0;
    ASSERT_TRUE(PointCloudDataFactory::getPointDataCount(option, count));
    // One scan: its entry is 10,000 x 0.1 rounded.
    EXPECT_EQ(count, 1000u);

    // Created after the count, so only messages of the generating query are captured and the line
    // count below is not disturbed.
    LogCapture log;
    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    ASSERT_NE(out, nullptr);
    const unsigned int got = out->GetPoints().GetSize();
    // No allowance for rounding is needed: each of the 10 containers has 1,000 points, and 0.1 of
    // that is exactly 100.
    EXPECT_LE(got, 1000u);
    EXPECT_GE(got, 900u);
    // Attribute arrays run parallel to the points, one entry for each, so their sizes must agree
    // after the cut too.
    EXPECT_EQ(out->GetNormals().GetSize(), got);
    EXPECT_EQ(out->GetColors().GetSize(), got);
    EXPECT_EQ(out->HasNormal(), QBIPointCloudData::HAS_RESULT_ALL);
    EXPECT_TRUE(allWrittenPoints(*static_cast<EnginePointCloudData*>(out), opened));
    int lines = 0;
    for (const auto& message : log.messages()) {
        if (message.text.find(kAmountLine) != std::wstring::npos) {
            ++lines;
            EXPECT_FALSE(message.flag);
        }
    }
    // Exactly one line for the query, not one for each container or step.
    EXPECT_EQ(lines, 1);
    PointCloudDataFactory::destroyPointCloudData(out);
}

TEST(PointCloudDataFactory, TimeStampsOfScansWithoutTheirChunkAreNoneAndLeftOut)
{
    // The same query runs on a scan without and with time stamps, so the difference in the result
    // can only come from the file.
    for (const bool stamps : {false, true}) {
        SCOPED_TRACE(stamps);
        OpenedScan opened(gridScan(3, 40, stamps));
        DataFactoryDetailOption option = detailOf(
            {opened.scan.get()}, DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE, 100.0, 0, 1000000);
        option.requireType = wanting(false, false, false, true);
        QBIPointCloudData* out = nullptr;
        ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
        // 3 containers of 40 points at 100 percent; missing time stamps must not cost any points.
        EXPECT_EQ(out->GetPoints().GetSize(), 120u);
        EXPECT_EQ(out->HasTimeStamp(),
                  stamps ? QBIPointCloudData::HAS_RESULT_ALL : QBIPointCloudData::HAS_RESULT_NONE);
        // Without stamps the array stays empty and is not padded to 120 entries, so a reader has
        // to look at the status before indexing it.
        EXPECT_EQ(out->GetTimeStamp().GetSize(), stamps ? 120u : 0u);
        PointCloudDataFactory::destroyPointCloudData(out);
    }
}

TEST(PointCloudDataFactory, PercentageClampsAndCountsAreTheSumsOfTheScans)
{
    OpenedScan first(gridScan(4, 300, false));
    OpenedScan second(gridScan(6, 200, false));
    // 4 x 300 and 6 x 200 points, 1,200 from each scan and 2,400 together.
    const unsigned long long all = first.built.totalPoints + second.built.totalPoints;
    struct Case {
        double percentage;
        unsigned long long maximum;
        // The clamped percentage of 2,400, cut to the maximum: 150 counts as 100 and gives 2,400,
        // 50 gives 1,200, and a maximum of 600 gives 600. It is the count's answer and not always
        // the size of the result: -5 counts 0, yet every point is returned.
        unsigned long long expectedCount;
        bool everyPoint;
    };
    // A total under the wanted share is not refined; -5 gives budgets of 0, which leave every
    // scan as detected.
    const Case cases[] = {
        {100.0, 1000000, all, true},  {150.0, 1000000, all, true}, {-5.0, 1000000, 0, true},
        {50.0, 1000000, 1200, false}, {100.0, 600, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        DataFactoryDetailOption option =
            detailOf({first.scan.get(), second.scan.get()},
                     DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE, c.percentage, 0, c.maximum);
        unsigned long long count = 0;
        ASSERT_TRUE(PointCloudDataFactory::getPointDataCount(option, count));
        EXPECT_EQ(count, c.expectedCount);
        QBIPointCloudData* out = nullptr;
        ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
        const unsigned int got = out->GetPoints().GetSize();
        if (c.everyPoint) {
            EXPECT_EQ(got, all);
        } else {
            // Each container's share is rounded half up: at most one more point per container.
            EXPECT_LE(got, c.expectedCount + 10);
            // The lower bound leaves room for sampling: at least 960 points for a budget of 1,200,
            // and 480 for one of 600.
            EXPECT_GE(static_cast<double>(got), 0.8 * static_cast<double>(c.expectedCount));
        }
        PointCloudDataFactory::destroyPointCloudData(out);
    }
}

TEST(PointCloudDataFactory, MemoryQueriesGiveTheLoadedPointsOfEveryHandle)
{
    OpenedScan opened(gridScan(4, 200, false));
    unsigned long long loaded = 0;
    int index = 0;
    for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
        // Every other container loaded to its finest level, the rest not at all.
        if (index++ % 2 == 0) {
            const int level = c->getLevelCount() - 1;
            const_cast<VoxelContainer*>(c)->loadTerrestialLODInternal(level, nullptr, true);
            // The writer's containers are looked up by getIndex() and not by position in this
            // loop, so the two lists need not share an order. The entry at the finest level is
            // taken as all the points loaded, so lower levels are not added.
            loaded += opened.built.containers[static_cast<std::size_t>(c->getIndex())]
                          .lodPointCounts[static_cast<std::size_t>(level)];
        }
    }
    // If nothing were loaded, the comparisons below would hold for a query that returned nothing.
    ASSERT_GT(loaded, 0u);
    struct Case {
        DataFactoryOptionTypedef::PointDensityControlType type;
        double value;
    };
    const Case cases[] = {
        {DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE, 100.0},
        {DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, 0.00001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The maximum of 100,000,000 is far above the scan's 800 points, so only what is loaded
        // limits the result.
        DataFactoryDetailOption option = detailOf({opened.scan.get()}, c.type, c.value, 0, 100000000);
        option.source = DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
        QBIPointCloudData* out = nullptr;
        ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
        EXPECT_EQ(out->GetPoints().GetSize(), loaded);
        EXPECT_TRUE(allWrittenPoints(*static_cast<EnginePointCloudData*>(out), opened));
        PointCloudDataFactory::destroyPointCloudData(out);
    }
    // The level calculator: at the finest level every loaded point; at level 0 the level-0 points
    // of the loaded containers only.
    tessaline::test::query::FilterCalls calls;
    // Level 31 must give everything loaded, and level 0 only the coarsest points of the same
    // containers.
    for (const int level : {31, 0}) {
        SCOPED_TRACE(level);
        const tessaline::test::query::FixedLevelCalculator calculator(level, calls);
        DataFactoryDetailOption option = detailOf(
            {opened.scan.get()}, DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC, 0.0, 0, 100000000);
        // Replaces the 0.0 that detailOf put in the controller. The pointer stays valid because
        // calculator and option live in the same loop pass.
        option.controller.calculator = &calculator;
        option.source = DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
        unsigned long long expected = loaded;
        if (level == 0) {
            expected = 0;
            // Starts the alternation again so that this loop picks the same containers as the one
            // that loaded them.
            index = 0;
            for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
                if (index++ % 2 == 0) {
                    expected +=
                        opened.built.containers[static_cast<std::size_t>(c->getIndex())].lodPointCounts[0];
                }
            }
            // Level 0 has to hold fewer points than the finest level, or the two passes could not
            // be told apart.
            ASSERT_LT(expected, loaded);
        }
        QBIPointCloudData* out = nullptr;
        ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
        EXPECT_EQ(out->GetPoints().GetSize(), expected);
        EXPECT_TRUE(allWrittenPoints(*static_cast<EnginePointCloudData*>(out), opened));
        PointCloudDataFactory::destroyPointCloudData(out);
    }

    DataFactoryDetailOption amount = detailOf(
        {opened.scan.get()}, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION, 0.0, 100, 100);
    amount.source = DataFactoryOptionTypedef::FROM_MEMORY_ONLY;
    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, amount), 100);
    // One extra point is allowed for each of the 4 containers, for rounding, even though only two
    // of them are loaded.
    EXPECT_LE(out->GetPoints().GetSize(), 100u + 4u);
    EXPECT_GT(out->GetPoints().GetSize(), 0u);
    PointCloudDataFactory::destroyPointCloudData(out);
}

} // namespace
