// Clip nodes: the region rule, construction and offset moves of the two geometries, copies, and
// the project-file form.

#include "filters/ClipRecordReader.h"
#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/VolumeFilterKinds.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/SphereSpatialFilter.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr auto kAdd = GeometryVolumeFilter::GEO_VOLUME_ADD;
constexpr auto kCut = GeometryVolumeFilter::GEO_VOLUME_SUBTRACT;
constexpr auto kIn = EngineSpatialFilter::FILTER_INSIDE;
constexpr auto kOut = EngineSpatialFilter::FILTER_OUTSIDE;
constexpr auto kPartial = EngineSpatialFilter::FILTER_PARTIAL;

// Passes null as the second argument, so answers are asked for from the geometry alone. The tests
// compare every bulk or box answer for a point against this one.
EngineSpatialFilter::FilterResult pointAnswer(const EngineSpatialFilter& filter, const QBVector3T<double>& p)
{
    return filter.checkPoint(p, nullptr);
}

// Asks the same box as a scan and as a voxel container and returns the scan answer. The comparison
// is an EXPECT, so a difference fails the running test but the caller still gets a value to
// compare.
EngineSpatialFilter::FilterResult boxAnswer(const EngineSpatialFilter& filter, const QBBox& box)
{
    const auto scan = filter.checkScan(box, nullptr);
    // One body serves scans and containers.
    EXPECT_EQ(filter.checkVoxelContainer(box, nullptr), scan);
    return scan;
}

// boxOf takes the three minimum coordinates and then the three maximum ones: boxOf(0, 0, 0, 0.5,
// 1, 1) is the half of this cube with x up to 0.5.
const QBBox kUnitCube = boxOf(0, 0, 0, 1, 1, 1);

// Whether a captured line holds the text.
bool logHolds(const LogCapture& log, const std::wstring& part)
{
    // Looks for a substring, so a case may give just the telling part of a message and leave out
    // its prefix or its ending.
    for (const std::wstring& text : log.texts()) {
        if (text.find(part) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

// The volumes are applied in list order to a region that starts empty: an added volume joins it, a
// cut volume is taken out of what is there so far. Clipping inside then swaps inside and outside
// and leaves partial alone. The point (0.5, 0.5, 0.5) shows the order: in after the unit cube, out
// after the cut from 0.4 to 0.6, in again after the added box from 0.45 to 0.55.
TEST(PointClipNode, TheRegionRule)
{
    struct Case {
        const char* name;
        std::vector<ClipVolume> volumes;
        bool clipOutside;
        QBBox query;
        EngineSpatialFilter::FilterResult expected;
    };
    // A box with equal corners stands for a point. The loop below recognises such boxes and asks
    // them a second time through the point test.
    const QBBox pointInCube = boxOf(0.25, 0.5, 0.5, 0.25, 0.5, 0.5);
    // Partial needs a box that crosses a face of the region. The query from x 0.5 to 1.5 crosses
    // the cube's face at x = 1, and the one from 0.2 to 0.8 crosses the limit face at x = 0.5,
    // though it lies wholly inside the volume.
    const std::vector<Case> cases = {
        {"no volumes clips everything outside", {}, true, pointInCube, kOut},
        {"no volumes keeps everything inside", {}, false, pointInCube, kIn},
        {"no volumes, a box", {}, true, boxOf(-5, -5, -5, 5, 5, 5), kOut},
        {"only a cut volume: empty region", {boxVolume(kUnitCube, kCut)}, true, pointInCube, kOut},
        {"only a cut volume, clipping inside", {boxVolume(kUnitCube, kCut)}, false, pointInCube, kIn},
        {"inside the first added volume, outside the second",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(5, 5, 5, 6, 6, 6), kAdd)},
         true,
         boxOf(0.2, 0.2, 0.2, 0.8, 0.8, 0.8),
         kIn},
        {"inside the second added volume",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(5, 5, 5, 6, 6, 6), kAdd)},
         true,
         boxOf(5.2, 5.2, 5.2, 5.8, 5.8, 5.8),
         kIn},
        {"straddling the first, outside the second",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(5, 5, 5, 6, 6, 6), kAdd)},
         true,
         boxOf(0.5, 0.2, 0.2, 1.5, 0.8, 0.8),
         kPartial},
        {"outside both", {boxVolume(kUnitCube, kAdd)}, true, boxOf(2, 2, 2, 3, 3, 3), kOut},
        {"a partial answer stays partial inverted",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(5, 5, 5, 6, 6, 6), kAdd)},
         false,
         boxOf(0.5, 0.2, 0.2, 1.5, 0.8, 0.8),
         kPartial},
        {"inside the region, clipping inside", {boxVolume(kUnitCube, kAdd)}, false, pointInCube, kOut},
        {"the limit box excludes a point inside its volume",
         {boxVolume(kUnitCube, kAdd, boxOf(0, 0, 0, 0.5, 1, 1))},
         true,
         boxOf(0.75, 0.5, 0.5, 0.75, 0.5, 0.5),
         kOut},
        {"the limit box keeps a point inside both",
         {boxVolume(kUnitCube, kAdd, boxOf(0, 0, 0, 0.5, 1, 1))},
         true,
         pointInCube,
         kIn},
        {"the limit box cuts a box inside the volume",
         {boxVolume(kUnitCube, kAdd, boxOf(0, 0, 0, 0.5, 1, 1))},
         true,
         boxOf(0.2, 0.2, 0.2, 0.8, 0.8, 0.8),
         kPartial},
        {"a hole cut out of an added volume",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(0.4, 0.4, 0.4, 0.6, 0.6, 0.6), kCut)},
         true,
         boxOf(0.5, 0.5, 0.5, 0.5, 0.5, 0.5),
         kOut},
        {"beside the hole",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(0.4, 0.4, 0.4, 0.6, 0.6, 0.6), kCut)},
         true,
         boxOf(0.1, 0.1, 0.1, 0.1, 0.1, 0.1),
         kIn},
        {"a box around the hole",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(0.4, 0.4, 0.4, 0.6, 0.6, 0.6), kCut)},
         true,
         boxOf(0.3, 0.3, 0.3, 0.7, 0.7, 0.7),
         kPartial},
        {"a volume added after the cut fills the hole again",
         {boxVolume(kUnitCube, kAdd), boxVolume(boxOf(0.4, 0.4, 0.4, 0.6, 0.6, 0.6), kCut),
          boxVolume(boxOf(0.45, 0.45, 0.45, 0.55, 0.55, 0.55), kAdd)},
         true,
         boxOf(0.5, 0.5, 0.5, 0.5, 0.5, 0.5),
         kIn},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since the assertions sit on the same lines for
        // all rows.
        SCOPED_TRACE(c.name);
        const PointClipNode node = clipNodeOf(c.volumes, c.clipOutside);
        EXPECT_EQ(node.isClipOutside(), c.clipOutside);
        EXPECT_EQ(boxAnswer(node, c.query), c.expected);
        // Box and point tests must agree where the box has shrunk to a point, so both are held to
        // the same expected value.
        if (c.query.getMin() == c.query.getMax()) {
            EXPECT_EQ(pointAnswer(node, c.query.getMin()), c.expected);
        }
    }
    // The default node clips everything.
    EXPECT_EQ(pointAnswer(PointClipNode(), {0, 0, 0}), kOut);
    // This flag is the reason the empty default node drops everything: an empty region with
    // clipping outside leaves nothing, while the same region with clipping inside would keep all
    // points.
    EXPECT_TRUE(PointClipNode().isClipOutside());
}

// Volumes of the four kinds a node is made of in practice, a sphere cut out of them, and limit
// boxes that cut some of them.
std::vector<ClipVolume> mixedVolumes()
{
    // Each call builds new filter objects, so a test may change the type of one of them without
    // affecting nodes made from another call.
    const auto rectangle = rectanglePrisms();
    const auto lasso = lassoPrisms();
    const double centre[3] = {1.0, 0.5, 0.0};
    auto sphere = std::make_shared<SphereSpatialFilter>(centre, 0.3);
    // The type is set apart from the constructor, which is given just the centre and the radius.
    // It has to happen before the list is built, because the list hands its volumes out as const.
    sphere->setGeoVolType(kCut);
    // Positions matter to the tests: 0 is the rectangle, 1 the lasso, 2 the cut sphere and 3 the
    // plane. Several tests reach for index 1 or 2 directly, so a new volume belongs at the end.
    // The sphere cuts the rectangle and the lasso but not the plane, which is added after it.
    return {
        {std::make_shared<RectangleSelectFilter>(rectangle.data(), kAdd), boxOf(-5, -5, -0.5, 5, 5, 0.5)},
        {std::make_shared<FenceSelectFilter>(lasso.data(), static_cast<int>(lasso.size()), kAdd),
         everywhere()},
        {sphere, everywhere()},
        {std::make_shared<PlaneSelectFilter>(QBPlane(0.0, 0.0, 1.0, -0.8), 0.1, kAdd),
         boxOf(0, 0, 0, 2, 1, 2)},
    };
}

// The box random points are drawn from. It has to cover parts of the region as well as space
// outside it, which the counts of kept points in the tests check.
const QBBox kMixedRegion = boxOf(-1, -1, -2, 5, 2, 2);

TEST(PointClipNode, TheReferenceGeometryAnswersForReferencePointsAsTheCurrentOne)
{
    // A fixed seed gives the same moves and points on each run, so a failing index can be
    // reproduced.
    std::mt19937_64 random(45);
    TestEngineState state;
    for (int t = 0; t < 8; ++t) {
        const QBTransform move = randomRigidMove(random);
        // Given a transform at construction, the node takes the volumes as already moved and
        // derives the reference geometry with the inverse. Even rounds clip outside and odd rounds
        // clip inside.
        const PointClipNode node = clipNodeOf(mixedVolumes(), t % 2 == 0, {}, move);
        EXPECT_EQ(node.getNumVolumes(), 4u);
        EXPECT_TRUE(node.getTransform() == move);
        // A move by the identity makes the current geometry the reference one.
        PointClipNode reference(node);
        reference.updateSelectionVolumeByOffset(QBTransform());
        // A point p of the current frame lies at the inverse move times p in the reference frame,
        // so the two nodes are asked about the same spot of the geometry.
        const QBTransform back = move.getInverse();
        int kept = 0;
        for (int i = 0; i < 2000; ++i) {
            const QBVector3T<double> p = randomPointIn(kMixedRegion, random);
            const auto expected = pointAnswer(node, p);
            kept += expected == kIn ? 1 : 0;
            ASSERT_EQ(pointAnswer(reference, back * p), expected) << t << " " << i;
        }
        // Without these two bounds a node that gives one answer for all 2000 points would pass the
        // comparison above.
        EXPECT_GT(kept, 20);
        EXPECT_LT(kept, 1980);
    }
}

// The point lists of the node and of a multi-filter of nodes (a volume at a time over blocks of
// points) answer what the point tests answer.
TEST(PointClipNode, ThePointListAnswersAsThePointTest)
{
    std::mt19937_64 random(49);
    std::vector<ClipVolume> volumes = mixedVolumes();
    // A box added, a hole cut out of it, and a box cut before anything else.
    volumes.insert(volumes.begin(), boxVolume(boxOf(3, 0, -1, 4, 2, 1), kCut));
    // This box and the hole after it come last, so the hole is cut from everything added so far,
    // and no later volume fills it. With the cut put in front, the node has seven volumes whose
    // adds and cuts alternate more than once.
    volumes.push_back(boxVolume(boxOf(-1, -1, -1, 0.5, 0.5, 0.5), kAdd));
    volumes.push_back(boxVolume(boxOf(-0.5, -0.5, -0.5, 0, 0, 0), kCut));
    const PointClipNode keeping = clipNodeOf(volumes, true);
    const PointClipNode clipping = clipNodeOf(volumes, false);
    // The multi-filter combines the seven-volume node with a node that ends at x = 2 and y = 2, so
    // its list answers have to merge the results of two nodes.
    EngineMultiSpatialFilter multi(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    multi.addFilter(keeping);
    multi.addFilter(clipNodeOf({boxVolume(boxOf(-1, -1, -2, 2, 2, 2), kAdd)}, true));
    std::vector<QBVector3T<double>> points;
    for (int i = 0; i < 1500; ++i) {
        points.push_back(randomPointIn(kMixedRegion, random));
    }
    // Some blocks of one cluster, inside and outside.
    for (const QBVector3T<double>& centre : {QBVector3T<double>(1, 0.5, 0), QBVector3T<double>(-3, 5, 5)}) {
        // The first centre is also the centre of the cut sphere. The offsets reach at most 0.0012
        // against a radius of 0.3, so that whole cluster lies in the sphere. The steps repeat
        // after 11, 13 and 3, which together repeat after 429, so the 300 points are all
        // different.
        for (int i = 0; i < 300; ++i) {
            points.push_back(centre + QBVector3T<double>(1e-4 * (i % 11), 1e-4 * (i % 13), 1e-4 * (i % 3)));
        }
    }
    for (const EngineSpatialFilter* filter :
         std::vector<const EngineSpatialFilter*>{&keeping, &clipping, &multi}) {
        // Requires the filter to offer its own list test, since the comparison below is meant for
        // that path.
        ASSERT_TRUE(filter->isCheckPointListOptimized());
        // Filled with partial beforehand, so a slot the list test skips shows up as a mismatch
        // wherever the point test says inside or outside.
        std::vector<EngineSpatialFilter::FilterResult> answers(points.size(), kPartial);
        filter->checkPointList(points.data(), static_cast<unsigned int>(points.size()), answers.data(),
                               QBBox(), nullptr);
        // Counted per filter, because the keeping and the clipping node give opposite answers and
        // each must show both kinds among the 2100 points.
        int kept = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            ASSERT_EQ(answers[i], pointAnswer(*filter, points[i])) << i;
            kept += answers[i] == kIn ? 1 : 0;
        }
        EXPECT_GT(kept, 50);
        EXPECT_LT(kept, static_cast<int>(points.size()) - 50);
    }
}

// An offset replaces the previous one and is not added to it: after first and then second, the
// node must match one that was moved by second alone. Applying the second move to already moved
// geometry would break this, and would also let rounding pile up over many moves.
TEST(PointClipNode, MovesStartFromTheReferenceGeometry)
{
    std::mt19937_64 random(46);
    const QBTransform first = randomRigidMove(random);
    const QBTransform second = randomRigidMove(random);
    PointClipNode twice = clipNodeOf(mixedVolumes(), true);
    twice.updateSelectionVolumeByOffset(first);
    twice.updateSelectionVolumeByOffset(second);
    PointClipNode once = clipNodeOf(mixedVolumes(), true);
    once.updateSelectionVolumeByOffset(second);
    EXPECT_TRUE(twice.getTransform() == second);
    int kept = 0;
    for (int i = 0; i < 2000; ++i) {
        // Drawn in the unmoved region and then moved, so the points land where the moved geometry
        // is. Points drawn directly could miss it and leave nothing to compare.
        const QBVector3T<double> p = second * randomPointIn(kMixedRegion, random);
        const auto expected = pointAnswer(once, p);
        kept += expected == kIn ? 1 : 0;
        ASSERT_EQ(pointAnswer(twice, p), expected) << i;
        // The moved node answers for moved points what the unmoved one answered.
        ASSERT_EQ(pointAnswer(clipNodeOf(mixedVolumes(), true), second.getInverse() * p), expected) << i;
    }
    EXPECT_GT(kept, 20);
    // The cut-out sphere stays cut out after the move (its moved copy would start as an added
    // volume).
    auto volume = once.geoVolBegin();
    // Index 2 is the sphere in mixedVolumes, and moving keeps the order of the volumes.
    std::advance(volume, 2);
    EXPECT_EQ((*volume)->getGeoVolType(), kCut);
}

TEST(PointClipNode, ClonesAndCopiesOfAMovedNodeKeepItsTransformIdsAndGeometry)
{
    TestEngineState state;
    VoxelTreeRunTime scanA(&state);
    scanA.setId(L"scan-a");
    VoxelTreeRunTime scanB(&state);
    scanB.setId(L"scan-b");
    std::mt19937_64 random(47);
    const QBTransform move = randomRigidMove(random);
    // The scans are given as B, A while the lists checked below read a, b, so the copies are seen
    // to carry the sorted list. The flag is false because a default node has true, which would
    // hide a flag that was not copied.
    PointClipNode node = clipNodeOf(mixedVolumes(), false, {&scanB, &scanA});
    node.updateSelectionVolumeByOffset(move);

    // clone hands back an object the caller must release through its own free method, so the smart
    // pointer gets a deleter that calls it in place of delete.
    std::unique_ptr<EngineSpatialFilter, void (*)(EngineSpatialFilter*)> clone(
        node.clone(), [](EngineSpatialFilter* f) { f->free(); });
    // Points into the object held by clone and is valid as long as that holder lives.
    const auto* cloned = dynamic_cast<const PointClipNode*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    const PointClipNode copied(node);
    // Starts as a default node, so assignment has to replace the flag, the transform and all
    // lists, where the copy constructor builds them new.
    PointClipNode assigned;
    assigned = node;
    for (const PointClipNode* other : std::vector<const PointClipNode*>{cloned, &copied, &assigned}) {
        // A tolerance of zero asks for the very same numbers: the transform must be copied, not
        // worked out again from the geometry.
        EXPECT_TRUE(other->getTransform().equals(move, 0.0));
        EXPECT_EQ(std::vector<std::wstring>(other->affectedTreeListBegin(), other->affectedTreeListEnd()),
                  (std::vector<std::wstring>{L"scan-a", L"scan-b"}));
        EXPECT_FALSE(other->isClipOutside());
        EXPECT_EQ(other->getNumVolumes(), node.getNumVolumes());
    }
    // The reference geometry of the clone equals the source's up to rounding: both moved back by
    // the identity answer alike.
    PointClipNode sourceBack(node);
    sourceBack.updateSelectionVolumeByOffset(QBTransform());
    PointClipNode cloneBack(*cloned);
    cloneBack.updateSelectionVolumeByOffset(QBTransform());
    int kept = 0;
    for (int i = 0; i < 2000; ++i) {
        const QBVector3T<double> p = randomPointIn(kMixedRegion, random);
        const auto expected = pointAnswer(sourceBack, p);
        kept += expected == kIn ? 1 : 0;
        ASSERT_EQ(pointAnswer(cloneBack, p), expected) << i;
        // The nodes hold geometry moved by move, so the point is moved as well before the copies
        // are compared in their current state. The check above it covers the reference state.
        const QBVector3T<double> moved = move * p;
        ASSERT_EQ(pointAnswer(*cloned, moved), pointAnswer(node, moved)) << i;
        ASSERT_EQ(pointAnswer(copied, moved), pointAnswer(node, moved)) << i;
        ASSERT_EQ(pointAnswer(assigned, moved), pointAnswer(node, moved)) << i;
    }
    EXPECT_GT(kept, 20);
    // Self-assignment keeps the node.
    PointClipNode& same = assigned;
    // Going through a reference makes the node both source and target. An assignment that empties
    // its lists before reading the source would leave no volumes here.
    assigned = same;
    EXPECT_EQ(assigned.getNumVolumes(), 4u);
}

TEST(PointClipNode, AffectedFilesAreSortedAndUnique)
{
    TestEngineState state;
    std::vector<std::unique_ptr<VoxelTreeRunTime>> scans;
    std::vector<const VoxelTreeRunTime*> given;
    // Two different trees share the id alpha, so duplicates have to be found by id and not by
    // address.
    for (const wchar_t* id : {L"charlie", L"alpha", L"bravo", L"alpha"}) {
        scans.push_back(std::make_unique<VoxelTreeRunTime>(&state));
        scans.back()->setId(id);
        // The raw pointers stay valid while scans grows, because the vector moves the owning
        // pointers and not the trees.
        given.push_back(scans.back().get());
    }
    // A null tree is skipped without adding an empty id: five entries with one null and one
    // repeated id give three files.
    given.push_back(nullptr);
    const PointClipNode node = clipNodeOf({}, true, given);
    const std::vector<QBString> files = node.getAffectedFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].wstring(), L"alpha");
    EXPECT_EQ(files[1].wstring(), L"bravo");
    EXPECT_EQ(files[2].wstring(), L"charlie");
    PointClipNode replaced(node);
    // Replaces the whole list and does not add to it, so the count drops from 3 to 1.
    replaced.setAffectedTreeList({L"zulu"});
    EXPECT_EQ(replaced.getAffectedFiles().size(), 1u);
}

TEST(PointClipNode, NullEntriesGiveNoVolumes)
{
    // Has to exist before the node is built, as the message is written during construction.
    LogCapture log;
    const MultiPlaneFilter limitBox(boxPlanes(everywhere()), kAdd);
    const MultiPlaneFilter cube(boxPlanes(kUnitCube), kAdd);
    // Volumes and limit boxes are parallel arrays read by the same index. Entry 0 lacks its
    // volume, so its limit box must be dropped too, or the cube would be paired with the wrong
    // one.
    const GeometryVolumeFilter* volumes[2] = {nullptr, &cube};
    const MultiPlaneFilter* limitBoxes[2] = {&limitBox, &limitBox};
    const PointClipNode node(volumes, limitBoxes, 2, true, nullptr, 0, QBTransform());
    EXPECT_EQ(node.getNumVolumes(), 1u);
    EXPECT_EQ(pointAnswer(node, {0.5, 0.5, 0.5}), kIn);
    EXPECT_TRUE(
        log.contains(L"Error --> PointClipNode::PointClipNode(): expected a volume and a limit box for "
                     L"entry 0, got null; the entry is left out"));
    // Null arrays with counts of 3 and 2 must be treated as empty; the counts alone are no reason
    // to read from them.
    const PointClipNode none(nullptr, nullptr, 3, true, nullptr, 2, QBTransform());
    EXPECT_EQ(none.getNumVolumes(), 0u);
    EXPECT_TRUE(none.getAffectedFiles().empty());
}

// Puts a saved plane in the order normal, then distance, to match the expected values it is
// compared with.
std::vector<double> planeValues(const CqmpPlane& plane)
{
    return {plane.getX(), plane.getY(), plane.getZ(), plane.getD()};
}

// Saving writes the reference geometry, not the current one, so the node gets a shift of 10 in x
// and the planes are expected 10 back. The order of the child elements is part of the check.
TEST(PointClipNode, SavesTheReferenceGeometryIdsAndFlag)
{
    TestEngineState state;
    VoxelTreeRunTime scanB(&state);
    scanB.setId(L"b");
    VoxelTreeRunTime scanA(&state);
    scanA.setId(L"a");
    std::vector<ClipVolume> volumes = mixedVolumes();
    // The rectangle, the lasso (cut out) and the plane; the sphere leaves an order-only element.
    std::const_pointer_cast<GeometryVolumeFilter>(volumes[1].volume)->setGeoVolType(kCut);
    const QBTransform shift = QBTransform::makeTranslation(QBVector3T<double>(10, 0, 0));
    const PointClipNode node = clipNodeOf(volumes, false, {&scanB, &scanA}, shift);

    CqmpClipNode element;
    node.onSave(&element);
    EXPECT_EQ(childTags(element), (std::vector<std::wstring>{L"AllGeometryVolumeFilters", L"LimitBoxList",
                                                             L"TreeList", L"ClipOutSide"}));
    const auto* all = childAs<CqmpAllGeometryVolumeFilters>(element, 0);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->getChildren().size(), 4u);
    // The empty third entry is the sphere, which has no selection element of its own. Its element
    // still carries order 2, so the orders run from 0 to 3 without a gap and line up with the four
    // limit boxes.
    const std::vector<std::vector<std::wstring>> kinds = {
        {L"RectangleSelection"}, {L"LassoSelection"}, {}, {L"PlaneSelection"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* volume = childAs<CqmpGeometryVolumeFilter>(*all, i);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->getGeometryVolumeFilterOrder(), static_cast<int>(i));
        EXPECT_EQ(childTags(*volume), kinds[i]) << i;
    }
    // A cut volume is saved as type 1; the sample record further down uses 0 for added volumes.
    EXPECT_EQ(all->getGeometryVolumeFilterList()[1]->getLassoSelection()->getGeometryVolumeType()->getValue(),
              1);
    // The saved rectangle is the reference one: the first plane of its first volume, moved back by
    // the shift (the volumes were given in the current frame).
    const auto& rectangle = rectanglePrisms();
    const CqmpPlane* savedPlane = all->getGeometryVolumeFilterList()[0]
                                      ->getRectangleSelection()
                                      ->getVolumeInfo()
                                      ->getVolumeLists()
                                      ->getVolumeList()[0]
                                      ->getPlanes()
                                      ->getPlaneList()[2];
    const QBPlane& given = rectangle[0].planes[2];
    // A plane holds the points where normal times point plus distance is zero. Moving it by -10 in
    // x leaves the normal alone and adds 10 times the normal's x to the distance.
    const QBPlane expected(given.getNormal(), given.getDistance() + given.getNormal().x * 10.0);
    const std::vector<double> savedValues = planeValues(*savedPlane);
    const std::vector<double> expectedValues = {expected.getNormal().x, expected.getNormal().y,
                                                expected.getNormal().z, expected.getDistance()};
    // The move back is computed in floating point, so the values are compared within 1e-9 and not
    // for equality.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(savedValues[k], expectedValues[k], 1e-9) << k;
    }

    const auto* limitBoxes = childAs<CqmpLimitBoxList>(element, 1);
    ASSERT_NE(limitBoxes, nullptr);
    ASSERT_EQ(limitBoxes->getMultiPlaneFilterList().size(), 4u);
    // The first limit box (x from -5 to 5) moved back by the shift: x from -15 to -5.
    const auto& firstPlanes = limitBoxes->getMultiPlaneFilterList()[0]->getPlaneList()->getPlaneList();
    ASSERT_EQ(firstPlanes.size(), 6u);
    // The normals point out of the box. The upper face x = 5 has normal x 1 and distance -5, which
    // becomes -5 + 10 = 5; the lower face x = -5 has normal x -1 and distance -5, which becomes -5
    // - 10 = -15.
    EXPECT_NEAR(firstPlanes[0]->getD(), 5.0, 1e-9);
    EXPECT_NEAR(firstPlanes[1]->getD(), -15.0, 1e-9);

    const auto* trees = childAs<CqmpTreeList>(element, 2);
    ASSERT_NE(trees, nullptr);
    ASSERT_EQ(trees->getTreeList().size(), 2u);
    // The ids were given as b, a and are saved sorted, with the index following the sorted order.
    for (std::size_t i = 0; i < 2; ++i) {
        const CqmpTree* tree = trees->getTreeList()[i];
        EXPECT_EQ(tree->getIndex(), static_cast<int>(i));
        EXPECT_EQ(childTags(*tree), std::vector<std::wstring>{L"FileId"});
        EXPECT_EQ(tree->getFileId()->getValue(), i == 0 ? L"a" : L"b");
    }
    const auto* clipOutside = childAs<CqmpClipOutSide>(element, 3);
    ASSERT_NE(clipOutside, nullptr);
    EXPECT_EQ(clipOutside->getValue(), 0);

    // A null element must be accepted without a crash. Nothing can be compared afterwards, so
    // reaching the end of the test is the check.
    node.onSave(nullptr);
}

TEST(PointClipNode, AnEmptyNodeSavesEmptyListsAndItsFlag)
{
    CqmpClipNode element;
    PointClipNode().onSave(&element);
    EXPECT_EQ(childTags(element), (std::vector<std::wstring>{L"AllGeometryVolumeFilters", L"LimitBoxList",
                                                             L"TreeList", L"ClipOutSide"}));
    // The list elements themselves are still written when empty, so a reader finds the same four
    // children for any node.
    EXPECT_TRUE(element.getAllGeometryVolumeFilters()->getChildren().empty());
    EXPECT_TRUE(element.getLimitBoxList()->getChildren().empty());
    EXPECT_TRUE(element.getTreeList()->getChildren().empty());
    EXPECT_EQ(element.getClipOutSide()->getValue(), 1);
}

TEST(PointClipNode, LoadsWhatItSavedWithTheSameAnswers)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    scan.setId(L"scan");
    for (const bool clipOutside : {true, false}) {
        std::vector<ClipVolume> volumes = mixedVolumes();
        // The sphere cannot be saved: it stays out of this node.
        volumes.erase(volumes.begin() + 2);
        // The list gives its volumes as const, so the cast is needed to turn the lasso into a cut.
        // This is possible here because no node has been built from the volumes yet. The lasso
        // keeps index 1, as the erased sphere came after it.
        std::const_pointer_cast<GeometryVolumeFilter>(volumes[1].volume)->setGeoVolType(kCut);
        // Built without a move, so current and reference geometry coincide. A loaded node starts
        // with the identity transform, which is why both can be asked about the same points.
        const PointClipNode node = clipNodeOf(volumes, clipOutside, {&scan});
        CqmpClipNode element;
        node.onSave(&element);
        const ClipNode record = readClipNode(element);
        ASSERT_EQ(record.filterCount, 3);

        PointClipNode loaded;
        loaded.onLoad(&record);
        EXPECT_EQ(loaded.getNumVolumes(), 3u);
        EXPECT_EQ(loaded.isClipOutside(), clipOutside);
        EXPECT_TRUE(loaded.getTransform() == QBTransform());
        EXPECT_EQ(loaded.getAffectedFiles().size(), 1u);
        int kept = 0;
        int tested = 0;
        // The step 0.125 is exact in binary, so the sums carry no rounding and the loops reach
        // their end values. The grid has 49 by 25 by 25 points, 30625 in all, and some fall
        // exactly on faces such as the limit planes z = -0.5 and z = 0.5.
        for (double x = -1.0; x <= 5.0; x += 0.125) {
            for (double y = -1.0; y <= 2.0; y += 0.125) {
                for (double z = -1.5; z <= 1.5; z += 0.125) {
                    const QBVector3T<double> p(x, y, z);
                    const auto expected = pointAnswer(node, p);
                    kept += expected == kIn ? 1 : 0;
                    ++tested;
                    ASSERT_EQ(pointAnswer(loaded, p), expected) << x << ", " << y << ", " << z;
                }
            }
        }
        EXPECT_GT(kept, 100);
        EXPECT_LT(kept, tested - 100);
        // Saving the loaded node again gives the same element tree shape.
        CqmpClipNode again;
        loaded.onSave(&again);
        // Read back through the record, which sorts volumes by kind, so a volume lost or saved as
        // another kind changes one of these counts.
        EXPECT_EQ(readClipNode(again).rectangleFilters.size(), 1u);
        EXPECT_EQ(readClipNode(again).lassoFilters.size(), 1u);
        EXPECT_EQ(readClipNode(again).planeFilters.size(), 1u);
    }
}

// A record of two rectangles (orders 0, 1: the unit cube's two halves in x) and one plane (order 2).
ClipNode sampleRecord()
{
    ClipNode record;
    // Orders must lie below this count, so it has to match the three records added below for the
    // sample to be intact.
    record.filterCount = 3;
    record.clipOutside = true;
    record.treeIds = {L"t"};
    const auto prisms = rectanglePrisms();
    for (int order : {0, 1}) {
        RectangleGeometryVolumeFilterNode r;
        r.volumeType = 0;
        r.order = order;
        // Both records hold the same two prisms and differ in their limit boxes alone, which split
        // them at x = 1. This lets a test tell from an answer which limit box went with which
        // record.
        r.volumes = {prisms[0], prisms[1]};
        record.rectangleFilters.push_back(r);
        MultiPlaneFilterNode box;
        box.planes = boxPlanes(order == 0 ? boxOf(-9, -9, -9, 1, 9, 9) : boxOf(1, -9, -9, 9, 9, 9));
        // Limit boxes are matched to filters of the same kind by index, so both lists must grow
        // together.
        record.rectangleLimitBoxes.push_back(box);
    }
    PlaneGeometryVolumeFilterNode plane;
    plane.volumeType = 0;
    plane.order = 2;
    // The plane lies at z = 5, well away from the rectangles' points tested at z = 0, so the
    // answers show which volume kept a point.
    plane.plane = QBPlane(0, 0, 1, -5);
    plane.thickness = 0.5;
    record.planeFilters.push_back(plane);
    record.planeLimitBoxes.push_back(MultiPlaneFilterNode());
    return record;
}

// Loading drops a volume that cannot be placed, logs it and goes on with the rest. Volumes and
// limit boxes must stay equally long whatever the record says, since the two lists are walked
// together.
TEST(PointClipNode, DamagedRecordsLoadIntoConsistentLists)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*damage)(ClipNode&);
        std::size_t volumes;
        // A part of the expected message, or null where none is checked.
        const wchar_t* logged;
    };
    // A count of 5 with orders 0, 1 and 2 leaves positions 3 and 4 empty, and they are closed up
    // to three volumes. A count of -4 is taken as 0, so no order is low enough and nothing is
    // loaded. With an order given twice the rectangle has the place already and the plane is left
    // out.
    const std::vector<Case> cases = {
        {"intact", [](ClipNode&) {}, 3, nullptr},
        {"an order past the count", [](ClipNode& r) { r.rectangleFilters[1].order = 3; }, 2,
         L"Warning --> PointClipNode::onLoad(): expected an order below 3 for the rectangle volume 1, got 3; "
         L"the "
         L"volume is left out"},
        {"a negative order", [](ClipNode& r) { r.planeFilters[0].order = -1; }, 2,
         L"expected an order below 3 for the plane volume 0, got -1"},
        {"an order given twice", [](ClipNode& r) { r.planeFilters[0].order = 0; }, 2,
         L"Warning --> PointClipNode::onLoad(): expected order 0 once, got it again for the plane volume 0; "
         L"the "
         L"volume is left out"},
        {"a short limit-box list", [](ClipNode& r) { r.rectangleLimitBoxes.pop_back(); }, 2,
         L"expected a limit box for the rectangle volume 1, got 1 limit boxes; the volume is left out"},
        {"a position nobody fills", [](ClipNode& r) { r.filterCount = 5; }, 3,
         L"Warning --> PointClipNode::onLoad(): expected 5 volumes, got 3; the empty positions are closed "
         L"up"},
        {"a count far too large", [](ClipNode& r) { r.filterCount = 2147483647; }, 3,
         L"expected 2147483647 volumes, got 3"},
        {"a negative count", [](ClipNode& r) { r.filterCount = -4; }, 0,
         L"expected an order below 0 for the rectangle volume 0, got 0"},
        {"no limit boxes at all", [](ClipNode& r) { r.planeLimitBoxes.clear(); }, 2,
         L"expected a limit box for the plane volume 0, got 0 limit boxes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, because the damage changes the record in place.
        ClipNode record = sampleRecord();
        c.damage(record);
        // Belongs to one row, so a message from an earlier row cannot satisfy this one.
        LogCapture log;
        PointClipNode node;
        node.onLoad(&record);
        EXPECT_EQ(node.getNumVolumes(), c.volumes);
        EXPECT_EQ(static_cast<std::size_t>(std::distance(node.limitBoxBegin(), node.limitBoxEnd())),
                  c.volumes);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logHolds(log, c.logged));
        }
        // Every list holds real filters: tests, copies, moves and saves run over all of them.
        for (auto volume = node.geoVolBegin(); volume != node.geoVolEnd(); ++volume) {
            // Asserted before the calls below, which would go through a null entry if a gap had
            // been left in the list.
            ASSERT_NE(*volume, nullptr);
        }
        (void)pointAnswer(node, {0.5, 0.5, 0.0});
        (void)boxAnswer(node, boxOf(-1, -1, -1, 1, 1, 1));
        PointClipNode moved(node);
        // Moving and saving walk both lists, so the saved counts show that each volume still has
        // its limit box after a copy and a move.
        moved.updateSelectionVolumeByOffset(QBTransform::makeTranslation(QBVector3T<double>(1, 2, 3)));
        CqmpClipNode element;
        moved.onSave(&element);
        EXPECT_EQ(element.getAllGeometryVolumeFilters()->getChildren().size(), c.volumes);
        EXPECT_EQ(element.getLimitBoxList()->getChildren().size(), c.volumes);
    }
    // The intact record keeps the orders: the plane (order 2) is the last volume.
    ClipNode record = sampleRecord();
    // Now the first record has order 1 and the second has order 0, so the order in the record
    // lists no longer agrees with the order in the node.
    std::swap(record.rectangleFilters[0].order, record.rectangleFilters[1].order);
    PointClipNode node;
    node.onLoad(&record);
    ASSERT_EQ(node.getNumVolumes(), 3u);
    EXPECT_NE(dynamic_cast<const PlaneSelectFilter*>(*(node.geoVolEnd() - 1)), nullptr);
    // Each rectangle keeps the limit box of its own record: the first volume (order 0) is now the
    // second record, cut to x >= 1.
    EXPECT_EQ((*node.limitBoxBegin())->GetPlanes()[1].getDistance(), 1.0);
    // The limit box is held in the node's list and in the volume itself, and both must show the
    // same one. Plane 1 is the lower x face with normal x -1, so a box starting at x = 1 gives it
    // distance 1.
    EXPECT_EQ((*node.geoVolBegin())->getLimitBoxPlaneList()[1].getDistance(), 1.0);
    // A point of the rectangle on either side of x = 1 is kept by one volume or the other.
    EXPECT_EQ(pointAnswer(node, {0.5, 0.5, 0.0}), kIn);
    // Kept by the second record, whose box runs from x = 1 to 9, while the point at x = 0.5 above
    // needs the first record's box, which ends at x = 1.
    EXPECT_EQ(pointAnswer(node, {1.5, 0.5, 0.0}), kIn);
    // Lies 0.2 from the plane at z = 5, within its thickness of 0.5. The next point is 2 away from
    // the plane and in neither rectangle volume, so it is dropped.
    EXPECT_EQ(pointAnswer(node, {1.5, 0.5, 5.2}), kIn);
    EXPECT_EQ(pointAnswer(node, {1.5, 0.5, 3.0}), kOut);
}

// The node differs from a default one in its count and its flag, and those two checks are what
// show it was not reset: a default node would answer outside for this point as well.
TEST(PointClipNode, ANullRecordChangesNothing)
{
    PointClipNode node = clipNodeOf({boxVolume(kUnitCube, kAdd)}, false);
    node.onLoad(nullptr);
    EXPECT_EQ(node.getNumVolumes(), 1u);
    EXPECT_FALSE(node.isClipOutside());
    EXPECT_EQ(pointAnswer(node, {0.5, 0.5, 0.5}), kOut);
}

} // namespace
} // namespace tessaline::test
