#pragma once

// A record with which the host keeps a selection region together with an id and an index, for
// the annotations it attaches to regions of the point cloud. The record owns its tree; the engine
// neither makes nor reads these records.

#include <tessaline/Export.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class OperationTree;

class TESSALINE_ENGINE_API QBAnnotatedSelection {
public:
    // No tree, a new id, index -1.
    QBAnnotatedSelection();
    // The id, the index and a deep copy of the tree (none when the source has none).
    QBAnnotatedSelection(const QBAnnotatedSelection& other);
    QBAnnotatedSelection& operator=(const QBAnnotatedSelection& other);
    // Releases the tree.
    virtual ~QBAnnotatedSelection();

    // Takes the tree over. A null tree, or the tree already held, changes nothing; otherwise the
    // tree held so far is released.
    void setOperationTree(OperationTree* tree);
    const OperationTree* getOperationTree() const { return m_tree; }
    void setId(const std::wstring& id) { m_id = id; }
    const std::wstring& getId() const { return m_id; }
    void setIndex(int index) { m_index = index; }
    int getIndex() const { return m_index; }

private:
    OperationTree* m_tree = nullptr;
    std::wstring m_id;
    int m_index = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
