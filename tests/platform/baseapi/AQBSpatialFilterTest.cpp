/*
 * Checks what AQBSpatialFilter supplies itself, using a small half-space filter as the concrete
 * class. The list check must hand each point to the virtual checkPoint and store the answers in
 * input order, which the filter's call counter confirms. Missing arrays or a count of zero must
 * leave both the counter and the results alone. A clone is used through the base pointer and
 * released with free().
 */
#include <baseapi/AQBSpatialFilter.h>

#include <gtest/gtest.h>

namespace {

// Passes points whose x is below a bound; counts its point checks.
class HalfSpace : public AQBSpatialFilter {
public:
    explicit HalfSpace(double bound) : m_bound(bound) {}
    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        // The bound itself is outside, as in checkPoint, so a box ending exactly on it is not
        // inside: with bound 1, x from 0.5 to 1 is partial.
        if (max[0] < m_bound) {
            return FILTER_INSIDE;
        }
        return min[0] >= m_bound ? FILTER_OUTSIDE : FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* point) const override
    {
        ++calls;
        return point[0] < m_bound ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
    AQBSpatialFilter* clone() const override { return new HalfSpace(m_bound); }
    // Only for objects made with new, such as those from clone().
    void free() override { delete this; }
    mutable int calls = 0;

private:
    double m_bound;
};

TEST(AQBSpatialFilterTest, PointListAnswersEachPointInOrderThroughCheckPoint)
{
    HalfSpace filter(1.0);
    const double x[] = {0.0, 2.0, 0.5, 1.0};
    const double y[] = {9.0, 9.0, 9.0, 9.0};
    const double z[] = {-1.0, -1.0, -1.0, -1.0};
    // PARTIAL is an answer checkPoint never gives here, so an entry left unwritten would show.
    AQBSpatialFilter::FilterResult result[4] = {
        AQBSpatialFilter::FILTER_PARTIAL, AQBSpatialFilter::FILTER_PARTIAL, AQBSpatialFilter::FILTER_PARTIAL,
        AQBSpatialFilter::FILTER_PARTIAL};
    filter.checkPointList(x, y, z, 4, result);
    EXPECT_EQ(result[0], AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(result[1], AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(result[2], AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(result[3], AQBSpatialFilter::FILTER_OUTSIDE);
    EXPECT_EQ(filter.calls, 4);
}

TEST(AQBSpatialFilterTest, PointListWithMissingArraysOrNoPointsTouchesNothing)
{
    HalfSpace filter(1.0);
    const double x[] = {0.0};
    AQBSpatialFilter::FilterResult result[1] = {AQBSpatialFilter::FILTER_PARTIAL};
    filter.checkPointList(x, nullptr, x, 1, result);
    filter.checkPointList(x, x, x, 1, nullptr);
    filter.checkPointList(x, x, x, 0, result);
    EXPECT_EQ(result[0], AQBSpatialFilter::FILTER_PARTIAL);
    EXPECT_EQ(filter.calls, 0);
}

TEST(AQBSpatialFilterTest, CloneAndFreeAndDefaultType)
{
    HalfSpace filter(3.0);
    AQBSpatialFilter* copy = filter.clone();
    const double point[3] = {2.0, 0.0, 0.0};
    EXPECT_EQ(copy->checkPoint(point), AQBSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(copy->getType(), AQBSpatialFilter::FILTER_TYPE_VOLUME);
    copy->free();
}

} // namespace
