// The defaults of the engine's filter interface and the mapping of solid-body answers.

#include <tessaline/filters/EngineSpatialFilter.h>

#include <common/QBBox.h>

#include <gtest/gtest.h>

#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Answers inside for points with x >= 0 and records every point test.
class CountingFilter : public EngineSpatialFilter {
public:
    // Mutable because checkPoint is const in the interface, yet has to record its arguments.
    mutable std::vector<QBVector3T<double>> checked;
    mutable std::vector<const VoxelContainer*> containers;

    FilterResult checkScan(const QBBox&, const VoxelTreeRunTime*) const override { return FILTER_PARTIAL; }
    FilterResult checkVoxelContainer(const QBBox&, const VoxelContainer*) const override
    {
        return FILTER_PARTIAL;
    }
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override
    {
        checked.push_back(point);
        containers.push_back(container);
        // x = 0 counts as inside.
        return point.x >= 0.0 ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
    EngineSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
    // Copies the records made so far too, so a clone does not start empty.
    EngineSpatialFilter* clone() const override { return new CountingFilter(*this); }
    void free() override { delete this; }
};

TEST(EngineSpatialFilter, DefaultPointListCallsThePointTestOncePerPointInOrder)
{
    CountingFilter filter;
    const std::vector<QBVector3T<double>> points = {{1, 0, 0}, {-1, 2, 0}, {3, 0, 1}, {-4, 0, 0}};
    // Filled with partial, an answer this filter's point test does not give, so a result left
    // unwritten would be noticed.
    std::vector<EngineSpatialFilter::FilterResult> results(points.size(),
                                                           EngineSpatialFilter::FILTER_PARTIAL);
    // Serves only as a recognisable address to be passed through. It points to no real container
    // and must not be dereferenced.
    const auto* container = reinterpret_cast<const VoxelContainer*>(&filter);
    filter.checkPointList(points.data(), static_cast<unsigned int>(points.size()), results.data(), QBBox(),
                          container);
    EXPECT_EQ(filter.checked, points);
    EXPECT_EQ(filter.containers, std::vector<const VoxelContainer*>(points.size(), container));
    // The x values 1, -1, 3 and -4 give inside, outside, inside, outside, so a shifted or reversed
    // order would fail.
    EXPECT_EQ(results, (std::vector<EngineSpatialFilter::FilterResult>{
                           EngineSpatialFilter::FILTER_INSIDE, EngineSpatialFilter::FILTER_OUTSIDE,
                           EngineSpatialFilter::FILTER_INSIDE, EngineSpatialFilter::FILTER_OUTSIDE}));

    // A count of 0 calls nothing and writes nothing.
    filter.checked.clear();
    // Puts the marker value back, so that a write despite the count of 0 can be seen.
    results.assign(points.size(), EngineSpatialFilter::FILTER_PARTIAL);
    filter.checkPointList(points.data(), 0, results.data(), QBBox(), nullptr);
    EXPECT_TRUE(filter.checked.empty());
    EXPECT_EQ(results[0], EngineSpatialFilter::FILTER_PARTIAL);
    // Null arrays do nothing either.
    filter.checkPointList(nullptr, 3, results.data(), QBBox(), nullptr);
    // Points without a result array must not be tested either, which the empty record below
    // confirms.
    filter.checkPointList(points.data(), 3, nullptr, QBBox(), nullptr);
    EXPECT_TRUE(filter.checked.empty());
}

TEST(EngineSpatialFilter, DefaultsHaveNoVolumesNoClipManagerAndNoOptimisedList)
{
    // Overrides none of the queries below, so calling them through the base reference reaches the
    // defaults.
    const CountingFilter filter;
    const EngineSpatialFilter& base = filter;
    EXPECT_FALSE(base.isCheckPointListOptimized());
    EXPECT_FALSE(base.hasTriangleSelectionVolume());
    EXPECT_TRUE(base.getTriangleSelectionVolume().empty());
    EXPECT_FALSE(base.hasClipManager());
    EXPECT_EQ(base.getClipManager(), nullptr);
}

TEST(EngineSpatialFilter, SolidBodyAnswersMapToFilterAnswers)
{
    // Each pair holds the body's answer and the filter answer expected for it. 0 and 1 change
    // places and 2 stays, while values outside that range, here 3 and -1, are treated like 0 and
    // give 1.
    const int pairs[][2] = {{0, 1}, {1, 0}, {2, 2}, {3, 1}, {-1, 1}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(filterResultFromSolidBodyClassification(pair[0]), pair[1]) << pair[0];
    }
}

} // namespace
} // namespace tessaline::test
