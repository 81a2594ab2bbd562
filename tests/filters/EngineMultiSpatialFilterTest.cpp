// The multi-filter: the one-by-one rule, the list operations, clones and the options modes.

#include "filters/ClipTestSupport.h"
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>

#include <common/QBBox.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

using Result = EngineSpatialFilter::FilterResult;
constexpr Result kIn = EngineSpatialFilter::FILTER_INSIDE;
constexpr Result kOut = EngineSpatialFilter::FILTER_OUTSIDE;
constexpr Result kPartial = EngineSpatialFilter::FILTER_PARTIAL;

// Answers one fixed result to every test and counts the calls; its clones (which the multi-filter
// keeps) share the counter.
class CountingFilter : public EngineSpatialFilter {
public:
    // The counter is shared and not a plain member because the test reads it through its own
    // pointer while the multi-filter calls a clone.
    CountingFilter(Result answer, std::shared_ptr<int> calls) : m_answer(answer), m_calls(std::move(calls)) {}

    // The three tests feed one counter, so its value is the sum of scan, container and point
    // calls.
    Result checkScan(const QBBox&, const VoxelTreeRunTime*) const override { return count(); }
    Result checkVoxelContainer(const QBBox&, const VoxelContainer*) const override { return count(); }
    Result checkPoint(const QBVector3T<double>&, const VoxelContainer*) const override { return count(); }
    EngineSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
    // Passes the same counter on. A clone with a fresh one would count where the test cannot see
    // it.
    EngineSpatialFilter* clone() const override { return new CountingFilter(m_answer, m_calls); }
    // Valid only for instances made with new, as clone() makes them; the ones the tests create on
    // the stack must not be freed this way.
    void free() override { delete this; }

private:
    Result count() const
    {
        // Allowed in a const method because only the pointer is const, not the int it points to.
        ++*m_calls;
        return m_answer;
    }

    Result m_answer;
    std::shared_ptr<int> m_calls;
};

// Lets a unique_ptr release clones through free(), as the filter interface expects, and not
// through delete.
struct FreeEngineFilter {
    void operator()(EngineSpatialFilter* filter) const { filter->free(); }
};
using OwnedEngineFilter = std::unique_ptr<EngineSpatialFilter, FreeEngineFilter>;

// The rule under test: an outside answer ends the search at once, a partial one is remembered
// while the later filters are still asked, and inside remains when neither occurred.
TEST(EngineMultiSpatialFilter, AsksItsFiltersInOrderUntilTheFirstOutside)
{
    struct Case {
        std::vector<Result> answers;
        Result expected;
        // How many filters are asked, per test.
        std::vector<int> asked;
    };
    // In {partial, outside} the second filter must be asked and overrules the first, whereas in
    // {outside, inside} the second is not asked at all, hence {1, 0}. The empty list answers
    // inside.
    const std::vector<Case> cases = {
        {{}, kIn, {}},
        {{kIn, kPartial}, kPartial, {1, 1}},
        {{kPartial, kOut}, kOut, {1, 1}},
        {{kOut, kIn}, kOut, {1, 0}},
        {{kIn, kOut, kPartial}, kOut, {1, 1, 0}},
        {{kIn, kIn, kIn}, kIn, {1, 1, 1}},
        {{kPartial, kPartial}, kPartial, {1, 1}},
    };
    const QBBox box = boxOf(0, 0, 0, 1, 1, 1);
    for (const Case& c : cases) {
        // The answers are turned into ints so that a failure prints the case as plain numbers.
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.answers.begin(), c.answers.end())));
        EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
        std::vector<std::shared_ptr<int>> calls;
        for (const Result answer : c.answers) {
            // A counter of its own for each filter, so that the test can tell which of them were
            // skipped.
            calls.push_back(std::make_shared<int>(0));
            // A temporary is enough here, as the multi-filter keeps a clone of it.
            multi.addFilter(CountingFilter(answer, calls.back()));
        }
        EXPECT_EQ(multi.checkScan(box, nullptr), c.expected);
        EXPECT_EQ(multi.checkVoxelContainer(box, nullptr), c.expected);
        EXPECT_EQ(multi.checkPoint(QBVector3T<double>(0, 0, 0), nullptr), c.expected);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Three tests ran so far, one each for scan, container and point, hence the factor:
            // {outside, inside} gives 3 and 0 calls. This has to be read before checkPointList
            // below, which raises the counters further.
            EXPECT_EQ(*calls[i], 3 * c.asked[i]) << i;
        }
        // The point list gives each point the same answer (through the filters' point tests, as
        // these filters have no optimised list).
        const std::vector<QBVector3T<double>> points(5, QBVector3T<double>(0, 0, 0));
        // Filled with 9, which no filter answers, so a slot that the list test leaves unwritten
        // shows up in the comparison.
        std::vector<Result> answers(points.size(), static_cast<Result>(9));
        multi.checkPointList(points.data(), 5, answers.data(), box, nullptr);
        EXPECT_EQ(answers, std::vector<Result>(5, c.expected));
    }
}

TEST(EngineMultiSpatialFilter, ListOperations)
{
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    EXPECT_TRUE(multi.isEmpty());
    EXPECT_EQ(multi.getBackFilter(), nullptr);
    // Removing from an empty list must have no effect.
    multi.popBackFilter();
    EXPECT_TRUE(multi.isEmpty());
    EXPECT_EQ(multi.iterBegin(), multi.iterEnd());

    // One counter serves both filters because this test looks at answers only, not at call counts.
    auto calls = std::make_shared<int>(0);
    const CountingFilter first(kIn, calls);
    const CountingFilter second(kOut, calls);
    multi.addFilter(first);
    multi.addFilter(second);
    EXPECT_EQ(multi.getSize(), 2u);
    // The list holds clones, not the given filters.
    EXPECT_NE(multi.getBackFilter(), &second);
    // The outside answer identifies the clone of the second filter. The point itself does not
    // matter, since these filters answer the same for any point.
    EXPECT_EQ(multi.getBackFilter()->checkPoint(QBVector3T<double>(), nullptr), kOut);
    std::vector<Result> answers;
    // Uses the postfix increment, while the clone test below uses the prefix one, so both forms of
    // the iterator are exercised.
    for (auto it = multi.iterBegin(); it != multi.iterEnd(); it++) {
        answers.push_back((*it)->checkPoint(QBVector3T<double>(), nullptr));
    }
    // Iteration follows the order of insertion.
    EXPECT_EQ(answers, (std::vector<Result>{kIn, kOut}));
    const EngineMultiSpatialFilter& constant = multi;
    EXPECT_EQ(std::distance(constant.getImpFilterList().begin(), constant.getImpFilterList().end()), 2);
    // Both ways into the const list must lead to the same stored pointer, not to a copy.
    EXPECT_EQ(*constant.iterBegin(), constant.getImpFilterList().front());

    multi.popBackFilter();
    EXPECT_EQ(multi.getSize(), 1u);
    // With the outside filter gone only the inside one answers; after popAllFilters the empty list
    // gives the same answer by its own rule.
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(), nullptr), kIn);
    multi.popAllFilters();
    EXPECT_TRUE(multi.isEmpty());
    EXPECT_EQ(multi.checkPoint(QBVector3T<double>(), nullptr), kIn);
    EXPECT_EQ(multi.transformFilter(QBTransform()), nullptr);
}

// A clone must carry over the operation flag, the options and the body mode, and own separate
// copies of the filters, so that later changes to the source do not reach it.
TEST(EngineMultiSpatialFilter, AClonesFiltersAreItsOwn)
{
    // The flag is given as a bare number, so the clone has to copy the value as it stands.
    EngineMultiSpatialFilter source(static_cast<EngineMultiSpatialFilter::OperationFlag>(3));
    source.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED));
    // Two nodes over the same unit cube with opposite senses: the first keeps the cube's inside,
    // the second removes it.
    const PointClipNode inside =
        clipNodeOf({boxVolume(boxOf(0, 0, 0, 1, 1, 1), GeometryVolumeFilter::GEO_VOLUME_ADD)}, true);
    const PointClipNode outside =
        clipNodeOf({boxVolume(boxOf(0, 0, 0, 1, 1, 1), GeometryVolumeFilter::GEO_VOLUME_ADD)}, false);
    source.addFilter(inside);
    source.addFilter(outside);
    OwnedEngineFilter clone(source.clone());
    auto* copy = dynamic_cast<EngineMultiSpatialFilter*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getOperationFlag(), 3);
    EXPECT_EQ(copy->getPointCloudFilterOptionsMode(), QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
    EXPECT_TRUE(copy->usesSolidBodies());
    EXPECT_EQ(copy->getSolidBodyMode(), EngineMultiSpatialFilter::SOLID_BODY_ACCELERATED);
    ASSERT_EQ(copy->getSize(), 2u);
    // Walks both lists in step. The size check above keeps this iterator from running past the
    // source's two filters.
    auto sourceFilter = source.iterBegin();
    for (auto it = copy->iterBegin(); it != copy->iterEnd(); ++it, ++sourceFilter) {
        // Different pointers show that the filters were cloned and not shared; the cast below
        // shows that they kept their type.
        EXPECT_NE(*it, *sourceFilter);
        EXPECT_NE(dynamic_cast<const PointClipNode*>(*it), nullptr);
    }
    // The clip node that keeps the cube's inside and the one that clips it: nothing passes both.
    EXPECT_EQ(copy->checkPoint(QBVector3T<double>(0.5, 0.5, 0.5), nullptr), kOut);
    // Empties the source first. If the lists shared their filters, the copy's checks below would
    // work on freed objects.
    source.popAllFilters();
    EXPECT_EQ(copy->getSize(), 2u);
    EXPECT_EQ(copy->checkPoint(QBVector3T<double>(0.5, 0.5, 0.5), nullptr), kOut);
    // Leaves only the node that keeps the cube, so its centre passes and x = 2 is clipped.
    copy->popBackFilter();
    EXPECT_EQ(copy->checkPoint(QBVector3T<double>(0.5, 0.5, 0.5), nullptr), kIn);
    EXPECT_EQ(copy->checkPoint(QBVector3T<double>(2, 0.5, 0.5), nullptr), kOut);
}

// The recorded options mode, whether bodies are used and the kind of body are three separate
// states, and a new option need not change all of them.
TEST(EngineMultiSpatialFilter, TheOptionsModeChoosesTheBodies)
{
    using Mode = QBPointCloudFilterOptions::Mode;
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    EXPECT_EQ(multi.getPointCloudFilterOptionsMode(), 0);
    EXPECT_FALSE(multi.usesSolidBodies());
    struct Step {
        Mode mode;
        bool uses;
        EngineMultiSpatialFilter::SolidBodyMode bodyMode;
    };
    // The order of the steps matters, since each starts from the state the previous one left.
    // Switching off keeps ACCELERATED from the first step, and the unknown 7 keeps both the use of
    // bodies and EXACT from the third.
    const std::vector<Step> steps = {
        {QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED, true,
         EngineMultiSpatialFilter::SOLID_BODY_ACCELERATED},
        // Off again: back to the one-by-one rule, the body mode stays.
        {QBPointCloudFilterOptions::MODE_OFF, false, EngineMultiSpatialFilter::SOLID_BODY_ACCELERATED},
        {QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT, true, EngineMultiSpatialFilter::SOLID_BODY_EXACT},
        // An unknown mode is recorded and changes nothing more.
        {static_cast<Mode>(7), true, EngineMultiSpatialFilter::SOLID_BODY_EXACT},
    };
    for (const Step& step : steps) {
        multi.setPointCloudFilterOptions(QBPointCloudFilterOptions().setMode(step.mode));
        EXPECT_EQ(multi.getPointCloudFilterOptionsMode(), step.mode);
        EXPECT_EQ(multi.usesSolidBodies(), step.uses);
        EXPECT_EQ(multi.getSolidBodyMode(), step.bodyMode);
    }
    // Until the per-scan bodies exist every mode answers by the one-by-one rule: an empty
    // multi-filter passes everything.
    EXPECT_EQ(multi.checkScan(boxOf(0, 0, 0, 1, 1, 1), nullptr), kIn);
}

} // namespace
} // namespace tessaline::test
