#pragma once

// One node of an operation tree: a leaf holding an owned filter, or an inner node combining its
// older part (left) with its newest operand (right) by union, subtraction (left minus right) or
// intersection. A node's destructor releases its own leaf filter, never its children: whole
// subtrees are released by OperationTree::destructNodeWithLeaf.
//
// A node with neither filter nor children is an empty operand (what a damaged record loads as): it
// answers 1 to every test and saves as a leaf with an empty "ImpFilter".
//
// Walks over a subtree (release, copy, load, save, the visits) use explicit work lists, and the
// tests walk the left spine in a loop: appending selections deepens the left spine by one node
// each, so recursion would grow with the number of selections.

#include <tessaline/Export.h>
#include <tessaline/filters/EngineSpatialFilter.h>

#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpRootNode;
class OperationTreeNodeIntermNode;
class QBEngineState;
class ekPointSelect;

class TESSALINE_ENGINE_API OperationTreeNode {
public:
    enum OperationFlag : std::int32_t {
        OPERATION_LEAF = -1,
        OPERATION_UNION = 0,
        OPERATION_SUBTRACT = 1,
        OPERATION_INTERSECT = 2,
    };

    // An inner node without children.
    explicit OperationTreeNode(OperationFlag flag);
    // A leaf holding a clone of the filter.
    explicit OperationTreeNode(const EngineSpatialFilter& filter);
    // The flag and a clone of the leaf filter; no children.
    OperationTreeNode(const OperationTreeNode& other);
    OperationTreeNode& operator=(const OperationTreeNode& other);
    // Releases the leaf filter only.
    virtual ~OperationTreeNode();

    bool isLeaf() const { return m_filter != nullptr; }
    // Neither filter nor children.
    bool isEmptyOperand() const { return m_filter == nullptr && m_left == nullptr && m_right == nullptr; }
    OperationTreeNode* getLeftChild() { return m_left; }
    const OperationTreeNode* getLeftChild() const { return m_left; }
    OperationTreeNode* getRightChild() { return m_right; }
    const OperationTreeNode* getRightChild() const { return m_right; }
    void setLeftChild(OperationTreeNode* node) { m_left = node; }
    void setRightChild(OperationTreeNode* node) { m_right = node; }
    OperationFlag getOperationFlag() const { return m_flag; }
    void setOperationFlag(OperationFlag flag) { m_flag = flag; }
    EngineSpatialFilter* getImpFilter() { return m_filter; }
    const EngineSpatialFilter* getImpFilter() const { return m_filter; }
    const EngineSpatialFilter* operator*() const { return m_filter; }

    // Whether the subtree can share points with the selection: true for a filter that is not a
    // point selection; a selection leaf asks the selection's overlap test; a union asks its newest
    // operand, then its older part; a subtraction its older part only; other flags answer true.
    bool intersect(EngineSpatialFilter* filter) const;
    // "LeafNode" (1 with an "ImpFilter" the selection writes itself into; 0 with "OperationFlag",
    // "LeftChildNode" and "RightChildNode") for every node of the subtree. A null element writes
    // nothing.
    void onSave(CqmpRootNode* element) const;
    // The subtree of the record below this node (its flag, its leaf or its children). A child
    // record that is missing, or a leaf record of no known kind, gives an empty operand.
    void onLoad(QBEngineState* state, OperationTreeNodeIntermNode* record);
    // The tree as a flat list of selections (the caller owns them): leaves give clones, and the
    // newer part of an inner node becomes one selection of the node's flag (a multi selection when
    // it holds several).
    void convertToSelectionList(QBEngineState* state, std::vector<ekPointSelect*>& out) const;
    // Every point-selection leaf of the subtree moved by the offset.
    void updateSelectionVolumeByOffset(const QBTransform& offset);

private:
    EngineSpatialFilter* m_filter = nullptr;
    OperationTreeNode* m_left = nullptr;
    OperationTreeNode* m_right = nullptr;
    OperationFlag m_flag = OPERATION_LEAF;
};

} // namespace Marvane::Tessaline::SDK::Engine
