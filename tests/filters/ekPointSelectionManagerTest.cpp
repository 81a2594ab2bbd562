#include "support/TestEngineState.h"
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::TestEngineState;

TEST(ekPointSelectionManager, OwnsAnEmptyClipStackNoLayersAndEmptyDeletionAndTemporarySelection)
{
    TestEngineState state;
    const ekPointSelectionManager* selection = state.getPointSelectionManager();
    ASSERT_NE(selection, nullptr);
    ASSERT_NE(selection->getPointClipManager(), nullptr);
    ASSERT_NE(selection->getPointRegionManager(), nullptr);
    EXPECT_EQ(selection->getPointRegionManager()->getNumLayers(), 0);
    ASSERT_NE(selection->getPointDeleteRegionManager(), nullptr);
    ASSERT_NE(selection->getPointTempSelectionManager(), nullptr);
    EXPECT_TRUE(selection->getPointDeleteRegionManager()->isEmpty());
    EXPECT_TRUE(selection->getPointTempSelectionManager()->isEmpty());
}

// With no selections every region test answers "outside": only words that are not uniform change,
// and they become uniform (unassigned, outside the temporary selection); the points are not
// touched.
TEST(ekPointSelectionManager, RefiningNewPointsWithoutSelections)
{
    struct Case {
        const char* what;
        bool scanRegionUniform;
        bool containerRegionUniform;
        bool scanTempUniform;
        bool containerTempUniform;
        ClipFlag clip;
        bool regionBecomesZero;
        bool tempBecomesFalse;
    };
    const std::vector<Case> cases = {
        {"nothing uniform", false, false, false, false, CLIP_FLAG_KEPT, true, true},
        {"partly clipped", false, false, false, false, CLIP_FLAG_PARTIAL, true, true},
        {"clipped whole", false, false, false, false, CLIP_FLAG_CLIPPED, false, false},
        {"scan region uniform", true, false, false, false, CLIP_FLAG_KEPT, false, true},
        {"container region uniform", false, true, false, false, CLIP_FLAG_KEPT, false, true},
        {"scan temp uniform", false, false, true, false, CLIP_FLAG_KEPT, true, false},
        {"container temp uniform", false, false, false, true, CLIP_FLAG_KEPT, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEngineState state;
        VoxelTreeRunTime scan(&state);
        VoxelContainer container(&scan);
        // Uniform words hold region 7 and "in the temporary selection", so a change shows.
        scan.setRegionIndex(7);
        scan.setIsInTempSelection(true);
        container.setRegionIndex(7);
        container.setIsInTempSelection(true);
        if (!c.scanRegionUniform) {
            scan.setRegionFlagInvalid();
        }
        if (!c.containerRegionUniform) {
            container.setRegionFlagInvalid();
        }
        if (!c.scanTempUniform) {
            scan.setInTempSelectionFlagInvalid();
        }
        if (!c.containerTempUniform) {
            container.setInTempSelectionFlagInvalid();
        }
        container.setExternalClipFlag(c.clip);
        const std::uint16_t scanWord = scan.getRegionWord();
        const std::uint16_t before = container.getFlagsWord();
        VoxelTerrestialPoint point;
        point.setLayerInfo(5);
        point.setInTempSelection(true);
        container.getTerrestialPoints().assign(4, point);

        state.getPointSelectionManager()->refineSelectionEffectOnVoxelContainer(&container, 0);

        std::uint16_t expected = before;
        if (c.regionBecomesZero) {
            expected = static_cast<std::uint16_t>((expected & ~VoxelContainer::kRegionMask) |
                                                  VoxelContainer::kRegionValidBit);
        }
        if (c.tempBecomesFalse) {
            expected = static_cast<std::uint16_t>((expected & ~VoxelContainer::kInTempSelectionBit) |
                                                  VoxelContainer::kTempSelectionValidBit);
        }
        EXPECT_EQ(container.getFlagsWord(), expected);
        EXPECT_EQ(scan.getRegionWord(), scanWord);
        for (const VoxelTerrestialPoint& held : container.getTerrestialPoints()) {
            EXPECT_EQ(held, point);
        }
    }
    TestEngineState state;
    state.getPointSelectionManager()->refineSelectionEffectOnVoxelContainer(nullptr, 0);
}

} // namespace
