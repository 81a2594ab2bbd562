#pragma once

// The deleted region: one operation tree of the selections the user deleted. Points inside it
// carry the region value 61; the project removes them from its scan files when it shrinks them.
//
// Threads: the host's thread changes it while no loader pass runs; the parallel passes and the
// loader read the tree without a lock.

#include <tessaline/Export.h>
#include <tessaline/filters/OperationTreeNode.h>

#include <memory>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpDeleteRegionManager;
class OperationTree;
class OperationTreeIntermNode;
class QBEngineState;

class TESSALINE_ENGINE_API PointDeletionManager {
public:
    // An empty tree.
    PointDeletionManager();
    PointDeletionManager(const PointDeletionManager& other);
    // A deep copy of the source's tree.
    PointDeletionManager& operator=(const PointDeletionManager& other);
    ~PointDeletionManager();

    // Appends a deep copy of the tree with the flag.
    void mergeSelectionNode(const OperationTree& tree, OperationTreeNode::OperationFlag flag);
    // Undoes the last merge: a subtraction root loses two operands (the subtracted part and what
    // it was merged with), any other root one.
    void popSelectionNode();
    bool isEmpty() const;
    void clear();
    // Empties the tree, then takes a deep copy of the given one's nodes.
    void setImpOperationTree(const OperationTree& tree);
    OperationTree& getImpOperationTree() { return *m_tree; }
    const OperationTree& getImpOperationTree() const { return *m_tree; }
    // A "DeleteRegion" child, holding the tree's "RootNode" when it is not empty. A null element
    // writes nothing.
    void onSave(CqmpDeleteRegionManager* element) const;
    // The tree loads the record; a null record changes nothing.
    void onLoad(QBEngineState* state, OperationTreeIntermNode* record);
    void updateSelectionVolumeByOffset(const QBTransform& offset);
    // Nothing to prepare.
    void beginNewSelection();

private:
    std::unique_ptr<OperationTree> m_tree;
};

} // namespace Marvane::Tessaline::SDK::Engine
