// The ring search of screen picking against a scripted viewport: which pixels are probed, in
// which order and with which rows, and which hit wins.

#include "core/ScriptedPickViewport.h"
#include <tessaline/core/ScreenCoordConverter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// The pixel lies at least 40 pixels from every window edge, so even the widest ring tested here,
// 10, stays inside: columns 80 to 100, rows 30 to 50.
constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr int kX = 90;
constexpr int kY = 40;

class ScreenCoordConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_viewport = std::make_unique<ScriptedPickViewport>(&m_state, kWidth, kHeight);
        m_state.installViewport(m_viewport.get());
    }
    // Members are destroyed in reverse order, the viewport before the state, so the state's raw
    // pointer has to be cleared first.
    void TearDown() override { m_state.installViewport(nullptr); }

    QBCode pick(int tolerance)
    {
        return ScreenCoordConverter::convertScreenCoord2WorldCoord(kX, kY, &m_state, m_world, tolerance);
    }
    // The ring of the probe furthest from the pixel.
    int widestRing() const
    {
        int widest = 0;
        for (const auto& probe : m_viewport->probes) {
            // Probes carry the row counted from the bottom, so it is turned back before measuring.
            // A probe at x 92, row 59 has y 41 and lies on ring max(2, 1) = 2.
            const int py = kHeight - probe.row;
            widest = std::max({widest, std::abs(probe.x - kX), std::abs(py - kY)});
        }
        return widest;
    }

    PickEngineState m_state;
    std::unique_ptr<ScriptedPickViewport> m_viewport;
    // Has to be declared before m_world, which is initialised from it. The scripted viewport
    // writes zeros on a miss, so finding these values afterwards shows that a failed search never
    // passes them on.
    const QBVector3T<double> m_untouched{-7.0, -8.0, -9.0};
    QBVector3T<double> m_world = m_untouched;
};

TEST_F(ScreenCoordConverterTest, ToleranceSetsHowManyPixelsAreProbedWithoutAHit)
{
    struct Case {
        int tolerance;
        std::size_t probes;
        int ring;
    };
    // A full search to ring t probes (2t + 1) squared pixels: 3 gives 7 x 7 = 49. A negative
    // tolerance acts as 0, and 50 gives the same 441 probes as 10.
    for (const Case& c : {Case{-1, 1, 0}, Case{0, 1, 0}, Case{1, 9, 1}, Case{3, 49, 3}, Case{10, 441, 10},
                          Case{50, 441, 10}}) {
        m_viewport->probes.clear();
        EXPECT_EQ(pick(c.tolerance), 0) << c.tolerance;
        EXPECT_EQ(m_viewport->probes.size(), c.probes) << c.tolerance;
        EXPECT_EQ(widestRing(), c.ring) << c.tolerance;
        EXPECT_EQ(m_world, m_untouched);
    }
}

TEST_F(ScreenCoordConverterTest, EveryProbeAsksForTheFlippedRowInWindowMode)
{
    EXPECT_EQ(pick(2), 0);
    ASSERT_EQ(m_viewport->probes.size(), 25u);
    // Ring 0, then ring 1 row by row from the top, left to right.
    const int expected[][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(m_viewport->probes[i].x, kX + expected[i][0]) << i;
        // The upper left neighbour has y 39 and is asked for as row 100 - 39 = 61.
        EXPECT_EQ(m_viewport->probes[i].row, kHeight - (kY + expected[i][1])) << i;
    }
    for (const auto& probe : m_viewport->probes) {
        EXPECT_EQ(probe.mode, 5);
    }
}

TEST_F(ScreenCoordConverterTest, AHitUnderThePixelWinsOverANearerNeighbour)
{
    const QBVector3T<double> own = m_viewport->hitAlongRay(kX, kY, 5.0);
    m_viewport->hitAlongRay(kX + 1, kY, 1.0);
    EXPECT_EQ(pick(10), 1);
    EXPECT_EQ(m_world, own);
    // A single probe means that ring 0 ended the search before the neighbour at distance 1 was
    // looked at.
    EXPECT_EQ(m_viewport->probes.size(), 1u);
}

TEST_F(ScreenCoordConverterTest, TheFirstRingWithHitsGivesItsNearestAndEndsTheSearch)
{
    m_viewport->hitAlongRay(kX - 2, kY - 2, 5.0);
    const QBVector3T<double> nearest = m_viewport->hitAlongRay(kX + 2, kY + 1, 3.0);
    m_viewport->hitAlongRay(kX, kY + 2, 4.0);
    // Nearer still, but one ring further out.
    m_viewport->hitAlongRay(kX + 3, kY, 0.5);
    EXPECT_EQ(pick(10), 1);
    EXPECT_EQ(m_world, nearest);
    // The first pixel of ring 2 already hits, yet the ring is probed to its end, 1 + 8 + 16 = 25,
    // because a nearer hit may follow.
    EXPECT_EQ(m_viewport->probes.size(), 25u);
    EXPECT_EQ(widestRing(), 2);
}

TEST_F(ScreenCoordConverterTest, OfEquallyNearHitsTheOneVisitedFirstWins)
{
    struct Case {
        int firstDx, firstDy, secondDx, secondDy;
    };
    // The upper row before the rows below it; within a row the left column first.
    for (const Case& c : {Case{1, -1, -1, 0}, Case{-1, 0, 1, 0}, Case{-1, 1, 1, 1}}) {
        // A new viewport per case drops the hits of the case before. The assignment destroys the
        // old one, so the state must be given the new pointer before the next pick.
        m_viewport = std::make_unique<ScriptedPickViewport>(&m_state, kWidth, kHeight);
        m_state.installViewport(m_viewport.get());
        // On the rays' origins, so both distances are exactly 0 whatever the rays' rounding.
        const QBVector3T<double> first = m_viewport->hitAlongRay(kX + c.firstDx, kY + c.firstDy, 0.0);
        const QBVector3T<double> second = m_viewport->hitAlongRay(kX + c.secondDx, kY + c.secondDy, 0.0);
        // If both points coincided, the check on m_world could not tell which hit won.
        ASSERT_NE(first, second);
        EXPECT_EQ(pick(5), 1);
        EXPECT_EQ(m_world, first) << c.firstDx << "," << c.firstDy;
    }
}

TEST_F(ScreenCoordConverterTest, NoViewportNoCameraOrNoEngineStateFindsNothing)
{
    m_viewport->hitAlongRay(kX, kY, 1.0);
    EXPECT_EQ(ScreenCoordConverter::convertScreenCoord2WorldCoord(kX, kY, nullptr, m_world, 3), 0);
    m_state.installViewport(nullptr);
    EXPECT_EQ(pick(3), 0);
    m_state.installViewport(m_viewport.get());
    // This comes last because the camera cannot be put back. The hit scripted under the pixel
    // ensures that an empty result comes from the absent part.
    m_viewport->dropCamera();
    EXPECT_EQ(pick(3), 0);
    EXPECT_TRUE(m_viewport->probes.empty());
    EXPECT_EQ(m_world, m_untouched);
}

} // namespace
} // namespace tessaline::test
