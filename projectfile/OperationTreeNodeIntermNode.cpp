#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

template <typename Kind>
bool copyAsKind(const SelectionNode& source, std::unique_ptr<SelectionNode>& copy)
{
    const auto* kind = dynamic_cast<const Kind*>(&source);
    if (kind == nullptr) {
        return false;
    }
    copy = std::make_unique<Kind>(*kind);
    return true;
}

// A new record of the source's own kind; null for a record of none of the six kinds.
std::unique_ptr<SelectionNode> copySelectionRecord(const SelectionNode& source)
{
    std::unique_ptr<SelectionNode> copy;
    copyAsKind<RectangleSelectionNode>(source, copy) || copyAsKind<LassoSelectionNode>(source, copy) ||
        copyAsKind<PlaneSelectionNode>(source, copy) || copyAsKind<SphereSelectionNode>(source, copy) ||
        copyAsKind<MultiSelectionNode>(source, copy) || copyAsKind<OctreeSelectionNode>(source, copy);
    return copy;
}

} // namespace

OperationTreeNodeIntermNode::OperationTreeNodeIntermNode() = default;

OperationTreeNodeIntermNode::OperationTreeNodeIntermNode(const OperationTreeNodeIntermNode& other)
    : operationFlag(other.operationFlag)
{
    if (other.leaf) {
        leaf = copySelectionRecord(*other.leaf);
    }
    if (other.right) {
        right = std::make_unique<OperationTreeNodeIntermNode>(*other.right);
    }
    if (other.left) {
        left = std::make_unique<OperationTreeNodeIntermNode>(*other.left);
    }
}

OperationTreeNodeIntermNode::OperationTreeNodeIntermNode(OperationTreeNodeIntermNode&& other) noexcept =
    default;

OperationTreeNodeIntermNode OperationTreeNodeIntermNode::operator=(const OperationTreeNodeIntermNode& other)
{
    // other may be this node or one of its own parts: copy it whole before anything of this node
    // is released. The old leaf and parts go with the copy.
    OperationTreeNodeIntermNode copy(other);
    std::swap(operationFlag, copy.operationFlag);
    leaf.swap(copy.leaf);
    left.swap(copy.left);
    right.swap(copy.right);
    return *this;
}

OperationTreeNodeIntermNode::~OperationTreeNodeIntermNode()
{
    right.reset();
    left.reset();
    leaf.reset();
}

OperationTreeIntermNode::OperationTreeIntermNode() = default;

OperationTreeIntermNode::OperationTreeIntermNode(const OperationTreeIntermNode& other) = default;

OperationTreeIntermNode::OperationTreeIntermNode(OperationTreeIntermNode&& other) noexcept = default;

OperationTreeIntermNode OperationTreeIntermNode::operator=(const OperationTreeIntermNode& other)
{
    OperationTreeNodeIntermNode::operator=(other);
    return *this;
}

OperationTreeIntermNode::~OperationTreeIntermNode() = default;

} // namespace Marvane::Tessaline::SDK::Engine
