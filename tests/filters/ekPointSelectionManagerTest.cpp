/*
 * Checks what a new selection manager holds, how it settles the region and temporary selection
 * flags of a container with new points, which analytics events it writes, and what clearing leaves
 * behind. Each test builds its own engine state and takes the manager from it, so selections and
 * layers do not carry over between tests. The analytics log is different: it is reached through
 * static calls and shared by the tests, so those that use it shut it down and initialise it around
 * their work. The expected figures follow from small selections with a known number of volumes.
 */
#include "filters/PointSelectTestSupport.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/QBKeyValueEvent.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <analytics/QBAnalyticsLog.h>
#include <common/QBString.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::TestEngineState;

// The managers are asserted to exist before they are asked anything, since a null one would be
// dereferenced by the expectations that follow.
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
    // The four booleans say whether the region and the temporary flag are uniform on the scan and
    // on the container. The last two fields say which part of the container's word must change.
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
    // The two parts are independent: a uniform region on either the scan or the container stops
    // only the region change, and a uniform temporary flag stops only the other. A container
    // clipped whole is left alone, while a partly clipped one is treated like a kept one.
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
        // The marks are cleared after the values are set, so a case that is not uniform starts out
        // invalid whatever the setters did to the marks.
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
        // Both words are read once the setup is complete, so the later comparison covers the
        // refining call alone.
        const std::uint16_t scanWord = scan.getRegionWord();
        const std::uint16_t before = container.getFlagsWord();
        VoxelTerrestialPoint point;
        // Region 5 and "in the temporary selection" differ from the outcome of the region tests,
        // so a write to the points would show up below.
        point.setLayerInfo(5);
        point.setInTempSelection(true);
        container.getTerrestialPoints().assign(4, point);

        state.getPointSelectionManager()->refineSelectionEffectOnVoxelContainer(&container, 0);

        // The expected word starts from the old one and only the affected bits are changed.
        // Clearing the region mask turns region 7 into 0, and the valid bit then makes that 0 the
        // region of the whole container.
        std::uint16_t expected = before;
        if (c.regionBecomesZero) {
            expected = static_cast<std::uint16_t>((expected & ~VoxelContainer::kRegionMask) |
                                                  VoxelContainer::kRegionValidBit);
        }
        if (c.tempBecomesFalse) {
            expected = static_cast<std::uint16_t>((expected & ~VoxelContainer::kInTempSelectionBit) |
                                                  VoxelContainer::kTempSelectionValidBit);
        }
        // The whole word is compared, so a change to any unrelated bit fails as well.
        EXPECT_EQ(container.getFlagsWord(), expected);
        // Refining one container must not alter the scan's own word, which also stands for its
        // other containers.
        EXPECT_EQ(scan.getRegionWord(), scanWord);
        for (const VoxelTerrestialPoint& held : container.getTerrestialPoints()) {
            EXPECT_EQ(held, point);
        }
    }
    TestEngineState state;
    // A null container has to be accepted without effect; reaching the end of the test is the
    // check.
    state.getPointSelectionManager()->refineSelectionEffectOnVoxelContainer(nullptr, 0);
}

} // namespace

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Marvane::Orvalis::Analytics::QBAnalyticsLog;
using Marvane::Orvalis::Logging::QBKeyValueEvent;
using tessaline::test::squarePrism;
using tessaline::test::TestEngineState;

// A rectangle selection: always two volumes.
ekRectanglePointSelect rectangle()
{
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(0, 0, 4, 4, 2, -2));
    return selection;
}

// A lasso selection of `count` volumes (prisms side by side, two volumes each, cut to count).
ekLassoPointSelect lassoOf(std::size_t count)
{
    // Each square brings two volumes, so the loop may go one past the count and the resize cuts it
    // back: a count of 3 takes two squares, which makes 4, and drops the last. The squares start
    // 10 units apart and are 4 wide, so they do not touch. A count of 0 gives an empty lasso.
    std::vector<ekTriangleSelectionVolume> volumes;
    for (int i = 0; volumes.size() < count; ++i) {
        const auto prism = squarePrism(i * 10.0, 0, i * 10.0 + 4, 4, 2, -2);
        volumes.insert(volumes.end(), prism.begin(), prism.end());
    }
    volumes.resize(count);
    ekLassoPointSelect selection;
    selection.setVolumes(volumes);
    return selection;
}

// A missing key gives a marker instead of an empty string, so an absent entry cannot be mistaken
// for one with an empty value.
std::wstring text(const QBKeyValueEvent& event, const std::wstring& key)
{
    std::wstring value;
    return event.getString(key, value) ? value : L"<absent>";
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a newly initialised log even if an earlier one left
        // it running.
        QBAnalyticsLog::shutdown();
        QBAnalyticsLog::initialize();
    }
    void TearDown() override { QBAnalyticsLog::shutdown(); }
};

// The log is initialised only after the write, so that an event held back in the meantime would
// turn up in takeActions().
TEST(ekPointSelectionManagerAnalytics, NothingIsRecordedWhileTheLibraryIsNotInitialised)
{
    QBAnalyticsLog::shutdown();
    TestEngineState state;
    state.getPointSelectionManager()->writeSelectionAnalyticsInfo(QBString(std::wstring(L"key")));
    QBAnalyticsLog::initialize();
    EXPECT_TRUE(QBAnalyticsLog::takeActions().empty());
    QBAnalyticsLog::shutdown();
}

using ekPointSelectionManagerAnalyticsRecording = Recording;

TEST_F(ekPointSelectionManagerAnalyticsRecording, EmptyProjectGivesOneEventWithZeroCounts)
{
    TestEngineState state;
    state.getPointSelectionManager()->writeSelectionAnalyticsInfo(QBString(std::wstring(L"project-1")));
    const auto events = QBAnalyticsLog::takeActions();
    ASSERT_EQ(events.size(), 1U);
    const QBKeyValueEvent& project = *events[0];
    EXPECT_EQ(project.getName(), L"DA.QB.Selection");
    // The key list is compared whole and in order. With an empty deletion the minimum, maximum and
    // mean entries must be missing, not present with zeros.
    const std::vector<std::wstring> keys = {L"unencrypted project key", L"clip stack tri-vol cnt",
                                            L"del operation cnt", L"number of regions"};
    EXPECT_EQ(project.getKeys(), keys);
    EXPECT_EQ(text(project, L"unencrypted project key"), L"project-1");
    EXPECT_EQ(text(project, L"clip stack tri-vol cnt"), L"0");
    EXPECT_EQ(text(project, L"del operation cnt"), L"0");
    EXPECT_EQ(text(project, L"number of regions"), L"0");
}

TEST_F(ekPointSelectionManagerAnalyticsRecording, DeletionAndLayerFiguresIncludingRemovedLayers)
{
    TestEngineState state;
    ekPointSelectionManager* manager = state.getPointSelectionManager();
    OperationTree& deletion = manager->getPointDeleteRegionManager()->getImpOperationTree();
    // The deletion has two operations, of 2 and 4 volumes, which gives a minimum of 2, a maximum
    // of 4 and a mean of (2 + 4) / 2 = 3.
    deletion.setRootNode(rectangle());
    deletion.addNode(lassoOf(4), OperationTreeNode::OPERATION_UNION);

    auto* kept = new ekLayer();
    kept->setLayerIndex(1);
    kept->getOperationTree().setRootNode(lassoOf(3));
    auto* removed = new ekLayer();
    removed->setLayerIndex(2);
    removed->getOperationTree().setRootNode(rectangle());
    // The subtracted selection counts like a united one: 2 and 4 volumes make two operations with
    // a mean of 3.
    removed->getOperationTree().addNode(lassoOf(4), OperationTreeNode::OPERATION_SUBTRACT);
    manager->getPointRegionManager()->addLayer(kept);
    manager->getPointRegionManager()->addLayer(removed);
    // Removing the layer does not take it out of the figures: the project event still counts two
    // regions and the layer still gets an event of its own.
    manager->getPointRegionManager()->removeLayer(removed);

    manager->writeSelectionAnalyticsInfo(QBString(std::wstring(L"k")));
    const auto events = QBAnalyticsLog::takeActions();
    // One event for the project comes first, then one for each of the two layers.
    ASSERT_EQ(events.size(), 3U);

    const QBKeyValueEvent& project = *events[0];
    EXPECT_EQ(text(project, L"del operation cnt"), L"2");
    EXPECT_EQ(text(project, L"del tree min tri-vol cnt"), L"2");
    EXPECT_EQ(text(project, L"del tree max tri-vol cnt"), L"4");
    double mean = 0.0;
    EXPECT_TRUE(project.getDouble(L"del tree mean tri-vol cnt", mean));
    EXPECT_EQ(mean, 3.0);
    // No selection here was given a clip stack, so these figures are present but zero.
    EXPECT_EQ(text(project, L"del clip stack min tri-vol cnt"), L"0");
    EXPECT_EQ(text(project, L"del clip stack max tri-vol cnt"), L"0");
    EXPECT_TRUE(project.getDouble(L"del clip stack mean tri-vol cnt", mean));
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(text(project, L"number of regions"), L"2");

    struct Expected {
        int index;
        const wchar_t* count;
        const wchar_t* minimum;
        const wchar_t* maximum;
        double mean;
    };
    // The index is the position in the layer list and not the layer index: the layers set to 1 and
    // 2 are reported as 0 and 1. The first holds a single lasso of 3 volumes, so its minimum,
    // maximum and mean are all 3.
    const std::vector<Expected> layers = {{0, L"1", L"3", L"3", 3.0}, {1, L"2", L"2", L"4", 3.0}};
    for (const Expected& e : layers) {
        SCOPED_TRACE(e.index);
        // Offset by one because the project event sits at position 0.
        const QBKeyValueEvent& layer = *events[1 + e.index];
        EXPECT_EQ(layer.getName(), L"DA.QB.Selection");
        const std::vector<std::wstring> keys = {L"unencrypted project key",
                                                L"region index",
                                                L"reg operation cnt",
                                                L"reg tree min tri-vol cnt",
                                                L"reg tree max tri-vol cnt",
                                                L"reg tree mean tri-vol cnt",
                                                L"reg clip stack min tri-vol cnt",
                                                L"reg clip stack max tri-vol cnt",
                                                L"reg clip stack mean tri-vol cnt"};
        EXPECT_EQ(layer.getKeys(), keys);
        // Starts at -1 so that a failed read cannot pass for region 0.
        std::int32_t index = -1;
        EXPECT_TRUE(layer.getInt32(L"region index", index));
        EXPECT_EQ(index, e.index);
        EXPECT_EQ(text(layer, L"reg operation cnt"), e.count);
        EXPECT_EQ(text(layer, L"reg tree min tri-vol cnt"), e.minimum);
        EXPECT_EQ(text(layer, L"reg tree max tri-vol cnt"), e.maximum);
        EXPECT_TRUE(layer.getDouble(L"reg tree mean tri-vol cnt", mean));
        EXPECT_EQ(mean, e.mean);
        // The deletion figures belong to the project event alone.
        EXPECT_EQ(text(layer, L"del operation cnt"), L"<absent>");
    }
}

TEST(ekPointSelectionManager, ClearingKeepsTheClipStackAndForwardsLayerLookUps)
{
    TestEngineState state;
    ekPointSelectionManager* manager = state.getPointSelectionManager();
    manager->getPointDeleteRegionManager()->getImpOperationTree().setRootNode(rectangle());
    auto* layer = new ekLayer();
    layer->setLayerIndex(1);
    layer->setLayerId(L"layer-a");
    manager->getPointRegionManager()->addLayer(layer);
    // The manager's answers are compared with those of the region manager itself, so the test
    // holds whatever numbering the look-up uses.
    EXPECT_EQ(manager->getLayerIndexById(L"layer-a"),
              manager->getPointRegionManager()->getLayerIndexById(L"layer-a"));
    EXPECT_EQ(manager->getLayerIdByIndex(1), manager->getPointRegionManager()->getLayerIdByIndex(1));
    EXPECT_TRUE(manager->updateAllLayers());

    // The pointer is kept from before the clearing, to show at the end that the clip manager was
    // not replaced.
    const PointClipManager* clip = manager->getPointClipManager();
    manager->clearDeletionSelections();
    EXPECT_TRUE(manager->getPointDeleteRegionManager()->isEmpty());
    // The deletion is filled again because the call above has just emptied it; otherwise the wider
    // clearing would have nothing to prove.
    manager->getPointDeleteRegionManager()->getImpOperationTree().setRootNode(rectangle());
    EXPECT_TRUE(manager->clearAllSelectionsAndLayers(false));
    EXPECT_TRUE(manager->getPointDeleteRegionManager()->isEmpty());
    EXPECT_TRUE(manager->getPointTempSelectionManager()->isEmpty());
    // Unlike removing a layer, which leaves it in the analytics count, clearing takes the layers
    // out of the list.
    EXPECT_EQ(manager->getPointRegionManager()->getNumLayers(), 0);
    EXPECT_EQ(manager->getPointClipManager(), clip);
}

} // namespace
