// The rectangle selection: made from two screen triangles through the real orbit camera of an
// active viewport (the recording renderer stands in for the host's), it selects the points whose
// window position lies in the rectangle and that lie in the limit box; offset moves from the
// reference volumes; its element tree; loading; the volume setters.
//
// The camera at rest sits on the z axis at distance 20 from the origin, looking down -z.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingRenderer.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBRotationMatrix.h>
#include <common/QBVector2T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The window is 400 by 300, so its centre (200, 150) lies inside the rectangle 150..260 by
// 100..180 that the tests draw, and the view axis passes through the selection.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Opens the inherited active viewport pointer to the fixture. The pointer is borrowed: the
// fixture's unique_ptr owns the viewport and must clear this pointer before it goes.
class ViewportEngineState : public TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

// Takes window coordinates with z left at 0. The vertices keep the order they are given in, so the
// caller decides the winding.
ekRenderTriangle screenTriangle(float x0, float y0, float x1, float y1, float x2, float y2)
{
    ekRenderTriangle triangle;
    triangle.getVertexAt(0)->position = QBVector3T<float>(x0, y0, 0.0f);
    triangle.getVertexAt(1)->position = QBVector3T<float>(x1, y1, 0.0f);
    triangle.getVertexAt(2)->position = QBVector3T<float>(x2, y2, 0.0f);
    return triangle;
}

class ekRectanglePointSelectCamera : public ::testing::Test {
protected:
    // A failed ASSERT in here makes gtest skip the test body, so the tests can use the viewport
    // and camera without checking them again.
    void SetUp() override
    {
        m_state.installRenderer(new RecordingRenderer());
        m_viewport = std::make_unique<ekViewport>(&m_state, L"Selecting", 0);
        // The viewport becomes the active one before it is initialized, so a lookup through the
        // state already finds it during that call.
        m_state.installViewport(m_viewport.get());
        ASSERT_TRUE(m_viewport->initialize(kWidth, kHeight));
        auto* camera = dynamic_cast<ekKeppaCamera*>(m_viewport->getCamera());
        ASSERT_NE(camera, nullptr);
        // With the camera at distance 20, the sampled points (z from -5 to 5) lie at depths 15 to
        // 25. Near 1 and far 100 leave all of them in view range, so neither plane decides a
        // result.
        ASSERT_TRUE(camera->setCameraFarPlane(100.0));
        ASSERT_TRUE(camera->setCameraNearPlane(1.0));
        ASSERT_TRUE(m_viewport->updateViewport(kWidth, kHeight));
        // The box is 2 smaller on each side than the region the points are drawn from. Some
        // samples therefore fall outside the box although the rectangle covers them in the window.
        m_state.getActiveLimitBox()->fromBounds(boxOf(-6, -6, -3, 6, 6, 3));
    }
    // Runs before the members are destroyed. Without it the state would hold a dangling viewport
    // pointer from the moment m_viewport is gone until its own destructor ends.
    void TearDown() override { m_state.installViewport(nullptr); }

    // Must stay declared before m_viewport. Members are destroyed in reverse order, so the
    // viewport, which was built with this state's address, goes while the state still exists.
    ViewportEngineState m_state;
    std::unique_ptr<ekViewport> m_viewport;
};

// Compares two independent answers for each random point: the selection's own, and one worked out
// here by projecting the point to the window and testing it against the rectangle and the limit
// box.
TEST_F(ekRectanglePointSelectCamera, SelectsThePointsSeenInTheRectangleWithinTheLimitBox)
{
    // The rectangle from (150, 100) to (260, 180), as two counter-clockwise triangles.
    const float x0 = 150, y0 = 100, x1 = 260, y1 = 180;
    ekRenderTriangle triangles[2] = {screenTriangle(x0, y0, x0, y1, x1, y0),
                                     screenTriangle(x1, y0, x0, y1, x1, y1)};
    ekRectanglePointSelect selection(&m_state, 3);
    EXPECT_EQ(selection.getSelectionType(), 3);
    selection.setFromTriangleList(&m_state, triangles, 2);
    // Each screen triangle becomes one volume, so the rectangle is held as two prisms that share
    // the diagonal.
    ASSERT_EQ(selection.getTriangleSelectionVolume().size(), 2u);

    const ekCamera* camera = m_state.getActiveCamera();
    // The seed is fixed so that a failing point turns up again on the next run.
    std::mt19937_64 random(46);
    const QBBox region = boxOf(-8, -8, -5, 8, 8, 5);
    int inside = 0;
    int outside = 0;
    for (int i = 0; i < 4000; ++i) {
        const QBVector3T<double> p = randomPointIn(region, random);
        const QBVector2T<float> window =
            camera->projectCameraWithGlobalTransform(QBVector4T<double>(p, 1.0), true);
        // Points within a hair of the rectangle's border or of the limit box go either way.
        const float margin = 0.05f;
        // In needs every condition, out needs just one, and neither is the negation of the other.
        // A window x of 150.03 is neither above 150.05 nor below 149.95, so such a point is not
        // checked at all unless another condition puts it out.
        const bool clearlyIn = window.x > x0 + margin && window.x < x1 - margin && window.y > y0 + margin &&
                               window.y < y1 - margin && std::abs(p.x) < 5.99 && std::abs(p.y) < 5.99 &&
                               std::abs(p.z) < 2.99;
        const bool clearlyOut = window.x < x0 - margin || window.x > x1 + margin || window.y < y0 - margin ||
                                window.y > y1 + margin || std::abs(p.x) > 6.01 || std::abs(p.y) > 6.01 ||
                                std::abs(p.z) > 3.01;
        if (clearlyIn) {
            ++inside;
            EXPECT_TRUE(selection.pointInsideSelection(p, nullptr)) << p.x << " " << p.y << " " << p.z;
            EXPECT_EQ(selection.checkPoint(p, nullptr), 0);
        } else if (clearlyOut) {
            ++outside;
            EXPECT_FALSE(selection.pointInsideSelection(p, nullptr)) << p.x << " " << p.y << " " << p.z;
        }
    }
    // Guards against an empty pass: if the projection put nearly all points on one side or on the
    // border, the loop above would check little and still succeed.
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 1000);
}

TEST_F(ekRectanglePointSelectCamera, FewerThanTwoTrianglesChangeNothing)
{
    ekRenderTriangle one[1] = {screenTriangle(150, 100, 150, 180, 260, 100)};
    ekRectanglePointSelect selection(&m_state);
    LogCapture log;
    selection.setFromTriangleList(&m_state, one, 1);
    // A null array counts as zero triangles whatever count is passed, which is why the second
    // message says 0 and not 2.
    selection.setFromTriangleList(&m_state, nullptr, 2);
    EXPECT_EQ(selection.getCurrentFilter(), nullptr);
    EXPECT_EQ(
        log.count(L"Error --> ekRectanglePointSelect::setFromTriangleList(): expected 2 triangles, got 1"),
        1u);
    EXPECT_EQ(
        log.count(L"Error --> ekRectanglePointSelect::setFromTriangleList(): expected 2 triangles, got 0"),
        1u);

    // The lasso takes any number and skips null entries.
    ekLassoPointSelect lasso(&m_state);
    lasso.setFromTriangleList(&m_state, {&one[0], nullptr});
    EXPECT_EQ(lasso.getTriangleSelectionVolume().size(), 1u);
}

// A rectangle selection of a square prism under a world-to-global transform that is not the
// identity, so the reference volumes differ from the current ones.
std::unique_ptr<ekRectanglePointSelect> movedRectangle()
{
    // The record carries only the transform and the limit box. Its volumes stay unset because the
    // setter below supplies them.
    RectangleSelectionNode record;
    record.globalTransform = QBTransform(QBRotationMatrix({0, 0, 30}, {1, 1, 1}), {100, -50, 3});
    record.limitBoxEnabled = true;
    const std::vector<QBPlane> limitBox = limitBoxFacePlanes(everywhere());
    for (std::size_t i = 0; i < 6; ++i) {
        record.limitBoxPlanes[i] = limitBox[i];
    }
    auto selection = std::make_unique<ekRectanglePointSelect>();
    // Loading has to come before the setter. The setter derives the reference volumes through the
    // transform in force, and a later load would replace the volumes with those of the record.
    selection->onLoad(nullptr, &record);
    selection->setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    return selection;
}

TEST(ekRectanglePointSelect, OffsetMovesStartFromTheReferenceVolumesAndDoNotAccumulate)
{
    std::unique_ptr<ekRectanglePointSelect> selection = movedRectangle();
    // The reference is the current geometry carried by the inverse world-to-global transform, so
    // this offset takes it back to the world and then 1 m along x and 2 m along y.
    const QBTransform offset =
        QBTransform(QBRotationMatrix(), {1, 2, 0}) * selection->getWorldToGlobalTransform();
    // Writing W for the world-to-global transform and T for the shift, the reference is W inverse
    // times the current planes. The offset T * W then gives T times the current planes: x 0..4
    // becomes 1..5 and y 0..4 becomes 2..6.
    ASSERT_TRUE(selection->updateSelectionVolumesByOffset(offset));
    const std::vector<ekTriangleSelectionVolume> once = selection->getTriangleSelectionVolume();
    const QBBox boxOnce = selection->getBoundingBox();
    // The same offset again must give the same place. Starting from the moved volumes instead
    // would apply W a second time and throw them far off, as W shifts by about 100.
    ASSERT_TRUE(selection->updateSelectionVolumesByOffset(offset));
    expectSameVolumes(selection->getTriangleSelectionVolume(), once, 1e-9);
    // The cached extent has to follow the volumes; only its minimum corner is compared.
    EXPECT_NEAR((selection->getBoundingBox().getMin() - boxOnce.getMin()).length(), 0.0, 1e-9);
    // The planes went into the reference frame and come back moved by (1, 2, 0).
    const std::vector<ekTriangleSelectionVolume> shifted = squarePrism(1, 2, 5, 6, 2, -2);
    // A triangular prism has five faces, hence five planes for each volume. Corners are left out
    // because the rectangle's reference does not carry them along with the planes.
    for (std::size_t v = 0; v < 2; ++v) {
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(once[v].planes[i].equals(shifted[v].planes[i], 1e-9)) << v << " " << i;
        }
    }
    // (4.5, 5.5) lies only in the moved square and (0.5, 0.5) only in the original one, so a
    // selection that did not move fails both checks.
    EXPECT_TRUE(selection->pointInsideSelection({4.5, 5.5, 0}, nullptr));
    EXPECT_FALSE(selection->pointInsideSelection({0.5, 0.5, 0}, nullptr));
}

TEST(ekRectanglePointSelect, TransformFilterGivesAMovedCopyWithItsOwnReference)
{
    std::unique_ptr<ekRectanglePointSelect> selection = movedRectangle();
    // The caller owns the returned filter and must release it through free(), so the pointer gets
    // a deleter that calls it in place of delete.
    std::unique_ptr<EngineSpatialFilter, void (*)(EngineSpatialFilter*)> moved(
        selection->transformFilter(QBTransform(QBRotationMatrix(), {10, 0, 0})),
        [](EngineSpatialFilter* f) { f->free(); });
    const auto* copy = dynamic_cast<const ekRectanglePointSelect*>(moved.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSelectionId(), selection->getSelectionId());
    // checkPoint answers 0 for a point inside and 1 for one outside, the reverse of a truth value.
    // The copy covers x 10..14, so 11 is in and 1 is out.
    EXPECT_EQ(copy->checkPoint({11, 1, 0}, nullptr), 0);
    EXPECT_EQ(copy->checkPoint({1, 1, 0}, nullptr), 1);
    EXPECT_EQ(selection->checkPoint({1, 1, 0}, nullptr), 0) << "the source stays";
    // The copy's reference is its own current volumes carried into the reference frame.
    const QBTransform globalToWorld = copy->getWorldToGlobalTransform().getInverse();
    const std::vector<ekTriangleSelectionVolume> current = copy->getTriangleSelectionVolume();
    const std::vector<ekTriangleSelectionVolume> reference =
        copy->getReferenceFilter()->getTriangleSelectionVolumes();
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_TRUE(reference[0].planes[2].equals(current[0].planes[2].getTransformed(globalToWorld), 1e-9));
}

TEST(ekRectanglePointSelect, TheVolumeSetterTakesExactlyTwo)
{
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    const std::vector<ekTriangleSelectionVolume> before = selection.getTriangleSelectionVolume();
    LogCapture log;
    // One below and one above the required count. The comparison uses tolerance 0, so a refused
    // call must leave the old volumes exactly as they were.
    for (std::size_t count : {1u, 3u}) {
        std::vector<ekTriangleSelectionVolume> volumes(count, unitPrism());
        selection.setRectangleVolumes(volumes);
        expectSameVolumes(selection.getTriangleSelectionVolume(), before, 0.0);
    }
    EXPECT_TRUE(
        log.contains(L"Error --> ekRectanglePointSelect::setRectangleVolumes(): expected 2 volumes, got 3"));
}

TEST(ekRectanglePointSelect, SavesItsReferenceVolumesWithPointsAndLoadsThemAsBothFilters)
{
    std::unique_ptr<ekRectanglePointSelect> selection = movedRectangle();
    const std::vector<ekTriangleSelectionVolume> reference =
        selection->getReferenceFilter()->getTriangleSelectionVolumes();

    CqmpImpFilter filter;
    selection->onSave(&filter);
    const auto* kind = childAs<CqmpRectangleSelection>(filter, 0);
    ASSERT_NE(kind, nullptr);
    // The order of the children is checked as well as their presence, and the index lookups below
    // depend on it.
    EXPECT_EQ(childTags(*kind), (std::vector<std::wstring>{L"VolumeInfo", L"CommonProperties"}));
    const auto* info = childAs<CqmpVolumeInfo>(*kind, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(childTags(*info), (std::vector<std::wstring>{L"VolumeLists"}));
    const auto* lists = childAs<CxmlElement>(*info, 0);
    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(lists->getChildren().size(), 2u);
    EXPECT_EQ(childTags(*lists->getChildren()[0]), (std::vector<std::wstring>{L"Planes", L"Points"}));
    // Child 0 is the plane list only because the tag check above found Planes before Points.
    const auto* planes = lists->getChildren()[0]->getChildren()[0].get();
    const auto* first = dynamic_cast<const CqmpPlane*>(planes->getChildren()[0].get());
    ASSERT_NE(first, nullptr);
    // Compared exactly: the element tree is still in memory, so the distance has not been through
    // text and cannot have lost digits.
    EXPECT_EQ(first->getD(), reference[0].planes[0].getDistance());

    // Loading gives current == reference (planes in the reference frame, corners as stored).
    RectangleSelectionNode record;
    // The record is filled by hand and not read back from the saved tree, so an error in saving
    // cannot cancel out one in loading.
    record.volumes = {reference[0], reference[1]};
    ekRectanglePointSelect loaded;
    loaded.onLoad(nullptr, &record);
    expectSameVolumes(loaded.getTriangleSelectionVolume(), reference, 0.0);
    expectSameVolumes(loaded.getReferenceFilter()->getTriangleSelectionVolumes(), reference, 0.0);
    EXPECT_EQ(loaded.getSelectionName(), L"RectangleSelection");
}

TEST(ekRectanglePointSelect, OverlapsRectanglesAndLassosByTheirVolumesAndBoxesByItsFilter)
{
    ekRectanglePointSelect rectangle;
    rectangle.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    ekRectanglePointSelect near;
    near.setRectangleVolumes(squarePrism(3, 3, 6, 6, 2, -2));
    ekLassoPointSelect far;
    far.setVolumes(squarePrism(10, 10, 12, 12, 2, -2));
    ekLassoPointSelect lassoNear;
    // Only one of the square's two prisms, so this lasso covers half of the 3..6 square and still
    // has to meet the rectangle.
    lassoNear.setVolumes({squarePrism(3, 3, 6, 6, 2, -2)[0]});
    EXPECT_TRUE(rectangle.intersects(&near));
    EXPECT_TRUE(rectangle.intersects(&lassoNear));
    EXPECT_TRUE(lassoNear.intersects(&rectangle));
    EXPECT_FALSE(rectangle.intersects(&far));
    EXPECT_FALSE(far.intersects(&rectangle));
    // The cast selects the overload taking a selection, since intersects also accepts a box. A
    // null selection overlaps nothing.
    EXPECT_FALSE(rectangle.intersects(static_cast<const ekPointSelect*>(nullptr)));

    EXPECT_TRUE(rectangle.intersects(boxOf(3, 3, 0, 5, 5, 1)));
    EXPECT_FALSE(rectangle.intersects(boxOf(5, 5, 0, 6, 6, 1)));
    // Overlap and full containment are separate answers. The box 1..2 lies wholly within 0..4,
    // while 3..5 intersects but sticks out past 4, so it is not definitely inside.
    EXPECT_TRUE(rectangle.isBoundDefniteInside(boxOf(1, 1, 0, 2, 2, 1), nullptr));
    EXPECT_FALSE(rectangle.isBoundDefniteInside(boxOf(3, 3, 0, 5, 5, 1), nullptr));
}

// The two kinds carry their current volumes into the reference frame differently: the rectangle
// moves only the planes (the file keeps its corners as they were), the lasso moves the whole fence.
TEST(ekLassoPointSelect, ItsReferenceMovesTheCornersWhereTheRectanglesKeepsThem)
{
    std::unique_ptr<ekRectanglePointSelect> rectangle = movedRectangle();
    LassoSelectionNode record;
    // The same transform as in movedRectangle, so any difference between the two references comes
    // from the kind of selection.
    record.globalTransform = QBTransform(QBRotationMatrix({0, 0, 30}, {1, 1, 1}), {100, -50, 3});
    record.limitBoxEnabled = true;
    const std::vector<QBPlane> limitBox = limitBoxFacePlanes(everywhere());
    for (std::size_t i = 0; i < 6; ++i) {
        record.limitBoxPlanes[i] = limitBox[i];
    }
    ekLassoPointSelect lasso;
    lasso.onLoad(nullptr, &record);
    const std::vector<ekTriangleSelectionVolume> current = squarePrism(0, 0, 4, 4, 2, -2);
    lasso.setVolumes(current);

    const QBTransform globalToWorld = lasso.getWorldToGlobalTransform().getInverse();
    const QBTransform rectangleGlobalToWorld = rectangle->getWorldToGlobalTransform().getInverse();
    ASSERT_NE(lasso.getReferenceFilter(), nullptr);
    ASSERT_NE(rectangle->getReferenceFilter(), nullptr);
    const std::vector<ekTriangleSelectionVolume> lassoReference =
        lasso.getReferenceFilter()->getTriangleSelectionVolumes();
    const std::vector<ekTriangleSelectionVolume> rectangleReference =
        rectangle->getReferenceFilter()->getTriangleSelectionVolumes();
    ASSERT_EQ(lassoReference.size(), 2u);
    ASSERT_EQ(rectangleReference.size(), 2u);
    for (std::size_t v = 0; v < 2; ++v) {
        // The planes follow the same rule for both kinds; the difference shows only in the
        // corners.
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(
                lassoReference[v].planes[i].equals(current[v].planes[i].getTransformed(globalToWorld), 1e-9))
                << v << " " << i;
            EXPECT_TRUE(rectangleReference[v].planes[i].equals(
                current[v].planes[i].getTransformed(rectangleGlobalToWorld), 1e-9))
                << v << " " << i;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            // For scale, a point at the origin moves by the length of (100, -50, 3), about 112.
            const QBVector3T<double> corner = current[v].nearTriangle[i];
            // The transform moves every corner far, so keeping and moving cannot be confused.
            ASSERT_GT(((globalToWorld * corner) - corner).length(), 1.0);
            EXPECT_NEAR(((globalToWorld * corner) - lassoReference[v].nearTriangle[i]).length(), 0.0, 1e-9);
            // Tolerance 0 demands the very same corner values, since the rectangle stores them
            // without any arithmetic.
            EXPECT_NEAR((corner - rectangleReference[v].nearTriangle[i]).length(), 0.0, 0.0);
        }
    }
}

TEST(ekLassoPointSelect, AnEmptyLassoHoldsNothing)
{
    TestEngineState state;
    ekLassoPointSelect lasso(&state);
    lasso.setVolumes({});
    // An empty list still builds a filter, unlike the refused rectangle calls, which leave it
    // null. The queries below therefore run against a real filter with no volumes.
    ASSERT_NE(lasso.getCurrentFilter(), nullptr);
    EXPECT_FALSE(lasso.intersects(boxOf(-100, -100, -100, 100, 100, 100)));
    EXPECT_EQ(lasso.checkPoint({0, 0, 0}, nullptr), 1);
    EXPECT_FALSE(lasso.pointInsideSelection({0, 0, 0}, nullptr));
    EXPECT_EQ(lasso.getSelectionName(), L"LassoSelection");
}

TEST(ekLassoPointSelect, SavesAndLoadsItsVolumesUpToTheRecordsCount)
{
    ekLassoPointSelect lasso;
    const std::vector<ekTriangleSelectionVolume> volumes = squarePrism(0, 0, 4, 4, 2, -2);
    lasso.setVolumes(volumes);
    CqmpImpFilter filter;
    lasso.onSave(&filter);
    const auto* kind = childAs<CqmpLassoSelection>(filter, 0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(childTags(*kind), (std::vector<std::wstring>{L"VolumeInfo", L"CommonProperties"}));

    LassoSelectionNode record;
    record.volumes = volumes;
    // A count beyond the list is cut to it.
    record.volumeCount = 5;
    ekLassoPointSelect loaded;
    loaded.onLoad(nullptr, &record);
    // The count of 5 is limited to the two volumes present, and both filters receive them
    // unchanged.
    expectSameVolumes(loaded.getTriangleSelectionVolume(), volumes, 0.0);
    expectSameVolumes(loaded.getReferenceFilter()->getTriangleSelectionVolumes(), volumes, 0.0);
    record.volumeCount = 1;
    // Loading into the same object again replaces its volumes. Appending would leave three here
    // instead of one.
    loaded.onLoad(nullptr, &record);
    EXPECT_EQ(loaded.getTriangleSelectionVolume().size(), 1u);
}

} // namespace
} // namespace tessaline::test
