/*
 * Gives a selection sole ownership of a heap-allocated operation tree, next to its id and index.
 * Copies clone the tree but keep the source's id; only default construction creates a new one.
 */
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/QBAnnotatedSelection.h>

#include <common/QBUUID.h>

namespace Marvane::Tessaline::SDK::Engine {

QBAnnotatedSelection::QBAnnotatedSelection() : m_id(QBUUID::CreateLegacyString())
{
}

QBAnnotatedSelection::QBAnnotatedSelection(const QBAnnotatedSelection& other)
    : m_tree(other.m_tree != nullptr ? new OperationTree(*other.m_tree) : nullptr), m_id(other.m_id),
      m_index(other.m_index)
{
}

QBAnnotatedSelection& QBAnnotatedSelection::operator=(const QBAnnotatedSelection& other)
{
    if (this != &other) {
        // Clone before deleting, so a failed allocation leaves this object unchanged.
        OperationTree* copy = other.m_tree != nullptr ? new OperationTree(*other.m_tree) : nullptr;
        delete m_tree;
        m_tree = copy;
        m_id = other.m_id;
        m_index = other.m_index;
    }
    return *this;
}

QBAnnotatedSelection::~QBAnnotatedSelection()
{
    delete m_tree;
}

void QBAnnotatedSelection::setOperationTree(OperationTree* tree)
{
    // Null is ignored, so a tree cannot be cleared here. The held tree is skipped too, because the
    // delete below would free it. Any other tree becomes owned.
    if (tree == nullptr || tree == m_tree) {
        return;
    }
    delete m_tree;
    m_tree = tree;
}

} // namespace Marvane::Tessaline::SDK::Engine
