#pragma once

// A boolean expression over spatial filters, as the user built it: each append makes the old tree
// the left child of a new inner node whose right child is the new operand, so the tree leans to
// the left and the newest operand is the root's right child. A tree is itself an engine filter:
// an empty tree answers 1; otherwise the root answers by the node rule, which evaluates a node's
// newest operand first and its older part only when that does not decide (so a point inside the
// newest union operand costs one leaf test).
//
// Solid-body mode (setUseSolidBody): the tests answer from one solid body per scan instead. A
// scan's body is the tree's expression over the per-scan bodies of its point-selection leaves
// (union, subtraction, intersection as the inner nodes say; a selection without the scan holds
// nothing for it), cut to a cube of half-size 20000 about the origin. Leaves that are not point
// selections, or whose kind has no body, are left out of the expression (an inner node with such
// an operand takes its other operand, or nothing when that is the subtracted one). A scan
// without a body, or whose body holds nothing, is outside (1). Every change of the nodes marks the
// bodies out of date; the first test after that rebuilds them once.
//
// Threads: the tests only read the nodes and call the leaf filters; they may run on many threads
// at once while the host's thread leaves the tree unchanged (in solid-body mode one of them
// rebuilds out-of-date bodies under the tree's solid-body lock while the others wait). Changing a
// tree, or the selections of its leaves, while it is tested is not supported.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/OperationTreeNode.h>
#include <tessaline/filters/SpatialFilterLogicTool.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {
class QBSolidBodyManager;
} // namespace Marvane::Orvalis::SolidModeling

namespace Marvane::Tessaline::SDK::Engine {

class CqmpDeleteRegion;
class CqmpOperationTree;
class OperationTreeIntermNode;
class QBEngineState;
class SolidBodyState;

class TESSALINE_ENGINE_API OperationTree : public EngineSpatialFilter {
public:
    OperationTree();
    // A deep copy of the source's nodes (leaf filters cloned); solid-body mode off, bodies out of
    // date.
    OperationTree(const OperationTree& other);
    // Releases every node, then takes a deep copy of the source's (the solid-body mode stays).
    OperationTree& operator=(const OperationTree& other);
    ~OperationTree() override;

    // Empty tree: 1. Otherwise the root's answer by the node rule.
    FilterResult checkScan(const QBBox& bounds, const VoxelTreeRunTime* scan) const override;
    FilterResult checkVoxelContainer(const QBBox& bounds, const VoxelContainer* container) const override;
    FilterResult checkPoint(const QBVector3T<double>& point, const VoxelContainer* container) const override;
    // Null.
    EngineSpatialFilter* transformFilter(const QBTransform& transform) const override;
    // A tree holding a deep copy of the nodes.
    EngineSpatialFilter* clone() const override;
    void free() override;

    // The node rule: a leaf answers its filter's test (an empty operand 1); an inner node combines
    // its older part O with its newest operand N as unionOp(O, N), subtractOp(O, N) or
    // intersectOp(O, N), evaluating O only when N does not decide; any other flag answers 0.
    static FilterResult checkScanWithLeaf(const QBBox& bounds, const VoxelTreeRunTime* scan,
                                          const OperationTreeNode& node);
    static FilterResult checkVoxelWithLeaf(const QBBox& bounds, const VoxelContainer* container,
                                           const OperationTreeNode& node);
    static FilterResult checkPointWithLeaf(const QBVector3T<double>& point, const VoxelContainer* container,
                                           const OperationTreeNode& node);

    // Releases every node; the root becomes a leaf holding a clone of the filter.
    void setRootNode(const EngineSpatialFilter& filter);
    // Appends a clone of the filter as the newest operand.
    void addNode(const EngineSpatialFilter& filter, OperationTreeNode::OperationFlag flag);
    // Removes the newest operand (a lone leaf empties the tree); popLeftNode removes the older part
    // and keeps the newest operand as the tree.
    void popNode();
    void popLeftNode();
    // Appends a deep copy of the other tree as the newest operand (nothing for an empty other).
    void mergeTree(const OperationTree& other, OperationTreeNode::OperationFlag flag);
    // Replaces the right-most leaf L by (L flag copy of the other tree); an empty tree takes a copy.
    void mergeTreeToMostRightLeafNode(const OperationTree& other, OperationTreeNode::OperationFlag flag);
    // The right-most leaf (the end of the right children from the root) and its parent (null when
    // the root is that leaf); null for an empty tree.
    OperationTreeNode* getMostRightLeafNode(OperationTreeNode** parent = nullptr);
    // Releases every node.
    void clear();
    void destructTree() { clear(); }
    // Releases the node and its whole subtree (each node its leaf filter).
    static void destructNodeWithLeaf(OperationTreeNode* node);
    // A deep copy of the subtree (leaf filters cloned); null for null.
    static OperationTreeNode* cloneNodeWithLeaf(const OperationTreeNode* node);

    bool isEmpty() const { return m_root == nullptr; }
    OperationTreeNode* getRootNode() { return m_root; }
    const OperationTreeNode* getRootNode() const { return m_root; }
    // Null for an empty tree, the root when it is a leaf, else the root's right child.
    const OperationTreeNode* getBackNode() const;

    // The scans of the selections' records, leaves from left to right, each once; scans already in
    // `out` stay and are not added again.
    void getAllRelatedScans(std::vector<VoxelTreeRunTime*>& out) const;
    // Every point-selection leaf moved by the offset.
    void updateSelectionVolumeByOffset(const QBTransform& offset);

    // Solid-body mode on or off (off after construction).
    void setUseSolidBody(bool use);
    bool getUseSolidBody() const { return m_useSolidBody; }
    // The per-scan bodies, rebuilt first when out of date (under the solid-body lock).
    const Orvalis::SolidModeling::QBSolidBodyManager& getSolidBodyManager() const;
    // Marks the per-scan bodies out of date (for a change of a leaf's selection made in place).
    void markSolidBodiesOutOfDate();
    bool solidBodiesNeedUpdate() const;
    // How many times the bodies were rebuilt (a counting hook for the tests).
    std::uint64_t getSolidBodyRebuildCount() const;

    // A "RootNode" child holding the tree (nothing for an empty tree or a null element).
    void onSave(CqmpOperationTree* element) const;
    void onSave(CqmpDeleteRegion* element) const;
    // Clears the tree, then loads the record's (a record without a selection and of flag -1 leaves
    // it empty).
    void onLoad(QBEngineState* state, OperationTreeIntermNode* record);

private:
    // Solid-body mode: the body answer for a box or a point of the scan.
    FilterResult checkBoxWithBodies(const QBBox& bounds, const VoxelTreeRunTime* scan) const;
    FilterResult checkPointWithBodies(const QBVector3T<double>& point, const VoxelTreeRunTime* scan) const;
    // Builds the per-scan bodies from the leaves into the empty store.
    void rebuildSolidBodies(Orvalis::SolidModeling::QBSolidBodyManager& store) const;

    OperationTreeNode* m_root = nullptr;
    bool m_useSolidBody = false;
    // The per-scan bodies, their out-of-date flag and their lock (never null).
    std::unique_ptr<SolidBodyState> m_solid;
};

} // namespace Marvane::Tessaline::SDK::Engine
