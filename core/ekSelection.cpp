/*
 * Keeps the picked nodes, faces, edges and vertices in four lists of pointers, along with a box
 * around them; no item is deleted here. Each add or remove goes through a shared helper, and one
 * that changes its list makes updateBounds build the box anew from all four lists. Adding and
 * removing leave an item's selected flag alone, while the clear methods switch it off.
 * copySelectionToCopyBuffer gathers the listed nodes and a separate box for them.
 */
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekSceneNode.h>
#include <tessaline/core/ekSelection.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// With three nodes listed, getNodeAt(5) logs "Error --> ekSelection::getNodeAt(): expected an
// index from 0 to 2, got 5".
void logExpected(const wchar_t* method, const std::wstring& expected, const std::wstring& got)
{
    // The text starts as a std::wstring because two plain character pointers cannot be joined with
    // +.
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ekSelection::") + method + L"(): expected " +
                                        expected + L", got " + got,
                                    true);
}

// Adding the same item twice gives true, then false, and one entry stays in the list, so a single
// removal is enough. A duplicate is refused silently, a null with a log line. The search is
// linear, so each add costs more as the list grows.
template <typename T>
bool addOnce(std::vector<T*>& list, T* item, const wchar_t* method, const wchar_t* what)
{
    if (item == nullptr) {
        logExpected(method, what, L"null");
        return false;
    }
    if (std::find(list.begin(), list.end(), item) != list.end()) {
        return false;
    }
    list.push_back(item);
    return true;
}

// Null needs no check of its own: addOnce keeps it out of the lists, so it is simply not found.
// Erasing closes the gap, so the items behind it move down one index; a loop that removes by index
// must allow for that.
template <typename T>
bool removeListed(std::vector<T*>& list, T* item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) {
        return false;
    }
    list.erase(found);
    return true;
}

template <typename T>
T* listedAt(const std::vector<T*>& list, int index, const wchar_t* method)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        // The size is made signed before 1 is taken off: for an empty list the text then says -1,
        // where an unsigned size would wrap round to a huge number.
        logExpected(method, L"an index from 0 to " + std::to_wstring(static_cast<long long>(list.size()) - 1),
                    std::to_wstring(index));
        return nullptr;
    }
    return list[static_cast<std::size_t>(index)];
}

} // namespace

bool ekSelection::addNodeToSelection(ekSceneNode* node)
{
    if (!addOnce(m_nodes, node, L"addNodeToSelection", L"a node")) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::addFaceToSelection(ekFace* face)
{
    if (!addOnce(m_faces, face, L"addFaceToSelection", L"a face")) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::addEdgeToSelection(ekEdge* edge)
{
    if (!addOnce(m_edges, edge, L"addEdgeToSelection", L"an edge")) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::addVertexToSelection(ekRenderVert* vertex)
{
    if (!addOnce(m_vertices, vertex, L"addVertexToSelection", L"a vertex")) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::removeNodeFromSelection(ekSceneNode* node)
{
    if (!removeListed(m_nodes, node)) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::removeFaceFromSelection(ekFace* face)
{
    if (!removeListed(m_faces, face)) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::removeEdgeFromSelection(ekEdge* edge)
{
    if (!removeListed(m_edges, edge)) {
        return false;
    }
    updateBounds();
    return true;
}

bool ekSelection::removeVertexFromSelection(ekRenderVert* vertex)
{
    if (!removeListed(m_vertices, vertex)) {
        return false;
    }
    updateBounds();
    return true;
}

void ekSelection::clearNodeSelection()
{
    // The flags are switched off while the list still names the nodes. Each pointer is followed
    // here, so a node must be taken out of the selection before it is destroyed.
    for (ekSceneNode* node : m_nodes) {
        node->setSelected(false);
    }
    m_nodes.clear();
}

void ekSelection::clearFaceSelection()
{
    for (ekFace* face : m_faces) {
        face->setSelected(false);
    }
    m_faces.clear();
    updateBounds();
}

void ekSelection::clearEdgeSelection()
{
    for (ekEdge* edge : m_edges) {
        edge->setSelected(false);
    }
    m_edges.clear();
    updateBounds();
}

void ekSelection::clearVertexSelection()
{
    for (ekRenderVert* vertex : m_vertices) {
        vertex->setSelected(false);
    }
    m_vertices.clear();
    updateBounds();
}

void ekSelection::clearAll()
{
    clearFaceSelection();
    clearNodeSelection();
    clearVertexSelection();
    updateBounds();
    clearEdgeSelection();
}

int ekSelection::getNodeSize() const
{
    return static_cast<int>(m_nodes.size());
}

int ekSelection::getFaceSize() const
{
    return static_cast<int>(m_faces.size());
}

int ekSelection::getEdgeSize() const
{
    return static_cast<int>(m_edges.size());
}

int ekSelection::getVertexSize() const
{
    return static_cast<int>(m_vertices.size());
}

ekSceneNode* ekSelection::getNodeAt(int index) const
{
    return listedAt(m_nodes, index, L"getNodeAt");
}

ekFace* ekSelection::getFaceAt(int index) const
{
    return listedAt(m_faces, index, L"getFaceAt");
}

ekEdge* ekSelection::getEdgeAt(int index) const
{
    return listedAt(m_edges, index, L"getEdgeAt");
}

ekRenderVert* ekSelection::getVertexAt(int index) const
{
    return listedAt(m_vertices, index, L"getVertexAt");
}

// Replaces the former buffer and its box instead of adding to them, and returns the number of
// nodes now held. The buffer takes the listed pointers, not duplicates of the nodes.
int ekSelection::copySelectionToCopyBuffer()
{
    m_copyBounds.clear();
    m_copyBuffer.clear();
    for (ekSceneNode* node : m_nodes) {
        if (!node->getBoundingBox().isEmpty()) {
            m_copyBounds.updateBounds(node->getBoundingBox());
        }
        // A node without a box still marks where it stands.
        m_copyBounds.updateBounds(node->getTranslation());
        m_copyBuffer.push_back(node);
    }
    return static_cast<int>(m_copyBuffer.size());
}

void ekSelection::updateBounds()
{
    // Starts from nothing because a box that only grows could not shrink when an item leaves.
    m_bounds.clear();
    for (const ekSceneNode* node : m_nodes) {
        m_bounds.updateBounds(node->getBoundingBox());
    }
    for (ekFace* face : m_faces) {
        m_bounds.updateBounds(*face->getBounds());
    }
    // An edge made without ends (ekEdge's default) has nothing to add.
    for (const ekEdge* edge : m_edges) {
        for (const ekRenderVert* end : {edge->getP1(), edge->getP2()}) {
            if (end != nullptr) {
                m_bounds.updateBounds(end->position);
            }
        }
    }
    for (const ekRenderVert* vertex : m_vertices) {
        m_bounds.updateBounds(vertex->position);
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
