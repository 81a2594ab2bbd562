// Saving the layers, the deletion and the clip stack into the host's segment list element, and
// loading them back from the host's records with the two flags.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "filters/SelectionRecordReader.h"
#include "support/LogCapture.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PlaneSelectFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A square selection labelled by its selection source, at x = 10 * label.
ekRectanglePointSelect square(int label)
{
    // The label sets the place as well as the source: label 3 covers x from 30 to 34 and y from 0
    // to 4. Squares with different labels do not overlap, and the source lets a selection be
    // recognised after a save and a load.
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(10.0 * label, 0, 10.0 * label + 4, 4, 2, -2));
    selection.setSelectionSource(label);
    return selection;
}

// The leaf labels of a tree, left to right ("" for an empty tree).
std::string labelsOf(const OperationTreeNode* node)
{
    // An absent child also ends here, so an inner node lacking its left part would read as ",1"
    // and the gap stays visible.
    if (node == nullptr) {
        return "";
    }
    if (node->isLeaf()) {
        const auto* selection = dynamic_cast<const ekPointSelect*>(node->getImpFilter());
        // A leaf whose filter is not a point selection gives "?", which keeps its place in the
        // list without matching a label.
        return selection != nullptr ? std::to_string(selection->getSelectionSource()) : "?";
    }
    // The operation is not part of the text: a union of 2 and 9 and a subtraction of 9 from 2 both
    // read "2,9".
    return labelsOf(node->getLeftChild()) + "," + labelsOf(node->getRightChild());
}

std::string labelsOf(const OperationTree& tree)
{
    return labelsOf(tree.getRootNode());
}

// A clip node keeping the slab around the plane y = 0.5.
PointClipNode slab()
{
    // The coefficients 0, 1, 0, -0.5 stand for y - 0.5 = 0.
    return clipNodeOf({{std::make_shared<PlaneSelectFilter>(QBPlane(0.0, 1.0, 0.0, -0.5), 0.2,
                                                            GeometryVolumeFilter::GEO_VOLUME_ADD),
                        everywhere()}},
                      false);
}

// Index and label are separate, so a test can tell which layer it looks at from which selection
// the layer holds. The layer is allocated with new and the callers hand it straight to addLayer,
// without deleting it themselves.
ekLayer* layerHolding(int index, int label)
{
    auto* layer = new ekLayer();
    layer->setLayerIndex(index);
    layer->setLayerName(L"layer " + std::to_wstring(index));
    layer->getOperationTree().setRootNode(square(label));
    return layer;
}

// The host's records read back from the saved element, as a host reads its document.
PointCloudSegmentsNode readRecord(const CqmpPointCloudSegmentList& element)
{
    // Each level of the element is checked for null before it is followed. A part the element
    // lacks keeps its default in the record, and for the deletion and the clip stack that default
    // is a null pointer.
    PointCloudSegmentsNode record;
    if (const CqmpRegionManager* regions = element.getRegionManager();
        regions != nullptr && regions->getRegionArray() != nullptr) {
        // Layers are appended in the order of the element, which the loading test later relies on
        // when it looks them up by position.
        for (const CqmpLayer* layer : regions->getRegionArray()->getLayerList()) {
            LayerNode node;
            node.id = layer->getId();
            node.name = layer->getName();
            node.index = layer->getIndex();
            node.visible = layer->getVisible() != 0;
            node.locked = layer->getLocked() != 0;
            node.removed = layer->getRemoved() != 0;
            // A layer saved without a root is still recorded, with the default tree of a new
            // LayerNode.
            if (layer->getOperationTree() != nullptr && layer->getOperationTree()->getRootNode() != nullptr) {
                selectionreader::readNode(*layer->getOperationTree()->getRootNode(), node.tree);
            }
            record.regions.layers.push_back(std::move(node));
        }
    }
    if (const CqmpDeleteRegionManager* deletion = element.getDeleteRegionManager();
        deletion != nullptr && deletion->getDeleteRegion() != nullptr &&
        deletion->getDeleteRegion()->getRootNode() != nullptr) {
        // Allocated only when there is a root to read, so an empty saved deletion and a missing
        // one both give a null deletionTree.
        record.deletionTree = std::make_unique<OperationTreeIntermNode>();
        selectionreader::readNode(*deletion->getDeleteRegion()->getRootNode(), *record.deletionTree);
    }
    if (const CqmpClipManager* clip = element.getClipManager();
        clip != nullptr && clip->getMultiSpatialFilter() != nullptr) {
        record.clipManager =
            std::make_unique<ClipManagerNode>(readClipManager(*clip->getMultiSpatialFilter()));
    }
    return record;
}

// The first save has a layer and a clip node but no deletion, the second adds a deletion.
// Comparing the two shows that the DeleteRegion element is written either way and that only its
// RootNode child depends on the tree holding something.
TEST(ekPointSelectionManagerSaving, WritesTheThreeChildrenAndAnEmptyDeletionWithoutRoot)
{
    TestEngineState state;
    ekPointSelectionManager* manager = state.getPointSelectionManager();
    manager->getPointRegionManager()->addLayer(layerHolding(1, 1));
    manager->getPointClipManager()->addClipNode(slab());
    // The temporary selection is not saved.
    manager->getPointTempSelectionManager()->addSelectionNode(square(3), OperationTreeNode::OPERATION_UNION);

    CqmpPointCloudSegmentList element;
    manager->onSave(&element);
    EXPECT_EQ(childTags(element),
              (std::vector<std::wstring>{L"RegionManager", L"DeleteRegionManager", L"ClipManager"}));
    const CqmpDeleteRegionManager* deletion = element.getDeleteRegionManager();
    // The checks on pointers are assertions because the lines after them dereference the result; a
    // plain expectation would go on and crash.
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(childTags(*deletion), std::vector<std::wstring>{L"DeleteRegion"});
    EXPECT_TRUE(deletion->getDeleteRegion()->getChildren().empty());
    ASSERT_NE(element.getRegionManager()->getRegionArray(), nullptr);
    EXPECT_EQ(element.getRegionManager()->getRegionArray()->getLayerList().size(), 1U);
    ASSERT_NE(element.getClipManager()->getMultiSpatialFilter(), nullptr);
    EXPECT_EQ(childTags(*element.getClipManager()->getMultiSpatialFilter()->getAllSpatialFilters()),
              std::vector<std::wstring>{L"ClipNode"});

    manager->getPointDeleteRegionManager()->getImpOperationTree().setRootNode(square(5));
    // A second element is used, so the children found in it can only come from the second save.
    CqmpPointCloudSegmentList full;
    manager->onSave(&full);
    EXPECT_EQ(childTags(*full.getDeleteRegionManager()->getDeleteRegion()),
              std::vector<std::wstring>{L"RootNode"});
    // Saving into a null element must simply return; there is no result to compare, so the test
    // passes by getting past this call.
    manager->onSave(nullptr);
}

// One record is saved once and then loaded into a fresh engine state for each combination of the
// two flags. Every target already holds a layer, a deletion, two clip nodes and a temporary
// selection, all different from the record's, so the results show what was kept, replaced or
// added.
TEST(ekPointSelectionManagerSaving, LoadingAppendsTheLayersAndFollowsTheTwoFlags)
{
    // What is saved: layer 1, a deletion and a clip stack of one node.
    TestEngineState source;
    ekPointSelectionManager* saved = source.getPointSelectionManager();
    saved->getPointRegionManager()->addLayer(layerHolding(1, 1));
    saved->getPointDeleteRegionManager()->getImpOperationTree().setRootNode(square(15));
    saved->getPointClipManager()->addClipNode(slab());
    CqmpPointCloudSegmentList element;
    saved->onSave(&element);
    const PointCloudSegmentsNode record = readRecord(element);
    // Both parts must be in the record, otherwise an emptied deletion or an empty clip stack would
    // prove nothing about the flags.
    ASSERT_NE(record.deletionTree, nullptr);
    ASSERT_NE(record.clipManager, nullptr);

    // The last two fields are the expected state after the load: the leaf labels of the deletion
    // tree and the number of clip nodes.
    struct Case {
        const char* what;
        bool clearDeletion;
        bool freshClipManager;
        const char* deletion;
        int clipNodes;
    };
    const Case cases[] = {
        {"both flags clear: the record's deletion and clip stack", false, false, "15", 1},
        {"first flag: the deletion is emptied although the record holds one", true, false, "", 1},
        {"second flag: a fresh empty clip manager", false, true, "15", 0},
        {"both flags", true, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What is there: layer 2, another deletion and a clip stack of two nodes whose options
        // differ from the engine state's.
        TestEngineState state;
        // The engine state gets the accelerated mode and the existing clip manager the exact one.
        // The mode found after the load then tells a new manager, which takes the state's options,
        // from the old one.
        QBPointCloudFilterOptions options;
        options.setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED);
        state.setPointCloudFilterOptions(options);
        ekPointSelectionManager* manager = state.getPointSelectionManager();
        manager->getPointRegionManager()->addLayer(layerHolding(2, 2));
        manager->getPointDeleteRegionManager()->getImpOperationTree().setRootNode(square(16));
        QBPointCloudFilterOptions other;
        other.setMode(QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT);
        manager->getPointClipManager()->setPointCloudFilterOptions(other);
        manager->getPointClipManager()->addClipNode(slab());
        manager->getPointClipManager()->addClipNode(slab());
        manager->getPointTempSelectionManager()->addSelectionNode(square(3),
                                                                  OperationTreeNode::OPERATION_UNION);

        // onLoad gets a pointer it may write through, so each case works on its own copy and the
        // saved record stays the same for the next one.
        PointCloudSegmentsNode copy(record);
        manager->onLoad(&copy, c.clearDeletion, c.freshClipManager);

        const PointRegionManager* regions = manager->getPointRegionManager();
        // The held layer 2 keeps position 0 and the loaded layer 1 follows it, so the order is
        // that of arrival and not of the index.
        ASSERT_EQ(regions->getNumLayers(), 2);
        EXPECT_EQ(regions->getLayerAt(0)->getLayerIndex(), 2);
        EXPECT_EQ(labelsOf(regions->getLayerAt(0)->getOperationTree()), "2");
        EXPECT_EQ(regions->getLayerAt(1)->getLayerIndex(), 1);
        EXPECT_EQ(regions->getLayerAt(1)->getLayerName(), L"layer 1");
        EXPECT_EQ(labelsOf(regions->getLayerAt(1)->getOperationTree()), "1");
        EXPECT_EQ(labelsOf(manager->getPointDeleteRegionManager()->getImpOperationTree()), c.deletion);
        const PointClipManager* clip = manager->getPointClipManager();
        // With the second flag clear the record's single node replaces the two that were there, so
        // 1 is expected and not 3; with the flag set the record's node is not loaded at all.
        EXPECT_EQ(clip->getClipNodeNum(), c.clipNodes);
        // Replacing the nodes leaves the options alone: the exact mode survives a load into the
        // existing manager.
        const auto expectedMode = c.freshClipManager ? QBPointCloudFilterOptions::MODE_SOLID_BODY_ACCELERATED
                                                     : QBPointCloudFilterOptions::MODE_SOLID_BODY_EXACT;
        EXPECT_EQ(clip->getPointCloudFilterOptions().getMode(), expectedMode);
        // The manager and the filter it holds each report a mode, and both have to agree after the
        // load.
        EXPECT_EQ(clip->getImpMultiFilter()->getPointCloudFilterOptionsMode(), expectedMode);
        // The temporary selection is left as it was.
        EXPECT_EQ(labelsOf(manager->getPointTempSelectionManager()->getImpOperationTree()), "3");
    }
}

TEST(ekPointSelectionManagerSaving, RecordsWithoutPartsNullRecordsAndDamagedTreesChangeOnlyWhatTheyHold)
{
    TestEngineState state;
    ekPointSelectionManager* manager = state.getPointSelectionManager();
    manager->getPointRegionManager()->addLayer(layerHolding(1, 1));
    manager->getPointDeleteRegionManager()->getImpOperationTree().setRootNode(square(16));
    manager->getPointClipManager()->addClipNode(slab());
    const PointClipManager* clip = manager->getPointClipManager();

    // Both flags are set on purpose: without a record they must not empty the deletion or renew
    // the clip manager.
    manager->onLoad(nullptr, true, true);
    EXPECT_EQ(manager->getPointRegionManager()->getNumLayers(), 1);
    EXPECT_EQ(labelsOf(manager->getPointDeleteRegionManager()->getImpOperationTree()), "16");
    // Comparing the pointers shows that the manager is the same object, which a count of its nodes
    // could not.
    EXPECT_EQ(manager->getPointClipManager(), clip);

    // No deletion tree and no clip record: both stay.
    PointCloudSegmentsNode bare;
    manager->onLoad(&bare, false, false);
    EXPECT_EQ(labelsOf(manager->getPointDeleteRegionManager()->getImpOperationTree()), "16");
    EXPECT_EQ(manager->getPointClipManager(), clip);
    EXPECT_EQ(clip->getClipNodeNum(), 1);

    // A damaged layer tree (an inner node without its older part) loads as the tree loader makes
    // it: the missing part is an empty operand, with one log line.
    PointCloudSegmentsNode damaged;
    // The tree is built by hand, with only its right part set; the left pointer stays null.
    damaged.regions.layers.resize(1);
    LayerNode& layer = damaged.regions.layers[0];
    layer.index = 2;
    layer.tree.operationFlag = 0;
    layer.tree.right = std::make_unique<OperationTreeNodeIntermNode>();
    RectangleSelectionNode leaf;
    const std::vector<ekTriangleSelectionVolume> volumes = squarePrism(0, 0, 4, 4, 2, -2);
    leaf.volumes = {volumes[0], volumes[1]};
    layer.tree.right->leaf = std::make_unique<RectangleSelectionNode>(leaf);
    // Created right before the load, so that lines logged during the setup are not counted.
    LogCapture log;
    manager->onLoad(&damaged, false, false);
    EXPECT_EQ(log.texts().size(), 1U);
    ASSERT_EQ(manager->getPointRegionManager()->getNumLayers(), 2);
    const OperationTree& tree = manager->getPointRegionManager()->getLayerAt(1)->getOperationTree();
    // The remaining part is the square from 0 to 4 in x and y: the point at x = 1 is inside it and
    // the one at x = 5 is outside. The empty operand neither adds to the square nor takes from it.
    EXPECT_EQ(tree.checkPoint({1, 1, 0}, nullptr), EngineSpatialFilter::FILTER_INSIDE);
    EXPECT_EQ(tree.checkPoint({5, 1, 0}, nullptr), EngineSpatialFilter::FILTER_OUTSIDE);
}

// A loaded layer of an index already held replaces that layer: the additions made before the load
// cannot be undone afterwards (their trees may be gone).
TEST(ekPointSelectionManagerSaving, LoadingDropsTheUndoRecords)
{
    TestEngineState state;
    ekPointSelectionManager* manager = state.getPointSelectionManager();
    manager->getPointRegionManager()->addLayer(layerHolding(1, 1));
    manager->getPointRegionManager()->addLayer(layerHolding(2, 2));
    ekRectanglePointSelect selection = square(9);
    // After these two additions layer 1 reads "1,9" and layer 2 reads "2,9".
    ASSERT_TRUE(manager->addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 1, nullptr));
    ASSERT_TRUE(manager->addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 2, nullptr));

    PointCloudSegmentsNode record;
    // The loaded layer has index 1 and a default tree, so it takes the place of the held layer 1
    // and leaves it empty.
    record.regions.layers.resize(1);
    record.regions.layers[0].index = 1;
    manager->onLoad(&record, false, false);

    // With the records gone the removal cannot go back to the earlier tree, yet it still succeeds:
    // it is applied as a further operation. Layer 2 goes from "2,9" to "2,9,9"; an undo would have
    // given "2".
    EXPECT_TRUE(manager->removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    EXPECT_TRUE(manager->removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 1, nullptr));
    const PointRegionManager* regions = manager->getPointRegionManager();
    // Still two layers: a loaded index that is already held replaces its layer, while one that is
    // not held is appended.
    ASSERT_EQ(regions->getNumLayers(), 2);
    EXPECT_TRUE(regions->getLayerAt(0)->getOperationTree().isEmpty()) << "the loaded layer 1";
    EXPECT_EQ(labelsOf(regions->getLayerAt(1)->getOperationTree()), "2,9,9");
}

} // namespace
} // namespace tessaline::test
