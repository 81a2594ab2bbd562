/*
 * Answers whether a box or point lies inside a combination of selections, held as a binary tree
 * whose leaves are filters and whose inner nodes are union, subtract or intersect. The left child
 * is the older operand and the right child the newest, so a tree grown by adding filters leans
 * left. Queries go one of two ways: the node rule asks the leaf filters directly, or, with
 * m_useSolidBody set, a solid volume per scan answers. Those volumes are built lazily from the
 * same tree, so an edit must mark them out of date before the next query. The tree owns its nodes
 * and works on copies of the filters it is given.
 */
#include "filters/internal/SolidBodyState.h"
#include "solid/QBSolidBodyImpl.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

// An explicit instantiation: the compiler emits the tool's members for OperationTree in this
// translation unit. The node rule below uses the separate instantiation for EngineSpatialFilter.
template class SpatialFilterLogicTool<OperationTree>;

namespace {

using Logic = SpatialFilterLogicTool<EngineSpatialFilter>;
using Result = EngineSpatialFilter::FilterResult;

// Whether the newest operand's answer n decides an inner node of this flag, and to what.
bool decidedByNewest(OperationTreeNode::OperationFlag flag, Result n, Result& answer)
{
    // The answer is written even when the function returns false, so a caller may use it only
    // after true. A PARTIAL newest operand decides none of the three known flags, and the older
    // operand must then be asked.
    switch (flag) {
    case OperationTreeNode::OPERATION_UNION:
        answer = EngineSpatialFilter::FILTER_INSIDE;
        return n == EngineSpatialFilter::FILTER_INSIDE;
    case OperationTreeNode::OPERATION_SUBTRACT:
        answer = EngineSpatialFilter::FILTER_OUTSIDE;
        // An INSIDE newest operand removes the whole region whatever the older one says. Values
        // outside the range from zero to FILTER_PARTIAL are treated the same way.
        return n == EngineSpatialFilter::FILTER_INSIDE || n < 0 || n > EngineSpatialFilter::FILTER_PARTIAL;
    case OperationTreeNode::OPERATION_INTERSECT:
        answer = EngineSpatialFilter::FILTER_OUTSIDE;
        return n == EngineSpatialFilter::FILTER_OUTSIDE;
    // An inner node with any other flag lets everything through, and neither child's answer
    // changes that. subtreeBody() mirrors this with the whole start cube.
    default:
        answer = EngineSpatialFilter::FILTER_INSIDE;
        return true;
    }
}

// Called for operands that decidedByNewest() left open. The argument order matters for
// subtraction: the older operand is the one being cut.
Result combine(OperationTreeNode::OperationFlag flag, Result older, Result newest)
{
    switch (flag) {
    case OperationTreeNode::OPERATION_UNION:
        return Logic::unionOp(older, newest);
    case OperationTreeNode::OPERATION_SUBTRACT:
        return Logic::subtractOp(older, newest);
    // Only OPERATION_INTERSECT gets here from evaluate(), because decidedByNewest() settles
    // unknown flags before they can become pending.
    default:
        return Logic::intersectOp(older, newest);
    }
}

// The node rule with `leafTest` for the leaves. The left spine is walked in a loop; only the
// newest operands (right children) are evaluated by a nested call.
template <typename LeafTest>
Result evaluate(const OperationTreeNode& root, const LeafTest& leafTest)
{
    // An inner node whose newest operand is known but which still waits for the answer of its
    // older, left operand.
    struct Pending {
        OperationTreeNode::OperationFlag flag;
        Result newest;
    };
    std::vector<Pending> pending;
    const OperationTreeNode* node = &root;
    Result value = EngineSpatialFilter::FILTER_OUTSIDE;
    while (true) {
        // A leaf must carry a filter, since it is dereferenced without a check.
        if (node->isLeaf()) {
            value = leafTest(*node->getImpFilter());
            break;
        }
        if (node->getLeftChild() == nullptr || node->getRightChild() == nullptr) {
            // An empty operand, or an inner node missing a part: it holds nothing.
            value = EngineSpatialFilter::FILTER_OUTSIDE;
            break;
        }
        // The newest operand goes first because it can settle the node and spare the whole left
        // subtree. For SUBTRACT(UNION(A, B), C), an INSIDE from C gives OUTSIDE at once, and
        // neither A nor B is tested.
        const Result newest = evaluate(*node->getRightChild(), leafTest);
        if (decidedByNewest(node->getOperationFlag(), newest, value)) {
            break;
        }
        pending.push_back({node->getOperationFlag(), newest});
        node = node->getLeftChild();
    }
    // The last entry pushed is the deepest node, so going backwards hands each node the finished
    // value of its left child. If C above answers OUTSIDE and B answers INSIDE, the walk stops at
    // the union with INSIDE, and the pending subtract then combines INSIDE with OUTSIDE.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        value = combine(it->flag, value, it->newest);
    }
    return value;
}

using Orvalis::SolidModeling::QBSolidBody;
using Orvalis::SolidModeling::QBSolidBodyManager;
// A subtree's volume for one scan; none when the subtree has no operand with a body.
using OptionalBody = std::optional<QBSolidBody>;

// older op newest with the node rule's flags; an operand without a body is left out.
OptionalBody combineBodies(OperationTreeNode::OperationFlag flag, OptionalBody older, OptionalBody newest)
{
    // No value differs from an empty body. A missing operand is skipped, even in an intersection,
    // while an empty body takes part and cuts an intersection down to nothing.
    if (!newest) {
        return older;
    }
    if (!older) {
        // Nothing minus the newest operand is nothing.
        return flag == OperationTreeNode::OPERATION_SUBTRACT ? QBSolidBody() : std::move(newest);
    }
    // The older body is changed in place and returned; it is this function's own optional, passed
    // by value. Unknown flags do not arrive here, as subtreeBody() handles them first.
    switch (flag) {
    case OperationTreeNode::OPERATION_UNION:
        older->getImpl().unite(newest->getImpl());
        break;
    case OperationTreeNode::OPERATION_SUBTRACT:
        older->getImpl().subtract(newest->getImpl());
        break;
    default:
        older->getImpl().intersect(newest->getImpl());
        break;
    }
    return older;
}

// The volume of the subtree for the scan `key`, by the node rule over bodies. The left spine is
// walked in a loop; only the newest operands (right children) are evaluated by a nested call.
OptionalBody subtreeBody(const OperationTreeNode& root, const QBString& key)
{
    std::vector<const OperationTreeNode*> spine;
    const OperationTreeNode* node = &root;
    OptionalBody value;
    while (true) {
        if (node->isLeaf()) {
            // A leaf of another filter type, or a selection without a body, leaves the value
            // unset, and combineBodies() then leaves that operand out.
            const auto* selection = dynamic_cast<const ekPointSelect*>(node->getImpFilter());
            if (selection != nullptr && selection->hasSolidBody()) {
                value = QBSolidBody(selection->getSolidBodyManager().getBody(key));
            }
            break;
        }
        if (node->getLeftChild() == nullptr || node->getRightChild() == nullptr) {
            // An empty operand, or an inner node missing a part: it holds nothing.
            value = QBSolidBody();
            break;
        }
        // Unlike evaluate(), this walk has no early exit at a deciding operand: it goes down to
        // the end of the left spine, and the right operands are worked out on the way back.
        spine.push_back(node);
        node = node->getLeftChild();
    }
    // Works from the oldest operand upwards, so value is the left child's volume when a node is
    // reached. For SUBTRACT(UNION(A, B), C), B is united with A first and C is then cut from the
    // result.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const OperationTreeNode::OperationFlag flag = (*it)->getOperationFlag();
        if (flag != OperationTreeNode::OPERATION_UNION && flag != OperationTreeNode::OPERATION_SUBTRACT &&
            flag != OperationTreeNode::OPERATION_INTERSECT) {
            // The node rule lets everything through such a node: the whole start cube.
            value = QBSolidBody::createFromBox(SolidBodyState::startCube());
            continue;
        }
        value = combineBodies(flag, std::move(value), subtreeBody(*(*it)->getRightChild(), key));
    }
    return value;
}

} // namespace

OperationTree::OperationTree() : m_solid(std::make_unique<SolidBodyState>())
{
}

// The nodes and their filters are cloned, so the two trees can be edited apart. The solid state is
// new rather than shared, and the copy builds its own volumes when they are first asked for.
OperationTree::OperationTree(const OperationTree& other)
    : EngineSpatialFilter(other), m_root(cloneNodeWithLeaf(other.m_root)),
      m_solid(std::make_unique<SolidBodyState>())
{
}

OperationTree& OperationTree::operator=(const OperationTree& other)
{
    if (this != &other) {
        // The copy is made before clear(). If cloning throws, this tree still has its old nodes,
        // and a source that lives inside one of this tree's own leaves is still alive while it is
        // read.
        OperationTreeNode* copy = cloneNodeWithLeaf(other.m_root);
        clear();
        m_root = copy;
        m_solid->markOutOfDate();
    }
    return *this;
}

OperationTree::~OperationTree()
{
    clear();
}

// This and the next two functions run the same node rule and differ only in the question put to
// the leaf filters. They never look at solid bodies.
EngineSpatialFilter::FilterResult OperationTree::checkScanWithLeaf(const QBBox& bounds,
                                                                   const VoxelTreeRunTime* scan,
                                                                   const OperationTreeNode& node)
{
    return evaluate(node, [&](const EngineSpatialFilter& f) { return f.checkScan(bounds, scan); });
}

EngineSpatialFilter::FilterResult OperationTree::checkVoxelWithLeaf(const QBBox& bounds,
                                                                    const VoxelContainer* container,
                                                                    const OperationTreeNode& node)
{
    return evaluate(node,
                    [&](const EngineSpatialFilter& f) { return f.checkVoxelContainer(bounds, container); });
}

EngineSpatialFilter::FilterResult OperationTree::checkPointWithLeaf(const QBVector3T<double>& point,
                                                                    const VoxelContainer* container,
                                                                    const OperationTreeNode& node)
{
    return evaluate(node, [&](const EngineSpatialFilter& f) { return f.checkPoint(point, container); });
}

// The flag selects the path for each query. A tree without a root holds nothing, so both paths
// answer OUTSIDE for it.
EngineSpatialFilter::FilterResult OperationTree::checkScan(const QBBox& bounds,
                                                           const VoxelTreeRunTime* scan) const
{
    if (m_useSolidBody) {
        return checkBoxWithBodies(bounds, scan);
    }
    return m_root != nullptr ? checkScanWithLeaf(bounds, scan, *m_root) : FILTER_OUTSIDE;
}

EngineSpatialFilter::FilterResult OperationTree::checkVoxelContainer(const QBBox& bounds,
                                                                     const VoxelContainer* container) const
{
    if (m_useSolidBody) {
        // Bodies are kept per scan, not per container, so the owner scan supplies the key. Without
        // a container there is no scan, and the answer is OUTSIDE.
        return checkBoxWithBodies(bounds, container != nullptr ? container->getOwner() : nullptr);
    }
    return m_root != nullptr ? checkVoxelWithLeaf(bounds, container, *m_root) : FILTER_OUTSIDE;
}

EngineSpatialFilter::FilterResult OperationTree::checkPoint(const QBVector3T<double>& point,
                                                            const VoxelContainer* container) const
{
    // A point without a container names no scan: the node rule answers for it.
    if (m_useSolidBody && container != nullptr) [[unlikely]] {
        return checkPointWithBodies(point, container->getOwner());
    }
    if (m_root == nullptr) {
        return FILTER_OUTSIDE;
    }
    // A lone leaf (the common layer, one selection) answers its filter's test: the node rule's
    // answer, without its walk for every point.
    if (m_root->isLeaf()) {
        return m_root->getImpFilter()->checkPoint(point, container);
    }
    return checkPointWithLeaf(point, container, *m_root);
}

EngineSpatialFilter::FilterResult OperationTree::checkBoxWithBodies(const QBBox& bounds,
                                                                    const VoxelTreeRunTime* scan) const
{
    // Called for its effect: it rebuilds stale volumes before find() reads them. The order
    // matters, as find() would otherwise look among the bodies from before the last edit.
    getSolidBodyManager();
    const QBSolidBody* body = scan != nullptr ? m_solid->find(scan->getId()) : nullptr;
    // A scan that no body was stored for and a body cut down to nothing both mean that the tree
    // holds no part of that scan.
    if (body == nullptr || !body->getImpl().hasFaces()) {
        return FILTER_OUTSIDE;
    }
    return SolidBodyState::boxAnswer(*body, bounds);
}

// Kept out of the point test so that the node rule's path stays small.
[[gnu::noinline]] EngineSpatialFilter::FilterResult
OperationTree::checkPointWithBodies(const QBVector3T<double>& point, const VoxelTreeRunTime* scan) const
{
    // The same refresh as in the box test must come before the lookup.
    getSolidBodyManager();
    const QBSolidBody* body = scan != nullptr ? m_solid->find(scan->getId()) : nullptr;
    if (body == nullptr || !body->getImpl().hasFaces()) {
        return FILTER_OUTSIDE;
    }
    return SolidBodyState::pointAnswer(*body, point);
}

// Only switches the query path. Nothing is built here; the first query that needs the volumes does
// that.
void OperationTree::setUseSolidBody(bool use)
{
    m_useSolidBody = use;
}

// The rebuild runs inside a const method because the state sits behind m_solid. The callback reads
// the tree as it is at the moment of the call, so several edits in a row cost one rebuild at the
// next use.
const QBSolidBodyManager& OperationTree::getSolidBodyManager() const
{
    m_solid->bringUpToDate([this](QBSolidBodyManager& store) { rebuildSolidBodies(store); },
                           L"OperationTree::getSolidBodyManager()");
    return m_solid->getStore();
}

// For changes the tree cannot notice itself, such as a selection altered through a node pointer.
// The editing methods of this class already mark the state.
void OperationTree::markSolidBodiesOutOfDate()
{
    m_solid->markOutOfDate();
}

bool OperationTree::solidBodiesNeedUpdate() const
{
    return m_solid->isOutOfDate();
}

// Reading the count does not start a rebuild.
std::uint64_t OperationTree::getSolidBodyRebuildCount() const
{
    return m_solid->getRebuildCount();
}

void OperationTree::rebuildSolidBodies(QBSolidBodyManager& store) const
{
    if (m_root == nullptr) {
        return;
    }
    // Every scan some leaf's selection holds a body for, each once.
    std::set<QBString> keys;
    // An explicit stack instead of recursion, so a long chain of operands cannot exhaust the call
    // stack. The visiting order does not matter, because the set sorts the keys and drops
    // duplicates.
    std::vector<const OperationTreeNode*> work{m_root};
    while (!work.empty()) {
        const OperationTreeNode* node = work.back();
        work.pop_back();
        if (const auto* selection = dynamic_cast<const ekPointSelect*>(node->getImpFilter());
            selection != nullptr && selection->hasSolidBody()) {
            const std::vector<QBString>& held = selection->getSolidBodyManager().getKeys();
            keys.insert(held.begin(), held.end());
        }
        for (const OperationTreeNode* child : {node->getLeftChild(), node->getRightChild()}) {
            if (child != nullptr) {
                work.push_back(child);
            }
        }
    }
    // Each scan gets its own pass over the whole tree. If leaf A holds scans 1 and 2 and leaf B
    // holds 2 and 3, three passes are made, one for each of 1, 2 and 3.
    for (const QBString& key : keys) {
        OptionalBody body = subtreeBody(*m_root, key);
        if (body) {
            // A new key starts as the start cube: the volume is cut to it.
            store.combineWithBody({key}, *body, QBSolidBodyManager::kIntersect);
        }
    }
}

// The result is null for any transform, so callers must check it. To move the selections in place,
// use updateSelectionVolumeByOffset().
EngineSpatialFilter* OperationTree::transformFilter(const QBTransform&) const
{
    return nullptr;
}

EngineSpatialFilter* OperationTree::clone() const
{
    return new OperationTree(*this);
}

// Deletes the object itself, so it may be called only on one made with new, as clone() does, and
// the pointer is dead afterwards.
void OperationTree::free()
{
    delete this;
}

// Deletes a whole subtree, and accepts null. The caller must drop or replace its own link to the
// node.
void OperationTree::destructNodeWithLeaf(OperationTreeNode* node)
{
    std::vector<OperationTreeNode*> work;
    if (node != nullptr) {
        work.push_back(node);
    }
    while (!work.empty()) {
        OperationTreeNode* next = work.back();
        work.pop_back();
        // The children are read before the node is deleted. The node's destructor releases its
        // filter but not its children, so they have to be queued here.
        for (OperationTreeNode* child : {next->getLeftChild(), next->getRightChild()}) {
            if (child != nullptr) {
                work.push_back(child);
            }
        }
        delete next;
    }
}

OperationTreeNode* OperationTree::cloneNodeWithLeaf(const OperationTreeNode* node)
{
    if (node == nullptr) {
        return nullptr;
    }
    // Copying a node takes its filter and flag but not its links, which is why each child is
    // copied and attached separately below.
    auto* root = new OperationTreeNode(*node);
    std::vector<std::pair<const OperationTreeNode*, OperationTreeNode*>> work{{node, root}};
    while (!work.empty()) {
        const auto [from, to] = work.back();
        work.pop_back();
        if (from->getLeftChild() != nullptr) {
            to->setLeftChild(new OperationTreeNode(*from->getLeftChild()));
            work.emplace_back(from->getLeftChild(), to->getLeftChild());
        }
        if (from->getRightChild() != nullptr) {
            to->setRightChild(new OperationTreeNode(*from->getRightChild()));
            work.emplace_back(from->getRightChild(), to->getRightChild());
        }
    }
    return root;
}

// Leaves an empty tree that can be filled again. The mark also covers callers that set a new root
// directly afterwards.
void OperationTree::clear()
{
    destructNodeWithLeaf(m_root);
    m_root = nullptr;
    m_solid->markOutOfDate();
}

void OperationTree::setRootNode(const EngineSpatialFilter& filter)
{
    // The leaf clones the filter before clear() runs, so the filter may be one that this tree
    // holds.
    auto* leaf = new OperationTreeNode(filter);
    clear();
    m_root = leaf;
}

// The new filter becomes the newest operand over everything added so far. Starting from A, adding
// B with UNION and C with SUBTRACT gives SUBTRACT(UNION(A, B), C). The first filter has nothing to
// combine with, so its flag is ignored.
void OperationTree::addNode(const EngineSpatialFilter& filter, OperationTreeNode::OperationFlag flag)
{
    if (m_root == nullptr) {
        setRootNode(filter);
        return;
    }
    auto* leaf = new OperationTreeNode(filter);
    auto* inner = new OperationTreeNode(flag);
    inner->setLeftChild(m_root);
    inner->setRightChild(leaf);
    m_root = inner;
    m_solid->markOutOfDate();
}

// Reverses the last addNode() or mergeTree(): SUBTRACT(UNION(A, B), C) becomes UNION(A, B). After
// a merge, the whole merged subtree goes. A single operand leaves an empty tree.
void OperationTree::popNode()
{
    if (m_root == nullptr) {
        return;
    }
    if (m_root->isLeaf() || m_root->isEmptyOperand()) {
        clear();
        return;
    }
    OperationTreeNode* old = m_root;
    destructNodeWithLeaf(old->getRightChild());
    m_root = old->getLeftChild();
    // Deletes just the old inner node. Its left subtree lives on as the new root, because a node
    // does not delete its children.
    delete old;
    m_solid->markOutOfDate();
}

// Keeps the newest operand instead: SUBTRACT(UNION(A, B), C) becomes C alone, and the flag that
// joined the two sides is lost.
void OperationTree::popLeftNode()
{
    if (m_root == nullptr) {
        return;
    }
    if (m_root->isLeaf() || m_root->isEmptyOperand()) {
        clear();
        return;
    }
    OperationTreeNode* old = m_root;
    destructNodeWithLeaf(old->getLeftChild());
    m_root = old->getRightChild();
    delete old;
    m_solid->markOutOfDate();
}

void OperationTree::mergeTree(const OperationTree& other, OperationTreeNode::OperationFlag flag)
{
    if (other.m_root == nullptr) {
        return;
    }
    // Copied before the root changes, so a tree can be merged with itself and the copy holds the
    // old content.
    OperationTreeNode* copy = cloneNodeWithLeaf(other.m_root);
    m_solid->markOutOfDate();
    if (m_root == nullptr) {
        m_root = copy;
        return;
    }
    auto* inner = new OperationTreeNode(flag);
    inner->setLeftChild(m_root);
    inner->setRightChild(copy);
    m_root = inner;
}

// Follows right links from the root and returns the last node, which the tree still owns. The
// parent is set to null when that node is the root or the tree is empty; pass null if it is not
// needed.
OperationTreeNode* OperationTree::getMostRightLeafNode(OperationTreeNode** parent)
{
    OperationTreeNode* above = nullptr;
    OperationTreeNode* node = m_root;
    while (node != nullptr && node->getRightChild() != nullptr) {
        above = node;
        node = node->getRightChild();
    }
    if (parent != nullptr) {
        *parent = above;
    }
    return node;
}

// Binds the other tree to the newest operand only, not to the whole result. Merging C with
// INTERSECT into SUBTRACT(A, B) gives SUBTRACT(A, INTERSECT(B, C)), where mergeTree() gives
// INTERSECT(SUBTRACT(A, B), C).
void OperationTree::mergeTreeToMostRightLeafNode(const OperationTree& other,
                                                 OperationTreeNode::OperationFlag flag)
{
    if (other.m_root == nullptr) {
        return;
    }
    m_solid->markOutOfDate();
    OperationTreeNode* parent = nullptr;
    OperationTreeNode* leaf = getMostRightLeafNode(&parent);
    if (leaf == nullptr) {
        m_root = cloneNodeWithLeaf(other.m_root);
        return;
    }
    auto* inner = new OperationTreeNode(flag);
    inner->setLeftChild(leaf);
    // Cloned before the new inner node is hooked into the tree, so the copy shows the other tree
    // unchanged even when it is this one.
    inner->setRightChild(cloneNodeWithLeaf(other.m_root));
    if (parent == nullptr) {
        m_root = inner;
    } else {
        parent->setRightChild(inner);
    }
}

// The operand that popNode() would remove: the root's right child, or the root itself when it is
// the sole operand. Null for an empty tree; the node stays owned by the tree.
const OperationTreeNode* OperationTree::getBackNode() const
{
    if (m_root == nullptr || m_root->isLeaf() || m_root->isEmptyOperand()) {
        return m_root;
    }
    return m_root->getRightChild();
}

// Appends to the list without clearing it, and skips scans already there, including those the
// caller put in.
void OperationTree::getAllRelatedScans(std::vector<VoxelTreeRunTime*>& out) const
{
    // Leaves from left to right: the right child goes on the stack first.
    std::vector<const OperationTreeNode*> work;
    if (m_root != nullptr) {
        work.push_back(m_root);
    }
    while (!work.empty()) {
        const OperationTreeNode* node = work.back();
        work.pop_back();
        if (const auto* selection = dynamic_cast<const ekPointSelect*>(node->getImpFilter());
            selection != nullptr) {
            for (const ekPointEditCloudSave& tree : selection->getAllPointCloudEditTrees()) {
                if (tree.scan != nullptr && std::find(out.begin(), out.end(), tree.scan) == out.end()) {
                    out.push_back(tree.scan);
                }
            }
        }
        if (node->getRightChild() != nullptr) {
            work.push_back(node->getRightChild());
        }
        if (node->getLeftChild() != nullptr) {
            work.push_back(node->getLeftChild());
        }
    }
}

void OperationTree::updateSelectionVolumeByOffset(const QBTransform& offset)
{
    if (m_root != nullptr) {
        m_root->updateSelectionVolumeByOffset(offset);
    }
    // The volumes come from the selections that have just moved, so the stored ones no longer
    // match.
    m_solid->markOutOfDate();
}

// An empty tree adds no root element, so the saved element stays without one.
void OperationTree::onSave(CqmpOperationTree* element) const
{
    if (element != nullptr && m_root != nullptr) {
        m_root->onSave(element->addRootNode());
    }
}

void OperationTree::onSave(CqmpDeleteRegion* element) const
{
    if (element != nullptr && m_root != nullptr) {
        m_root->onSave(element->addRootNode());
    }
}

void OperationTree::onLoad(QBEngineState* state, OperationTreeIntermNode* record)
{
    // The old content goes even when the record is null or describes an empty tree; in those cases
    // the tree ends up empty.
    clear();
    if (record == nullptr ||
        (record->leaf == nullptr && record->operationFlag == OperationTreeNode::OPERATION_LEAF)) {
        return;
    }
    m_root = new OperationTreeNode(OperationTreeNode::OPERATION_LEAF);
    m_root->onLoad(state, record);
}

} // namespace Marvane::Tessaline::SDK::Engine
