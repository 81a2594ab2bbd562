// Filter combination and the intersection pass, through a handle whose density steps do nothing,
// on scans from the independent test writer: which containers survive, inside or intersecting,
// and the per-level records of the intersecting ones (checked against the writer's stored order).

#include "query/internal/GenericDataHandle.h"

#include "query/QueryTestFilters.h"
#include "query/QueryTestScans.h"
#include "query/internal/LODCalcContainer.h"
#include "query/internal/PointCloudLoadOperator.h"
#include "support/LogCapture.h"
#include <tessaline/filters/NormalFilter.h>
#include <tessaline/filters/PointCloudSegmentFilter.h>
#include <tessaline/query/PointCloudSpatialFilter.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>

#include <common/NormalUtils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::BuiltContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;
using tessaline::test::query::FilterCalls;
using tessaline::test::query::FixedLevelCalculator;
using tessaline::test::query::OpenedScan;
using tessaline::test::query::spreadPoints;
using tessaline::test::query::TestAttributeFilter;
using tessaline::test::query::TestBoxFilter;
using Comprehen = GenericDataHandle::ComprehenFilterResult;
using Info = TreeStructureContainer::IntersectVoxelInfo;

// Counts the reads and can fail one container's, leaving the list as it was (as an out-of-range
// count does).
class CountingLoader : public PointCloudLoadOperator {
public:
    // Notes the read before deciding whether to fail it, so failed reads are counted too. For the
    // failing container, out is left alone, and whatever it held from the previous read is still
    // there when the call returns.
    void loadRawPoints(const VoxelContainer* container, int count, QBMemoryMapFile* file,
                       std::vector<VoxelLeafNode>& out) const override
    {
        ++reads;
        counts[container] = count;
        if (container != failing) {
            PointCloudLoadOperator::loadRawPoints(container, count, file, out);
        }
    }
    // Mutable, because the override is const, as the base declares it.
    mutable int reads = 0;
    // Keeps the last count asked for per container; a later pass with the same loader overwrites
    // it.
    mutable std::map<const VoxelContainer*, int> counts;
    // Null matches no container, so by default every read goes through. A test sets it before the
    // detection runs.
    const VoxelContainer* failing = nullptr;
};

// A handle whose refinement and expected amounts do nothing; it may take a level decision.
class TestHandle : public GenericDataHandle {
public:
    // Hands the base a list with one scan, so the results of each detection stand at index 0 of
    // the survivor list.
    TestHandle(const VoxelTreeRunTime* scan, const EngineSpatialFilter* spatial,
               const IAttributeFilter* attribute, RequireType required,
               const PointCloudSegmentFilter* segment, const PointCloudLoadOperator& loader,
               PointSourceType source = DataFactoryOptionTypedef::FROM_DISK)
        : GenericDataHandle({scan}, nullptr, spatial, attribute, required, source, segment, loader)
    {
    }
    // With the refinement empty, wanted levels and amounts stay as the detection left them, which
    // is what these tests compare.
    void refineTreeLODLevel(unsigned long long) override {}
    void computeTreeMaxPointNumberExpectationList() override {}
    // To be called before the detection, since that is where the levels are chosen. Without it,
    // containers start at their finest level.
    void decideLevelsBy(const ILODCalculator* calculator)
    {
        m_levelDecision = std::make_unique<LODCalcContainer>(calculator);
        m_useLevelDecision = true;
    }
};

// Four terrestrial containers of 4.096 in a row along x (150 points each, segment ids 0 to 3 in
// turn), the scan placed 100 along x.
ScanFileDescription rowOfFour(bool segments = false)
{
    // The cells touch: their local x ranges start at 0, 4.096, 8.192 and 12.288, and the
    // translation moves the row to 100 .. 116.384 in the world.
    ScanFileDescription description;
    description.kind = ScanKind::Terrestrial;
    for (int i = 0; i < 4; ++i) {
        tessaline::test::ScanFileContainer cell;
        cell.cellMin = {4.096 * i, 0.0, 0.0};
        // Point coordinates are whole steps of 0.001, so 4096 steps span the cell edge of 4.096.
        cell.points = spreadPoints(150, 4096);
        // Ids and normals follow from the index: point 6 gets segment 2 and normal 6. The tests
        // can therefore tell which points a filter must pass, and an even-normal filter takes 75
        // of the 150.
        for (std::size_t k = 0; k < cell.points.size(); ++k) {
            cell.points[k].segmentId = static_cast<std::uint16_t>(k % 4);
            cell.points[k].normalIndex = static_cast<std::uint16_t>(k);
        }
        description.containers.push_back(cell);
    }
    description.translation = {100.0, 0.0, 0.0};
    description.segments = segments;
    description.seed = 7;
    return description;
}

// Turns a stored point into a world position independently of the code under test: cell corner,
// plus steps of 0.001, plus the shift along x. For container 1 and p.x = 500 that is 4.096 + 0.5 +
// 100 = 104.596. There is no rotation in it, so it suits only scans that are merely moved along x.
QBVector3T<double> worldOf(const BuiltContainer& c, const ScanFilePoint& p, double shiftX)
{
    return {c.cellMin[0] + 0.001 * p.x + shiftX, c.cellMin[1] + 0.001 * p.y, c.cellMin[2] + 0.001 * p.z};
}

// The record the pass must make: the stored points of levels 0 .. level that `passes` accepts.
Info expectedRecord(const BuiltContainer& c, int level, bool flags, double shiftX,
                    const std::function<bool(const ScanFilePoint&, const QBVector3T<double>&)>& passes)
{
    // Without flags the vector stays empty, and that is what a handle that keeps no flags must
    // match.
    Info info;
    if (flags) {
        // Counts are cumulative: lodPointCounts[level] covers all levels up to that one, so there
        // is one flag for each stored point that was read.
        info.passFlags.assign(c.lodPointCounts[level], 0);
    }
    for (int l = 0; l <= level; ++l) {
        // Level l adds the points from the count of the level below up to its own. With counts 10
        // and 40, level 1 looks at points 10 to 39, and no point is tested twice.
        const std::uint32_t first = l > 0 ? c.lodPointCounts[l - 1] : 0;
        unsigned int count = 0;
        for (std::uint32_t i = first; i < c.lodPointCounts[l]; ++i) {
            const QBVector3T<double> world = worldOf(c, c.storedPoints[i], shiftX);
            if (passes(c.storedPoints[i], world)) {
                if (flags) {
                    info.passFlags[i] = 1;
                }
                // Appended in stored order, the order in which expectRecord compares the positions
                // one by one.
                info.worldPositions.push_back(world);
                ++count;
            }
        }
        // The amounts are cumulative like the stored counts: 4 passing points in level 0 and 7 new
        // ones in level 1 give 4 and 11.
        info.amount[l] = (l > 0 ? info.amount[l - 1] : 0) + count;
    }
    info.levelReached = level;
    return info;
}

// Compares a handle's record with an expected one, which may come from expectedRecord or from
// another handle. A failed ASSERT in here leaves only this helper; the calling test goes on.
void expectRecord(const Info* actual, const Info& expected)
{
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->levelReached, expected.levelReached);
    EXPECT_EQ(actual->passFlags, expected.passFlags);
    for (int l = 0; l <= expected.levelReached; ++l) {
        // Goes only as far as the level reached; entries above it are not compared.
        EXPECT_EQ(actual->amount[l], expected.amount[l]) << "level " << l;
    }
    // Has to be fatal, because the loop indexes both vectors by the expected size.
    ASSERT_EQ(actual->worldPositions.size(), expected.worldPositions.size());
    for (std::size_t i = 0; i < expected.worldPositions.size(); ++i) {
        // The handle gets its positions through the scan's transform, worldOf by plain sums, so
        // the last bits may differ.
        EXPECT_NEAR(actual->worldPositions[i].x, expected.worldPositions[i].x, 1e-9);
        EXPECT_NEAR(actual->worldPositions[i].y, expected.worldPositions[i].y, 1e-9);
        EXPECT_NEAR(actual->worldPositions[i].z, expected.worldPositions[i].z, 1e-9);
    }
}

// GoogleTest builds a new fixture for each test, so call counts start at zero and a container
// loaded in one test is not loaded in the next.
class GenericDataHandleTest : public testing::Test {
protected:
    void SetUp() override
    {
        // If these checks fail, the test body is skipped, so the tests can use container indices 0
        // to 3 freely.
        ASSERT_EQ(opened.scan->getVoxelContainerList().size(), 4u);
        ASSERT_GE(opened.container(0)->getLevelCount(), 4);
    }
    const VoxelContainer* container(int i) const { return opened.container(i); }
    // The same container as the writer stored it; the expected records are built from this, not
    // from what the library reads.
    const BuiltContainer& stored(int i) const { return opened.built.containers[static_cast<std::size_t>(i)]; }
    // Levels count from 0, so the finest is one less than their number.
    int finest(int i) const { return container(i)->getLevelCount() - 1; }

    OpenedScan opened{rowOfFour()};
    FilterCalls calls;
    CountingLoader loader;
    // World x from 102 to 110: container 0 partly (local 2 .. 4.096), container 1 wholly, container 2
    // partly (8.192 .. 10), container 3 not at all.
    const QBBox cutting{{102.0, -1.0, -1.0}, {110.0, 5.0, 5.0}};
    // Tests x only, because the box's y and z range of -1 to 5 holds the whole row, which spans 0
    // to 4.096. It has to be changed together with the box above.
    static bool inCut(const QBVector3T<double>& world) { return world.x >= 102.0 && world.x <= 110.0; }
};

// Covers the static helpers through which the answers of the different filters become one result
// per container.
TEST_F(GenericDataHandleTest, ConversionAndCombinationTables)
{
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(EngineSpatialFilter::FILTER_INSIDE),
              Comprehen::COMPREHEN_INSIDE);
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(EngineSpatialFilter::FILTER_OUTSIDE),
              Comprehen::COMPREHEN_OUTSIDE);
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(EngineSpatialFilter::FILTER_PARTIAL),
              Comprehen::COMPREHEN_INTERSECT);
    // A value outside the enumeration counts as outside, so an unknown answer drops a container
    // rather than keeping it.
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(static_cast<EngineSpatialFilter::FilterResult>(9)),
              Comprehen::COMPREHEN_OUTSIDE);
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(SEGMENT_FILTER_INSIDE), Comprehen::COMPREHEN_INSIDE);
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(SEGMENT_FILTER_INTERSECT),
              Comprehen::COMPREHEN_INTERSECT);
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(SEGMENT_FILTER_OUTSIDE),
              Comprehen::COMPREHEN_OUTSIDE);
    EXPECT_EQ(GenericDataHandle::toComprehenFilterResult(static_cast<SegmentFilterResult>(-4)),
              Comprehen::COMPREHEN_OUTSIDE);

    // Rows a, columns b: 0 inside, 1 intersect, 2 outside.
    const Comprehen intersect[3][3] = {
        {Comprehen::COMPREHEN_INSIDE, Comprehen::COMPREHEN_INTERSECT, Comprehen::COMPREHEN_OUTSIDE},
        {Comprehen::COMPREHEN_INTERSECT, Comprehen::COMPREHEN_INTERSECT, Comprehen::COMPREHEN_OUTSIDE},
        {Comprehen::COMPREHEN_OUTSIDE, Comprehen::COMPREHEN_OUTSIDE, Comprehen::COMPREHEN_OUTSIDE}};
    // The casts rely on the order inside, intersect, outside. In that order the combination is the
    // larger of the two: inside with intersect gives intersect, and anything with outside gives
    // outside.
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(
                GenericDataHandle::intersectResult(static_cast<Comprehen>(a), static_cast<Comprehen>(b)),
                intersect[a][b])
                << a << ", " << b;
        }
    }
    // Weakens only the inside answer. It suits filters that have to look at single points: a
    // container can then no longer be taken whole, but one that was rejected stays rejected.
    EXPECT_EQ(GenericDataHandle::downToIntersection(Comprehen::COMPREHEN_INSIDE),
              Comprehen::COMPREHEN_INTERSECT);
    EXPECT_EQ(GenericDataHandle::downToIntersection(Comprehen::COMPREHEN_INTERSECT),
              Comprehen::COMPREHEN_INTERSECT);
    EXPECT_EQ(GenericDataHandle::downToIntersection(Comprehen::COMPREHEN_OUTSIDE),
              Comprehen::COMPREHEN_OUTSIDE);
}

// Runs once per filter type, since a container wholly inside needs no point test of either kind.
TEST_F(GenericDataHandleTest, FilterContainingTheScanKeepsEveryContainerInsideWithoutReading)
{
    for (const auto type : {AQBSpatialFilter::FILTER_TYPE_VOLUME, AQBSpatialFilter::FILTER_TYPE_POINT_LIST}) {
        const TestBoxFilter around(QBBox({-1e6, -1e6, -1e6}, {1e6, 1e6, 1e6}), type, calls);
        const PointCloudSpatialFilter spatial(&around);
        TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kColor), nullptr,
                          loader);
        handle.detectSurvivingVoxelContainersAndComputeLODLevel();
        EXPECT_EQ(handle.getInsideVoxelCount(), 4u);
        EXPECT_EQ(handle.getIntersectVoxelCount(), 0u);
        ASSERT_EQ(handle.getSurvivingVoxelList().size(), 1u);
        EXPECT_EQ(handle.getSurvivingVoxelList()[0].size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(handle.getIntersectVoxelInfo(container(i)), nullptr);
            // Without a level decision every container starts at its finest level: all its points.
            EXPECT_EQ(handle.getWantedLevelOfVoxel(container(i)), finest(i));
            EXPECT_EQ(handle.getWantedVoxelAmount(container(i)), 150);
        }
        // The loader is shared by both rounds, so 0 here covers the two filter types together.
        // Inside containers are decided by their boxes alone.
        EXPECT_EQ(loader.reads, 0);
    }
}

// The box produces all three outcomes in one pass: containers 0 and 2 are cut, 1 is wholly inside
// and 3 is outside.
TEST_F(GenericDataHandleTest, CuttingFilterSplitsTheContainersAndRecordsThePassingPoints)
{
    const TestBoxFilter cut(cutting, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&cut);
    TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kColor), nullptr,
                      loader);
    handle.detectSurvivingVoxelContainersAndComputeLODLevel();

    EXPECT_TRUE(handle.isIntersectVoxel(container(0)));
    EXPECT_TRUE(handle.isInsideVoxel(container(1)));
    EXPECT_TRUE(handle.isIntersectVoxel(container(2)));
    // Container 3 starts at world x 112.288, past the box's end at 110. A container that did not
    // survive has no wanted level and answers -1.
    EXPECT_EQ(handle.getWantedLevelOfVoxel(container(3)), -1);
    // Comparing whole vectors checks the order as well as the members.
    EXPECT_EQ(handle.getSurvivingVoxelList()[0],
              (std::vector<const VoxelContainer*>{container(0), container(1), container(2)}));
    // Only intersecting containers are read, each once, to its wanted level.
    EXPECT_EQ(loader.reads, 2);
    // 150 is the container's full count, as no level decision was set and the wanted level is the
    // finest.
    EXPECT_EQ(loader.counts[container(0)], 150);
    // The filter was moved into the scan's frame once for the whole pass.
    EXPECT_EQ(calls.transforms, 1);
    for (const int i : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "container " << i);
        expectRecord(
            handle.getIntersectVoxelInfo(container(i)),
            expectedRecord(stored(i), finest(i), true, 100.0,
                           [](const ScanFilePoint&, const QBVector3T<double>& w) { return inCut(w); }));
        // Strictly between none and all: this makes sure that the box really cuts these
        // containers, so the comparison above is not between two trivial records.
        EXPECT_GT(handle.getWantedVoxelAmount(container(i)), 0);
        EXPECT_LT(handle.getWantedVoxelAmount(container(i)), 150);
    }
}

// The filter's type chooses how points are tested, one by one or a whole list at once. Both ways
// must give the same records, because a caller can't see which one ran.
TEST_F(GenericDataHandleTest, ListAndPerPointTestsGiveIdenticalRecords)
{
    // The list filter gets its own counters, as the two kinds of call could not be told apart in
    // shared ones.
    FilterCalls listCalls;
    const TestBoxFilter perPoint(cutting, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const TestBoxFilter asList(cutting, AQBSpatialFilter::FILTER_TYPE_POINT_LIST, listCalls);
    const PointCloudSpatialFilter perPointFilter(&perPoint);
    const PointCloudSpatialFilter listFilter(&asList);
    TestHandle one(opened.scan.get(), &perPointFilter, nullptr, RequireType(RequireType::kNormal), nullptr,
                   loader);
    TestHandle other(opened.scan.get(), &listFilter, nullptr, RequireType(RequireType::kNormal), nullptr,
                     loader);
    one.detectSurvivingVoxelContainersAndComputeLODLevel();
    other.detectSurvivingVoxelContainersAndComputeLODLevel();
    // One list call per intersecting container, no point call; the other way round for the volume type.
    EXPECT_EQ(listCalls.listCalls, 2);
    // Two cut containers with 150 points each; the wholly inside container adds none.
    EXPECT_EQ(listCalls.listPoints, 300);
    EXPECT_EQ(listCalls.pointCalls, 0);
    EXPECT_EQ(calls.listCalls, 0);
    EXPECT_EQ(calls.pointCalls, 300);
    for (const int i : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "container " << i);
        // The per-point record serves as the expected one here; the cutting test above checks that
        // kind against the stored points.
        expectRecord(other.getIntersectVoxelInfo(container(i)), *one.getIntersectVoxelInfo(container(i)));
    }
}

TEST_F(GenericDataHandleTest, EngineFilterThatCannotBeMovedTestsWorldPositions)
{
    // An engine filter of the kind that answers no transformed copy (as the operation trees do).
    class Unmovable : public PointCloudSpatialFilter {
    public:
        using PointCloudSpatialFilter::PointCloudSpatialFilter;
        // Null means that no copy in the scan's frame exists, so the handle has to keep the filter
        // as it is and bring the points to the world instead.
        EngineSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
    };
    const TestBoxFilter cut(cutting, AQBSpatialFilter::FILTER_TYPE_POINT_LIST, calls);
    const Unmovable spatial(&cut);
    TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kColor), nullptr,
                      loader);
    handle.detectSurvivingVoxelContainersAndComputeLODLevel();
    // Testing local positions against this filter would show at once: locally the row spans x 0 to
    // 16.384, which doesn't reach the box at 102, so no point would pass.
    for (const int i : {0, 2}) {
        expectRecord(
            handle.getIntersectVoxelInfo(container(i)),
            expectedRecord(stored(i), finest(i), true, 100.0,
                           [](const ScanFilePoint&, const QBVector3T<double>& w) { return inCut(w); }));
    }
}

// An attribute filter can only be answered point by point, so even containers wholly inside the
// spatial filter have to be read.
TEST_F(GenericDataHandleTest, AttributeFilterMakesEverySurvivorIntersecting)
{
    // Contains the whole scan, so the spatial filter alone would leave all four containers inside;
    // the change to intersecting comes from the attribute filter.
    const TestBoxFilter around(QBBox({-1e6, -1e6, -1e6}, {1e6, 1e6, 1e6}),
                               AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&around);
    // Passes the records whose normal index is even.
    const TestAttributeFilter even([](const VoxelLeafNode& record) { return record.getNormal() % 2 == 0; },
                                   calls);
    TestHandle handle(opened.scan.get(), &spatial, &even, RequireType(RequireType::kIntensity), nullptr,
                      loader);
    // The same weakening already shows in the answer for the scan as a whole.
    EXPECT_EQ(handle.checkTreeComprehensive(opened.scan.get()), Comprehen::COMPREHEN_INTERSECT);
    handle.detectSurvivingVoxelContainersAndComputeLODLevel();
    EXPECT_EQ(handle.getInsideVoxelCount(), 0u);
    EXPECT_EQ(handle.getIntersectVoxelCount(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "container " << i);
        expectRecord(handle.getIntersectVoxelInfo(container(i)),
                     expectedRecord(stored(i), finest(i), true, 100.0,
                                    [](const ScanFilePoint& p, const QBVector3T<double>&) {
                                        // The writer's side of the filter's rule, applied to the
                                        // normal index stored with each point.
                                        return p.normalIndex % 2 == 0;
                                    }));
    }
    // Attribute filter and spatial filter each moved once.
    EXPECT_EQ(calls.transforms, 2);
}

// Three cases in turn: an id that names no segment, one without a box, and one whose box selects a
// single container.
TEST_F(GenericDataHandleTest, SegmentFilterDecidesContainersByItsBoxAndPointsByTheirIds)
{
    // A scan of its own, because the fixture's scan is written without segments.
    const OpenedScan segmented(rowOfFour(true));
    const auto* scan = segmented.scan.get();
    const auto segmentedContainer = [&](int i) { return segmented.container(i); };

    // Segment -1 names no segment: no container survives.
    const PointCloudSegmentFilter none(-1, scan);
    TestHandle rejecting(scan, nullptr, nullptr, RequireType(RequireType::kSegment), &none, loader);
    // For the scan as a whole the answer is still intersecting; the rejection happens container by
    // container in the detection that follows.
    EXPECT_EQ(rejecting.checkTreeComprehensive(scan), Comprehen::COMPREHEN_INTERSECT);
    rejecting.detectSurvivingVoxelContainersAndComputeLODLevel();
    EXPECT_TRUE(rejecting.getSurvivingVoxelList()[0].empty());

    // A segment past the records has no box: every container stays, intersecting, and no point
    // carries its id.
    const PointCloudSegmentFilter unboxed(1000, scan);
    // Makes sure that the case is the intended one: without a box the filter can't rule containers
    // out and leaves it to the points.
    ASSERT_FALSE(unboxed.isSegmentBoxValid());
    TestHandle keeping(scan, nullptr, nullptr, RequireType(RequireType::kSegment), &unboxed, loader);
    keeping.detectSurvivingVoxelContainersAndComputeLODLevel();
    EXPECT_EQ(keeping.getIntersectVoxelCount(), 4u);
    // Surviving and delivering are separate matters: the container stays in the list with an
    // amount of 0.
    EXPECT_EQ(keeping.getWantedVoxelAmount(segmentedContainer(0)), 0);

    // Segment 2's box, local [2, 3] in each axis, meets container 0 only; its points with id 2 pass.
    const PointCloudSegmentFilter two(2, scan);
    ASSERT_TRUE(two.isSegmentBoxValid());
    TestHandle narrowing(scan, nullptr, nullptr, RequireType(RequireType::kSegment), &two, loader);
    narrowing.detectSurvivingVoxelContainersAndComputeLODLevel();
    // Containers 1 to 3 hold points with id 2 as well, but they begin at local x 4.096 or later,
    // beyond the box's end at 3. They are dropped before any of their points is looked at.
    EXPECT_EQ(narrowing.getSurvivingVoxelList()[0],
              std::vector<const VoxelContainer*>{segmentedContainer(0)});
    // The ids run 0 to 3 in turn, so points 2, 6, 10 and so on up to 146 pass: 37 of the 150.
    expectRecord(
        narrowing.getIntersectVoxelInfo(segmentedContainer(0)),
        expectedRecord(segmented.built.containers[0], segmentedContainer(0)->getLevelCount() - 1, true, 100.0,
                       [](const ScanFilePoint& p, const QBVector3T<double>&) { return p.segmentId == 2; }));
}

// The same cut is made for two requests. Positions and amounts must agree; only the flags may
// differ.
TEST_F(GenericDataHandleTest, WhatIsAskedForDecidesWhetherPassFlagsAreKept)
{
    const TestBoxFilter cut(cutting, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&cut);
    // Time stamps alone still need the flags, to pick the stamps of the passing points.
    TestHandle stamps(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kTimeStamp), nullptr,
                      loader);
    stamps.detectSurvivingVoxelContainersAndComputeLODLevel();
    // Positions alone come from the records' positions: no flags.
    TestHandle positions(opened.scan.get(), &spatial, nullptr, RequireType(), nullptr, loader);
    positions.detectSurvivingVoxelContainersAndComputeLODLevel();
    const auto passes = [](const ScanFilePoint&, const QBVector3T<double>& w) { return inCut(w); };
    for (const int i : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "container " << i);
        expectRecord(stamps.getIntersectVoxelInfo(container(i)),
                     expectedRecord(stored(i), finest(i), true, 100.0, passes));
        // The false argument leaves the expected flags empty, so flags kept without need would
        // fail here.
        expectRecord(positions.getIntersectVoxelInfo(container(i)),
                     expectedRecord(stored(i), finest(i), false, 100.0, passes));
        // Without flags, nothing can be said about a point by its index, and the answer is false
        // even where the point passed.
        EXPECT_FALSE(positions.checkPointInfoInsideList(container(i), 0));
    }
}

// The reading list may still hold the points of the container before when a read leaves it
// unchanged. Those points must not be counted for the container that failed.
TEST_F(GenericDataHandleTest, FailedReadNeverReusesThePreviousContainersRecords)
{
    const TestBoxFilter cut(cutting, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&cut);
    // Containers are visited in pointer order: fail whichever of the two comes second.
    loader.failing = std::max(container(0), container(2));
    TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kColor), nullptr,
                      loader);
    handle.detectSurvivingVoxelContainersAndComputeLODLevel();
    // The failed container keeps its place among the intersecting ones, with a record that holds
    // nothing, so callers need not expect a null.
    const Info* failed = handle.getIntersectVoxelInfo(loader.failing);
    ASSERT_NE(failed, nullptr);
    // Leftover points from the container read first would give a count above 0 here, as that
    // container has passing points.
    EXPECT_EQ(failed->amount[failed->levelReached], 0u);
    EXPECT_TRUE(failed->worldPositions.empty());
    // The other of the two cut containers, visited first; its own record must not suffer from the
    // later failure.
    const VoxelContainer* read = std::min(container(0), container(2));
    EXPECT_GT(handle.getWantedVoxelAmount(read), 0);
}

// With FROM_MEMORY_ONLY a container that has no level loaded is dropped, even though no filter
// rejects it.
TEST_F(GenericDataHandleTest, MemoryQueriesTakeLoadedContainersOnly)
{
    TestHandle nothingLoaded(opened.scan.get(), nullptr, nullptr, RequireType(), nullptr, loader,
                             DataFactoryOptionTypedef::FROM_MEMORY_ONLY);
    nothingLoaded.detectSurvivingVoxelContainersAndComputeLODLevel();
    EXPECT_TRUE(nothingLoaded.getSurvivingVoxelList()[0].empty());

    // Loading changes the container, while the scan's list hands out const pointers, hence the
    // cast.
    const_cast<VoxelContainer*>(container(1))->loadTerrestialLODInternal(2, nullptr, true);
    ASSERT_EQ(container(1)->getDrawnLevel(), 2);
    // A new handle is needed, since the first one's survivor list was made before the container
    // was loaded.
    TestHandle oneLoaded(opened.scan.get(), nullptr, nullptr, RequireType(), nullptr, loader,
                         DataFactoryOptionTypedef::FROM_MEMORY_ONLY);
    oneLoaded.detectSurvivingVoxelContainersAndComputeLODLevel();
    EXPECT_EQ(oneLoaded.getSurvivingVoxelList()[0], std::vector<const VoxelContainer*>{container(1)});
    EXPECT_TRUE(oneLoaded.isInsideVoxel(container(1)));
}

// Calls the point test directly, with one point that all three filters accept and then variants
// that fail exactly one of them.
TEST_F(GenericDataHandleTest, PointTestCombinesTheThreeFilters)
{
    const OpenedScan segmented(rowOfFour(true));
    const TestBoxFilter cut(cutting, AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&cut);
    const TestAttributeFilter even([](const VoxelLeafNode& record) { return record.getNormal() % 2 == 0; },
                                   calls);
    const PointCloudSegmentFilter two(2, segmented.scan.get());
    // The spatial and attribute filters are given again with each call, and those arguments count,
    // not the ones held by the handle. That way a pass can hand in copies moved to the scan's
    // frame.
    const TestHandle handle(segmented.scan.get(), &spatial, &even, RequireType(), &two, loader);
    // Only the normal matters to the attribute filter used here: 4 is even and passes, 5 is odd
    // and fails.
    VoxelLeafNode evenRecord;
    evenRecord.setNormal(4);
    VoxelLeafNode oddRecord;
    oddRecord.setNormal(5);
    const VoxelContainer* c = segmented.container(0);
    EXPECT_TRUE(handle.checkPointComprehensive(evenRecord, c, {105, 1, 1}, &spatial, &even, 2));
    // x = 111 lies past the box's end at 110; record and segment would pass.
    EXPECT_FALSE(handle.checkPointComprehensive(evenRecord, c, {111, 1, 1}, &spatial, &even, 2));
    // The last argument is the point's segment id: 3 where the filter wants 2.
    EXPECT_FALSE(handle.checkPointComprehensive(evenRecord, c, {105, 1, 1}, &spatial, &even, 3));
    EXPECT_FALSE(handle.checkPointComprehensive(oddRecord, c, {105, 1, 1}, &spatial, &even, 2));
    // No spatial or attribute filter given: only the segment decides.
    EXPECT_TRUE(handle.checkPointComprehensive(oddRecord, c, {111, 1, 1}, nullptr, nullptr, 2));
}

// Accepts normals that point along world +y.
bool alongWorldY(double, double y, double)
{
    // Leaves some room below 1, about 8 degrees, because a normal is stored as an index and turned
    // by the scan's rotation, neither of which need be exact.
    return y > 0.99;
}

TEST(GenericDataHandleNormals, NormalFilterTestsTheNormalsAsTheyLieInTheWorld)
{
    // Every stored normal is local +x; the scan is turned 90 degrees about z, so in the world they
    // point along +y.
    ScanFileDescription description = rowOfFour();
    // Gives the stored index for local +x; it replaces the running index that rowOfFour put into
    // every point.
    const int alongX = NormalUtils::indexForNormal(QBVector3T<double>(1.0, 0.0, 0.0));
    for (auto& cell : description.containers) {
        for (auto& p : cell.points) {
            p.normalIndex = static_cast<std::uint16_t>(alongX);
        }
    }
    description.rotation = {0.0, 0.0, 90.0};
    const OpenedScan opened(description);
    const NormalFilter filter(&alongWorldY);
    const PointCloudLoadOperator loader;
    TestHandle handle(opened.scan.get(), nullptr, &filter, RequireType(RequireType::kNormal), nullptr,
                      loader);
    handle.detectSurvivingVoxelContainersAndComputeLODLevel();
    ASSERT_EQ(handle.getIntersectVoxelCount(), 4u);
    for (int i = 0; i < 4; ++i) {
        // All or nothing: in the world every normal has y close to 1 and passes, while the
        // unturned normals have y close to 0 and would give 0 points.
        EXPECT_EQ(handle.getWantedVoxelAmount(opened.container(i)), 150) << "container " << i;
    }
}

// A lidar container of 2,048 points, one per 128 units along its diagonal: level l holds 2^l
// points up to level 11. A box keeps about the lower half.
ScanFileDescription deepLidar()
{
    ScanFileDescription description;
    description.kind = ScanKind::Lidar;
    tessaline::test::ScanFileContainer cell;
    // 2048 points, 128 steps apart, span 262144 steps of 0.001, which is this cell size. The last
    // point, at step 262016, still lies inside.
    cell.cellSize = 262.144;
    for (std::uint32_t i = 0; i < 2048; ++i) {
        ScanFilePoint p;
        p.x = i * 128;
        p.y = p.x;
        p.z = p.x;
        cell.points.push_back(p);
    }
    description.containers = {cell};
    description.seed = 3;
    return description;
}

// In approximate mode points are read and tested up to level 8 only, and the amounts above that
// are estimated. The test compares this with the exact counts, then runs the same query in exact
// mode.
TEST(GenericDataHandleApproximate, LevelsAboveEightAreExtrapolatedFromTheLevelBelow)
{
    const OpenedScan opened(deepLidar());
    const VoxelContainer* c = opened.container(0);
    // Level 10 is asked for below, so levels 0 to 10 must exist.
    ASSERT_GE(c->getLevelCount(), 11);
    const BuiltContainer& stored = opened.built.containers[0];
    FilterCalls calls;
    // The points lie 0.128 apart, so x up to 131.0 takes points 0 to 1023: point 1023 is at
    // 130.944 and point 1024 at 131.072. The scan isn't moved, so local and world positions agree.
    const TestBoxFilter lowerHalf(QBBox({-1, -1, -1}, {131.0, 300, 300}),
                                  AQBSpatialFilter::FILTER_TYPE_VOLUME, calls);
    const PointCloudSpatialFilter spatial(&lowerHalf);
    const FixedLevelCalculator levelTen(10, calls);
    CountingLoader loader;
    TestHandle handle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kColor), nullptr,
                      loader);
    // Both settings come before the detection, which reads them. The fixed level of 10 puts the
    // query two levels above the last one counted exactly.
    handle.decideLevelsBy(&levelTen);
    handle.setApproximateMode(true);
    handle.detectSurvivingVoxelContainersAndComputeLODLevel();
    ASSERT_EQ(handle.getWantedLevelOfVoxel(c), 10);
    const Info* info = handle.getIntersectVoxelInfo(c);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->levelReached, 10);

    // Levels 0 to 8 exactly, from the points read; only those points were read.
    const auto passes = [](const ScanFilePoint&, const QBVector3T<double>& w) { return w.x <= 131.0; };
    // Built to level 8 only, as the expected state of everything that was really read.
    const Info exact = expectedRecord(stored, 8, true, 0.0, passes);
    for (int l = 0; l <= 8; ++l) {
        EXPECT_EQ(info->amount[l], exact.amount[l]) << "level " << l;
    }
    // Checked before the exact pass below, which uses the same loader and overwrites the count for
    // this container.
    EXPECT_EQ(loader.counts[c], static_cast<int>(stored.lodPointCounts[8]));
    // Positions exist only for points that were tested, so there are fewer of them than the amount
    // estimated for level 10.
    EXPECT_EQ(info->worldPositions.size(), exact.amount[8]);
    // 9 and 10 scale the level below by the container's own counts.
    const auto scaled = [&](unsigned int below, int l) {
        // The share that passed one level down is applied to the count of level l and cut to a
        // whole number. If 130 of 256 points passed at level 8, level 9 with 512 points would be
        // put at 260.
        return static_cast<unsigned int>(
            std::trunc(static_cast<double>(below) / stored.lodPointCounts[l - 1] * stored.lodPointCounts[l]));
    };
    EXPECT_EQ(info->amount[9], scaled(exact.amount[8], 9));
    // Starts from the estimate for level 9, not from an exact count, so the steps build on each
    // other.
    EXPECT_EQ(info->amount[10], scaled(info->amount[9], 10));
    const Info full = expectedRecord(stored, 10, true, 0.0, passes);
    // This fixture's exact counts of levels 9 and 10 differ from the extrapolation, so an exact
    // pass of those levels would show.
    EXPECT_NE(full.amount[9], info->amount[9]);
    // Guards the fixture itself: if the estimates happened to equal the exact counts, the checks
    // above could not tell the two modes apart.
    EXPECT_NE(full.amount[10], info->amount[10]);

    // The exact pass of the same query counts every level.
    TestHandle exactHandle(opened.scan.get(), &spatial, nullptr, RequireType(RequireType::kColor), nullptr,
                           loader);
    // The same level decision, but without the approximate mode, so any difference between the two
    // records comes from that setting alone.
    exactHandle.decideLevelsBy(&levelTen);
    exactHandle.detectSurvivingVoxelContainersAndComputeLODLevel();
    expectRecord(exactHandle.getIntersectVoxelInfo(c), full);
}

} // namespace
