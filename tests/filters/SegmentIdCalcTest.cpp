// The segment under a world point, on a scan of the test writer with segment chunks: the most
// frequent id within the radius and its tie rule, no point within the radius, containers that are
// not loaded, and the constructor of the segment filter that uses the search.

#include "filters/SegmentScanFixture.h"
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/filters/SegmentIdCalc.h>

#include <gtest/gtest.h>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

class SegmentIdCalcTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_project.addScan(segmentedScan()), 0); }

    VoxelTreeRunTime& scan() { return m_project.scan(0); }
    // The container of the cell at local x = cellX.
    VoxelContainer& cellAt(double cellX)
    {
        VoxelContainer& first = m_project.container(0, 0);
        return std::abs(first.getSVOBound().getMin().x - cellX) < 1.0 ? first : m_project.container(0, 1);
    }
    void load(VoxelContainer& container) { container.loadTerrestialLODInternal(31, nullptr, true); }
    // The middle of a cell's cluster, in world coordinates.
    QBVector3T<double> clusterCentre(double cellX)
    {
        return scanToWorld(scan(), {cellX + 2.048, 2.048, 2.048});
    }

    ScanProject m_project;
};

TEST_F(SegmentIdCalcTest, TheRadiusCoversTheClusterAndNoFarPoint)
{
    double radius = 0.0;
    const QBBox box = SegmentIdCalc::initSearchBox(scan(), clusterCentre(0.0), radius);
    EXPECT_GT(radius, 0.01);
    EXPECT_LT(radius, 1.5);
    EXPECT_NEAR(box.getSize().x, 2.0 * radius, 1e-12);
    EXPECT_TRUE(SegmentIdCalc::isPointInSearchRadius({0, 0, 0}, {radius, 0, 0}, radius));
    EXPECT_FALSE(SegmentIdCalc::isPointInSearchRadius({0, 0, 0}, {radius * 1.0001, 0, 0}, radius));
}

TEST_F(SegmentIdCalcTest, TheMostFrequentIdNearThePointWinsTheLowestOnTies)
{
    load(cellAt(0.0));
    load(cellAt(10.0));
    int id = 99;
    // Three points of segment 2 and three of segment 1: the lower id.
    EXPECT_EQ(SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), clusterCentre(0.0), id), 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), clusterCentre(10.0), id), 1);
    EXPECT_EQ(id, 3);
    // On a far point of segment 0.
    EXPECT_EQ(
        SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), scanToWorld(scan(), {4.0, 4.0, 4.0}), id),
        1);
    EXPECT_EQ(id, 0);
    // The filter built on the point takes the found segment.
    const PointCloudSegmentFilter filter(clusterCentre(0.0), &scan());
    EXPECT_EQ(filter.getSegmentId(), 1);
    EXPECT_TRUE(filter.isSegmentBoxValid());
}

TEST_F(SegmentIdCalcTest, NoLoadedPointWithinTheRadiusFindsNothing)
{
    load(cellAt(0.0));
    int id = 42;
    // Between the cluster and the far points.
    EXPECT_EQ(
        SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), scanToWorld(scan(), {1.0, 3.0, 1.0}), id),
        0);
    EXPECT_EQ(id, 42);
    // The other cell is not loaded: its points take no part.
    EXPECT_EQ(SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), clusterCentre(10.0), id), 0);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(SegmentIdCalc::calculateSegmentIdFromWorldCoord(nullptr, clusterCentre(0.0), id), 0);
    const PointCloudSegmentFilter filter(clusterCentre(10.0), &scan());
    EXPECT_EQ(filter.getSegmentId(), -1);
    EXPECT_EQ(filter.checkVoxel(&cellAt(10.0)), SEGMENT_FILTER_OUTSIDE);
}

TEST_F(SegmentIdCalcTest, AContainerWhoseCurrentLevelIsAboveItsLoadedLevelIsLeftOut)
{
    VoxelContainer& cell = cellAt(10.0);
    load(cell);
    int id = 42;
    ASSERT_EQ(SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), clusterCentre(10.0), id), 1);
    id = 42;
    cell.setDrawnLevel(cell.getLoadedLevel() + 1);
    EXPECT_EQ(SegmentIdCalc::calculateSegmentIdFromWorldCoord(&scan(), clusterCentre(10.0), id), 0);
    EXPECT_EQ(id, 42);
}

} // namespace
} // namespace tessaline::test
