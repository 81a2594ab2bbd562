#pragma once

// A boolean expression over spatial filters, as the user built it: each append makes the old tree
// the left child of a new inner node whose right child is the new operand, so the tree leans to
// the left and the newest operand is the root's right child. A tree is itself an engine filter:
// an empty tree answers 1; otherwise the root answers by the node rule, which evaluates a node's
// newest operand first and its older part only when that does not decide (so a point inside the
// newest union operand costs one leaf test).
//
// Threads: the tests only read the nodes and call the leaf filters; they may run on many threads
// at once while the host's thread leaves the tree unchanged. Changing a tree while it is tested is
// not supported.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>
#include <tessaline/filters/OperationTreeNode.h>
#include <tessaline/filters/SpatialFilterLogicTool.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpDeleteRegion;
class CqmpOperationTree;
class OperationTreeIntermNode;
class QBEngineState;

class TESSALINE_ENGINE_API OperationTree : public EngineSpatialFilter {
public:
    OperationTree();
    // A deep copy of the source's nodes (leaf filters cloned).
    OperationTree(const OperationTree& other);
    // Releases every node, then takes a deep copy of the source's.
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

    // A "RootNode" child holding the tree (nothing for an empty tree or a null element).
    void onSave(CqmpOperationTree* element) const;
    void onSave(CqmpDeleteRegion* element) const;
    // Clears the tree, then loads the record's (a record without a selection and of flag -1 leaves
    // it empty).
    void onLoad(QBEngineState* state, OperationTreeIntermNode* record);

private:
    OperationTreeNode* m_root = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
