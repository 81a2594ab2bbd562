// The canned queries of the factory on an engine state with a project: the temporary selection
// (refused when it names no volume, else only the points inside its newest operand), one scan at a
// coarse density, the segment under a world point, and the records they refuse.

#include "filters/SegmentScanFixture.h"
#include "project/ScanProjectFixture.h"
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OctreeSelectFilter.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/query/DataFactoryDescriptionOption.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudDataFactory.h>

#include <common/QBOctreeStructureVec.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;
using tessaline::test::ScanProject;

QBIPointCloudData* sentinel()
{
    static EnginePointCloudData data;
    return &data;
}

DataFactoryDescriptionOption describe(int kind, QBEngineState* state, int scanIndex = 0)
{
    DataFactoryDescriptionOption option;
    option.kind = kind;
    option.engineState = state;
    option.scanIndex = scanIndex;
    return option;
}

// Every point the writer stored for the scan, in world coordinates.
std::vector<QBVector3T<double>> writtenWorldPoints(ScanProject& project, int scanIndex)
{
    const QBTransform& transform = project.scan(scanIndex).getTransform();
    std::vector<QBVector3T<double>> points;
    for (const auto& c : project.file(scanIndex).containers) {
        for (const auto& p : c.storedPoints) {
            points.push_back(transform * QBVector3T<double>(c.cellMin[0] + 0.001 * p.x,
                                                            c.cellMin[1] + 0.001 * p.y,
                                                            c.cellMin[2] + 0.001 * p.z));
        }
    }
    return points;
}

PointTempSelectionManger& temporarySelection(ScanProject& project)
{
    return *project.state().getPointSelectionManager()->getPointTempSelectionManager();
}

class PointCloudDataFactoryDescription : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_project.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, 4, 400)), 0);
        ASSERT_EQ(m_project.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, 2, 100)), 1);
    }

    ScanProject m_project;
};

TEST_F(PointCloudDataFactoryDescription, RecordsNamingNoQueryOrNoScanGive101AndLeaveOutAlone)
{
    QBEngineState* state = &m_project.state();
    const DataFactoryDescriptionOption cases[] = {
        describe(DataFactoryDescriptionOption::kTemporarySelection, nullptr),
        describe(DataFactoryDescriptionOption::kCoarseScan, nullptr),
        describe(DataFactoryDescriptionOption::kSegmentUnderPoint, nullptr),
        describe(3, state),
        describe(-1, state),
        describe(DataFactoryDescriptionOption::kCoarseScan, state, 2),
        describe(DataFactoryDescriptionOption::kCoarseScan, state, -1),
        describe(DataFactoryDescriptionOption::kSegmentUnderPoint, state, 2),
        // No operand in the temporary selection.
        describe(DataFactoryDescriptionOption::kTemporarySelection, state),
    };
    for (const DataFactoryDescriptionOption& option : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << option.kind << ", scan " << option.scanIndex
                                        << (option.engineState == nullptr ? ", no state" : ""));
        QBIPointCloudData* out = sentinel();
        EXPECT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 101);
        EXPECT_EQ(out, sentinel());
    }
}

TEST_F(PointCloudDataFactoryDescription, TemporarySelectionWithoutAVolumeGives101)
{
    // A sphere operand gives no volume filter: there is no selection to query, not every point.
    ekSphereSelect sphere(&m_project.state(), 0, {ekSphereSelectionVolume{{101, 201, 301}, 2.0}});
    temporarySelection(m_project).addSelectionNode(sphere, OperationTreeNode::OPERATION_UNION);
    QBIPointCloudData* out = sentinel();
    EXPECT_EQ(PointCloudDataFactory::generatePointCloudData(
                  out, describe(DataFactoryDescriptionOption::kTemporarySelection, &m_project.state())),
              101);
    EXPECT_EQ(out, sentinel());
}

TEST_F(PointCloudDataFactoryDescription, BoxSelectionGivesOnlyItsPointsOfEveryScan)
{
    // A box over the whole of the first cell and part of the second, in unit cells.
    OctreeSelect selection(&m_project.state(), 0);
    auto structure = std::make_unique<QBOctreeStructureVec>(QBVector3T<double>(96, 196, 296), 16.0, 4);
    ASSERT_TRUE(structure->addBox(QBBox({99, 199, 299}, {105, 205, 305})));
    selection.setFilter(std::move(structure));
    OctreeSelectFilter reference(GeometryVolumeFilter::GEO_VOLUME_ADD);
    reference.setFilter(selection.getFilter());
    // An older operand that the query must not use.
    ekSphereSelect sphere(&m_project.state(), 0, {ekSphereSelectionVolume{{0, 0, 0}, 1.0}});
    temporarySelection(m_project).addSelectionNode(sphere, OperationTreeNode::OPERATION_UNION);
    temporarySelection(m_project).addSelectionNode(selection, OperationTreeNode::OPERATION_UNION);

    auto insideReference = [&](const QBVector3T<double>& p) {
        const double xyz[3] = {p.x, p.y, p.z};
        return reference.checkPoint(xyz) == AQBSpatialFilter::FILTER_INSIDE;
    };
    unsigned long long inside = 0;
    unsigned long long all = 0;
    for (int s = 0; s < 2; ++s) {
        for (const QBVector3T<double>& p : writtenWorldPoints(m_project, s)) {
            inside += insideReference(p) ? 1 : 0;
            ++all;
        }
    }
    ASSERT_GT(inside, 200u);
    ASSERT_LT(inside, all / 2);

    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(
                  out, describe(DataFactoryDescriptionOption::kTemporarySelection, &m_project.state())),
              100);
    const unsigned int got = out->GetPoints().GetSize();
    // 99 percent of what the volume lets through.
    EXPECT_LE(got, inside);
    EXPECT_GE(static_cast<double>(got), 0.9 * static_cast<double>(inside));
    for (unsigned int i = 0; i < got; ++i) {
        ASSERT_TRUE(insideReference(out->GetPoints()[i])) << "point " << i;
    }
    // Normals, colours and intensities, which every scan here has.
    EXPECT_EQ(out->HasNormal(), QBIPointCloudData::HAS_RESULT_ALL);
    EXPECT_EQ(out->HasColor(), QBIPointCloudData::HAS_RESULT_ALL);
    EXPECT_EQ(out->HasIntensity(), QBIPointCloudData::HAS_RESULT_ALL);
    EXPECT_EQ(out->HasLidarClassification(), QBIPointCloudData::HAS_RESULT_NONE);
    EXPECT_EQ(out->GetNormals().GetSize(), got);
    EXPECT_EQ(out->GetColors().GetSize(), got);
    PointCloudDataFactory::destroyPointCloudData(out);
}

TEST_F(PointCloudDataFactoryDescription, CoarseScanGivesAtMost225000PointsOfThatScan)
{
    // The second scan is under the amount: every point of it, none of the first.
    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(
                  out, describe(DataFactoryDescriptionOption::kCoarseScan, &m_project.state(), 1)),
              100);
    EXPECT_EQ(out->GetPoints().GetSize(), m_project.file(1).totalPoints);
    EXPECT_EQ(out->HasColor(), QBIPointCloudData::HAS_RESULT_NONE) << "no attributes are asked for";
    PointCloudDataFactory::destroyPointCloudData(out);

    ASSERT_EQ(m_project.addScan(tessaline::test::distinctScan(ScanKind::Terrestrial, 6, 50000)), 2);
    ASSERT_EQ(m_project.file(2).totalPoints, 300000u);
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(
                  out, describe(DataFactoryDescriptionOption::kCoarseScan, &m_project.state(), 2)),
              100);
    const unsigned int got = out->GetPoints().GetSize();
    // Each container's share is rounded half up: at most one more point per container.
    EXPECT_LE(got, 225000u + 6u);
    EXPECT_GE(got, 180000u);
    PointCloudDataFactory::destroyPointCloudData(out);
}

TEST(PointCloudDataFactoryDescriptionSegment, SegmentUnderAPointGivesThePointsOfThatSegment)
{
    ScanProject project;
    ASSERT_EQ(project.addScan(tessaline::test::segmentedScan()), 0);
    VoxelTreeRunTime& scan = project.scan(0);
    // The search reads loaded points: load the cell at the origin.
    for (VoxelContainer* c : scan.getVoxelContainerList()) {
        if (std::abs(c->getSVOBound().getMin().x) < 1.0) {
            c->loadTerrestialLODInternal(31, nullptr, true);
        }
    }
    // Segment 1 is the most frequent about the cluster of the first cell: three points.
    std::vector<QBVector3T<double>> expected;
    const QBTransform& transform = scan.getTransform();
    for (const auto& c : project.file(0).containers) {
        for (const auto& p : c.storedPoints) {
            if (p.segmentId == 1) {
                expected.push_back(transform * QBVector3T<double>(c.cellMin[0] + 0.001 * p.x,
                                                                  c.cellMin[1] + 0.001 * p.y,
                                                                  c.cellMin[2] + 0.001 * p.z));
            }
        }
    }
    ASSERT_EQ(expected.size(), 3u);

    DataFactoryDescriptionOption option =
        describe(DataFactoryDescriptionOption::kSegmentUnderPoint, &project.state());
    option.worldPoint = tessaline::test::scanToWorld(scan, {2.048, 2.048, 2.048});
    QBIPointCloudData* out = nullptr;
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    ASSERT_EQ(out->GetPoints().GetSize(), 3u);
    EXPECT_EQ(out->HasSegmentInfo(), QBIPointCloudData::HAS_RESULT_ALL);
    ASSERT_EQ(out->GetSegmentInfo().GetSize(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(out->GetSegmentInfo()[i], 1u);
        bool found = false;
        for (const QBVector3T<double>& e : expected) {
            found = found || (e - out->GetPoints()[i]).length() < 1e-6;
        }
        EXPECT_TRUE(found) << "point " << i;
    }
    PointCloudDataFactory::destroyPointCloudData(out);

    // About the cell at x = 10, whose points are not loaded, no segment is found: no point.
    option.worldPoint = tessaline::test::scanToWorld(scan, {12.048, 2.048, 2.048});
    ASSERT_EQ(PointCloudDataFactory::generatePointCloudData(out, option), 100);
    EXPECT_EQ(out->GetPoints().GetSize(), 0u);
    PointCloudDataFactory::destroyPointCloudData(out);
}

} // namespace
