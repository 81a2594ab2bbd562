// The engine filter over an SDK filter: its own copy, answers passed through, the list test over
// coordinate arrays, the flag from the filter's type, and transformed copies.

#include "query/QueryTestFilters.h"
#include <tessaline/query/PointCloudSpatialFilter.h>

#include <common/QBRotationMatrix.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::EngineSpatialFilter;
using Marvane::Tessaline::SDK::Engine::PointCloudSpatialFilter;
using tessaline::test::query::FilterCalls;
using tessaline::test::query::TestBoxFilter;

// TestBoxFilter treats the limits as inclusive, so points on a face or corner, such as (1, 1, 1),
// count as inside.
const QBBox kUnitBox({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0});

TEST(PointCloudSpatialFilter, PassesTheSdkFiltersAnswersThrough)
{
    // Declared before the filters so that it is destroyed after them: wrappers release their SDK
    // copies at the end of the scope, and free() still counts into this record.
    FilterCalls calls;
    auto host = std::make_unique<TestBoxFilter>(kUnitBox, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter filter(host.get());
    // Had the wrapper kept the host's pointer, each check below would read a destroyed object. The
    // unique_ptr deletes the host directly, so this does not count as a free().
    host.reset(); // the wrapper keeps a copy of its own
    ASSERT_TRUE(filter.hasFilter());
    EXPECT_EQ(filter.checkScan(QBBox({0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}), nullptr),
              EngineSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(filter.checkVoxelContainer(QBBox({2, 2, 2}, {3, 3, 3}), nullptr),
              EngineSpatialFilter::FILTER_OUTSIDE);
    // The box starts inside at 0.5 and ends outside at 3, so it is neither fully in nor fully out.
    EXPECT_EQ(filter.checkVoxelContainer(QBBox({0.5, 0.5, 0.5}, {3, 3, 3}), nullptr),
              EngineSpatialFilter::FILTER_PARTIAL);
    // z = 1.0 lies on the upper face, which still belongs to the box.
    EXPECT_EQ(filter.checkPoint({0.5, 0.25, 1.0}, nullptr), EngineSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(filter.checkPoint({0.5, 1.25, 1.0}, nullptr), EngineSpatialFilter::FILTER_OUTSIDE);
    // The volume type gives false here, while FILTER_TYPE_POINT_LIST gives true in the next test.
    EXPECT_FALSE(filter.isCheckPointListOptimized());
    EXPECT_FALSE(filter.hasTriangleSelectionVolume());
    EXPECT_FALSE(filter.hasClipManager());
}

TEST(PointCloudSpatialFilter, ListTestGoesToTheSdkListFormWithCoordinateArrays)
{
    FilterCalls calls;
    const TestBoxFilter host(kUnitBox, AQBSpatialFilter::FILTER_TYPE_POINT_LIST, calls);
    const PointCloudSpatialFilter filter(&host);
    EXPECT_TRUE(filter.isCheckPointListOptimized());
    const std::vector<QBVector3T<double>> points = {
        {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {0.5, 0.5, -0.1}, {1, 1, 1}};
    // Prefilled with a value the list test never writes, so an entry that was skipped would show
    // up in the comparison.
    std::vector<EngineSpatialFilter::FilterResult> results(points.size(),
                                                           EngineSpatialFilter::FILTER_PARTIAL);
    filter.checkPointList(points.data(), static_cast<unsigned int>(points.size()), results.data(), kUnitBox,
                          nullptr);
    // One list call carrying all four points, and no single-point calls, shows that the wrapper
    // did not fall back to testing point by point.
    EXPECT_EQ(calls.listCalls, 1);
    EXPECT_EQ(calls.listPoints, 4);
    EXPECT_EQ(calls.pointCalls, 0);
    // The second point fails on x = 1.5 and the third on z = -0.1. The fourth sits on the corner
    // and passes.
    EXPECT_EQ(results, (std::vector<EngineSpatialFilter::FilterResult>{
                           EngineSpatialFilter::FILTER_INSIDE, EngineSpatialFilter::FILTER_OUTSIDE,
                           EngineSpatialFilter::FILTER_OUTSIDE, EngineSpatialFilter::FILTER_INSIDE}));
    // Nothing to test: no call.
    filter.checkPointList(points.data(), 0, results.data(), kUnitBox, nullptr);
    EXPECT_EQ(calls.listCalls, 1);
}

TEST(PointCloudSpatialFilter, CopiesOutliveTheirSource)
{
    FilterCalls calls;
    const TestBoxFilter host(kUnitBox, AQBSpatialFilter::FILTER_TYPE_POINT_LIST, calls);
    auto source = std::make_unique<PointCloudSpatialFilter>(&host);
    const PointCloudSpatialFilter copy(*source);
    // Starts without an SDK filter, so it adds nothing to the clone count until the assignment
    // below copies one in.
    PointCloudSpatialFilter assigned(nullptr);
    assigned = *source;
    EngineSpatialFilter* clone = source->clone();
    ASSERT_NE(clone, nullptr);
    // Destroying the source frees its SDK copy, the first of the two frees counted at the end. The
    // other three have to work from copies of their own.
    source.reset();
    const EngineSpatialFilter* const all[] = {&copy, &assigned, clone};
    for (const EngineSpatialFilter* filter : all) {
        EXPECT_TRUE(filter->isCheckPointListOptimized());
        EXPECT_EQ(filter->checkPoint({0.5, 0.5, 0.5}, nullptr), EngineSpatialFilter::FILTER_INSIDE);
        EXPECT_EQ(filter->checkPoint({5, 5, 5}, nullptr), EngineSpatialFilter::FILTER_OUTSIDE);
    }
    // The caller owns what clone() returns and gives it back through free(). This comes after the
    // loop because the loop still uses the object.
    clone->free();
    // Four wrappers made four copies (the first, copy, assignment, clone); three are gone.
    EXPECT_EQ(calls.clones, 4);
    // The two frees come from source.reset() and clone->free(). copy and assigned still hold their
    // SDK filters here and release them when the test ends.
    EXPECT_EQ(calls.frees, 2);
}

TEST(PointCloudSpatialFilter, TransformedFilterWrapsTheMovedVolume)
{
    FilterCalls calls;
    const TestBoxFilter host(kUnitBox, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter filter(&host);
    // The unit box moves to x from 10 to 11, so 10.5 is now inside and 0.5, inside before the
    // move, is outside. The caller owns the returned wrapper.
    EngineSpatialFilter* moved = filter.transformFilter(QBTransform::makeTranslation({10.0, 0.0, 0.0}));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->checkPoint({10.5, 0.5, 0.5}, nullptr), EngineSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(moved->checkPoint({0.5, 0.5, 0.5}, nullptr), EngineSpatialFilter::FILTER_OUTSIDE);
    // The transformed SDK filter was copied into the new wrapper and freed.
    EXPECT_EQ(calls.transforms, 1);
    // This free is the intermediate SDK filter, released once the new wrapper had cloned it. The
    // wrapper's own clone goes with moved->free(), which makes two, while filter keeps its copy.
    EXPECT_EQ(calls.frees, 1);
    moved->free();
    EXPECT_EQ(calls.frees, 2);
}

TEST(PointCloudSpatialFilter, WithoutSdkFilterEverythingPasses)
{
    const PointCloudSpatialFilter none(nullptr);
    EXPECT_FALSE(none.hasFilter());
    EXPECT_EQ(none.checkVoxelContainer(kUnitBox, nullptr), EngineSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(none.checkPoint({100, 100, 100}, nullptr), EngineSpatialFilter::FILTER_INSIDE);
    const QBVector3T<double> point(7, 7, 7);
    // Starts as the opposite of the expected answer, so the check fails if the list test leaves
    // the entry unwritten.
    EngineSpatialFilter::FilterResult result = EngineSpatialFilter::FILTER_OUTSIDE;
    // The point (7, 7, 7) lies outside the box passed along, so that box must not decide the
    // answer when there is no SDK filter.
    none.checkPointList(&point, 1, &result, kUnitBox, nullptr);
    EXPECT_EQ(result, EngineSpatialFilter::FILTER_INSIDE);
}

} // namespace
