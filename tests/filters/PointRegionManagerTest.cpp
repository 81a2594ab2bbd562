/*
 * These tests drive the layer manager through the life of its layers: adding, replacing, removing,
 * looking up, isolating, saving and loading. The manager takes ownership of the heap layers it is
 * given and keeps a removed one in its position as a flagged entry, so counts and positions differ
 * from the number of active layers. Layer indices start at 1, while positions start at 0. Further
 * tests cover the default colour table, how hidden layers and the unassigned region together
 * decide whether a point is hidden, and how layers and scans are found from each other through the
 * selections.
 */
#include "filters/ElementTreeSupport.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;

// Returns a raw heap layer for addLayer, which takes over the ownership. The tests keep the
// pointer to look at the layer later, and it stays valid until the layer is replaced or the
// manager is cleared or destroyed.
ekLayer* layerWithIndex(int index, bool visible = true)
{
    auto* layer = new ekLayer();
    layer->setLayerIndex(index);
    layer->setLayerVisible(visible);
    return layer;
}

TEST(ekLayer, Defaults)
{
    const ekLayer layer;
    EXPECT_EQ(layer.getLayerIndex(), -1);
    EXPECT_TRUE(layer.getLayerVisible());
    EXPECT_FALSE(layer.isLayerRemoved());
    // The region for points without a layer starts visible as well, so nothing is hidden by
    // default.
    EXPECT_TRUE(UnassignedPointRegion().getLayerVisible());
}

TEST(ekLayer, ALayerWithoutSelectionsFollowsAnyCoordinateSystemChange)
{
    // Nothing of the layer is rebuilt or retired: it answers true and keeps its flags.
    ekLayer layer;
    layer.setLayerIndex(3);
    layer.setLayerVisible(false);
    layer.setLayerLocked(true);
    // The null first argument is acceptable because this layer has no selections to convert. The
    // flags were set away from their defaults above, so a reset by the call would show.
    for (const std::wstring system : {L"EPSG:32610", L""}) {
        EXPECT_TRUE(layer.updateAfterChangeCS(nullptr, system));
        EXPECT_EQ(layer.getLayerIndex(), 3);
        EXPECT_FALSE(layer.getLayerVisible());
        EXPECT_TRUE(layer.isLayerLocked());
        EXPECT_FALSE(layer.isLayerRemoved());
    }
}

TEST(PointRegionManager, LayersByPositionWithRemovedOnesKeptInPlace)
{
    PointRegionManager regions;
    EXPECT_EQ(regions.getNumLayers(), 0);
    // A position outside the list gives null, also in an empty manager, so callers can probe
    // without asking for the count first.
    EXPECT_EQ(regions.getLayerAt(0), nullptr);
    EXPECT_TRUE(regions.getUnassignedRegionVisible());

    ekLayer* first = layerWithIndex(1);
    ekLayer* second = layerWithIndex(2, false);
    ekLayer* third = layerWithIndex(3);
    regions.addLayer(first);
    regions.addLayer(second);
    regions.addLayer(third);
    ASSERT_EQ(regions.getNumLayers(), 3);
    EXPECT_EQ(regions.getLayerAt(0), first);
    EXPECT_EQ(regions.getLayerAt(2), third);
    EXPECT_EQ(regions.getLayerAt(3), nullptr);
    EXPECT_EQ(regions.getLayerAt(-1), nullptr);

    // The probe is a copy at another address, so removal has to find the held layer by its index.
    // The flag is then set on the held layer, not on the probe.
    const ekLayer probe = *second;
    EXPECT_TRUE(regions.removeLayer(&probe));
    EXPECT_TRUE(second->isLayerRemoved());
    // The removed layer still counts as a position, so the total stays 3 while the active count
    // falls to 2. Positions of later layers therefore do not shift.
    EXPECT_EQ(regions.getNumLayers(), 3);
    EXPECT_EQ(regions.getActiveLayerCt(), 2u);
    ekLayer unknown;
    unknown.setLayerIndex(9);
    EXPECT_FALSE(regions.removeLayer(&unknown));
    EXPECT_FALSE(regions.removeLayer(nullptr));

    // A layer with a held index takes its place (the old one is deleted; ASan sees a leak or a
    // double delete otherwise); a new index is appended; null and a held layer are ignored.
    ekLayer* replacement = layerWithIndex(2);
    regions.addLayer(replacement);
    EXPECT_EQ(regions.getLayerAt(1), replacement);
    // The replacement takes the place of a removed layer and is not removed itself, so the active
    // count rises from 2 back to 3.
    EXPECT_EQ(regions.getActiveLayerCt(), 3u);
    regions.addLayer(replacement);
    regions.addLayer(nullptr);
    EXPECT_EQ(regions.getNumLayers(), 3);
    regions.addLayer(layerWithIndex(4));
    EXPECT_EQ(regions.getNumLayers(), 4);

    regions.setUnassignedRegionVisible(false);
    // Clearing drops the layers but leaves the visibility of the unassigned region as it was set.
    regions.clear();
    EXPECT_EQ(regions.getNumLayers(), 0);
    EXPECT_FALSE(regions.getUnassignedRegionVisible());
}

TEST(PointRegionManager, DefaultRegionColours)
{
    struct Row {
        int index;
        std::array<float, 3> rgb;
    };
    // Components run from 0 to 255 although they are floats. The rows are exact expectations: the
    // low indices, the first hue, samples of later hues and the greys at the end.
    const std::vector<Row> rows = {
        {0, {255, 255, 255}},   {1, {0, 255, 0}},       {2, {0, 0, 255}},       {3, {0, 255, 255}},
        {4, {255, 0, 255}},     {5, {255, 255, 0}},     {6, {0, 255, 192}},     {7, {192, 64, 255}},
        {8, {255, 65, 65}},     {9, {128, 255, 128}},   {10, {255, 0, 128}},    {11, {0, 170, 170}},
        {12, {189, 0, 0}},      {13, {189, 126, 126}},  {14, {129, 0, 0}},      {15, {129, 86, 86}},
        {16, {104, 0, 0}},      {17, {104, 69, 69}},    {18, {79, 0, 0}},       {19, {79, 53, 53}},
        {20, {255, 63, 0}},     {21, {255, 191, 170}},  {130, {0, 255, 255}},   {170, {0, 0, 255}},
        {210, {255, 0, 255}},   {250, {51, 51, 51}},    {251, {80, 80, 80}},    {252, {105, 105, 105}},
        {253, {130, 130, 130}}, {254, {190, 190, 190}}, {255, {255, 255, 255}},
    };
    for (const Row& row : rows) {
        const QBVector3T<float> c = PointRegionManager::getDefaultRegionColorForIndex(row.index);
        EXPECT_EQ(c.x, row.rgb[0]) << row.index;
        EXPECT_EQ(c.y, row.rgb[1]) << row.index;
        EXPECT_EQ(c.z, row.rgb[2]) << row.index;
    }
    // Each hue's series runs through the five shade levels: the strongest component of row
    // 10 + 10h + 2s is the level of shade s.
    const float levels[] = {255, 189, 129, 104, 79};
    // Hue 1 starts at 10 + 10 + 0 = 20, whose colour (255, 63, 0) has the maximum 255. Hue 23 with
    // shade 4 gives 10 + 230 + 8 = 248, just below the greys that start at 250. Hue 0 is left to
    // the table above, which lists its rows 10 to 18.
    for (int hue = 1; hue < 24; ++hue) {
        for (int shade = 0; shade < 5; ++shade) {
            const QBVector3T<float> c =
                PointRegionManager::getDefaultRegionColorForIndex(10 + 10 * hue + 2 * shade);
            EXPECT_EQ(std::max({c.x, c.y, c.z}), levels[shade]) << hue << " " << shade;
        }
    }
}

TEST(PointRegionManager, AColourIndexOutsideTheTableIsLogged)
{
    LogCapture log;
    // 256 is the first index past the table. The call must answer black and write a log entry
    // instead of reading beyond the end.
    const QBVector3T<float> c = PointRegionManager::getDefaultRegionColorForIndex(256);
    EXPECT_EQ(c, QBVector3T<float>(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(log.contains(L"Error --> PointRegionManager::getDefaultRegionColorForIndex(): expected an "
                             L"index from 0 to 255, got 256"));
}

TEST(PointRegionManager, HandsOutTheFirstFreeIndexAndKeepsToSixtyLayers)
{
    PointRegionManager regions;
    // Counting starts at 1, which leaves 0 free as the answer of getLayerIndexById for an unknown
    // id.
    EXPECT_EQ(regions.firstAvailableLayerIndex(), 1);
    for (int i = 1; i <= 3; ++i) {
        regions.addLayer(layerWithIndex(i));
    }
    EXPECT_EQ(regions.firstAvailableLayerIndex(), 4);
    // The probe shares nothing with the held layer but the index, and that is enough for the
    // removal to find it.
    ekLayer probe;
    probe.setLayerIndex(2);
    ASSERT_TRUE(regions.removeLayer(&probe));
    // A removed layer gives its index back, so 2 is handed out before 4. Once a new layer takes
    // that index, the next free one is 4 again.
    EXPECT_EQ(regions.firstAvailableLayerIndex(), 2);
    ekLayer* again = layerWithIndex(2);
    regions.addLayer(again);
    EXPECT_EQ(regions.getLayerAt(1), again) << "in place of the removed one";
    EXPECT_EQ(regions.firstAvailableLayerIndex(), 4);

    for (int i = 4; i <= 60; ++i) {
        regions.addLayer(layerWithIndex(i));
    }
    EXPECT_EQ(regions.getNumLayers(), 60);
    // With indices 1 to 60 in use there is none left to hand out, and -1 says so. Callers have to
    // test for it before they give the index to a layer.
    EXPECT_EQ(regions.firstAvailableLayerIndex(), -1);
    LogCapture log;
    regions.addLayer(layerWithIndex(61));
    EXPECT_EQ(regions.getNumLayers(), 60);
    // The refusal shows in exactly one log entry, and the layers already held are untouched.
    EXPECT_EQ(log.texts().size(), 1u);
    // Renumbering ties the index to the position plus one, so position 59 has index 60.
    regions.updateAllLayerIndices();
    EXPECT_EQ(regions.getLayerAt(59)->getLayerIndex(), 60);
}

TEST(PointRegionManager, LooksUpIdsIndicesAndIsolatesLayers)
{
    PointRegionManager regions;
    ekLayer* first = layerWithIndex(1);
    ekLayer* second = layerWithIndex(2);
    regions.addLayer(first);
    regions.addLayer(second);
    // The lookup answers with the layer's index, not its position: the second layer gives 2
    // although it sits at position 1.
    EXPECT_EQ(regions.getLayerIndexById(second->getLayerId()), 2);
    EXPECT_EQ(regions.getLayerIndexById(L"nobody"), 0);
    EXPECT_EQ(regions.getLayerIdByIndex(1), first->getLayerId());
    EXPECT_TRUE(regions.getLayerIdByIndex(9).empty());
    EXPECT_TRUE(regions.getAllRelatedScansByLayerId(L"nobody").empty());

    // No layer has index -1, so isolating it hides them all. Isolation sets the visibility of the
    // other layers too, not just that of the one named.
    regions.isolateLayer(-1);
    EXPECT_FALSE(first->getLayerVisible());
    EXPECT_FALSE(second->getLayerVisible());
    regions.isolateLayer(2);
    EXPECT_FALSE(first->getLayerVisible());
    EXPECT_TRUE(second->getLayerVisible());
    // A null list counts as an empty one whatever the count says, so nothing is read through the
    // pointer and every layer ends up hidden.
    regions.isolateLayers(nullptr, 3);
    EXPECT_FALSE(second->getLayerVisible());
    const int both[2] = {1, 2};
    regions.isolateLayers(both, 2);
    EXPECT_TRUE(first->getLayerVisible());
    EXPECT_TRUE(second->getLayerVisible());
    regions.setCurrentSelectedLayer(second);
    regions.clear();
    // Clearing deletes the layers, so the selected layer has to be reset as well, or it would
    // point to freed memory.
    EXPECT_EQ(regions.getCurrentSelectedLayer(), nullptr);
}

TEST(PointRegionManager, APointIsHiddenByHiddenLayersOrByAHiddenUnassignedRegion)
{
    // The layer's tree holds every point: a tree of one leaf whose filter holds everything.
    struct Everything : EngineSpatialFilter {
        FilterResult checkScan(const QBBox&, const VoxelTreeRunTime*) const override { return FILTER_INSIDE; }
        FilterResult checkVoxelContainer(const QBBox&, const VoxelContainer*) const override
        {
            return FILTER_INSIDE;
        }
        FilterResult checkPoint(const QBVector3T<double>&, const VoxelContainer*) const override
        {
            return FILTER_INSIDE;
        }
        EngineSpatialFilter* transformFilter(const QBTransform&) const override { return nullptr; }
        // The copy comes from new and free() ends with delete, so the two belong together: a clone
        // must be released through free().
        EngineSpatialFilter* clone() const override { return new Everything(); }
        void free() override { delete this; }
    };
    OperationTree holdsAll;
    // The temporary filter ends with this statement, so the tree has to keep its own clone for the
    // merges below.
    holdsAll.setRootNode(Everything());
    struct Case {
        const char* name;
        bool unassignedVisible;
        bool layer;
        bool layerVisible;
        bool hidden;
    };
    const Case cases[] = {
        {"unassigned visible, no layer", true, false, false, false},
        {"unassigned visible, a hidden layer holds it", true, true, false, true},
        {"unassigned hidden, no layer", false, false, false, true},
        {"unassigned hidden, a visible layer holds it", false, true, true, false},
    };
    // A new manager for each case keeps layers and visibility from carrying over into the next
    // one.
    for (const Case& c : cases) {
        PointRegionManager regions;
        regions.setUnassignedRegionVisible(c.unassignedVisible);
        if (c.layer) {
            ekLayer* layer = layerWithIndex(1, c.layerVisible);
            layer->mergeSelectionNode(holdsAll, OperationTreeNode::OPERATION_UNION);
            regions.addLayer(layer);
        }
        // A hidden layer that holds the point hides it even though the unassigned region is
        // visible. A visible layer that holds it takes it out of the unassigned region, so hiding
        // that region no longer matters. Without a layer the region alone decides.
        EXPECT_EQ(regions.isPointHidden(nullptr, {1, 2, 3}), c.hidden) << c.name;
    }
}

TEST(PointRegionManager, SavesARemovedLayerBlankAndLoadsByAppending)
{
    PointRegionManager regions;
    ekLayer* named = layerWithIndex(1);
    named->setLayerName(L"kept");
    ekLayer* gone = layerWithIndex(2);
    gone->setLayerName(L"gone");
    // The id is taken before the removal so that the saved element can be compared with the
    // layer's original id.
    const std::wstring goneId = gone->getLayerId();
    regions.addLayer(named);
    regions.addLayer(gone);
    ASSERT_TRUE(regions.removeLayer(gone));
    CqmpRegionManager element;
    regions.onSave(&element);
    const auto* array = tessaline::test::childAs<CqmpRegionArray>(element, 0);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->getChildren().size(), 2u);
    const auto* blank = tessaline::test::childAs<CqmpLayer>(*array, 1);
    ASSERT_NE(blank, nullptr);
    // The removed layer is still written, with its index and the removed flag, so later layers
    // keep their positions in the file. Its name is blank and its id is a different one, so
    // nothing of the old layer can be recognised from it.
    EXPECT_EQ(blank->getIndex(), 2);
    EXPECT_EQ(blank->getRemoved(), 1);
    EXPECT_TRUE(blank->getName().empty());
    EXPECT_NE(blank->getId(), goneId);
    EXPECT_EQ(tessaline::test::childAs<CqmpLayer>(*array, 0)->getName(), L"kept");

    RegionManagerNode record;
    record.layers.resize(1);
    record.layers[0].index = 3;
    // Loading does not clear first. The two layers held, one of them removed, stay at positions 0
    // and 1, and the loaded one with index 3 goes to position 2.
    regions.onLoad(nullptr, &record);
    EXPECT_EQ(regions.getNumLayers(), 3);
    EXPECT_EQ(regions.getLayerAt(2)->getLayerIndex(), 3);
}

TEST(PointRegionManager, RelatedScansAndLayersFollowTheLayersSelections)
{
    tessaline::test::TestEngineState state;
    // The scans are declared before the selections and the manager, which hold pointers to them.
    // Locals are destroyed in reverse order, so the scans outlive their users.
    VoxelTreeRunTime a(&state);
    a.setId(L"A");
    VoxelTreeRunTime b(&state);
    b.setId(L"B");
    ekRectanglePointSelect onA;
    onA.addTree(&a);
    ekRectanglePointSelect onAB;
    // B is added before A on purpose. The first layer then meets A twice, once through each
    // selection.
    onAB.addTree(&b);
    onAB.addTree(&a);
    PointRegionManager regions;
    ekLayer* first = layerWithIndex(1);
    first->addToLayer(&onA, OperationTreeNode::OPERATION_UNION);
    first->addToLayer(&onAB, OperationTreeNode::OPERATION_UNION);
    ekLayer* second = layerWithIndex(2);
    second->addToLayer(&onAB, OperationTreeNode::OPERATION_UNION);
    ekLayer* removed = layerWithIndex(3);
    removed->addToLayer(&onA, OperationTreeNode::OPERATION_UNION);
    regions.addLayer(first);
    regions.addLayer(second);
    regions.addLayer(removed);
    ASSERT_TRUE(regions.removeLayer(removed));

    // A is listed once although both selections name it. Walking them in the order added gives A
    // from the first, then B from the second, where A is already known.
    EXPECT_EQ(regions.getAllRelatedScansByLayerId(first->getLayerId()),
              (std::vector<VoxelTreeRunTime*>{&a, &b}));
    // The third layer also selects scan A, but it was removed and so is left out. An id that no
    // selection names gives an empty list.
    EXPECT_EQ(regions.getAllRelatedLayersByScanId(L"A"), (std::vector<ekLayer*>{first, second}));
    EXPECT_EQ(regions.getAllRelatedLayersByScanId(L"B"), (std::vector<ekLayer*>{first, second}));
    EXPECT_TRUE(regions.getAllRelatedLayersByScanId(L"C").empty());
}

} // namespace
