/*
 * Holds the selection in progress as an operation tree, with statistics on its points and
 * overlapping layers beside it. The tree leans left: an inner node joins the older part, its left
 * child, to one newer operand on its right. leftEdge and operandsOf turn that shape into a list,
 * oldest first, which the query and update methods walk. clear resets tree and statistics
 * together, while adding, popping or setting a tree leaves the statistics as they are.
 */
#include <tessaline/filters/MultiPointSelect.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekPlaneSelect.h>
#include <tessaline/filters/ekPointSelect.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// The left edge from the root down: the inner nodes, and the left-most node at the end.
template <typename Node>
std::vector<Node*> leftEdge(Node* root)
{
    std::vector<Node*> edge;
    for (Node* node = root; node != nullptr; node = node->isLeaf() ? nullptr : node->getLeftChild()) {
        edge.push_back(node);
    }
    return edge;
}

// The operands along the left edge, oldest first.
template <typename Node>
std::vector<Node*> operandsOf(Node* root)
{
    const std::vector<Node*> edge = leftEdge(root);
    std::vector<Node*> operands;
    if (edge.empty()) {
        return operands;
    }
    // For (A + B) - C the edge is -, +, A. Its last node A is the first operand, and on the way
    // back up the right children add B and then C.
    operands.push_back(edge.back());
    for (auto it = edge.rbegin() + 1; it != edge.rend(); ++it) {
        operands.push_back((*it)->getRightChild());
    }
    return operands;
}

template <typename Selection, typename Node>
Selection* selectionOf(Node* operand)
{
    // An operand that is a subtree, or whose filter is of another type, gives null, so callers
    // must expect it.
    if (operand == nullptr || !operand->isLeaf()) {
        return nullptr;
    }
    return dynamic_cast<Selection*>(operand->getImpFilter());
}

} // namespace

PointTempSelectionManger::PointTempSelectionManger() : m_tree(std::make_unique<OperationTree>())
{
}

PointTempSelectionManger::PointTempSelectionManger(const PointTempSelectionManger& other)
    : m_tree(std::make_unique<OperationTree>(*other.m_tree)),
      m_hasOverlapWithExistingLayers(other.m_hasOverlapWithExistingLayers),
      m_hasPointInTempSelection(other.m_hasPointInTempSelection),
      m_overlapLayerIndices(other.m_overlapLayerIndices)
{
}

PointTempSelectionManger& PointTempSelectionManger::operator=(const PointTempSelectionManger& other)
{
    if (this != &other) {
        *m_tree = *other.m_tree;
        m_hasOverlapWithExistingLayers = other.m_hasOverlapWithExistingLayers;
        m_hasPointInTempSelection = other.m_hasPointInTempSelection;
        m_overlapLayerIndices = other.m_overlapLayerIndices;
    }
    return *this;
}

PointTempSelectionManger::~PointTempSelectionManger() = default;

void PointTempSelectionManger::addSelectionNode(const ekPointSelect& selection,
                                                OperationTreeNode::OperationFlag flag)
{
    m_tree->addNode(selection, flag);
}

void PointTempSelectionManger::popSelectionNode()
{
    m_tree->popNode();
}

void PointTempSelectionManger::clear()
{
    m_tree->clear();
    resetStatisticInfo();
}

bool PointTempSelectionManger::isEmpty() const
{
    return m_tree->isEmpty();
}

void PointTempSelectionManger::setImpOperationTree(const OperationTree& tree)
{
    *m_tree = tree;
}

void PointTempSelectionManger::updateSelectionVolumeByOffset(const QBTransform& offset)
{
    m_tree->updateSelectionVolumeByOffset(offset);
}

std::vector<int> PointTempSelectionManger::getOverlapLayerIndices() const
{
    return std::vector<int>(m_overlapLayerIndices.begin(), m_overlapLayerIndices.end());
}

void PointTempSelectionManger::resetStatisticInfo()
{
    m_overlapLayerIndices.clear();
    m_hasOverlapWithExistingLayers = false;
    m_hasPointInTempSelection = false;
}

std::vector<OperationTreeNode*> PointTempSelectionManger::leftEdgeOperands()
{
    return operandsOf(tree().getRootNode());
}

std::vector<const ekPointSelect*> PointTempSelectionManger::getSelectionList() const
{
    std::vector<const ekPointSelect*> selections;
    for (const OperationTreeNode* operand : operandsOf(m_tree->getRootNode())) {
        // Null entries are kept, so that entry i + 1 is the operand joined by flag i of
        // getSelectionListOperationFlag.
        selections.push_back(selectionOf<const ekPointSelect>(operand));
    }
    return selections;
}

std::vector<OperationTreeNode::OperationFlag> PointTempSelectionManger::getSelectionListOperationFlag() const
{
    // unique_ptr does not pass on constness, so the cast is needed to pick the const getRootNode
    // and with it the const node type of the vector.
    const std::vector<const OperationTreeNode*> edge =
        leftEdge(static_cast<const OperationTree&>(*m_tree).getRootNode());
    std::vector<OperationTreeNode::OperationFlag> flags;
    // Every node of the edge but the left-most one is an inner node, newest first.
    for (auto it = edge.rbegin(); it != edge.rend(); ++it) {
        // The left-most node joins nothing and gives no flag, so n operands yield n - 1 flags. For
        // (A + B) - C they are + and then -.
        if (!(*it)->isLeaf() && (*it)->getLeftChild() != nullptr) {
            flags.push_back((*it)->getOperationFlag());
        }
    }
    return flags;
}

void PointTempSelectionManger::setPointCloudEditTreeVisibility(const VoxelTreeRunTime* scan, bool visible)
{
    // Operands that are single selections are reached; one that is a subtree of its own is passed
    // over.
    for (OperationTreeNode* operand : leftEdgeOperands()) {
        if (auto* selection = selectionOf<ekPointSelect>(operand); selection != nullptr) {
            selection->setPointCloudEditTreeVisibility(scan, visible);
        }
    }
}

void PointTempSelectionManger::updatePlaneSelection(double thickness)
{
    for (OperationTreeNode* operand : leftEdgeOperands()) {
        // A MultiPointSelect is handed the thickness to apply itself, and operands of other types
        // stay unchanged.
        if (auto* plane = selectionOf<ekPlaneSelect>(operand); plane != nullptr) {
            plane->setPlaneThickness(thickness);
        } else if (auto* multi = selectionOf<MultiPointSelect>(operand); multi != nullptr) {
            multi->updatePlaneSelectThickness(thickness);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
