// Assigning a selection to a layer, the deletion or no target, and undoing it: which trees change,
// what the locked or hidden layers protect, and that an undo restores each tree's saved form.

#include "filters/PointSelectTestSupport.h"
#include "projectfile/DocumentWriter.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kDeletion = 61;
constexpr int kNoTarget = 64;
constexpr int kSelection = 9;

// A square selection labelled by its selection source. Labels below 10 lie where the added
// selection (label 9, x 0..4) lies, so they share points with it; labels from 10 on lie far away.
ekRectanglePointSelect square(int label)
{
    const double x0 = label < 10 ? 2.0 : 10.0 * label;
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(x0, 0, x0 + 4, 4, 2, -2));
    selection.setSelectionSource(label);
    return selection;
}

// "(older op newest)" with + union, - subtraction, * intersection; a leaf is its label.
std::string shapeOf(const OperationTreeNode* node)
{
    if (node == nullptr) {
        return "";
    }
    if (node->isLeaf()) {
        const auto* selection = dynamic_cast<const ekPointSelect*>(node->getImpFilter());
        return selection != nullptr ? std::to_string(selection->getSelectionSource()) : "?";
    }
    const char* op = node->getOperationFlag() == OperationTreeNode::OPERATION_UNION      ? "+"
                     : node->getOperationFlag() == OperationTreeNode::OPERATION_SUBTRACT ? "-"
                                                                                         : "*";
    return "(" + shapeOf(node->getLeftChild()) + op + shapeOf(node->getRightChild()) + ")";
}

using Shapes = std::array<std::string, 4>; // layers 1, 2, 3 and the deletion

Shapes shapesOf(const ekPointSelectionManager& manager)
{
    Shapes shapes;
    const PointRegionManager* regions = manager.getPointRegionManager();
    for (int k = 0; k < 3; ++k) {
        const ekLayer* layer = regions->getLayerAt(k);
        shapes[static_cast<std::size_t>(k)] =
            layer != nullptr ? shapeOf(layer->getOperationTree().getRootNode()) : "<no layer>";
    }
    shapes[3] = shapeOf(manager.getPointDeleteRegionManager()->getImpOperationTree().getRootNode());
    return shapes;
}

// Each tree as its saved element text: volumes, sources and flags, not only the shape.
std::vector<std::wstring> savedForms(const ekPointSelectionManager& manager)
{
    std::vector<std::wstring> forms;
    const PointRegionManager* regions = manager.getPointRegionManager();
    for (int k = 0; k < regions->getNumLayers(); ++k) {
        CqmpOperationTree element;
        regions->getLayerAt(k)->getOperationTree().onSave(&element);
        forms.push_back(writeDocument(element));
    }
    CqmpDeleteRegion deletion;
    manager.getPointDeleteRegionManager()->getImpOperationTree().onSave(&deletion);
    forms.push_back(writeDocument(deletion));
    return forms;
}

// A layer's tree from labels: the first is the root leaf, each further one appended by union.
void fill(OperationTree& tree, const std::vector<int>& labels)
{
    for (const int label : labels) {
        tree.addNode(square(label), OperationTreeNode::OPERATION_UNION);
    }
}

enum LayerState { kPlain, kLocked, kHidden, kRemoved };

struct LayerSetup {
    std::vector<int> labels;
    LayerState state;
};

// Three layers of indices 1, 2, 3 (positions 0, 1, 2) and the deletion.
void prepare(ekPointSelectionManager& manager, const std::array<LayerSetup, 3>& layers,
             const std::vector<int>& deletion)
{
    PointRegionManager* regions = manager.getPointRegionManager();
    for (int k = 0; k < 3; ++k) {
        const LayerSetup& setup = layers[static_cast<std::size_t>(k)];
        auto* layer = new ekLayer();
        layer->setLayerIndex(k + 1);
        layer->setLayerVisible(setup.state != kHidden);
        layer->setLayerLocked(setup.state == kLocked);
        fill(layer->getOperationTree(), setup.labels);
        regions->addLayer(layer);
        if (setup.state == kRemoved) {
            ASSERT_TRUE(regions->removeLayer(layer));
        }
    }
    fill(manager.getPointDeleteRegionManager()->getImpOperationTree(), deletion);
}

struct Case {
    const char* what;
    std::array<LayerSetup, 3> layers;
    std::vector<int> deletion;
    int target;
    bool allLayers;          // a null list
    std::vector<int> listed; // otherwise
    Shapes expected;
};

TEST(ekPointSelectionManagerUndo, AddingAndUndoingOverThreeLayers)
{
    const Case cases[] = {
        {"union into the target, subtraction from the visible unlocked layers",
         {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kPlain}}},
         {},
         3,
         true,
         {},
         {"(1-9)", "(2-9)", "(3+9)", ""}},
        {"a locked single leaf is protected",
         {{{{1}, kPlain}, {{2}, kLocked}, {{3}, kPlain}}},
         {},
         3,
         true,
         {},
         {"(1-9)", "2", "(3+(9-2))", ""}},
        {"a locked leaf protects itself even far away",
         {{{{1}, kPlain}, {{12}, kLocked}, {{3}, kPlain}}},
         {},
         3,
         true,
         {},
         {"(1-9)", "12", "(3+(9-12))", ""}},
        {"(A union B) with only B overlapping protects B alone",
         {{{{1}, kPlain}, {{12, 2}, kLocked}, {{3}, kPlain}}},
         {},
         3,
         true,
         {},
         {"(1-9)", "(12+2)", "(3+(9-2))", ""}},
        {"(A union B) with only A overlapping protects A alone",
         {{{{1}, kPlain}, {{2, 12}, kHidden}, {{3}, kPlain}}},
         {},
         3,
         true,
         {},
         {"(1-9)", "(2+12)", "(3+(9-2))", ""}},
        {"an empty target with a protected part gets (S minus P), and a visible empty layer stays empty",
         {{{{}, kPlain}, {{2}, kLocked}, {{}, kPlain}}},
         {},
         3,
         true,
         {},
         {"", "2", "(9-2)", ""}},
        {"an empty target without protected parts gets the selection",
         {{{{1}, kPlain}, {{}, kPlain}, {{}, kPlain}}},
         {},
         2,
         true,
         {},
         {"(1-9)", "9", "", ""}},
        {"target 64 only takes the selection from the other layers",
         {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kPlain}}},
         {},
         kNoTarget,
         true,
         {},
         {"(1-9)", "(2-9)", "(3-9)", ""}},
        {"target 61 unites the deletion with (S minus P)",
         {{{{1}, kPlain}, {{2}, kHidden}, {{3}, kPlain}}},
         {15},
         kDeletion,
         true,
         {},
         {"(1-9)", "2", "(3-9)", "(15+(9-2))"}},
        {"an explicit list leaving out the target still changes the target",
         {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kPlain}}},
         {},
         3,
         false,
         {1},
         {"(1-9)", "2", "(3+9)", ""}},
        {"list values naming no layer are skipped",
         {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kPlain}}},
         {},
         1,
         false,
         {0, 7, -1, 2},
         {"(1+9)", "(2-9)", "3", ""}},
        {"a removed target is neither changed nor a layer to subtract from",
         {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kRemoved}}},
         {},
         3,
         true,
         {},
         {"(1-9)", "(2-9)", "3", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekPointSelectionManager manager(nullptr);
        prepare(manager, c.layers, c.deletion);
        const std::vector<std::wstring> before = savedForms(manager);
        const std::vector<int>* list = c.allLayers ? nullptr : &c.listed;
        ekRectanglePointSelect selection = square(kSelection);

        ASSERT_TRUE(manager.addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, c.target, list));
        EXPECT_EQ(shapesOf(manager), c.expected);
        ASSERT_TRUE(
            manager.removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, c.target, list));
        EXPECT_EQ(savedForms(manager), before);
        // Undone once: a second undo finds no record and changes nothing.
        ASSERT_TRUE(
            manager.removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, c.target, list));
        EXPECT_EQ(savedForms(manager), before);
    }
}

TEST(ekPointSelectionManagerUndo, NullSelectionAnswersFalseAndChangesNothing)
{
    ekPointSelectionManager manager(nullptr);
    prepare(manager, {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kPlain}}}, {15});
    const std::vector<std::wstring> before = savedForms(manager);
    EXPECT_FALSE(manager.addSelectionNode(nullptr, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    EXPECT_EQ(savedForms(manager), before);
    ekRectanglePointSelect selection = square(kSelection);
    ASSERT_TRUE(manager.addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    EXPECT_FALSE(manager.removeSelectionNode(nullptr, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    // The record is still there for a real undo.
    EXPECT_TRUE(manager.removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    EXPECT_EQ(savedForms(manager), before);
}

// The undo follows what the addition did, not the lock states at undo time: popping by the
// current states would take a layer's own operand or leave the selection's subtraction behind.
TEST(ekPointSelectionManagerUndo, ALockToggledBetweenAddAndUndoPopsOnlyWhatTheAdditionAppended)
{
    struct Toggle {
        const char* what;
        bool lockedWhenAdded;
        Shapes afterAdd;
    };
    const Toggle toggles[] = {
        {"locked on add, unlocked before undo", true, {"(1-9)", "2", "(3+(9-2))", ""}},
        {"unlocked on add, locked before undo", false, {"(1-9)", "(2-9)", "(3+9)", ""}},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.what);
        ekPointSelectionManager manager(nullptr);
        prepare(manager, {{{{1}, kPlain}, {{2}, t.lockedWhenAdded ? kLocked : kPlain}, {{3}, kPlain}}}, {});
        const std::vector<std::wstring> before = savedForms(manager);
        ekRectanglePointSelect selection = square(kSelection);
        ASSERT_TRUE(manager.addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
        EXPECT_EQ(shapesOf(manager), t.afterAdd);
        manager.getPointRegionManager()->getLayerAt(1)->setLayerLocked(!t.lockedWhenAdded);
        ASSERT_TRUE(manager.removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
        EXPECT_EQ(savedForms(manager), before);
    }
}

TEST(ekPointSelectionManagerUndo, ALaterAdditionOnTopKeepsTheOlderUndoOffTheTreesItChanged)
{
    ekPointSelectionManager manager(nullptr);
    prepare(manager, {{{{1}, kLocked}, {{2}, kPlain}, {{3}, kPlain}}}, {});
    ekRectanglePointSelect selection = square(kSelection);
    ASSERT_TRUE(manager.addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    const Shapes afterFirst = shapesOf(manager);
    EXPECT_EQ(afterFirst, (Shapes{"1", "(2-9)", "(3+(9-1))", ""}));

    ekRectanglePointSelect other = square(18);
    ASSERT_TRUE(manager.addSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    const Shapes afterBoth = shapesOf(manager);
    EXPECT_EQ(afterBoth, (Shapes{"1", "((2-9)+(18-1))", "((3+(9-1))-18)", ""}));

    // Both trees the first addition changed have been changed on top: they stay.
    EXPECT_TRUE(manager.removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    EXPECT_EQ(shapesOf(manager), afterBoth);
    EXPECT_TRUE(manager.removeSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    EXPECT_EQ(shapesOf(manager), afterFirst);

    // Undo takes the newest record of the same target and list: the older of two same additions
    // stays.
    ASSERT_TRUE(manager.addSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    ASSERT_TRUE(manager.addSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    EXPECT_TRUE(manager.removeSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    EXPECT_EQ(shapesOf(manager), (Shapes{"1", "((2-9)+(18-1))", "((3+(9-1))-18)", ""}));

    // A different list is a different addition: nothing to undo.
    const std::vector<int> listed = {3};
    EXPECT_TRUE(manager.removeSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, &listed));
    EXPECT_EQ(shapesOf(manager), (Shapes{"1", "((2-9)+(18-1))", "((3+(9-1))-18)", ""}));

    // Clearing drops the records: an undo afterwards changes nothing.
    EXPECT_TRUE(manager.clearAllSelectionsAndLayers(true));
    EXPECT_EQ(manager.getPointRegionManager()->getNumLayers(), 0);
    EXPECT_TRUE(manager.removeSelectionNode(&other, OperationTreeNode::OPERATION_UNION, 2, nullptr));
    EXPECT_TRUE(manager.getPointDeleteRegionManager()->isEmpty());
}

// A layer the host replaced through the region manager after the addition is not the tree the
// addition changed: the undo leaves the new layer alone and still restores the others.
TEST(ekPointSelectionManagerUndo, ALayerReplacedSinceTheAdditionIsLeftAlone)
{
    ekPointSelectionManager manager(nullptr);
    prepare(manager, {{{{1}, kPlain}, {{2}, kPlain}, {{3}, kPlain}}}, {});
    ekRectanglePointSelect selection = square(kSelection);
    ASSERT_TRUE(manager.addSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    auto* replacement = new ekLayer();
    replacement->setLayerIndex(1);
    fill(replacement->getOperationTree(), {4});
    manager.getPointRegionManager()->addLayer(replacement);
    ASSERT_EQ(manager.getPointRegionManager()->getLayerAt(0), replacement);

    ASSERT_TRUE(manager.removeSelectionNode(&selection, OperationTreeNode::OPERATION_UNION, 3, nullptr));
    EXPECT_EQ(shapesOf(manager), (Shapes{"4", "2", "3", ""}));
}

} // namespace
} // namespace tessaline::test
