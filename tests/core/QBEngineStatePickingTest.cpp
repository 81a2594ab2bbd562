// The engine state's pick members against a scripted viewport: the active camera, the row flip,
// the probe mode passed through and which outputs are written.

#include "core/ScriptedPickViewport.h"
#include <tessaline/core/QBEngineState.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The pick rows are checked against this height: a pick at y = 10 has to reach the viewport's
// probe as row 60 - 10 = 50.
constexpr int kHeight = 60;

TEST(QBEngineState, WithoutAViewportThereIsNoCameraAndNothingIsWritten)
{
    PickEngineState state;
    EXPECT_EQ(state.getActiveCamera(), nullptr);
    const QBVector3T<double> untouched(1.0, 2.0, 3.0);
    QBVector3T<double> hit = untouched;
    QBVector3T<double> origin = untouched;
    QBVector3T<double> direction = untouched;
    EXPECT_FALSE(state.intersectWithGlobalTransform(5, 6, hit, origin, direction, 1));
    EXPECT_FALSE(state.getWorldCoordFromPickWithGlobalTransform(5, 6, hit, 1));
    EXPECT_EQ(hit, untouched);
    EXPECT_EQ(origin, untouched);
    EXPECT_EQ(direction, untouched);

    // A viewport without a camera has to act like no viewport at all: both picks return false
    // without probing, so the probe list stays empty and the hit keeps its (1, 2, 3).
    ScriptedPickViewport viewport(&state, 80, kHeight);
    viewport.dropCamera();
    state.installViewport(&viewport);
    EXPECT_EQ(state.getActiveCamera(), nullptr);
    EXPECT_FALSE(state.intersectWithGlobalTransform(5, 6, hit, origin, direction, 1));
    EXPECT_FALSE(state.getWorldCoordFromPickWithGlobalTransform(5, 6, hit, 1));
    EXPECT_EQ(hit, untouched);
    EXPECT_TRUE(viewport.probes.empty());
    // The state was declared first and so outlives the viewport. Uninstalling it here keeps the
    // state from holding a pointer to a destroyed object.
    state.installViewport(nullptr);
}

TEST(QBEngineState, PicksFlipTheRowPassTheModeAndWriteEveryOutput)
{
    PickEngineState state;
    ScriptedPickViewport viewport(&state, 80, kHeight);
    state.installViewport(&viewport);
    EXPECT_EQ(state.getActiveCamera(), viewport.getCamera());

    // The expected hit and ray are asked for at the unflipped (20, 10). The flip concerns the
    // probe's row, not the ray, so a state that also flipped the row for createRay would fail the
    // comparisons below.
    const QBVector3T<double> expectedHit = viewport.hitAlongRay(20, 10, 4.0);
    QBVector3T<double> expectedOrigin;
    QBVector3T<double> expectedDirection;
    viewport.getCamera()->createRay(20, 10, expectedOrigin, expectedDirection);
    // A ray of length zero would make the comparison of directions below meaningless, so the test
    // stops here.
    ASSERT_GT(expectedDirection.length(), 0.5);

    QBVector3T<double> hit;
    QBVector3T<double> origin;
    QBVector3T<double> direction;
    EXPECT_TRUE(state.intersectWithGlobalTransform(20, 10, hit, origin, direction, 7));
    ASSERT_EQ(viewport.probes.size(), 1u);
    EXPECT_EQ(viewport.probes[0].x, 20);
    EXPECT_EQ(viewport.probes[0].row, kHeight - 10);
    EXPECT_EQ(viewport.probes[0].mode, 7);
    EXPECT_EQ(hit, expectedHit);
    EXPECT_EQ(origin, expectedOrigin);
    EXPECT_EQ(direction, expectedDirection);

    // A miss still writes the ray, and the viewport's zero hit.
    const QBVector3T<double> stale(9.0, 9.0, 9.0);
    hit = stale;
    origin = stale;
    direction = stale;
    EXPECT_FALSE(state.intersectWithGlobalTransform(3, 4, hit, origin, direction, 1));
    EXPECT_EQ(hit, QBVector3T<double>(0.0, 0.0, 0.0));
    EXPECT_NE(origin, stale);
    EXPECT_NE(direction, stale);

    // The variant that returns just the point must flip the row and pass the mode in the same way.
    // Earlier picks have left probes in the list, so back() picks out the latest.
    hit = stale;
    EXPECT_TRUE(state.getWorldCoordFromPickWithGlobalTransform(20, 10, hit, 1));
    EXPECT_EQ(hit, expectedHit);
    EXPECT_EQ(viewport.probes.back().row, kHeight - 10);
    EXPECT_EQ(viewport.probes.back().mode, 1);
    state.installViewport(nullptr);
}

} // namespace
} // namespace tessaline::test
