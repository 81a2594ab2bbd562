// A layer's own tree: deep copies, appends and merges, the coordinate-system update over its
// selections, and its element.

#include "filters/ClipTestSupport.h"
#include "filters/ElementTreeSupport.h"
#include "filters/PointSelectTestSupport.h"
#include "project/ScanProjectFixture.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <gtest/gtest.h>

#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Covers x from x0 to x0 + 4, y from 0 to 4 and z from -2 to 2. The limit box is so wide that only
// the volume decides the answers below. No scan is recorded, which is why the tests probe with a
// null container.
ekRectanglePointSelect squareAt(double x0)
{
    ekRectanglePointSelect selection;
    selection.setRectangleVolumes(squarePrism(x0, 0, x0 + 4, 4, 2, -2));
    selection.setLimitBoxPlanes(limitBoxFacePlanes(boxOf(-1000, -1000, -1000, 1000, 1000, 1000)));
    return selection;
}

TEST(ekLayer, CopiesHoldTheirOwnTrees)
{
    ekLayer source;
    EXPECT_FALSE(source.getLayerId().empty());
    EXPECT_NE(source.getLayerId(), ekLayer().getLayerId());
    EXPECT_TRUE(source.getOperationTree().isEmpty());
    ekRectanglePointSelect a = squareAt(0);
    source.addToLayer(&a, OperationTreeNode::OPERATION_UNION);
    // The null selection adds nothing that the later checks could see: the tree still answers from
    // the one square.
    source.addToLayer(nullptr, OperationTreeNode::OPERATION_UNION);
    source.setLayerName(L"walls");

    // Declared first and assigned on the next line, so that copy assignment runs and not the copy
    // constructor.
    ekLayer assigned;
    assigned = source;
    EXPECT_EQ(assigned.getLayerId(), source.getLayerId());
    EXPECT_EQ(assigned.getLayerName(), L"walls");
    OperationTree more;
    more.setRootNode(squareAt(10));
    // The merged square covers x from 10 to 14, so x = 11 is inside (0) only in a tree that holds
    // it. In the source it must stay outside (1).
    assigned.mergeSelectionNode(more, OperationTreeNode::OPERATION_UNION);
    EXPECT_EQ(assigned.getOperationTree().checkPoint({11, 1, 0}, nullptr), 0);
    EXPECT_EQ(source.getOperationTree().checkPoint({11, 1, 0}, nullptr), 1)
        << "the source's tree is unchanged";
    // Popping takes off the square merged last, which puts x = 11 outside again.
    assigned.popSelectionNode();
    EXPECT_EQ(assigned.getOperationTree().checkPoint({11, 1, 0}, nullptr), 1);
    // clone() returns a raw pointer that the caller owns. Different tree addresses and an equal
    // answer at x = 1 show a deep copy.
    const std::unique_ptr<ekLayer> cloned(source.clone());
    EXPECT_NE(&cloned->getOperationTree(), &source.getOperationTree());
    EXPECT_EQ(cloned->getOperationTree().checkPoint({1, 1, 0}, nullptr), 0);
    EXPECT_EQ(source.exportLayer(L"anywhere"), -1);
}

TEST(ekLayer, TheCoordinateSystemUpdateStopsAtASelectionOfAnotherSystem)
{
    ScanProject fixture;
    ASSERT_EQ(fixture.addScan(distinctScan(ScanKind::Terrestrial, 1, 10)), 0);
    // This reference moves x by 10, so an updated square at 0 covers 10 to 14.
    fixture.scan(0).setCorventTransformation(std::make_unique<ShiftingReference>(10.0));
    ekLayer empty;
    EXPECT_TRUE(empty.updateAfterChangeCS(&fixture.state(), L"EPSG:32610"));

    ekRectanglePointSelect foreign = squareAt(0);
    foreign.setCoordinateSystem(L"EPSG:4326");
    ekRectanglePointSelect later = squareAt(20);
    ekLayer layer;
    // The foreign selection has to come first. The update meets it before the later one and stops
    // there.
    layer.addToLayer(&foreign, OperationTreeNode::OPERATION_UNION);
    layer.addToLayer(&later, OperationTreeNode::OPERATION_UNION);
    EXPECT_FALSE(layer.updateAfterChangeCS(&fixture.state(), L"EPSG:32610"));
    // The later selection was not touched: it still covers x from 20 to 24.
    EXPECT_EQ(layer.getOperationTree().checkPoint({21, 1, 0}, nullptr), 0);
    // Had the later square been moved, it would cover 30 to 34, and both this answer and the one
    // at x = 21 would be reversed.
    EXPECT_EQ(layer.getOperationTree().checkPoint({31, 1, 0}, nullptr), 1);

    ekLayer same;
    // This selection names no coordinate system of its own, and the update accepts it.
    ekRectanglePointSelect own = squareAt(0);
    same.addToLayer(&own, OperationTreeNode::OPERATION_UNION);
    EXPECT_TRUE(same.updateAfterChangeCS(&fixture.state(), L"EPSG:32610"));
    EXPECT_EQ(same.getOperationTree().checkPoint({11, 1, 0}, nullptr), 0) << "moved 10 m by the reference";
}

TEST(ekLayer, SavesItsFieldsAndLoadsThemBack)
{
    ekLayer layer;
    layer.setLayerIndex(3);
    layer.setLayerName(L"roof");
    layer.setLayerColor({0.5f, 0.25f, 1.0f});
    layer.setLayerLocked(true);
    CqmpLayer element;
    layer.onSave(&element);
    EXPECT_EQ(childTags(element), (std::vector<std::wstring>{L"Color", L"SelectionBounds"}))
        << "no tree, no OperationTree";
    ekRectanglePointSelect a = squareAt(0);
    layer.addToLayer(&a, OperationTreeNode::OPERATION_UNION);
    // A second element keeps the tags of this save apart from those of the first.
    CqmpLayer full;
    layer.onSave(&full);
    EXPECT_EQ(childTags(full), (std::vector<std::wstring>{L"Color", L"SelectionBounds", L"OperationTree"}));

    LayerNode record;
    record.id = L"id-7";
    record.index = 7;
    record.name = L"loaded";
    record.visible = false;
    record.locked = true;
    record.color = {1.0f, 0.0f, 0.5f};
    ekLayer loaded;
    // Set before the load because the record fills in no hovered state; a load that reset the
    // whole layer would clear it.
    loaded.setLayerHovered(true);
    // A null engine state is enough here, as the record has no tree to build.
    loaded.onLoad(nullptr, &record);
    EXPECT_EQ(loaded.getLayerId(), L"id-7");
    EXPECT_EQ(loaded.getLayerIndex(), 7);
    EXPECT_FALSE(loaded.getLayerVisible());
    EXPECT_TRUE(loaded.isLayerLocked());
    EXPECT_EQ(loaded.getLayerColor().z, 0.5f);
    EXPECT_TRUE(loaded.getLayerHovered()) << "hovered stays";
    EXPECT_TRUE(loaded.getOperationTree().isEmpty());
}

} // namespace
} // namespace tessaline::test
