#pragma once

// Load-description records of the point-editing state: selections of six kinds, operation trees
// of selections, layers and regions, clip volumes and the selection manager's record that gathers
// them. The host fills them from its project document and hands them to the onLoad operations of
// the selections, trees, layers, clip nodes and the selection manager.
//
// As with the scene records, copies are deep and every field starts at a defined value (zero,
// false, empty or the stated default). Owned objects are held by std::unique_ptr, so each has one
// owner: a consumer that takes one over moves it out, leaving the record's pointer null.
// Assignment copies the source completely before it replaces anything, so a record may be
// assigned to itself or one of its own parts (`node = *node.left`).

#include <tessaline/Export.h>
#include <tessaline/filters/ekSphereSelectionVolume.h>
#include <tessaline/filters/ekTriangleSelectionVolume.h>

#include <common/QBBox.h>
#include <common/QBOctreeStructureVec.h>
#include <common/QBPlane.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// A scan a selection applies to, with its pose when the selection was made.
class TESSALINE_ENGINE_API SimpleTreeNode {
public:
    // The scan's identifier; the consumer keeps no scan when none matches.
    std::wstring fileId;
    bool visible = false;
    QBVector3T<double> position;
    QBVector3T<double> rotation;
    QBVector3T<double> scale;
};

// Geometry-volume filter records. volumeType is the filter's GeoVolumeType code; order is the
// filter's slot in its clip node.

class TESSALINE_ENGINE_API RectangleGeometryVolumeFilterNode {
public:
    int volumeType = 0;
    int order = 0;
    std::array<ekTriangleSelectionVolume, 2> volumes;
};

class TESSALINE_ENGINE_API LassoGeometryVolumeFilterNode {
public:
    int volumeType = 0;
    int order = 0;
    std::vector<ekTriangleSelectionVolume> volumes;
    // The first volumeCount volumes are used; at most volumes.size().
    int volumeCount = 0;
};

class TESSALINE_ENGINE_API PlaneGeometryVolumeFilterNode {
public:
    int volumeType = 0;
    int order = 0;
    QBPlane plane;
    double thickness = 0.0;
};

// Only the volume type: an octree filter's structure travels with its selection record.
class TESSALINE_ENGINE_API OctreeGeometryVolumeFilterNode {
public:
    int volumeType = 0;
    int order = 0;
};

// The limit box of a clip volume: its planes and volume type.
class TESSALINE_ENGINE_API MultiPlaneFilterNode {
public:
    int volumeType = 0;
    std::vector<QBPlane> planes;
};

// One clip volume (PointClipNode::onLoad): filterCount slots, each filter record put in the slot
// its order names, with the limit box at the same position of the matching limit-box list.
class TESSALINE_ENGINE_API ClipNode {
public:
    // The scans the clip volume applies to.
    std::vector<std::wstring> treeIds;
    int filterCount = 0;
    std::vector<RectangleGeometryVolumeFilterNode> rectangleFilters;
    std::vector<MultiPlaneFilterNode> rectangleLimitBoxes;
    std::vector<LassoGeometryVolumeFilterNode> lassoFilters;
    std::vector<MultiPlaneFilterNode> lassoLimitBoxes;
    std::vector<PlaneGeometryVolumeFilterNode> planeFilters;
    std::vector<MultiPlaneFilterNode> planeLimitBoxes;
    bool clipOutside = false;
};

// The clip stack (PointClipManager::onLoad): the clip volumes in order and the operation flag of
// the filter that combines them.
class TESSALINE_ENGINE_API ClipManagerNode {
public:
    std::vector<ClipNode> clipNodes;
    int operationFlag = 0;
};

// The part common to the six selection kinds (ekPointSelect::onLoad, which each kind's onLoad
// calls first). Used through pointers to the kinds; copying a SelectionNode itself copies only
// these fields.
class TESSALINE_ENGINE_API SelectionNode {
public:
    SelectionNode() = default;
    SelectionNode(const SelectionNode&) = default;
    SelectionNode& operator=(const SelectionNode&) = default;
    virtual ~SelectionNode();

    // Copies every field of the common part from other.
    void copyFrom(const SelectionNode& other);

    int selectionType = -1;
    // Untransformed; the consumer also starts the selection's working box from it.
    QBBox boundingBox;
    int layerIndex = 0;
    int selectionSource = 0;
    int selectionId = 0;
    // The consumer raises the process-wide selection counter to at least this value.
    int nextSelectionId = 0;
    std::array<QBPlane, 6> limitBoxPlanes;
    std::vector<SimpleTreeNode> trees;
    bool inverted = false;
    bool limitBoxEnabled = false;
    // World to global.
    QBTransform globalTransform;
    bool coordinateSystemChanged = false;
    std::wstring coordinateSystem;
    // The selection's own clip volumes; an empty list gives the selection no clip manager.
    ClipManagerNode clipFilters;
    // Inside a MultiSelectionNode: the member slot this record fills.
    int selectionOrder = -1;
};

class TESSALINE_ENGINE_API RectangleSelectionNode : public SelectionNode {
public:
    RectangleSelectionNode() = default;
    RectangleSelectionNode(const RectangleSelectionNode&) = default;
    RectangleSelectionNode& operator=(const RectangleSelectionNode&) = default;
    ~RectangleSelectionNode() override;

    std::array<ekTriangleSelectionVolume, 2> volumes;
};

class TESSALINE_ENGINE_API LassoSelectionNode : public SelectionNode {
public:
    LassoSelectionNode() = default;
    LassoSelectionNode(const LassoSelectionNode&) = default;
    LassoSelectionNode& operator=(const LassoSelectionNode&) = default;
    ~LassoSelectionNode() override;

    std::vector<ekTriangleSelectionVolume> volumes;
    // The first volumeCount volumes are used; at most volumes.size().
    int volumeCount = 0;
};

class TESSALINE_ENGINE_API PlaneSelectionNode : public SelectionNode {
public:
    PlaneSelectionNode() = default;
    PlaneSelectionNode(const PlaneSelectionNode&) = default;
    PlaneSelectionNode& operator=(const PlaneSelectionNode&) = default;
    ~PlaneSelectionNode() override;

    QBPlane plane;
    double thickness = 0.0;
};

class TESSALINE_ENGINE_API SphereSelectionNode : public SelectionNode {
public:
    SphereSelectionNode() = default;
    SphereSelectionNode(const SphereSelectionNode&) = default;
    SphereSelectionNode& operator=(const SphereSelectionNode&) = default;
    ~SphereSelectionNode() override;

    // One sphere filter per entry, in order.
    std::vector<ekSphereSelectionVolume> spheres;
};

// OctreeSelect::onLoad takes the structure over (moves it out of the record).
class TESSALINE_ENGINE_API OctreeSelectionNode : public SelectionNode {
public:
    OctreeSelectionNode();
    // The copy holds a clone of the source's structure, or none when the source has none.
    OctreeSelectionNode(const OctreeSelectionNode& other);
    OctreeSelectionNode& operator=(const OctreeSelectionNode& other);
    ~OctreeSelectionNode() override;

    std::unique_ptr<QBOctreeStructureVec> structure;
};

// A selection made of members (MultiPointSelect::onLoad): memberCount slots, each member record
// put in the slot its selectionOrder names.
class TESSALINE_ENGINE_API MultiSelectionNode : public SelectionNode {
public:
    MultiSelectionNode();
    MultiSelectionNode(const MultiSelectionNode& other);
    // Copies the source first, so a record may be assigned one of its own members.
    MultiSelectionNode& operator=(const MultiSelectionNode& other);
    ~MultiSelectionNode() override;

    int memberCount = 0;
    std::vector<RectangleSelectionNode> rectangles;
    std::vector<LassoSelectionNode> lassos;
    std::vector<PlaneSelectionNode> planes;
    std::vector<OctreeSelectionNode> octrees;
    std::vector<SphereSelectionNode> spheres;
    std::vector<MultiSelectionNode> multiSelections;
};

// One node of an operation tree: a leaf when it has a leaf record, else an inner node combining
// its older part (left) and its newest part (right) by operationFlag.
class TESSALINE_ENGINE_API OperationTreeNodeIntermNode {
public:
    OperationTreeNodeIntermNode();
    // Copies the flag, the leaf as a new record of the leaf's own kind (a leaf of none of the six
    // selection kinds is not copied), and both parts recursively.
    OperationTreeNodeIntermNode(const OperationTreeNodeIntermNode& other);
    OperationTreeNodeIntermNode(OperationTreeNodeIntermNode&& other) noexcept;
    // Makes this node an exact deep copy of other: parts other lacks are gone afterwards. Answers
    // a further copy of the result, not a reference.
    OperationTreeNodeIntermNode operator=(const OperationTreeNodeIntermNode& other);
    // Deletes right, then left, then the leaf (the reverse of the field order).
    ~OperationTreeNodeIntermNode();

    // 0 union, 1 the newest part subtracted from the rest, 2 intersection; -1 for a leaf.
    int operationFlag = -1;
    std::unique_ptr<SelectionNode> leaf;
    std::unique_ptr<OperationTreeNodeIntermNode> left;
    std::unique_ptr<OperationTreeNodeIntermNode> right;
};

// The root of an operation tree: a node record (OperationTree::onLoad). A root without a leaf
// whose flag is -1 stands for an empty tree.
class TESSALINE_ENGINE_API OperationTreeIntermNode : public OperationTreeNodeIntermNode {
public:
    OperationTreeIntermNode();
    OperationTreeIntermNode(const OperationTreeIntermNode& other);
    OperationTreeIntermNode(OperationTreeIntermNode&& other) noexcept;
    // As the node's assignment, answering a further copy.
    OperationTreeIntermNode operator=(const OperationTreeIntermNode& other);
    ~OperationTreeIntermNode();
};

// A layer (ekLayer::onLoad).
class TESSALINE_ENGINE_API LayerNode {
public:
    // Red, green, blue.
    std::array<float, 3> color{};
    QBBox boundingBox;
    std::wstring name;
    int index = 0;
    bool visible = false;
    std::wstring id;
    bool locked = false;
    bool removed = false;
    // The layer's selections; an empty tree by default.
    OperationTreeIntermNode tree;
};

// The layers, loaded and appended in order (PointRegionManager::onLoad).
class TESSALINE_ENGINE_API RegionManagerNode {
public:
    std::vector<LayerNode> layers;
};

// The selection manager's record (ekPointSelectionManager::onLoad).
class TESSALINE_ENGINE_API PointCloudSegmentsNode {
public:
    PointCloudSegmentsNode();
    PointCloudSegmentsNode(const PointCloudSegmentsNode& other);
    // Makes this record an exact deep copy of other; answers a further copy of the result.
    PointCloudSegmentsNode operator=(const PointCloudSegmentsNode& other);
    // Destroys the regions, then the clip record, then the deletion tree.
    ~PointCloudSegmentsNode();

    // Null leaves the manager's deletion tree unchanged.
    std::unique_ptr<OperationTreeIntermNode> deletionTree;
    // Null leaves the manager's clip volumes unchanged.
    std::unique_ptr<ClipManagerNode> clipManager;
    // Always loaded.
    RegionManagerNode regions;
};

} // namespace Marvane::Tessaline::SDK::Engine
