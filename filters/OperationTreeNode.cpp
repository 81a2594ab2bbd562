/*
 * Holds one operand or one operation of a selection tree, and saves, loads, flattens and shifts
 * the subtree below it. A node owns its filter and releases it, but its destructor leaves the
 * children alone; OperationTree's static helpers delete and clone whole subtrees. Saving and
 * loading translate between nodes and project file elements or records, while
 * convertToSelectionList() turns the tree into a flat, ordered list. Most walks use an explicit
 * stack, so deep trees do not use up the call stack.
 */
#include "filters/internal/FilterLog.h"
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OctreeSelect.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/OperationTreeNode.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <memory>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

template <typename Kind, typename Record>
ekPointSelect* loadedAs(QBEngineState* state, SelectionNode& record)
{
    // The cast serves as the type test, so a record of another kind costs nothing and creates no
    // object. The new selection belongs to the caller, who must release it with free().
    auto* typed = dynamic_cast<Record*>(&record);
    if (typed == nullptr) {
        return nullptr;
    }
    auto* selection = new Kind(state);
    selection->onLoad(state, typed);
    return selection;
}

// A selection of the record's kind, loaded from it; null for a record of no known kind.
ekPointSelect* selectionFromRecord(QBEngineState* state, SelectionNode& record)
{
    // The first kind whose cast fits wins. A kind whose record type derives from one listed here
    // would have to be tried before it.
    ekPointSelect* selection = loadedAs<ekRectanglePointSelect, RectangleSelectionNode>(state, record);
    if (selection == nullptr) {
        selection = loadedAs<ekLassoPointSelect, LassoSelectionNode>(state, record);
    }
    if (selection == nullptr) {
        selection = loadedAs<ekPlaneSelect, PlaneSelectionNode>(state, record);
    }
    if (selection == nullptr) {
        selection = loadedAs<OctreeSelect, OctreeSelectionNode>(state, record);
    }
    if (selection == nullptr) {
        selection = loadedAs<ekSphereSelect, SphereSelectionNode>(state, record);
    }
    if (selection == nullptr) {
        selection = loadedAs<MultiPointSelect, MultiSelectionNode>(state, record);
    }
    return selection;
}

// A node element of any of the three kinds (root, left child, right child), which share their
// attributes and children.
struct ElementSlot {
    // At most one pointer is meant to be set; with() visits the first that is not null.
    CqmpRootNode* root = nullptr;
    CqmpLeftChildNode* left = nullptr;
    CqmpRightChildNode* right = nullptr;

    template <typename Visit>
    void with(Visit visit) const
    {
        // With no pointer set the visitor does not run, so an element that could not be created
        // silently ends the save of that branch. The visitor must compile for all three element
        // types.
        if (root != nullptr) {
            visit(*root);
        } else if (left != nullptr) {
            visit(*left);
        } else if (right != nullptr) {
            visit(*right);
        }
    }
};

} // namespace

OperationTreeNode::OperationTreeNode(OperationFlag flag) : m_flag(flag)
{
}

// The node keeps its own clone, so the caller's filter may go away afterwards.
OperationTreeNode::OperationTreeNode(const EngineSpatialFilter& filter) : m_filter(filter.clone())
{
}

// Takes the filter and the flag but not the children; two nodes linked to the same children would
// lead to deleting them twice.
OperationTreeNode::OperationTreeNode(const OperationTreeNode& other)
    : m_filter(other.m_filter != nullptr ? other.m_filter->clone() : nullptr), m_flag(other.m_flag)
{
}

OperationTreeNode& OperationTreeNode::operator=(const OperationTreeNode& other)
{
    if (this != &other) {
        // Cloned before the old filter is freed, so a throwing clone leaves the node as it was.
        EngineSpatialFilter* copy = other.m_filter != nullptr ? other.m_filter->clone() : nullptr;
        if (m_filter != nullptr) {
            m_filter->free();
        }
        m_filter = copy;
        m_flag = other.m_flag;
        // The children are unlinked, not deleted, in line with the destructor, so their holder
        // must still have a way to reach them.
        m_left = nullptr;
        m_right = nullptr;
    }
    return *this;
}

// OperationTree relies on the children surviving this: popNode() deletes an inner node and keeps
// its left subtree as the new root.
OperationTreeNode::~OperationTreeNode()
{
    if (m_filter != nullptr) {
        m_filter->free();
    }
}

// A coarse test that answers true when it cannot tell, for instance when either side is not an
// ekPointSelect. A false means that no operand it looked at meets the filter.
bool OperationTreeNode::intersect(EngineSpatialFilter* filter) const
{
    const auto* selection = dynamic_cast<const ekPointSelect*>(filter);
    if (selection == nullptr) {
        return true;
    }
    const OperationTreeNode* node = this;
    while (node != nullptr) {
        if (node->isLeaf()) {
            const auto* leaf = dynamic_cast<const ekPointSelect*>(node->m_filter);
            return leaf == nullptr || selection->intersects(leaf);
        }
        if (node->isEmptyOperand()) {
            // Holds no point.
            return false;
        }
        switch (node->m_flag) {
        case OPERATION_UNION:
            // Either side of a union is enough. The right child is tested by a nested call and the
            // left one by the loop, so a long chain of unions adds no call depth.
            if (node->m_right != nullptr && node->m_right->intersect(filter)) {
                return true;
            }
            node = node->m_left;
            break;
        case OPERATION_SUBTRACT:
            // Cutting can only shrink the older operand, so the newest one is not asked. A filter
            // that lies wholly in the part cut away may therefore still get true.
            node = node->m_left;
            break;
        default:
            // Intersections and unknown flags are not examined further and count as a possible
            // hit.
            return true;
        }
    }
    return false;
}

void OperationTreeNode::onSave(CqmpRootNode* element) const
{
    if (element == nullptr) {
        return;
    }
    std::vector<std::pair<const OperationTreeNode*, ElementSlot>> work;
    work.emplace_back(this, ElementSlot{element, nullptr, nullptr});
    while (!work.empty()) {
        // Copied out before the pop, because the visitor pushes to the same vector and may move
        // its storage.
        const auto [node, slot] = work.back();
        work.pop_back();
        // The init-capture is needed since C++17 does not allow a structured binding to be
        // captured directly.
        slot.with([&, node = node](auto& written) {
            if (node->isLeaf() || node->isEmptyOperand()) {
                written.setLeafNode(1);
                // The filter element is added even for an empty operand or a filter that is not an
                // ekPointSelect; it then stays without content.
                CqmpImpFilter* filter = written.addImpFilter();
                if (const auto* selection = dynamic_cast<const ekPointSelect*>(node->m_filter);
                    selection != nullptr) {
                    selection->onSave(filter);
                }
                return;
            }
            written.setLeafNode(0);
            written.setOperationFlag(node->m_flag);
            if (node->m_left != nullptr) {
                // The child element is created here, while the parent is being written. Left
                // therefore comes before right in the file, whatever order the stack is worked off
                // in.
                work.emplace_back(node->m_left, ElementSlot{nullptr, written.addLeftChildNode(), nullptr});
            }
            if (node->m_right != nullptr) {
                work.emplace_back(node->m_right, ElementSlot{nullptr, nullptr, written.addRightChildNode()});
            }
        });
    }
}

void OperationTreeNode::onLoad(QBEngineState* state, OperationTreeNodeIntermNode* record)
{
    if (record == nullptr) {
        return;
    }
    // What the node held before goes: the record replaces it.
    if (m_filter != nullptr) {
        m_filter->free();
        m_filter = nullptr;
    }
    OperationTree::destructNodeWithLeaf(m_left);
    OperationTree::destructNodeWithLeaf(m_right);
    m_left = nullptr;
    m_right = nullptr;
    std::vector<std::pair<OperationTreeNodeIntermNode*, OperationTreeNode*>> work;
    // Each entry pairs a record with the node it fills. The nodes exist before their records are
    // read, so the links are in place from the start.
    work.emplace_back(record, this);
    while (!work.empty()) {
        auto [from, node] = work.back();
        work.pop_back();
        node->m_flag = static_cast<OperationFlag>(from->operationFlag);
        // A record with a selection is a leaf, and any children it also has are not read.
        if (from->leaf != nullptr) {
            node->m_filter = selectionFromRecord(state, *from->leaf);
            if (node->m_filter == nullptr) {
                logFilterError(
                    L"OperationTreeNode::onLoad(): expected a selection record of a known kind, got "
                    L"another; the leaf is left empty");
            }
            continue;
        }
        if (from->left == nullptr && from->right == nullptr) {
            logFilterError(
                L"OperationTreeNode::onLoad(): expected a selection or children, got neither; the node "
                L"is left empty");
            continue;
        }
        // Both children are created even if a record is missing, so a loaded inner node keeps its
        // two-sided shape and the missing side stands as an empty operand.
        for (auto [child, link] :
             {std::pair{from->right.get(), &node->m_right}, std::pair{from->left.get(), &node->m_left}}) {
            *link = new OperationTreeNode(OPERATION_LEAF);
            if (child != nullptr) {
                work.emplace_back(child, *link);
            } else {
                logFilterError(
                    L"OperationTreeNode::onLoad(): expected both children of an inner node, got one "
                    L"missing; it is left empty");
            }
        }
    }
}

// Flattens the subtree into clones in operand order, each newer one marked with the flag that
// joins it. UNION(A, B) with C subtracted gives A, B marked UNION, C marked SUBTRACT. The clones
// are appended to out and belong to the caller.
void OperationTreeNode::convertToSelectionList(QBEngineState* state, std::vector<ekPointSelect*>& out) const
{
    // Post-order over the subtree: a node is finished once both its children are.
    struct Frame {
        const OperationTreeNode* node;
        bool childrenDone;
    };
    using List = std::vector<ekPointSelect*>;
    std::vector<Frame> frames{{this, false}};
    // Each finished node leaves exactly one list here, possibly empty, so an inner node finds its
    // two operands' lists on top.
    std::vector<List> lists;
    auto releaseAll = [](List& list) {
        for (ekPointSelect* selection : list) {
            selection->free();
        }
        list.clear();
    };
    while (!frames.empty()) {
        Frame frame = frames.back();
        frames.pop_back();
        const OperationTreeNode* node = frame.node;
        const bool inner = !node->isLeaf() && node->m_left != nullptr && node->m_right != nullptr;
        if (!inner) {
            List list;
            if (const auto* selection = dynamic_cast<const ekPointSelect*>(node->m_filter);
                selection != nullptr) {
                list.push_back(selection->clone());
            }
            lists.push_back(std::move(list));
            continue;
        }
        if (!frame.childrenDone) {
            frames.push_back({node, true});
            // Pushed right then left, so the left child finishes first and the right child's list
            // ends up on top, where it is taken as newer.
            frames.push_back({node->m_right, false});
            frames.push_back({node->m_left, false});
            continue;
        }
        List newer = std::move(lists.back());
        lists.pop_back();
        List older = std::move(lists.back());
        lists.pop_back();
        // An operand without selections is dropped, and the older list passes on unchanged.
        if (newer.size() == 1) {
            newer.front()->setSelectionType(node->m_flag);
            older.push_back(newer.front());
            newer.clear();
        } else if (newer.size() > 1) {
            // Several selections must act as one operand. SUBTRACT(A, UNION(B, C)) gives A and one
            // MultiPointSelect built from B and C; listing B and C singly would lose the grouping.
            // The clones are freed right after, so the constructor must copy what it needs and the
            // layer index is read first.
            auto* multi = new MultiPointSelect(state, node->m_flag, newer);
            multi->setLayerIndex(newer.front()->getLayerIndex());
            older.push_back(multi);
            releaseAll(newer);
        }
        lists.push_back(std::move(older));
    }
    for (List& list : lists) {
        out.insert(out.end(), list.begin(), list.end());
    }
}

// Shifts the selections in this subtree; other filter types stay put. A tree's solid bodies are
// not marked from here, so go through OperationTree, which does that.
void OperationTreeNode::updateSelectionVolumeByOffset(const QBTransform& offset)
{
    std::vector<OperationTreeNode*> work{this};
    while (!work.empty()) {
        OperationTreeNode* node = work.back();
        work.pop_back();
        if (auto* selection = dynamic_cast<ekPointSelect*>(node->m_filter); selection != nullptr) {
            selection->updateSelectionVolumesByOffset(offset);
        }
        for (OperationTreeNode* child : {node->m_left, node->m_right}) {
            if (child != nullptr) {
                work.push_back(child);
            }
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
