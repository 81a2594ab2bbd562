/*
 * Tests how a scan joins the answers of its spatial filters for boxes and points, how its filter
 * list changes, and what it answers when a corner or point is missing. Scripted filters give a set
 * answer and record their calls, and one table of answer lists drives both the scan's member tests
 * and the static list tests, so the two must combine alike. The filters belong to the tests, which
 * hand the scans raw pointers. The last test changes the lists of two scans while other threads
 * test points against them.
 */
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;
using tessaline::test::TestEngineState;
using FilterResult = AQBSpatialFilter::FilterResult;

// A filter that gives one fixed answer (any int, so a host's faulty filter can be played) and
// records what it was asked.
class ScriptedFilter : public AQBSpatialFilter {
public:
    explicit ScriptedFilter(int answer) : m_answer(answer) {}

    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        ++calls;
        for (int i = 0; i < 3; ++i) {
            lastMin[static_cast<std::size_t>(i)] = min[i];
            lastMax[static_cast<std::size_t>(i)] = max[i];
        }
        return static_cast<FilterResult>(m_answer);
    }
    FilterResult checkPoint(const double* point) const override
    {
        ++calls;
        for (int i = 0; i < 3; ++i) {
            // A point is recorded in lastMin alone; lastMax keeps what the latest box test left
            // there.
            lastMin[static_cast<std::size_t>(i)] = point[i];
        }
        return static_cast<FilterResult>(m_answer);
    }
    AQBSpatialFilter* transformFilter(const QBTransform&) const override
    {
        // The transform is ignored, since a fixed answer does not depend on place. The new filter
        // starts with a count of zero, so calls made to it do not show in this one.
        return new ScriptedFilter(m_answer);
    }
    AQBSpatialFilter* clone() const override { return new ScriptedFilter(m_answer); }
    // Deletes the object itself, so it suits only filters made with new, such as those from
    // transformFilter and clone. One that lives on the stack or in a unique_ptr must not get this
    // call.
    void free() override { delete this; }

    // Mutable because the check methods are const. Only the counter is atomic; the two arrays are
    // plain, so this class is kept to tests that ask it from one thread.
    mutable std::atomic<int> calls{0};
    mutable std::array<double, 3> lastMin = {};
    mutable std::array<double, 3> lastMax = {};

private:
    int m_answer;
};

// A filter with one fixed answer and no state, safe to ask from several threads.
class FixedFilter : public AQBSpatialFilter {
public:
    explicit FixedFilter(FilterResult answer) : m_answer(answer) {}
    FilterResult checkVoxel(const double*, const double*) const override { return m_answer; }
    FilterResult checkPoint(const double*) const override { return m_answer; }
    AQBSpatialFilter* transformFilter(const QBTransform&) const override { return new FixedFilter(m_answer); }
    AQBSpatialFilter* clone() const override { return new FixedFilter(m_answer); }
    void free() override { delete this; }

private:
    FilterResult m_answer;
};

// One list of filter answers and what testing it must give, where 0 is inside, 1 outside and 2
// partial.
struct ListCase {
    std::vector<int> answers;
    int expected;
    // How many filters are asked: an outside answer ends the test.
    std::size_t asked;
    // How many of the answers that are asked for lie outside 0 to 2; each of them is logged once.
    std::size_t invalidLines;
};

const std::vector<ListCase>& listCases()
{
    // An invalid answer counts as inside but is logged, a partial one is remembered while later
    // filters are asked, and an outside one ends the test. So {2, 7, 0} asks three filters, logs
    // the 7 and gives 2, while {7, -1, 1, 7} logs 7 and -1, stops at 1 and never reaches the last
    // 7.
    static const std::vector<ListCase> cases = {
        {{}, 0, 0, 0},        {{0}, 0, 1, 0}, {{2, 1}, 1, 2, 0},    {{1, 2, 0}, 1, 1, 0},
        {{0, 2, 0}, 2, 3, 0}, {{7}, 0, 1, 1}, {{2, 7, 0}, 2, 3, 1}, {{7, -1, 1, 7}, 1, 3, 2},
    };
    return cases;
}

std::string describe(const std::vector<int>& answers)
{
    std::string text = "answers";
    for (int a : answers) {
        text += " " + std::to_string(a);
    }
    return text;
}

std::vector<std::unique_ptr<ScriptedFilter>> makeFilters(const std::vector<int>& answers)
{
    // The atomic counter makes a filter impossible to copy or move, so the vector holds pointers.
    // This also keeps each filter's address steady for the scan's list.
    std::vector<std::unique_ptr<ScriptedFilter>> filters;
    for (int answer : answers) {
        filters.push_back(std::make_unique<ScriptedFilter>(answer));
    }
    return filters;
}

void expectAsked(const std::vector<std::unique_ptr<ScriptedFilter>>& filters, std::size_t asked)
{
    for (std::size_t i = 0; i < filters.size(); ++i) {
        // Filters before the index asked must have been called exactly once and the rest not at
        // all, so this holds only after a single test on new filters.
        EXPECT_EQ(filters[i]->calls.load(), i < asked ? 1 : 0) << "filter " << i;
    }
}

TEST(VoxelTreeRunTimeFilters, ScanListCombinesTheAnswersForBoxesAndPoints)
{
    TestEngineState state;
    const double min[3] = {1.0, 2.0, 3.0};
    const double max[3] = {4.0, 5.0, 6.0};
    const double point[3] = {7.0, 8.0, 9.0};
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(describe(c.answers));
        // Declared before the scan, so the scan is destroyed first and its list does not outlast
        // the filters.
        const auto filters = makeFilters(c.answers);
        VoxelTreeRunTime scan(&state);
        for (const auto& filter : filters) {
            scan.addSpatialFilter(filter.get());
        }
        ASSERT_EQ(scan.getAmountOfSpatialFilters(), static_cast<int>(c.answers.size()));

        LogCapture log;
        EXPECT_EQ(scan.testVoxelOnFilters(min, max), c.expected);
        EXPECT_EQ(log.count(L"Invalid filter result"), c.invalidLines);
        // Has to come before the box overload below, which asks the same filters a second time.
        expectAsked(filters, c.asked);
        if (c.asked > 0) {
            EXPECT_EQ(filters[0]->lastMin, (std::array<double, 3>{1.0, 2.0, 3.0}));
            EXPECT_EQ(filters[0]->lastMax, (std::array<double, 3>{4.0, 5.0, 6.0}));
        }

        // The box overload hands over the box's minimum and maximum corners.
        EXPECT_EQ(scan.testVoxelOnFilters(
                      QBBox(QBVector3T<double>(-1.0, -2.0, -3.0), QBVector3T<double>(1.5, 2.5, 3.5))),
                  c.expected);
        if (c.asked > 0) {
            EXPECT_EQ(filters[0]->lastMin, (std::array<double, 3>{-1.0, -2.0, -3.0}));
            EXPECT_EQ(filters[0]->lastMax, (std::array<double, 3>{1.5, 2.5, 3.5}));
        }

        // The box overload has logged the invalid answers again, so they are dropped before the
        // point test is counted.
        log.clear();
        EXPECT_EQ(scan.testPointOnFilters(point), c.expected);
        EXPECT_EQ(log.count(L"Invalid filter result"), c.invalidLines);
        if (c.asked > 0) {
            EXPECT_EQ(filters[0]->lastMin, (std::array<double, 3>{7.0, 8.0, 9.0}));
        }
    }
}

TEST(VoxelTreeRunTimeFilters, StaticListTestsCombineTheSameWayAndSkipNullEntries)
{
    const double min[3] = {0.0, 0.0, 0.0};
    const double max[3] = {1.0, 1.0, 1.0};
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(describe(c.answers));
        const auto filters = makeFilters(c.answers);
        std::vector<const AQBSpatialFilter*> list;
        for (const auto& filter : filters) {
            list.push_back(filter.get());
        }
        EXPECT_EQ(VoxelTreeRunTime::testBoxOnFilterList(list, min, max), c.expected);
        // The box's minimum corner serves as the point, since fixed answers do not depend on
        // position.
        EXPECT_EQ(VoxelTreeRunTime::testPointOnFilterList(list, min), c.expected);

        // A null entry is reported and stands for no filter.
        list.insert(list.begin(), nullptr);
        // Capture starts after the runs without a null. The null stands first, so it is met even
        // where an outside answer ends the test early, and each case logs exactly one line.
        LogCapture log;
        EXPECT_EQ(VoxelTreeRunTime::testPointOnFilterList(list, min), c.expected);
        EXPECT_EQ(
            log.count(L"Error --> VoxelTreeRunTime::testPointOnFilterList(): expected a filter, got null"),
            1u);
    }
}

TEST(VoxelTreeRunTimeFilters, DuplicatesAreKeptAndRemovalTakesTheFirstEntry)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    ScriptedFilter a(0);
    ScriptedFilter b(0);
    ScriptedFilter absent(0);
    scan.addSpatialFilter(&a);
    scan.addSpatialFilter(&b);
    scan.addSpatialFilter(&a);
    using List = std::vector<const AQBSpatialFilter*>;
    EXPECT_EQ(scan.getSpatialFilters(), (List{&a, &b, &a}));

    // Takes out the first a and keeps the order of the rest: {a, b, a} becomes {b, a}.
    scan.removeSpatialFilter(&a);
    EXPECT_EQ(scan.getSpatialFilters(), (List{&b, &a}));
    // Neither a filter that is not in the list nor a null pointer changes anything.
    scan.removeSpatialFilter(&absent);
    scan.removeSpatialFilter(nullptr);
    EXPECT_EQ(scan.getSpatialFilters(), (List{&b, &a}));
    scan.removeSpatialFilter(&a);
    // Only one a was left, so this second call finds none and b stays.
    scan.removeSpatialFilter(&a);
    EXPECT_EQ(scan.getSpatialFilters(), (List{&b}));
    EXPECT_EQ(scan.getAmountOfSpatialFilters(), 1);

    LogCapture log;
    scan.addSpatialFilter(nullptr);
    EXPECT_EQ(scan.getSpatialFilters(), (List{&b}));
    EXPECT_EQ(log.count(L"Error --> VoxelTreeRunTime::addSpatialFilter(): expected a filter, got null"), 1u);
}

TEST(VoxelTreeRunTimeFilters, MissingCornersOrPointAreRefusedAsOutside)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    const double corner[3] = {0.0, 0.0, 0.0};
    LogCapture log;
    // Even an empty list, which would answer inside, does not pass a box or point that is not there.
    EXPECT_EQ(scan.testVoxelOnFilters(nullptr, corner), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(scan.testVoxelOnFilters(corner, nullptr), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(scan.testPointOnFilters(nullptr), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(VoxelTreeRunTime::testBoxOnFilterList({}, nullptr, corner), AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(VoxelTreeRunTime::testPointOnFilterList({}, nullptr), AQBSpatialFilter::FILTER_OUTSIDE);
    // The static calls above are captured too, but they must not add to these counts, whose texts
    // name the member functions.
    EXPECT_EQ(
        log.count(
            L"Error --> VoxelTreeRunTime::testVoxelOnFilters(): expected both corners of a box, got null"),
        2u);
    EXPECT_EQ(log.count(L"Error --> VoxelTreeRunTime::testPointOnFilters(): expected a point, got null"), 1u);
}

// Lists of two scans change on one thread each while three threads test points against them:
// the tests must always see a whole list (TSan checks the locking), and each list ends as its
// changes leave it.
TEST(VoxelTreeRunTimeFiltersConcurrency, ListsChangeWhileTheyAreTested)
{
    TestEngineState state;
    VoxelTreeRunTime first(&state);
    VoxelTreeRunTime second(&state);
    FixedFilter inside(AQBSpatialFilter::FILTER_INSIDE);
    FixedFilter outside(AQBSpatialFilter::FILTER_OUTSIDE);
    FixedFilter partial(AQBSpatialFilter::FILTER_PARTIAL);
    first.addSpatialFilter(&inside);
    second.addSpatialFilter(&partial);
    constexpr int kChanges = 2000;
    std::atomic<bool> changing{true};
    // The testers only count; the main thread checks the sum once they have all been joined.
    std::atomic<int> unexpected{0};

    // Each turn leaves a list as it found it. The one of second goes from {partial} to {partial,
    // outside}, {partial, outside, partial}, {partial, partial} and back to {partial}.
    auto change = [&](VoxelTreeRunTime& scan) {
        for (int i = 0; i < kChanges; ++i) {
            scan.addSpatialFilter(&outside);
            scan.addSpatialFilter(&partial);
            scan.removeSpatialFilter(&outside);
            scan.removeSpatialFilter(&partial);
        }
    };
    auto test = [&] {
        const double point[3] = {0.0, 0.0, 0.0};
        while (changing.load()) {
            // first holds inside, then perhaps outside and partial: any of the three answers.
            // second always holds a partial filter (the loop removes the first of two), so a
            // test that saw an empty or torn list would answer inside.
            const FilterResult a = first.testPointOnFilters(point);
            const FilterResult b = second.testPointOnFilters(point);
            if ((a != 0 && a != 1 && a != 2) || (b != 1 && b != 2)) {
                ++unexpected;
            }
        }
    };
    std::vector<std::thread> testers;
    for (int t = 0; t < 3; ++t) {
        testers.emplace_back(test);
    }
    // A thread copies its arguments, so std::ref is needed for the lambda to work on the scan
    // itself.
    std::thread changeFirst(change, std::ref(first));
    std::thread changeSecond(change, std::ref(second));
    changeFirst.join();
    changeSecond.join();
    // Cleared between the two groups of joins: the testers loop until this is false, so joining
    // them earlier would never return.
    changing = false;
    for (std::thread& tester : testers) {
        tester.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
    using List = std::vector<const AQBSpatialFilter*>;
    EXPECT_EQ(first.getSpatialFilters(), (List{&inside}));
    EXPECT_EQ(second.getSpatialFilters(), (List{&partial}));
}

} // namespace
