#pragma once

// A layer (region) of the project: a set of points that the selection manager builds from point
// selections and that culling, drawing and point listing show or hide. The region manager owns
// its layers; a removed layer keeps its place in the list and its index (which is handed out
// again) and counts as no layer: its points are treated as unassigned.
//
// A layer owns its region as an operation tree of point selections; copies hold deep copies of
// the tree. Its selection bounds are saved, loaded and copied, never computed.
//
// Threads: the host's thread changes layers; the parallel selection passes and point listings
// read them while the host leaves them alone.

#include <tessaline/Export.h>
#include <tessaline/filters/OperationTreeNode.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <memory>
#include <string>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpLayer;
class LayerNode;
class OperationTree;
class QBEngineState;
class ekPointSelect;

class TESSALINE_ENGINE_API ekLayer {
public:
    // Index -1 (until the host sets it), visible, not removed, colour (0, 0, 0), not locked,
    // hovered or selected, an empty name, selection bounds at the origin, a new id and an empty
    // tree.
    ekLayer();
    // Every field and a deep copy of the tree.
    ekLayer(const ekLayer& other);
    ekLayer& operator=(const ekLayer& other);
    // The virtual operations, in this order. Releases the tree.
    virtual ~ekLayer();
    virtual ekLayer* clone() const;
    // Attributes "Id", "Name", "Index", "Visible", "Locked", "Removed"; "Color"; "SelectionBounds";
    // "OperationTree" with the tree's "RootNode" when the tree is not empty. A null element writes
    // nothing.
    virtual void onSave(CqmpLayer* element) const;
    // Id, index, colour, visible, name, bounds, locked and removed from the record, and a new tree
    // loaded from its tree record (hovered and selected stay). A null record changes nothing.
    virtual void onLoad(QBEngineState* state, LayerNode* record);
    // Appends a clone of the selection (a null selection is ignored).
    virtual void addToLayer(ekPointSelect* selection, OperationTreeNode::OperationFlag flag);
    // Every selection of the tree, oldest first: its coordinate-system-changed flag is set; one made
    // in another (non-empty) coordinate system answers false at once, as does a failed update.
    virtual bool updateAfterChangeCS(QBEngineState* state, const std::wstring& coordinateSystem);
    virtual void updataSelectionVolumesByOffset(const QBTransform& offset);

    // Appends a deep copy of the tree.
    void mergeSelectionNode(const OperationTree& tree, OperationTreeNode::OperationFlag flag);
    // Removes the newest operand.
    void popSelectionNode();
    OperationTree& getOperationTree() { return *m_tree; }
    const OperationTree& getOperationTree() const { return *m_tree; }
    // Not supported: -1.
    int exportLayer(const std::wstring& path);
    bool getCoordinateSystemHasChanged() const { return m_coordinateSystemHasChanged; }
    const QBBox& getBoundingBox() const { return m_selectionBounds; }
    const std::wstring& getLayerName() const { return m_name; }
    void setLayerName(const std::wstring& name) { m_name = name; }
    const std::wstring& getLayerId() const { return m_id; }
    void setLayerId(const std::wstring& id) { m_id = id; }

    // The layer's region value (1 to 60 once placed: the layer at position p of the region
    // manager's list carries p + 1).
    int getLayerIndex() const { return m_index; }
    void setLayerIndex(int index) { m_index = index; }
    bool getLayerVisible() const { return m_visible; }
    void setLayerVisible(bool visible) { m_visible = visible; }
    bool isLayerRemoved() const { return m_removed; }
    void setLayerRemoved(bool removed) { m_removed = removed; }
    // Red, green, blue from 0 to 1: the colour point drawing gives the layer's points.
    const QBVector3T<float>& getLayerColor() const { return m_color; }
    void setLayerColor(const QBVector3T<float>& color) { m_color = color; }
    bool isLayerLocked() const { return m_locked; }
    void setLayerLocked(bool locked) { m_locked = locked; }
    // Set by the host while the pointer is over the layer, or the layer is picked in its list;
    // point drawing highlights the layer's points.
    bool getLayerHovered() const { return m_hovered; }
    void setLayerHovered(bool hovered) { m_hovered = hovered; }
    bool getLayerSelected() const { return m_selected; }
    void setLayerSelected(bool selected) { m_selected = selected; }

private:
    bool m_coordinateSystemHasChanged = false;
    int m_index = -1;
    QBBox m_selectionBounds{QBVector3T<double>(0, 0, 0), QBVector3T<double>(0, 0, 0)};
    std::wstring m_name;
    QBVector3T<float> m_color;
    bool m_visible = true;
    std::wstring m_id;
    bool m_locked = false;
    bool m_hovered = false;
    bool m_selected = false;
    bool m_removed = false;
    std::unique_ptr<OperationTree> m_tree;
};

// The pseudo-layer of the points that belong to no layer (region 0, and the regions of removed
// layers). Only its visibility is used; it is visible at first.
class TESSALINE_ENGINE_API UnassignedPointRegion : public ekLayer {
public:
    UnassignedPointRegion();
    ~UnassignedPointRegion() override;
};

} // namespace Marvane::Tessaline::SDK::Engine
