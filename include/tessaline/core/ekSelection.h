#pragma once

// The host's record of what is selected in the scene: whole scene nodes, mesh faces, mesh edges
// and mesh vertices, with the box around all of them, and a copy buffer of nodes with its own box
// for copy and paste. A plain value the host owns; the engine itself does not use it.
//
// The lists hold pointers the selection does not own and never checks beyond null: each holds an
// item at most once, in the order of addition, and the host removes what it deletes. Adding or
// removing an item leaves the item's own selected flag alone; the clearing operations reset the
// flags of the items they drop. Host thread only.

#include <tessaline/Export.h>

#include <common/QBBox.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class ekEdge;
class ekFace;
class ekRenderVert;
class ekSceneNode;

class TESSALINE_ENGINE_API ekSelection {
public:
    // Empty lists and empty boxes. Copies copy all seven members (the pointers, not the items).
    ekSelection() = default;
    ekSelection(const ekSelection&) = default;
    ekSelection& operator=(const ekSelection&) = default;
    ~ekSelection() = default;

    // False when the item is already listed (or null, logged); otherwise appended, the bounds
    // recomputed, true.
    bool addNodeToSelection(ekSceneNode* node);
    bool addFaceToSelection(ekFace* face);
    bool addEdgeToSelection(ekEdge* edge);
    bool addVertexToSelection(ekRenderVert* vertex);
    // False when the item is not listed; otherwise removed (the others keep their order), the
    // bounds recomputed, true.
    bool removeNodeFromSelection(ekSceneNode* node);
    bool removeFaceFromSelection(ekFace* face);
    bool removeEdgeFromSelection(ekEdge* edge);
    bool removeVertexFromSelection(ekRenderVert* vertex);

    // Unselects every listed node and empties the list; the bounds stay as they were.
    void clearNodeSelection();
    // Each unselects its items, empties its list and recomputes the bounds from what is left.
    void clearFaceSelection();
    void clearEdgeSelection();
    void clearVertexSelection();
    // Faces, nodes and vertices cleared, the bounds recomputed, then the edges cleared: every list
    // and the bounds empty, every dropped item unselected.
    void clearAll();

    int getNodeSize() const;
    int getFaceSize() const;
    int getEdgeSize() const;
    int getVertexSize() const;
    // The item at that position; null, logged, outside 0 .. size - 1.
    ekSceneNode* getNodeAt(int index) const;
    ekFace* getFaceAt(int index) const;
    ekEdge* getEdgeAt(int index) const;
    ekRenderVert* getVertexAt(int index) const;

    std::vector<ekSceneNode*>& getNodeList() { return m_nodes; }
    const std::vector<ekSceneNode*>& getNodeList() const { return m_nodes; }
    std::vector<ekFace*>& getFaceList() { return m_faces; }
    const std::vector<ekFace*>& getFaceList() const { return m_faces; }
    std::vector<ekSceneNode*>& getCopiedSelection() { return m_copyBuffer; }
    const std::vector<ekSceneNode*>& getCopiedSelection() const { return m_copyBuffer; }

    // The box around the nodes' boxes, the faces' boxes, both ends of every edge and every vertex.
    const QBBox& getBounds() const { return m_bounds; }
    const QBBox& getCopyBounds() const { return m_copyBounds; }

    // The copy buffer := the selected nodes, in order; its box := each node's box (when not
    // empty) and its translation. Answers the number of nodes copied.
    int copySelectionToCopyBuffer();

private:
    // Nodes, faces, edges (both ends), then vertices, into a cleared box.
    void updateBounds();

    std::vector<ekSceneNode*> m_nodes;
    std::vector<ekEdge*> m_edges;
    std::vector<ekFace*> m_faces;
    std::vector<ekRenderVert*> m_vertices;
    QBBox m_bounds;
    std::vector<ekSceneNode*> m_copyBuffer;
    QBBox m_copyBounds;
};

} // namespace Marvane::Tessaline::SDK::Engine
