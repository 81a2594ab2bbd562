/*
 * Keeps a deletion selection as one operation tree and forwards merging, popping, saving, loading
 * and offsetting to it. The constructors create the tree and the manager owns it for life; copying
 * or setting replaces its contents with a deep copy, so two managers share no nodes.
 */
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/projectfile/CqmpElements.h>

namespace Marvane::Tessaline::SDK::Engine {

PointDeletionManager::PointDeletionManager() : m_tree(std::make_unique<OperationTree>())
{
}

PointDeletionManager::PointDeletionManager(const PointDeletionManager& other)
    : m_tree(std::make_unique<OperationTree>(*other.m_tree))
{
}

PointDeletionManager& PointDeletionManager::operator=(const PointDeletionManager& other)
{
    if (this != &other) {
        *m_tree = *other.m_tree;
    }
    return *this;
}

PointDeletionManager::~PointDeletionManager() = default;

void PointDeletionManager::mergeSelectionNode(const OperationTree& tree,
                                              OperationTreeNode::OperationFlag flag)
{
    m_tree->mergeTree(tree, flag);
}

// A subtraction takes two pops, so it goes together with the operand before it. With A, then B
// united, then C subtracted, one call leaves A; had C been united as well, A and B would remain.
void PointDeletionManager::popSelectionNode()
{
    const OperationTreeNode* root = m_tree->getRootNode();
    if (root == nullptr) {
        return;
    }
    // The flag is read before the pops, because popNode changes the root.
    const bool subtraction =
        !root->isLeaf() && root->getOperationFlag() == OperationTreeNode::OPERATION_SUBTRACT;
    m_tree->popNode();
    if (subtraction) {
        m_tree->popNode();
    }
}

bool PointDeletionManager::isEmpty() const
{
    return m_tree->isEmpty();
}

void PointDeletionManager::clear()
{
    m_tree->clear();
}

void PointDeletionManager::setImpOperationTree(const OperationTree& tree)
{
    // The assignment empties the tree and takes a deep copy of the other's nodes
    // (OperationTree::cloneNodeWithLeaf).
    *m_tree = tree;
}

void PointDeletionManager::onSave(CqmpDeleteRegionManager* element) const
{
    if (element != nullptr) {
        m_tree->onSave(element->addDeleteRegion());
    }
}

void PointDeletionManager::onLoad(QBEngineState* state, OperationTreeIntermNode* record)
{
    if (record != nullptr) {
        m_tree->onLoad(state, record);
    }
}

void PointDeletionManager::updateSelectionVolumeByOffset(const QBTransform& offset)
{
    m_tree->updateSelectionVolumeByOffset(offset);
}

void PointDeletionManager::beginNewSelection()
{
}

} // namespace Marvane::Tessaline::SDK::Engine
