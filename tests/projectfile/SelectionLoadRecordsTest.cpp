/*
 * Checks the records that hold loaded selections, layers and clip data, above all who owns what
 * after a copy. Operation trees, octree structures and the optional parts of a segments record sit
 * behind unique pointers, so a copy has to clone them, and a tree leaf has to be cloned as its
 * real kind although it is held through the base type. Small helpers build structures, leaves and
 * a nested tree. The tests copy or assign these, compare addresses to rule out sharing and
 * contents to rule out loss. Several assign a record to itself or from one of its own parts, where
 * releasing the old content too early would destroy the source.
 */
#include "projectfile/FreshRecord.h"
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::withFreshRecord;

// Builds from fixed arguments and points, so two calls give structures with equal words. The tests
// rely on this when they compare a copy with a newly built structure.
std::unique_ptr<QBOctreeStructureVec> makeStructure()
{
    auto structure = std::make_unique<QBOctreeStructureVec>(QBVector3T<double>(0, 0, 0), 8.0, 3);
    structure->addPoint({1, 1, 1});
    structure->addPoint({7, 2, 5});
    return structure;
}

std::vector<std::uint32_t> wordsOf(const QBOctreeStructureVec& structure)
{
    // Copies the words out, so the result is a snapshot that later changes to the structure do not
    // touch. Comparing two such vectors compares contents and not addresses.
    return {structure.data(), structure.data() + structure.elementNumber()};
}

// Takes ownership of the selection. The operation flag and the two parts keep their constructor
// values, which is what marks a leaf in the checks below: flag -1 and no left or right.
std::unique_ptr<OperationTreeNodeIntermNode> makeLeaf(std::unique_ptr<SelectionNode> selection)
{
    auto node = std::make_unique<OperationTreeNodeIntermNode>();
    node->leaf = std::move(selection);
    return node;
}

// Creates the concrete kind but returns it through the base type, so the kind can be recognised
// afterwards just by its dynamic type.
template <typename Kind>
std::unique_ptr<SelectionNode> makeSelection(int selectionId)
{
    auto selection = std::make_unique<Kind>();
    selection->selectionId = selectionId;
    return selection;
}

// Unlike the scene records, not everything starts at zero: selection type, selection order and
// operation flag start at -1, so that 0 remains a value of its own. The checks on derived kinds
// look at an inherited field as well as their own.
TEST(SelectionLoadRecords, DefaultConstructionLeavesNoFieldUnset)
{
    withFreshRecord<SelectionNode>([](const SelectionNode& r) {
        EXPECT_EQ(r.selectionType, -1);
        EXPECT_EQ(r.selectionOrder, -1);
        EXPECT_EQ(r.layerIndex, 0);
        EXPECT_EQ(r.selectionSource, 0);
        EXPECT_EQ(r.selectionId, 0);
        EXPECT_EQ(r.nextSelectionId, 0);
        EXPECT_FALSE(r.inverted || r.limitBoxEnabled || r.coordinateSystemChanged);
        EXPECT_TRUE(r.trees.empty() && r.coordinateSystem.empty() && r.clipFilters.clipNodes.empty());
        EXPECT_EQ(r.clipFilters.operationFlag, 0);
    });
    withFreshRecord<LassoSelectionNode>([](const LassoSelectionNode& r) {
        EXPECT_EQ(r.selectionType, -1);
        EXPECT_EQ(r.volumeCount, 0);
        EXPECT_TRUE(r.volumes.empty());
    });
    withFreshRecord<PlaneSelectionNode>([](const PlaneSelectionNode& r) { EXPECT_EQ(r.thickness, 0.0); });
    withFreshRecord<OctreeSelectionNode>(
        [](const OctreeSelectionNode& r) { EXPECT_EQ(r.structure, nullptr); });
    withFreshRecord<MultiSelectionNode>([](const MultiSelectionNode& r) {
        EXPECT_EQ(r.memberCount, 0);
        EXPECT_EQ(r.selectionOrder, -1);
    });
    withFreshRecord<SimpleTreeNode>([](const SimpleTreeNode& r) {
        EXPECT_FALSE(r.visible);
        EXPECT_EQ(r.position, QBVector3T<double>());
    });
    withFreshRecord<OperationTreeIntermNode>([](const OperationTreeIntermNode& r) {
        EXPECT_EQ(r.operationFlag, -1);
        // Owning pointers count as false when empty, so this checks that neither a leaf nor a part
        // exists.
        EXPECT_FALSE(r.leaf || r.left || r.right);
    });
    withFreshRecord<LayerNode>([](const LayerNode& r) {
        EXPECT_EQ(r.color, (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(r.index, 0);
        EXPECT_FALSE(r.visible || r.locked || r.removed);
        EXPECT_TRUE(r.name.empty() && r.id.empty());
        EXPECT_EQ(r.tree.operationFlag, -1);
        EXPECT_FALSE(r.tree.leaf || r.tree.left || r.tree.right);
    });
    withFreshRecord<ClipNode>([](const ClipNode& r) {
        EXPECT_EQ(r.filterCount, 0);
        EXPECT_FALSE(r.clipOutside);
    });
    withFreshRecord<RectangleGeometryVolumeFilterNode>([](const RectangleGeometryVolumeFilterNode& r) {
        EXPECT_EQ(r.volumeType, 0);
        EXPECT_EQ(r.order, 0);
    });
    withFreshRecord<LassoGeometryVolumeFilterNode>([](const LassoGeometryVolumeFilterNode& r) {
        EXPECT_EQ(r.volumeType, 0);
        EXPECT_EQ(r.order, 0);
        EXPECT_EQ(r.volumeCount, 0);
    });
    withFreshRecord<PlaneGeometryVolumeFilterNode>([](const PlaneGeometryVolumeFilterNode& r) {
        EXPECT_EQ(r.volumeType, 0);
        EXPECT_EQ(r.order, 0);
        EXPECT_EQ(r.thickness, 0.0);
    });
    withFreshRecord<OctreeGeometryVolumeFilterNode>([](const OctreeGeometryVolumeFilterNode& r) {
        EXPECT_EQ(r.volumeType, 0);
        EXPECT_EQ(r.order, 0);
    });
    withFreshRecord<MultiPlaneFilterNode>([](const MultiPlaneFilterNode& r) { EXPECT_EQ(r.volumeType, 0); });
    withFreshRecord<PointCloudSegmentsNode>([](const PointCloudSegmentsNode& r) {
        EXPECT_EQ(r.deletionTree, nullptr);
        EXPECT_EQ(r.clipManager, nullptr);
        EXPECT_TRUE(r.regions.layers.empty());
    });
}

// One row for each selection kind. A new kind needs a row here, since the test below copies the
// kinds it finds in the table and no others.
struct LeafKindCase {
    const char* kind;
    std::function<std::unique_ptr<SelectionNode>()> make;
    // Checks the kind's own field on the copied leaf.
    std::function<void(const SelectionNode&)> checkOwnField;
};

// Puts each kind into the leaves of a small tree and copies the tree through its root. Each row
// marks a field that belongs to its kind alone, so a leaf copied as the bare base type would lose
// it.
TEST(SelectionLoadRecords, OperationTreeCopyKeepsEachLeafKind)
{
    const std::vector<LeafKindCase> cases = {
        {"rectangle",
         [] {
             auto s = std::make_unique<RectangleSelectionNode>();
             // Uses the second volume and the last corner set here, not the first ones, so a copy
             // that took just the first entry would fail.
             s->volumes[1].nearTriangle[2] = {1, 2, 3};
             return s;
         },
         [](const SelectionNode& s) {
             EXPECT_EQ(dynamic_cast<const RectangleSelectionNode&>(s).volumes[1].nearTriangle[2],
                       QBVector3T<double>(1, 2, 3));
         }},
        {"lasso",
         [] {
             auto s = std::make_unique<LassoSelectionNode>();
             s->volumes.resize(3);
             s->volumes[2].planes[4] = QBPlane(0, 0, 1, -7);
             s->volumeCount = 3;
             return s;
         },
         [](const SelectionNode& s) {
             const auto& lasso = dynamic_cast<const LassoSelectionNode&>(s);
             ASSERT_EQ(lasso.volumes.size(), 3u);
             EXPECT_EQ(lasso.volumes[2].planes[4], QBPlane(0, 0, 1, -7));
             EXPECT_EQ(lasso.volumeCount, 3);
         }},
        {"plane",
         [] {
             auto s = std::make_unique<PlaneSelectionNode>();
             s->plane = QBPlane(1, 0, 0, 2);
             s->thickness = 0.25;
             return s;
         },
         [](const SelectionNode& s) {
             const auto& plane = dynamic_cast<const PlaneSelectionNode&>(s);
             EXPECT_EQ(plane.plane, QBPlane(1, 0, 0, 2));
             EXPECT_EQ(plane.thickness, 0.25);
         }},
        {"sphere",
         [] {
             auto s = std::make_unique<SphereSelectionNode>();
             s->spheres.push_back({{4, 5, 6}, 1.5});
             return s;
         },
         [](const SelectionNode& s) {
             const auto& sphere = dynamic_cast<const SphereSelectionNode&>(s);
             ASSERT_EQ(sphere.spheres.size(), 1u);
             EXPECT_EQ(sphere.spheres[0].center, QBVector3T<double>(4, 5, 6));
             EXPECT_EQ(sphere.spheres[0].radius, 1.5);
         }},
        {"multi",
         [] {
             auto s = std::make_unique<MultiSelectionNode>();
             s->memberCount = 2;
             s->planes.emplace_back();
             s->planes.back().selectionOrder = 1;
             return s;
         },
         [](const SelectionNode& s) {
             const auto& multi = dynamic_cast<const MultiSelectionNode&>(s);
             EXPECT_EQ(multi.memberCount, 2);
             ASSERT_EQ(multi.planes.size(), 1u);
             EXPECT_EQ(multi.planes[0].selectionOrder, 1);
         }},
        {"octree",
         [] {
             auto s = std::make_unique<OctreeSelectionNode>();
             s->structure = makeStructure();
             return s;
         },
         [](const SelectionNode& s) {
             const auto& octree = dynamic_cast<const OctreeSelectionNode&>(s);
             ASSERT_NE(octree.structure, nullptr);
             // The temporary structure lives until the end of this statement, and wordsOf copies
             // its words, so nothing is left pointing at it.
             EXPECT_EQ(wordsOf(*octree.structure), wordsOf(*makeStructure()));
         }},
    };
    for (const LeafKindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        OperationTreeNodeIntermNode source;
        source.operationFlag = 1;
        std::unique_ptr<SelectionNode> selection = c.make();
        // Set through the base type and different from the starting 0, so it shows that the common
        // fields arrive along with the kind's own field.
        selection->selectionId = 77;
        source.left = makeLeaf(std::move(selection));
        source.right = makeLeaf(c.make());

        const OperationTreeNodeIntermNode copy(source);
        EXPECT_EQ(copy.operationFlag, 1);
        for (const auto* part : {&copy.left, &copy.right}) {
            // Fatal, because the lines below dereference both leaves.
            ASSERT_TRUE(*part && (*part)->leaf);
        }
        const SelectionNode& copied = *copy.left->leaf;
        EXPECT_NE(&copied, source.left->leaf.get());
        // Applied to an object of a polymorphic type, typeid gives the real kind and not the
        // declared SelectionNode. This is the check that catches a leaf copied as its base type.
        EXPECT_EQ(typeid(copied), typeid(*source.left->leaf));
        EXPECT_EQ(copied.selectionId, 77);
        // The row's check casts to a reference of its kind, which throws std::bad_cast if the
        // copied leaf is of another kind.
        c.checkOwnField(copied);
        EXPECT_EQ(typeid(*copy.right->leaf), typeid(*source.right->leaf));
    }
}

// A bare SelectionNode is none of the kinds a tree copy recognises, so the copied node gets an
// empty leaf. Code that reads a copied tree must therefore expect a node without a leaf.
TEST(SelectionLoadRecords, LeafOfNoSelectionKindIsNotCopied)
{
    OperationTreeNodeIntermNode source;
    source.leaf = std::make_unique<SelectionNode>();
    const OperationTreeNodeIntermNode copy(source);
    EXPECT_EQ(copy.leaf, nullptr);
}

TEST(SelectionLoadRecords, OctreeCopyClonesTheStructure)
{
    OctreeSelectionNode source;
    source.structure = makeStructure();
    // Taken before any copy is made, so each later comparison is against the original words and
    // not against a source that may have changed with its copy.
    const std::vector<std::uint32_t> sourceWords = wordsOf(*source.structure);

    OctreeSelectionNode copy(source);
    ASSERT_NE(copy.structure, nullptr);
    EXPECT_NE(copy.structure.get(), source.structure.get());
    EXPECT_EQ(wordsOf(*copy.structure), sourceWords);
    // Writes to the copy after the address check. The source's words must stay the same, which
    // also rules out storage shared below the structure object.
    copy.structure->addPoint({5, 5, 5});
    EXPECT_EQ(wordsOf(*source.structure), sourceWords);

    // Assignment releases the old structure and clones the new one; from a record without one it
    // leaves none.
    OctreeSelectionNode assigned;
    assigned.structure = makeStructure();
    // The extra point gives the target words of its own to lose, so finding the source's words
    // afterwards means the old structure was really replaced.
    assigned.structure->addPoint({3, 6, 2});
    assigned = source;
    EXPECT_EQ(wordsOf(*assigned.structure), sourceWords);
    assigned = OctreeSelectionNode();
    EXPECT_EQ(assigned.structure, nullptr);

    // Self-assignment with an owned structure: releasing the old one before cloning would leave
    // nothing to clone.
    OctreeSelectionNode& self = source;
    source = self;
    ASSERT_NE(source.structure, nullptr);
    EXPECT_EQ(wordsOf(*source.structure), sourceWords);
}

TEST(SelectionLoadRecords, TakenOverStructureLeavesTheRecordEmpty)
{
    // A consumer moves the structure out; the record then owns nothing, so destroying or copying
    // it frees and clones nothing.
    auto record = std::make_unique<OctreeSelectionNode>();
    record->structure = makeStructure();
    // Kept for comparison only: the address seen again after the move shows that the structure was
    // handed over and not cloned.
    const QBOctreeStructureVec* original = record->structure.get();

    std::unique_ptr<QBOctreeStructureVec> taken = std::move(record->structure);
    EXPECT_EQ(record->structure, nullptr);
    EXPECT_EQ(taken.get(), original);
    const OctreeSelectionNode copy(*record);
    EXPECT_EQ(copy.structure, nullptr);
    // Destroys the record while the structure lives on with its new owner. The lookup after it
    // would read freed memory if the record had still owned it.
    record.reset();
    EXPECT_TRUE(taken->contains({1, 1, 1}));
}

// A node can hold a leaf or parts. Assigning a leaf node onto an inner one has to clear the parts
// that the source lacks; if it just copied what is present, the result would hold both.
TEST(SelectionLoadRecords, LeafOnlyAssignedOntoInnerNodeLeavesNoParts)
{
    OperationTreeNodeIntermNode inner;
    inner.operationFlag = 2;
    inner.left = makeLeaf(makeSelection<RectangleSelectionNode>(1));
    inner.right = makeLeaf(makeSelection<LassoSelectionNode>(2));

    OperationTreeNodeIntermNode leafOnly;
    leafOnly.leaf = makeSelection<PlaneSelectionNode>(3);

    inner = leafOnly;
    // The source never had its flag set, so -1 comes from its constructor and has to replace the
    // 2.
    EXPECT_EQ(inner.operationFlag, -1);
    EXPECT_EQ(inner.left, nullptr);
    EXPECT_EQ(inner.right, nullptr);
    ASSERT_NE(inner.leaf, nullptr);
    EXPECT_EQ(typeid(*inner.leaf), typeid(PlaneSelectionNode));
    EXPECT_EQ(inner.leaf->selectionId, 3);
    // The source is still in use after an assignment, so its leaf has to be cloned and not taken
    // over.
    EXPECT_NE(inner.leaf.get(), leafOnly.leaf.get());
}

// (1 - (2 u 3)) with the leaf ids as selection ids: flag 1 over a left leaf and an inner right part.
OperationTreeNodeIntermNode makeNestedTree()
{
    OperationTreeNodeIntermNode inner;
    inner.operationFlag = 0;
    inner.left = makeLeaf(makeSelection<SphereSelectionNode>(2));
    inner.right = makeLeaf(makeSelection<OctreeSelectionNode>(3));
    OperationTreeNodeIntermNode root;
    root.operationFlag = 1;
    root.left = makeLeaf(makeSelection<RectangleSelectionNode>(1));
    // Moves the finished inner node to the heap and hands it to the root. The inner node must be
    // complete by now, because the local one gives up its parts here.
    root.right = std::make_unique<OperationTreeNodeIntermNode>(std::move(inner));
    return root;
}

// Narrows one tree step by step: first to itself, then to its right part, then to the left part of
// that. Each time the source is owned by the node being assigned.
TEST(SelectionLoadRecords, NodeTakesItselfOrOneOfItsOwnParts)
{
    OperationTreeNodeIntermNode node = makeNestedTree();
    OperationTreeNodeIntermNode& self = node;
    node = self;
    ASSERT_TRUE(node.left && node.right && node.right->left);
    EXPECT_EQ(node.right->left->leaf->selectionId, 2);

    // The old right part is the source. It may be released only after its content has been copied,
    // so the copy has to be complete before the target changes. The outcome is the inner node:
    // flag 0 over leaves 2 and 3.
    node = *node.right;
    EXPECT_EQ(node.operationFlag, 0);
    ASSERT_TRUE(node.left && node.left->leaf && node.right && node.right->leaf);
    EXPECT_EQ(node.left->leaf->selectionId, 2);
    EXPECT_EQ(node.right->leaf->selectionId, 3);

    // Goes from an inner node to a leaf, with the source again inside the target. Leaf 2 is the
    // sphere, so the flag returns to -1, both parts disappear and the sphere kind remains.
    node = *node.left;
    EXPECT_EQ(node.operationFlag, -1);
    EXPECT_FALSE(node.left || node.right);
    ASSERT_NE(node.leaf, nullptr);
    EXPECT_EQ(typeid(*node.leaf), typeid(SphereSelectionNode));
}

TEST(SelectionLoadRecords, RootRecordCopiesAndAssignsAsItsNodes)
{
    LayerNode layer;
    layer.name = L"Layer 1";
    // The cast picks the assignment of the general node type, which matches what makeNestedTree
    // returns. Flag, leaf and parts of the layer's tree are filled through it.
    static_cast<OperationTreeNodeIntermNode&>(layer.tree) = makeNestedTree();

    LayerNode copy(layer);
    ASSERT_TRUE(copy.tree.right && copy.tree.right->right);
    EXPECT_NE(copy.tree.right.get(), layer.tree.right.get());
    // Right, then right again, is leaf 3 in the nested tree, so the copy reaches two levels down.
    EXPECT_EQ(copy.tree.right->right->leaf->selectionId, 3);

    LayerNode assigned;
    assigned = layer;
    // Writes through the assigned layer into a leaf. If the two layers shared their nodes, the
    // original would read 99 instead of 1.
    assigned.tree.left->leaf->selectionId = 99;
    EXPECT_EQ(layer.tree.left->leaf->selectionId, 1);

    RegionManagerNode regions;
    // Stores five copies of the layer, and the copy of the manager clones each of them again.
    // Layer 4 is the last, and right then left leads to leaf 2.
    regions.layers.assign(5, layer);
    const RegionManagerNode regionsCopy(regions);
    EXPECT_EQ(regionsCopy.layers[4].tree.right->left->leaf->selectionId, 2);
}

// The deletion tree and the clip manager are optional and owned by pointer, while the regions are
// held by value. The test covers a source that has both optional parts, one that has neither, and
// self-assignment.
TEST(SelectionLoadRecords, SegmentsCopyIsExactAndDeep)
{
    PointCloudSegmentsNode source;
    // Clip manager and tree get values other than their defaults, so a copy that just created
    // empty parts would pass the address checks but fail the content checks.
    source.deletionTree = std::make_unique<OperationTreeIntermNode>();
    source.deletionTree->leaf = makeSelection<LassoSelectionNode>(5);
    source.clipManager = std::make_unique<ClipManagerNode>();
    source.clipManager->operationFlag = 2;
    source.clipManager->clipNodes.emplace_back();
    source.clipManager->clipNodes[0].treeIds = {L"scan-1"};
    source.regions.layers.emplace_back();
    source.regions.layers[0].id = L"layer-id";

    const PointCloudSegmentsNode copy(source);
    ASSERT_TRUE(copy.deletionTree && copy.clipManager);
    EXPECT_NE(copy.deletionTree.get(), source.deletionTree.get());
    EXPECT_NE(copy.clipManager.get(), source.clipManager.get());
    EXPECT_EQ(copy.deletionTree->leaf->selectionId, 5);
    EXPECT_EQ(copy.clipManager->operationFlag, 2);
    EXPECT_EQ(copy.clipManager->clipNodes[0].treeIds, std::vector<std::wstring>{L"scan-1"});
    EXPECT_EQ(copy.regions.layers[0].id, L"layer-id");

    // A source without the optional parts leaves none in the destination.
    PointCloudSegmentsNode assigned(source);
    // Assigning from an empty record has to release the parts held so far. Skipping them because
    // the source has none would leave old data behind.
    assigned = PointCloudSegmentsNode();
    EXPECT_EQ(assigned.deletionTree, nullptr);
    EXPECT_EQ(assigned.clipManager, nullptr);
    EXPECT_TRUE(assigned.regions.layers.empty());

    const PointCloudSegmentsNode& self = source;
    source = self;
    ASSERT_TRUE(source.deletionTree && source.deletionTree->leaf);
    EXPECT_EQ(source.deletionTree->leaf->selectionId, 5);
}

// A multi-selection can contain further multi-selections, so both copying and assigning have to
// work through the nesting down to the octree structure.
TEST(SelectionLoadRecords, MultiSelectionCopyIsDeepAndTakesOneOfItsOwnMembers)
{
    MultiSelectionNode nested;
    nested.memberCount = 1;
    nested.octrees.emplace_back();
    nested.octrees[0].structure = makeStructure();
    nested.octrees[0].selectionOrder = 0;

    MultiSelectionNode multi;
    multi.memberCount = 2;
    multi.lassos.emplace_back();
    multi.lassos[0].selectionOrder = 0;
    // Stores a copy with a structure of its own. The order set on the next line belongs to that
    // stored copy, and the local one keeps its starting value of -1.
    multi.multiSelections.push_back(nested);
    multi.multiSelections[0].selectionOrder = 1;

    const MultiSelectionNode copy(multi);
    const OctreeSelectionNode& copiedOctree = copy.multiSelections[0].octrees[0];
    ASSERT_NE(copiedOctree.structure, nullptr);
    EXPECT_NE(copiedOctree.structure.get(), multi.multiSelections[0].octrees[0].structure.get());
    EXPECT_EQ(copy.lassos[0].selectionOrder, 0);

    // The source is an element of the very list that the assignment replaces. Taking its members
    // over one at a time directly into the target could destroy it halfway, so the content has to
    // be copied out first.
    multi = multi.multiSelections[0];
    EXPECT_EQ(multi.memberCount, 1);
    // The order 1 was given to the stored member, not to the outer record, so it proves that the
    // common fields were taken as well.
    EXPECT_EQ(multi.selectionOrder, 1);
    EXPECT_TRUE(multi.lassos.empty() && multi.multiSelections.empty());
    ASSERT_EQ(multi.octrees.size(), 1u);
    EXPECT_TRUE(multi.octrees[0].structure->contains({7, 2, 5}));
}

// Copies the fields shared by the selection kinds and leaves those of the concrete kind alone.
// Source and target are both rectangles here, so the untouched volumes are not down to a
// difference in type.
TEST(SelectionLoadRecords, CopyFromTakesOnlyTheCommonPart)
{
    RectangleSelectionNode source;
    source.selectionType = 4;
    source.layerIndex = 3;
    source.trees.push_back({L"scan-7", true, {1, 2, 3}, {}, {1, 1, 1}});
    source.coordinateSystem = L"EPSG:32610";
    source.clipFilters.clipNodes.emplace_back();
    source.selectionOrder = 2;
    source.volumes[0].farTriangle[1] = {9, 9, 9};

    RectangleSelectionNode target;
    // Set to something other than the source's 9, 9, 9 and other than zero, so the last check can
    // tell a kept volume from a copied one and from a reset one.
    target.volumes[0].farTriangle[1] = {4, 4, 4};
    target.copyFrom(source);
    EXPECT_EQ(target.selectionType, 4);
    EXPECT_EQ(target.layerIndex, 3);
    ASSERT_EQ(target.trees.size(), 1u);
    EXPECT_EQ(target.trees[0].fileId, L"scan-7");
    EXPECT_EQ(target.coordinateSystem, L"EPSG:32610");
    EXPECT_EQ(target.clipFilters.clipNodes.size(), 1u);
    EXPECT_EQ(target.selectionOrder, 2);
    EXPECT_EQ(target.volumes[0].farTriangle[1], QBVector3T<double>(4, 4, 4));
}

} // namespace
