/*
 * Groups point selections in an operation tree, together with the name, colour, bounds and state
 * flags of the layer. Selections and other trees are added with an operation flag, and offsets are
 * handed to the tree, whereas a change of coordinate system is walked through node by node here.
 * The methods use m_tree without a null check, so it must hold a tree at all times; the
 * constructors, assignment and loading each put a complete one in place.
 */
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelect.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SelectionLoadRecords.h>

#include <common/QBUUID.h>
#include <utility/QBStringUtils.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

ekLayer::ekLayer() : m_id(QBUUID::CreateLegacyString()), m_tree(std::make_unique<OperationTree>())
{
}

// The tree is copied in depth, but m_id is taken over as it is, so a clone carries the same id as
// its source.
ekLayer::ekLayer(const ekLayer& other)
    : m_coordinateSystemHasChanged(other.m_coordinateSystemHasChanged), m_index(other.m_index),
      m_selectionBounds(other.m_selectionBounds), m_name(other.m_name), m_color(other.m_color),
      m_visible(other.m_visible), m_id(other.m_id), m_locked(other.m_locked), m_hovered(other.m_hovered),
      m_selected(other.m_selected), m_removed(other.m_removed),
      m_tree(std::make_unique<OperationTree>(*other.m_tree))
{
}

ekLayer& ekLayer::operator=(const ekLayer& other)
{
    if (this != &other) {
        // The tree is copied before any field is touched: if that copy throws, this layer is still
        // unchanged.
        auto tree = std::make_unique<OperationTree>(*other.m_tree);
        m_coordinateSystemHasChanged = other.m_coordinateSystemHasChanged;
        m_index = other.m_index;
        m_selectionBounds = other.m_selectionBounds;
        m_name = other.m_name;
        m_color = other.m_color;
        m_visible = other.m_visible;
        m_id = other.m_id;
        m_locked = other.m_locked;
        m_hovered = other.m_hovered;
        m_selected = other.m_selected;
        m_removed = other.m_removed;
        m_tree = std::move(tree);
    }
    return *this;
}

ekLayer::~ekLayer() = default;

ekLayer* ekLayer::clone() const
{
    return new ekLayer(*this);
}

void ekLayer::addToLayer(ekPointSelect* selection, OperationTreeNode::OperationFlag flag)
{
    if (selection != nullptr) {
        m_tree->addNode(*selection, flag);
    }
}

void ekLayer::mergeSelectionNode(const OperationTree& tree, OperationTreeNode::OperationFlag flag)
{
    m_tree->mergeTree(tree, flag);
}

void ekLayer::popSelectionNode()
{
    m_tree->popNode();
}

// Walks the tree with its own stack and updates each selection it meets. The first refusal ends
// the walk with false, and selections handled before it keep their new volumes, since nothing is
// rolled back. An empty tree counts as success.
bool ekLayer::updateAfterChangeCS(QBEngineState* state, const std::wstring& coordinateSystem)
{
    // The leaves from the oldest (left-most) to the newest.
    std::vector<OperationTreeNode*> work;
    if (m_tree->getRootNode() != nullptr) {
        work.push_back(m_tree->getRootNode());
    }
    while (!work.empty()) {
        OperationTreeNode* node = work.back();
        work.pop_back();
        if (auto* selection = dynamic_cast<ekPointSelect*>(node->getImpFilter()); selection != nullptr) {
            // Needed before updateVolumes: without the flag, coordinateSystemUpdateReference
            // returns null for a selection whose system already equals that of the scans,
            // updateVolumes would report false and the walk would stop.
            selection->setCoordinateSystemChanged(true);
            const std::wstring& own = selection->getCoordinateSystem();
            // A selection that names no coordinate system is accepted; one that names a different
            // system than the requested one ends the update.
            if (!own.empty() && !QBStringUtils::wequal(own, coordinateSystem, true)) {
                return false;
            }
            if (!selection->updateVolumes(state)) {
                return false;
            }
        }
        // The stack hands back the last node pushed, so the right child goes in first to let the
        // left, older side be visited before it.
        if (node->getRightChild() != nullptr) {
            work.push_back(node->getRightChild());
        }
        if (node->getLeftChild() != nullptr) {
            work.push_back(node->getLeftChild());
        }
    }
    return true;
}

void ekLayer::updataSelectionVolumesByOffset(const QBTransform& offset)
{
    m_tree->updateSelectionVolumeByOffset(offset);
}

int ekLayer::exportLayer(const std::wstring&)
{
    return -1;
}

// The hovered and selected flags and m_coordinateSystemHasChanged are not written. Colour and
// bounds are left out if their elements cannot be added.
void ekLayer::onSave(CqmpLayer* element) const
{
    if (element == nullptr) {
        return;
    }
    element->setId(m_id);
    element->setName(m_name);
    element->setIndex(m_index);
    element->setVisible(m_visible ? 1 : 0);
    element->setLocked(m_locked ? 1 : 0);
    element->setRemoved(m_removed ? 1 : 0);
    if (CqmpColor* color = element->addColor(); color != nullptr) {
        color->setR(static_cast<double>(m_color.x));
        color->setG(static_cast<double>(m_color.y));
        color->setB(static_cast<double>(m_color.z));
    }
    if (CqmpSelectionBounds* bounds = element->addSelectionBounds(); bounds != nullptr) {
        auto write = [](auto* corner, const QBVector3T<double>& value) {
            if (corner != nullptr) {
                corner->setX(value.x);
                corner->setY(value.y);
                corner->setZ(value.z);
            }
        };
        write(bounds->addMin(), m_selectionBounds.getMin());
        write(bounds->addMax(), m_selectionBounds.getMax());
    }
    // An empty tree adds no element at all, rather than an empty one.
    if (!m_tree->isEmpty()) {
        m_tree->onSave(element->addOperationTree());
    }
}

void ekLayer::onLoad(QBEngineState* state, LayerNode* record)
{
    if (record == nullptr) {
        return;
    }
    m_id = record->id;
    m_index = record->index;
    m_color = QBVector3T<float>(record->color[0], record->color[1], record->color[2]);
    m_visible = record->visible;
    m_name = record->name;
    m_selectionBounds = record->boundingBox;
    m_locked = record->locked;
    m_removed = record->removed;
    // The record is read into a new tree that takes the old one's place once loading is done, so
    // selections from before are dropped and not mixed with the loaded ones.
    auto tree = std::make_unique<OperationTree>();
    tree->onLoad(state, &record->tree);
    m_tree = std::move(tree);
}

UnassignedPointRegion::UnassignedPointRegion() = default;

UnassignedPointRegion::~UnassignedPointRegion() = default;

} // namespace Marvane::Tessaline::SDK::Engine
