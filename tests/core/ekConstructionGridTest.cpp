// The construction grid against a renderer that records its calls: its defaults, its drawing, its
// plane following the pose, ray hits on the whole plane, and copies.

#include "support/RecordingRenderer.h"
#include <tessaline/core/ekConstructionGrid.h>

#include <common/QBPlane.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::RecordingRenderer;
using V3 = QBVector3T<double>;

::testing::AssertionResult nearVector(const V3& actual, const V3& expected, double tolerance = 1e-9)
{
    // Each component is compared on its own and a difference of exactly the tolerance still
    // passes, so two points accepted here can lie up to sqrt(3) times the tolerance apart.
    if (std::abs(actual.x - expected.x) > tolerance || std::abs(actual.y - expected.y) > tolerance ||
        std::abs(actual.z - expected.z) > tolerance) {
        // Building the result by hand puts both vectors into the failure message, where a plain
        // bool would print only true or false.
        return ::testing::AssertionFailure()
               << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs (" << expected.x << ", "
               << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST(ekConstructionGrid, NewGridIsHiddenDrawsNothingAndRaysMissIt)
{
    ekConstructionGrid grid;
    EXPECT_EQ(grid.getNodeClassName(), L"ekConstructionGrid");
    EXPECT_EQ(grid.getNodeName(), L"Construction Grid");
    EXPECT_EQ(grid.getSelectionType(), 2);
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(grid.getGridWidth(), 10.0f);
    EXPECT_EQ(grid.getGridSize(), 1.0f);
    EXPECT_EQ(grid.getPlaneThickness(), 0.005f);
    EXPECT_TRUE(grid.getClipObjects());
    EXPECT_EQ(grid.getPlane().getNormal(), V3(0, 0, 1));
    EXPECT_EQ(grid.getPlane().getDistance(), 0.0);
    EXPECT_EQ(grid.getNodeColor(), QBVector4T<float>(0.5f, 1.0f, 0.5f, 1.0f));

    RecordingRenderer renderer;
    // The viewport draw answers 1 whether or not it asks the renderer for anything, so the
    // recorded calls, not the return value, tell whether a grid was drawn.
    EXPECT_EQ(grid.onDrawViewport(nullptr, &renderer, 0), 1);
    EXPECT_EQ(grid.onDrawRender(nullptr, &renderer, 0), 0);
    EXPECT_TRUE(renderer.calls().empty());
    V3 hit(7, 7, 7);
    // This ray runs straight down onto z = 0 and hits once the grid is visible, so being hidden is
    // the sole reason for the miss.
    EXPECT_FALSE(grid.intersectsRay(V3(0, 0, 10), V3(0, 0, -1), hit));
}

TEST(ekConstructionGrid, VisibleGridDrawsItsExtentSpacingTransformAndColour)
{
    ekConstructionGrid grid;
    grid.setVisible(true);
    grid.setGridWidth(20.0f);
    grid.setGridSize(0.5f);
    grid.setNodeColor(QBVector4T<float>(0.1f, 0.2f, 0.3f, 0.4f));
    grid.setPosition(V3(1, 2, 3));
    grid.updateAll();
    RecordingRenderer renderer;
    EXPECT_EQ(grid.onDrawViewport(nullptr, &renderer, 2), 1);
    // A fatal check, because the first call is read right after it and an empty record would be
    // indexed out of range.
    ASSERT_EQ(renderer.names(), std::vector<std::string>{"drawGrid"});
    const RecordingRenderer::Call& call = renderer.calls()[0];
    // The width reaches the renderer unhalved as the half size: it counts from the centre to the
    // edge, so a width of 20 covers 40 units across.
    EXPECT_EQ(call.halfSize, 20.0f);
    EXPECT_EQ(call.spacing, 0.5f);
    EXPECT_EQ(call.transform, grid.getTransform());
    // Comparing with the grid's own transform would also pass if both had missed the move; the
    // literal position rules that out.
    EXPECT_EQ(call.transform.getTranslation(), V3(1, 2, 3));
    EXPECT_EQ(call.color, QBVector4T<float>(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(grid.onDrawViewport(nullptr, nullptr, 0), 1) << "no renderer: nothing to ask";
}

TEST(ekConstructionGrid, ExtentsOrSpacingsThatAreNoPositiveNumberAskForNothing)
{
    // NaN fails every ordered comparison, so a test for "zero or less" alone would let it through,
    // and infinity passes a test for "greater than zero". Both need their own rows.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float width;
        float size;
    };
    // Each row spoils one value and leaves the other usable, so the refusal can be traced to that
    // value.
    const Case cases[] = {{10, 0}, {10, -1}, {10, nan}, {10, inf}, {0, 1}, {-5, 1}, {inf, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " / " + std::to_string(c.size));
        ekConstructionGrid grid;
        grid.setVisible(true);
        grid.setGridWidth(c.width);
        grid.setGridSize(c.size);
        RecordingRenderer renderer;
        EXPECT_EQ(grid.onDrawViewport(nullptr, &renderer, 0), 1);
        EXPECT_TRUE(renderer.calls().empty());
    }
}

TEST(ekConstructionGrid, RaysHitTheWholePlaneOnceVisible)
{
    ekConstructionGrid grid;
    grid.setVisible(true);
    struct Case {
        V3 origin;
        V3 expected;
    };
    // The second lies far outside the drawn square, which ends at 10.
    const Case cases[] = {{V3(0, 0, 10), V3(0, 0, 0)}, {V3(100, 0, 10), V3(100, 0, 0)}};
    for (const Case& c : cases) {
        V3 hit;
        // From height 10 the ray travels 10 units down and keeps its x, so the start at x = 100
        // lands at (100, 0, 0).
        ASSERT_TRUE(grid.intersectsRay(c.origin, V3(0, 0, -1), hit));
        EXPECT_TRUE(nearVector(hit, c.expected));
    }
    V3 hit;
    EXPECT_FALSE(grid.intersectsRay(V3(0, 0, 10), V3(1, 0, 0), hit)) << "parallel to the plane";
    // The line through this ray does meet the plane, but 10 units behind the origin, which does
    // not count as a hit.
    EXPECT_FALSE(grid.intersectsRay(V3(0, 0, 10), V3(0, 0, 1), hit)) << "pointing away";
}

TEST(ekConstructionGrid, PlaneFollowsThePoseOnlyAtUpdateAll)
{
    ekConstructionGrid grid;
    grid.setVisible(true);
    grid.setPosition(V3(1, 2, 3));
    grid.setRotation(V3(90, 0, 0));
    EXPECT_EQ(grid.getPlane().getNormal(), V3(0, 0, 1)) << "still z = 0 before updateAll";
    EXPECT_EQ(grid.getPlane().getDistance(), 0.0);

    // Setting the pose leaves the plane as it was; code that moves the grid must call this before
    // it relies on the plane.
    grid.updateAll();
    // A quarter turn about x takes z onto -y.
    const V3 normal = grid.getPlane().getNormal();
    EXPECT_TRUE(nearVector(normal, V3(0, -1, 0)));
    EXPECT_TRUE(nearVector(normal, grid.getTransform().rotateOnly(V3(0, 0, 1))));
    // The normal alone would not fix the plane's offset; this shows that it passes through the
    // grid's position.
    EXPECT_NEAR(grid.getPlane().distanceToPlane(grid.getTranslation()), 0.0, 1e-9);
    V3 hit;
    // The plane is now y = 2, so the ray starting at y = 10 travels 8 units along -y and keeps x =
    // 5 and z = -7.
    ASSERT_TRUE(grid.intersectsRay(V3(5, 10, -7), V3(0, -1, 0), hit));
    EXPECT_TRUE(nearVector(hit, V3(5, 2, -7)));
}

TEST(ekConstructionGrid, CopyTakesTheFiveSettingsAndKeepsTheName)
{
    ekConstructionGrid grid;
    grid.setVisible(true);
    grid.setGridWidth(20.0f);
    grid.setGridSize(0.5f);
    grid.setPlaneThickness(0.02f);
    grid.setClipObjects(false);
    grid.setPosition(V3(0, 0, 4));
    // Together with the lift to z = 4, the tilt puts the plane 4 x cos 45, about 2.83, from the
    // origin, so a copy left with the default plane would fail on both normal and distance.
    grid.setRotation(V3(0, 45, 0));
    grid.updateAll();

    // The caller owns the node that onCopy returns, here deleted through the base class pointer.
    std::unique_ptr<ekSceneNode> node(grid.onCopy());
    auto* copy = dynamic_cast<ekConstructionGrid*>(node.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getGridWidth(), 20.0f);
    EXPECT_EQ(copy->getGridSize(), 0.5f);
    EXPECT_EQ(copy->getPlaneThickness(), 0.02f);
    EXPECT_FALSE(copy->getClipObjects());
    EXPECT_EQ(copy->getPlane().getNormal(), grid.getPlane().getNormal());
    EXPECT_EQ(copy->getPlane().getDistance(), grid.getPlane().getDistance());
    EXPECT_EQ(copy->getNodeName(), L"Construction Grid");
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->getTransform(), grid.getTransform());

    RecordingRenderer renderer;
    // The copy draws without an updateAll of its own.
    copy->onDrawViewport(nullptr, &renderer, 0);
    ASSERT_EQ(renderer.calls().size(), 1u);
    EXPECT_EQ(renderer.calls()[0].halfSize, 20.0f);
}

TEST(ekConstructionGrid, ResetRestoresTheDefaultsAndHidesTheGrid)
{
    ekConstructionGrid grid;
    grid.setVisible(true);
    grid.setGridWidth(3.0f);
    grid.setGridSize(0.0f);
    grid.setClipObjects(false);
    grid.setRotation(V3(90, 0, 0));
    grid.updateAll();
    grid.reset();
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(grid.getGridWidth(), 10.0f);
    EXPECT_EQ(grid.getGridSize(), 1.0f);
    EXPECT_TRUE(grid.getClipObjects());
    // The plane had been turned to face -y, and reset alone brings it back, with no updateAll in
    // between.
    EXPECT_EQ(grid.getPlane().getNormal(), V3(0, 0, 1));
}

} // namespace
