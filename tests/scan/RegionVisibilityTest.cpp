/*
 * Checks which regions, scans and containers count as visible by comparing answers with tables of
 * expected results. makeManager turns a Layers description into a region manager, and the tests
 * pass that manager to RegionVisibility with a region index, a scan or a container. The scope
 * widens from test to test: first the index alone, then a scan with its own visible and clip
 * state, then a container under a scan. Scans and containers are made anew for each case, so no
 * state carries over.
 */
#include "support/TestEngineState.h"
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/scan/RegionVisibility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::TestEngineState;

// A region manager with `layers` visible layers (indices 1 ..), of which the one at position
// `position` may be hidden and may be removed.
struct Layers {
    int layers = 0;
    // Zero-based, while layer indices start at 1: position 4 describes the layer that region 5
    // names. With -1 no layer matches, so hidden and removed have no effect.
    int position = -1;
    bool hidden = false;
    bool removed = false;
    bool unassignedVisible = true;
};

// Layers other than the one at position are visible and not removed. With {5, 4, true, false,
// true} the loop makes indices 1 to 5 and hides only index 5.
std::unique_ptr<PointRegionManager> makeManager(const Layers& l)
{
    auto manager = std::make_unique<PointRegionManager>();
    for (int i = 0; i < l.layers; ++i) {
        auto* layer = new ekLayer();
        layer->setLayerIndex(i + 1);
        layer->setLayerVisible(!(i == l.position && l.hidden));
        layer->setLayerRemoved(i == l.position && l.removed);
        manager->addLayer(layer);
    }
    manager->setUnassignedRegionVisible(l.unassignedVisible);
    return manager;
}

// The table fixes the order of the rules. Region 61 is hidden even without a manager; otherwise no
// manager means shown. With one, a layer's own state decides, a removed layer gives way to the
// unassigned setting, and an index with no layer is shown even when unassigned points are hidden.
TEST(RegionVisibility, RegionPrecedence)
{
    struct Case {
        const char* what;
        bool withManager;
        Layers layers;
        unsigned char region;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no manager shows unassigned points", false, {}, 0, true},
        {"no manager shows any layer", false, {}, 5, true},
        {"no manager still hides deleted points", false, {}, 61, false},
        {"deleted points stay hidden with every layer visible", true, {3, -1, false, false, true}, 61, false},
        {"a region past three layers is shown", true, {3, -1, false, false, false}, 5, true},
        {"the last region index past the layers is shown", true, {3, -1, false, false, false}, 127, true},
        {"the fifth of five layers hidden", true, {5, 4, true, false, true}, 5, false},
        {"the fifth of five layers visible under a hidden unassigned region",
         true,
         {5, 4, false, false, false},
         5,
         true},
        {"a removed hidden layer falls back to a visible unassigned region",
         true,
         {5, 4, true, true, true},
         5,
         true},
        {"a removed visible layer falls back to a hidden unassigned region",
         true,
         {5, 4, false, true, false},
         5,
         false},
        {"region 0 is the unassigned region, hidden", true, {5, -1, false, false, false}, 0, false},
        {"region 0 is the unassigned region, visible", true, {5, 0, true, false, true}, 0, true},
        {"another layer's state does not matter", true, {5, 4, true, false, true}, 4, true},
    };
    for (const Case& c : cases) {
        // Built for the cases without a manager too; those pass null instead, so their layer
        // settings play no part.
        const std::unique_ptr<PointRegionManager> manager = makeManager(c.layers);
        EXPECT_EQ(RegionVisibility::isRegionVisible(c.region, c.withManager ? manager.get() : nullptr),
                  c.expected)
            << c.what;
    }
}

// ignoreRegion drops only the region test: a scan in region 61 becomes visible with it, but one
// that is switched off or clipped away stays hidden. A partial clip still counts as visible.
TEST(RegionVisibility, ScanVisibility)
{
    struct Case {
        const char* what;
        bool visible;
        ClipFlag externalClip;
        int region; // -1: the constructor's word (region 0, valid)
        bool regionValid;
        bool ignoreRegion;
        bool expected;
    };
    // Layer 1 hidden, layer 2 visible, unassigned visible.
    const std::unique_ptr<PointRegionManager> manager = makeManager({2, 0, true, false, true});
    const std::vector<Case> cases = {
        {"a new scan", true, CLIP_FLAG_KEPT, -1, true, false, true},
        {"deleted", true, CLIP_FLAG_KEPT, 61, true, false, false},
        {"deleted, region ignored", true, CLIP_FLAG_KEPT, 61, true, true, true},
        {"in a hidden layer", true, CLIP_FLAG_KEPT, 1, true, false, false},
        {"in a visible layer", true, CLIP_FLAG_KEPT, 2, true, false, true},
        {"a region index that is not valid", true, CLIP_FLAG_KEPT, 61, false, false, true},
        {"hidden, region ignored", false, CLIP_FLAG_KEPT, -1, true, true, false},
        {"clipped away, region ignored", true, CLIP_FLAG_CLIPPED, -1, true, true, false},
        {"partly clipped", true, CLIP_FLAG_PARTIAL, 2, true, false, true},
    };
    TestEngineState state;
    for (const Case& c : cases) {
        VoxelTreeRunTime scan(&state);
        scan.setVisible(c.visible);
        scan.setExternalClipFlag(c.externalClip);
        if (c.region >= 0) {
            scan.setRegionIndex(static_cast<std::uint8_t>(c.region));
        }
        // Runs after the index is written, so the case with region 61 holds that index with an
        // invalid flag. It expects a visible scan: an index that is not valid must not hide
        // anything.
        if (!c.regionValid) {
            scan.setRegionFlagInvalid();
        }
        EXPECT_EQ(RegionVisibility::isScanVisible(&scan, manager.get(), c.ignoreRegion), c.expected)
            << c.what;
    }
    // A null scan is not visible, even when the region is ignored.
    EXPECT_FALSE(RegionVisibility::isScanVisible(nullptr, manager.get(), true));
}

// A valid region on the scan decides for the container: {2, 1} is visible although layer 1 is
// hidden. The container's word counts only when the scan's is invalid, so {-1, 1} is hidden. If
// neither is valid the answers part: isVoxelRegionVisible says yes, isWholeVoxelVisible says no.
TEST(RegionVisibility, ContainerVisibilityReadsTheScansWordFirst)
{
    struct Case {
        int scanRegion;      // -1: the scan's region flag is not valid
        int containerRegion; // -1: the container's region flag is not valid
        bool voxelVisible;
        bool wholeVisible;
    };
    // Layer 1 hidden, layer 2 visible.
    const std::unique_ptr<PointRegionManager> manager = makeManager({2, 0, true, false, true});
    const std::vector<Case> cases = {
        {2, 1, true, true},     {1, 2, false, false},  {-1, 1, false, false}, {-1, 2, true, true},
        {-1, 61, false, false}, {61, 2, false, false}, {-1, -1, true, false}, {0, -1, true, true},
    };
    TestEngineState state;
    for (const Case& c : cases) {
        SCOPED_TRACE("scan " + std::to_string(c.scanRegion) + ", container " +
                     std::to_string(c.containerRegion));
        VoxelTreeRunTime scan(&state);
        VoxelContainer container(&scan);
        if (c.scanRegion >= 0) {
            scan.setRegionIndex(static_cast<std::uint8_t>(c.scanRegion));
        } else {
            scan.setRegionFlagInvalid();
        }
        if (c.containerRegion >= 0) {
            container.setRegionIndex(static_cast<std::uint8_t>(c.containerRegion));
        } else {
            container.setRegionFlagInvalid();
        }
        EXPECT_EQ(RegionVisibility::isVoxelRegionVisible(container, manager.get()), c.voxelVisible);
        EXPECT_EQ(RegionVisibility::isWholeVoxelVisible(container, manager.get()), c.wholeVisible);
    }
}

} // namespace
