#include "support/TestEngineState.h"
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/QBMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::TestEngineState;

// A container of a terrestrial scan with `points` loaded points, every one clipped.
void fillClipped(VoxelContainer& container, int points)
{
    container.getTerrestialPoints().resize(static_cast<std::size_t>(points));
    for (VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
        point.setClipped(true);
        point.setFiltered(true);
    }
}

TEST(PointClipManager, AnEmptyStackKeepsTheContainerAndClearsClipBitsFromFirst)
{
    struct Case {
        ClipFlag before;
        bool bitsCleared;
    };
    const std::vector<Case> cases = {
        {CLIP_FLAG_PARTIAL, true},
        // Only a partly clipped container's points carry clip bits of the stack: others are left.
        {CLIP_FLAG_KEPT, false},
        {CLIP_FLAG_CLIPPED, false},
    };
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    const PointClipManager clip;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        VoxelContainer container(&scan);
        fillClipped(container, 10);
        container.setInternalClipFlag(c.before);
        container.setExternalClipFlag(CLIP_FLAG_PARTIAL);
        clip.applyClipNodeListEffect(&container, true, 4);
        EXPECT_EQ(container.getInternalClipFlag(), CLIP_FLAG_KEPT);
        EXPECT_EQ(container.getClipFlag(), CLIP_FLAG_PARTIAL);
        for (int i = 0; i < 10; ++i) {
            const VoxelTerrestialPoint& point = container.getTerrestialPoints()[static_cast<std::size_t>(i)];
            EXPECT_EQ(point.isClipped(), !(c.bitsCleared && i >= 4)) << i;
            // The filtered bit is not the clip stack's.
            EXPECT_TRUE(point.isFiltered()) << i;
        }
    }
    clip.applyClipNodeListEffect(nullptr, true, 0);
}

TEST(PointClipManagerConcurrency, TheLockIsTakenOnlyWhenAsked)
{
    TestEngineState state;
    VoxelTreeRunTime scan(&state);
    VoxelContainer container(&scan);
    fillClipped(container, 3);
    container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    const PointClipManager clip;
    // The caller holds the point lock, as the loader does: asking for no lock must not wait on it.
    container.getPointLock().lock();
    clip.updateClipEffecOnVoxelContainer(&container, 0);
    container.getPointLock().unlock();
    EXPECT_FALSE(container.getTerrestialPoints()[0].isClipped());

    // Asked to lock, it waits for a holder on another thread.
    container.setInternalClipFlag(CLIP_FLAG_PARTIAL);
    fillClipped(container, 3);
    container.getPointLock().lock();
    std::atomic<bool> done{false};
    std::thread other([&] {
        clip.applyClipNodeListEffect(&container, true, 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    container.getPointLock().unlock();
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(container.getTerrestialPoints()[2].isClipped());
}

} // namespace
