// Queries through the factory with spatial and attribute filters, from disk and from loaded points,
// checked against the points the test writer stored: every handle gives exactly the points the
// filters let through; counts over several scans are the sums of the scans' counts; and a scan
// whose share of an amount rounds to 0 keeps what detection gave it.

#include "query/QueryTestFilters.h"
#include "query/QueryTestScans.h"
#include <tessaline/query/DataFactoryOption.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudDataFactory.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::query::FilterCalls;
using tessaline::test::query::FixedLevelCalculator;
using tessaline::test::query::OpenedScan;
using tessaline::test::query::TestAttributeFilter;
using tessaline::test::query::TestBoxFilter;
using Type = DataFactoryOptionTypedef::PointDensityControlType;
using Source = DataFactoryOptionTypedef::PointSourceType;

// Keeps the world position beside the stored record, because the box is tested in world
// coordinates and the colour on the values as written.
struct WorldPoint {
    QBVector3T<double> position;
    ScanFilePoint stored;
};

// Rebuilds the expected positions without asking the factory. Stored coordinates count steps of
// 0.001 from the cell's minimum, and the scan's transform is applied last: with a cell at x = 100
// and a shift of 3, a stored x of 2048 gives 100 + 2.048 + 3 = 105.048.
std::vector<WorldPoint> writtenPoints(const OpenedScan& opened)
{
    const QBTransform& transform = opened.scan->getTransform();
    std::vector<WorldPoint> points;
    for (const auto& c : opened.built.containers) {
        for (const auto& p : c.storedPoints) {
            points.push_back(
                {transform * QBVector3T<double>(c.cellMin[0] + 0.001 * p.x, c.cellMin[1] + 0.001 * p.y,
                                                c.cellMin[2] + 0.001 * p.z),
                 p});
        }
    }
    return points;
}

// Both ends of the box belong to it. The margin of 1e-9 keeps a point on a face inside when the
// arithmetic has rounded it slightly outward, and is tiny beside the 0.001 step of stored
// coordinates.
bool inBox(const QBVector3T<double>& p, const QBBox& box)
{
    const double eps = 1e-9;
    return p.x >= box.getMin().x - eps && p.y >= box.getMin().y - eps && p.z >= box.getMin().z - eps &&
           p.x <= box.getMax().x + eps && p.y <= box.getMax().y + eps && p.z <= box.getMax().z + eps;
}

// The translation decides which cells a test's box reaches, so changing one also changes the cell
// numbers worked out in that test.
ScanFileDescription gridScan(int containers, int points, std::array<double, 3> translation,
                             std::uint64_t seed)
{
    ScanFileDescription d = ScanFileDescription::grid(ScanKind::Terrestrial, containers, points, seed);
    d.translation = translation;
    return d;
}

// A query from memory sees just what is loaded, so this has to run before one that expects every
// point. Each container goes to its last level, and the cast is needed because loading changes a
// container that the loop holds by const pointer.
void loadEverything(const OpenedScan& opened)
{
    for (const VoxelContainer* c : opened.scan->getVoxelContainerList()) {
        const_cast<VoxelContainer*>(c)->loadTerrestialLODInternal(c->getLevelCount() - 1, nullptr, true);
    }
}

// The controller of a query that takes every point the filters let through.
struct EveryPoint {
    const char* name;
    Type type;
};
// Each type relies on the switch in fill() for a controller value that holds no point back. A type
// added here without its own case there would get the level calculator.
constexpr EveryPoint kEveryPointHandles[] = {
    {"percentage", DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE},
    {"spacing", DataFactoryOptionTypedef::DENSITY_POINT_PRECISION},
    {"amount", DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION},
    {"level calculator", DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC},
};

class PointCloudDataFactoryFilters : public testing::Test {
protected:
    void SetUp() override
    {
        // Six cells of 250 points give the 1,500 points that the amount test checks for.
        m_scan = std::make_unique<OpenedScan>(gridScan(6, 250, {3.0, -2.0, 1.0}, 11));
        m_points = writtenPoints(*m_scan);
    }

    // Fills `option` over the given scans for the handle, taking every point.
    void fill(DataFactoryOption& option, const std::vector<const VoxelTreeRunTime*>& scans, Type type,
              const AQBSpatialFilter* spatial, const IAttributeFilter* attribute, Source source)
    {
        // Starts out zeroed, since each branch below sets just the one member its density type
        // reads.
        DataFactoryOptionTypedef::PointDensityController controller{};
        switch (type) {
        case DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE:
            controller.value = 100.0;
            break;
        case DataFactoryOptionTypedef::DENSITY_POINT_PRECISION:
            // A hundredth of the 0.001 step of stored coordinates, so the spacing asks for more
            // detail than the scan can hold.
            controller.value = 0.00001;
            break;
        case DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION:
            // Far above the 1,500 points of the scan, so the amount never cuts the result; the
            // same figure is passed as the maximum below for the same reason.
            controller.amount = 100000000;
            break;
        default:
            // The controller holds a plain pointer, so the calculator is a fixture member that
            // outlives the query run after fill() returns.
            controller.calculator = &m_finest;
            break;
        }
        RequireType wanted;
        wanted.setIfReqColor(true);
        // A failed ASSERT leaves only fill(), not the test that called it; the caller would go on
        // with an option that was not set up.
        ASSERT_EQ(option.setOption(scans.data(), static_cast<int>(scans.size()), type, controller, false,
                                   spatial, attribute, wanted, 100000000, source, false, nullptr),
                  100);
    }

    // Has to stay above m_finest, which is given m_calls when it is constructed: members are
    // initialised in the order of declaration.
    FilterCalls m_calls;
    FixedLevelCalculator m_finest{31, m_calls};
    std::unique_ptr<OpenedScan> m_scan;
    std::vector<WorldPoint> m_points;
};

TEST_F(PointCloudDataFactoryFilters, EveryHandleGivesExactlyThePointsTheFiltersLetThroughFromDiskAndMemory)
{
    // The cells lie from (103, 198, 301) in steps of 4.096 (two along x and y, two along z). The
    // box takes the two cells at the lowest x and y whole and cuts through the other four; the
    // attribute filter takes points with a red value of 128 or more.
    const QBBox box({90.0, 190.0, 290.0}, {103.0 + 4.096 + 1.5, 198.0 + 4.096 + 0.5, 400.0});
    // The box ends at x = 108.596 and y = 202.596. The second column of cells starts at x =
    // 107.096 and the second row at y = 202.096, so the cut falls 1.5 and 0.5 into them, and the
    // result depends on tests of single points as well as of whole cells.
    const TestBoxFilter spatial(box, AQBSpatialFilter::FILTER_TYPE_VOLUME, m_calls);
    // One rule serves both sides: the filter applies it to the red of a leaf node, the expectation
    // to the red the writer stored.
    const auto reddish = [](std::uint8_t red) { return red >= 128; };
    const TestAttributeFilter attribute([&](const VoxelLeafNode& leaf) { return reddish(leaf.getRGBA().x); },
                                        m_calls);
    // With every container at its finest level, memory and disk must give the same points, so one
    // expected list serves both sources.
    loadEverything(*m_scan);

    struct Filters {
        const char* name;
        const AQBSpatialFilter* spatial;
        const IAttributeFilter* attribute;
    };
    const Filters filterCases[] = {
        {"box", &spatial, nullptr},
        {"attribute", nullptr, &attribute},
        {"box and attribute", &spatial, &attribute},
    };
    for (const Filters& filters : filterCases) {
        std::vector<QBVector3T<double>> expected;
        // A null filter places no restriction, so a case with one filter skips the other test.
        for (const WorldPoint& p : m_points) {
            if ((filters.spatial == nullptr || inBox(p.position, box)) &&
                (filters.attribute == nullptr || reddish(p.stored.red))) {
                expected.push_back(p.position);
            }
        }
        // The filters must take some points and refuse others; otherwise a query that returned
        // nothing, or ignored its filters, could pass.
        ASSERT_GT(expected.size(), 50u);
        ASSERT_LT(expected.size(), m_points.size());
        for (const EveryPoint& handle : kEveryPointHandles) {
            for (const Source source :
                 {DataFactoryOptionTypedef::FROM_DISK, DataFactoryOptionTypedef::FROM_MEMORY_ONLY}) {
                SCOPED_TRACE(testing::Message()
                             << filters.name << ", " << handle.name << ", source " << source);
                DataFactoryOption option;
                fill(option, {m_scan->scan.get()}, handle.type, filters.spatial, filters.attribute, source);
                QBIPointCloudData* out = nullptr;
                ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
                // Sizes are compared first because the search below only shows that returned
                // points are expected ones, and would not notice missing points.
                ASSERT_EQ(out->GetPoints().GetSize(), expected.size());
                ASSERT_EQ(out->GetColors().GetSize(), expected.size());
                for (unsigned int i = 0; i < out->GetPoints().GetSize(); ++i) {
                    const QBVector3T<double>& q = out->GetPoints()[i];
                    bool found = false;
                    for (const QBVector3T<double>& e : expected) {
                        // The result's order is not assumed, so each point is searched for. The
                        // tolerance is a thousandth of the coordinate step, too small to confuse
                        // neighbours on the grid.
                        if ((e - q).length() < 1e-6) {
                            found = true;
                            break;
                        }
                    }
                    ASSERT_TRUE(found) << "point " << i << " is not one the filters let through";
                    // Colour i belongs to point i, so with the attribute filter on, it must pass
                    // the same rule. Without that filter any colour will do.
                    ASSERT_TRUE(reddish(out->GetColors()[i].x) || filters.attribute == nullptr);
                }
                PointCloudDataFactory::destroyPointCloudData(out);
            }
        }
    }
}

TEST_F(PointCloudDataFactoryFilters, CountsOverSeveralScansAreTheSumsOfTheScansCounts)
{
    const OpenedScan second(gridScan(5, 300, {5.0, 0.5, -1.0}, 12));
    const OpenedScan third(gridScan(3, 120, {-4.0, 2.0, 0.0}, 13));
    const std::vector<const VoxelTreeRunTime*> scans = {m_scan->scan.get(), second.scan.get(),
                                                        third.scan.get()};
    // Whole cells of the third scan, parts of the other two.
    const QBBox box({90.0, 190.0, 290.0}, {107.5, 400.0, 400.0});
    // The third scan starts at x = 96 and two cells reach 104.192, inside the limit of 107.5. The
    // first scan's second column starts at 107.096 and is cut, as is the second scan's first
    // column, from 105 to 109.096.
    const TestBoxFilter spatial(box, AQBSpatialFilter::FILTER_TYPE_VOLUME, m_calls);
    const TestAttributeFilter attribute([](const VoxelLeafNode& leaf) { return leaf.getRGBA().y < 200; },
                                        m_calls);
    struct Case {
        const char* name;
        Type type;
        DataFactoryOptionTypedef::PointDensityController controller;
    };
    std::vector<Case> cases(3);
    cases[0] = {"percentage 40", DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE, {}};
    cases[0].controller.value = 40.0;
    cases[1] = {"spacing", DataFactoryOptionTypedef::DENSITY_POINT_PRECISION, {}};
    cases[1].controller.value = 0.5;
    cases[2] = {"level calculator", DataFactoryOptionTypedef::DENSITY_VOXEL_LOD_CALC, {}};
    // Lives to the end of the test because the case keeps its address and every count call reads
    // it through the controller.
    const FixedLevelCalculator coarse(1, m_calls);
    cases[2].controller.calculator = &coarse;

    const auto count = [&](const Case& c, const std::vector<const VoxelTreeRunTime*>& list,
                           bool approximate) {
        DataFactoryOption option;
        // EXPECT is used since this lambda returns a value, and a failing ASSERT can only return
        // from a void function. No attributes are asked for, as only the number matters.
        EXPECT_EQ(option.setOption(list.data(), static_cast<int>(list.size()), c.type, c.controller, false,
                                   &spatial, &attribute, RequireType(), 100000000,
                                   DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
                  100);
        unsigned long long n = 0;
        EXPECT_TRUE(approximate ? PointCloudDataFactory::getApproximatePointDataCount(option, n)
                                : PointCloudDataFactory::getPointDataCount(option, n));
        return n;
    };
    for (const Case& c : cases) {
        for (const bool approximate : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (approximate ? ", approximate" : ", exact"));
            unsigned long long sum = 0;
            for (const VoxelTreeRunTime* scan : scans) {
                // Each scan is counted alone with the same filters and controller, which gives the
                // sum that the joint query has to match.
                sum += count(c, {scan}, approximate);
            }
            // Guards against an empty comparison, where 0 would equal 0.
            EXPECT_GT(sum, 0u);
            // The match is exact, so rounding may not be put off to the total: shares of 0.4 and
            // 0.4 round to 0 each, but their sum of 0.8 would round to 1.
            EXPECT_EQ(count(c, scans, approximate), sum);
        }
    }

    // With every point wanted, the exact count is the number of points the filters let through.
    unsigned long long through = 0;
    for (const OpenedScan* opened : std::vector<const OpenedScan*>{m_scan.get(), &second, &third}) {
        for (const WorldPoint& p : writtenPoints(*opened)) {
            through += inBox(p.position, box) && p.stored.green < 200 ? 1 : 0;
        }
    }
    Case every = {"every point", DataFactoryOptionTypedef::DENSITY_POINT_PERCENTAGE, {}};
    every.controller.value = 100.0;
    // Only the exact count is held to this number; the approximate one is checked just for adding
    // up over scans.
    EXPECT_EQ(count(every, scans, false), through);
}

TEST_F(PointCloudDataFactoryFilters, AScanWhoseShareOfTheAmountRoundsToZeroKeepsItsDetectedPoints)
{
    // 1,500 points here and 4 far away: an amount of 100 scales the small scan's 4 to 0.27, which
    // rounds to 0, so it is not refined; the large scan is cut to its share.
    const OpenedScan small(gridScan(2, 2, {1000.0, 0.0, 0.0}, 14));
    const std::vector<const VoxelTreeRunTime*> scans = {m_scan->scan.get(), small.scan.get()};
    ASSERT_EQ(m_scan->built.totalPoints, 1500u);
    ASSERT_EQ(small.built.totalPoints, 4u);
    DataFactoryOptionTypedef::PointDensityController controller{};
    // The maximum passed to setOption is 100 as well, so neither limit is tighter than the other.
    controller.amount = 100;
    DataFactoryOption option;
    ASSERT_EQ(option.setOption(scans.data(), 2, DataFactoryOptionTypedef::DENSITY_POINT_AMOUNT_LIMITATION,
                               controller, false, nullptr, nullptr, RequireType(), 100,
                               DataFactoryOptionTypedef::FROM_DISK, false, nullptr),
              100);
    unsigned long long count = 0;
    ASSERT_TRUE(PointCloudDataFactory::getPointDataCount(option, count));
    // halfUp(1500 x 100 / 1504) + halfUp(4 x 100 / 1504).
    EXPECT_EQ(count, 100u);

    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    unsigned int far = 0;
    unsigned int near = 0;
    // The shift of 1000 along x puts the small scan beyond 1000 while the large one stays near
    // 100, so 500 separates them. The conditional yields the variable itself, which is then
    // incremented.
    for (unsigned int i = 0; i < out->GetPoints().GetSize(); ++i) {
        (out->GetPoints()[i].x > 500.0 ? far : near) += 1;
    }
    EXPECT_EQ(far, 4u) << "the small scan stays as detected";
    // The large scan's budget is 100, and rounding may add one point in each of its 6 containers.
    EXPECT_LE(near, 100u + 6u);
    EXPECT_GE(near, 60u);
    EXPECT_LT(near, 1500u);
    PointCloudDataFactory::destroyPointCloudData(out);
}

} // namespace
