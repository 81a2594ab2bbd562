#pragma once

// The list of layers of the project and the unassigned region, owned by the selection manager.
// Layers are found by position: the layer of region value r (1 to 60) is the one at position
// r - 1. Removing a layer only marks it; it keeps its position and index.
//
// The default region colours are the palette of the layers and of the loaders' colouring by
// segment.
//
// Threads: the host's thread changes the list; the selection passes, culling, drawing and point
// listings read it while the host leaves it alone.

#include <tessaline/Export.h>
#include <tessaline/filters/OperationTreeNode.h>

#include <common/QBVector3T.h>

#include <memory>
#include <string>
#include <vector>

class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpRegionManager;
class OperationTree;
class QBEngineState;
class RegionManagerNode;
class UnassignedPointRegion;
class VoxelContainer;
class VoxelTreeRunTime;
class ekLayer;

class TESSALINE_ENGINE_API PointRegionManager {
public:
    static constexpr int kDefaultRegionColorCount = 256;
    // Layer indices run from 1 to 60: 61 marks deleted points, 62 the temporary selection's
    // rebuilt selections and 64 "no layer".
    static constexpr int kMaxLayers = 60;

    // No layers; a new unassigned region, visible.
    PointRegionManager();
    // Deletes the layers and the unassigned region.
    ~PointRegionManager();
    // The manager owns its layers: it is not copied.
    PointRegionManager(const PointRegionManager&) = delete;
    PointRegionManager& operator=(const PointRegionManager&) = delete;

    // Deletes every layer and empties the list; the unassigned region stays.
    void clear();
    // Layers in the list, removed ones included.
    int getNumLayers() const { return static_cast<int>(m_layers.size()); }
    // Layers not removed.
    unsigned long long getActiveLayerCt() const;
    // The layer at a position of the list (0-based); null outside 0 .. getNumLayers() - 1.
    ekLayer* getLayerAt(int position);
    const ekLayer* getLayerAt(int position) const;
    // Takes ownership. A layer of the list with the same index is deleted and the new one takes
    // its position; otherwise the new one is appended. Null, or a layer already in the list, is
    // ignored. A layer whose index lies above 60, or that would be a 61st, is refused with a log
    // line and deleted.
    void addLayer(ekLayer* layer);
    // Marks the first layer whose index is the given layer's as removed (nothing is deleted);
    // false when no layer has that index or the argument is null.
    bool removeLayer(const ekLayer* layer);

    // Set and read by the host; not owned. Null at first and after clear.
    void setCurrentSelectedLayer(ekLayer* layer) { m_currentSelectedLayer = layer; }
    ekLayer* getCurrentSelectedLayer() const { return m_currentSelectedLayer; }
    // The layer at position index - 1 merges a copy of the tree; false for a removed layer or a
    // position outside the list.
    bool addSelectionNodeToLayer(int index, const OperationTree& tree, OperationTreeNode::OperationFlag flag);
    // The index of the first removed layer; else one above the largest index (1 for no layers);
    // -1 when 60 layers are listed and none is removed.
    int firstAvailableLayerIndex() const;
    // The layer at position p gets index p + 1.
    void updateAllLayerIndices();
    // The index of the first layer of that id; 0 when none.
    int getLayerIndexById(const std::wstring& id) const;
    // The id of the first layer of that index; empty when none.
    std::wstring getLayerIdByIndex(int index) const;
    // The scans of that layer's selections; empty when no layer has the id.
    std::vector<VoxelTreeRunTime*> getAllRelatedScansByLayerId(const std::wstring& id) const;
    // The layers not removed whose selections apply to a scan of that id, each once, in list
    // order.
    std::vector<ekLayer*> getAllRelatedLayersByScanId(const std::wstring& scanId) const;
    // Hides every layer; then shows the layer at position index - 1 (none for -1).
    void isolateLayer(int index);
    // The same with a list of indices (a null list or a count below 1 only hides every layer).
    void isolateLayers(const int* indices, int count);
    // Unassigned region visible: hidden when a hidden layer (not removed) holds the point.
    // Unassigned region hidden: shown only when a visible layer (not removed) holds it. The
    // deletion is not asked.
    bool isPointHidden(const VoxelContainer* container, const QBVector3T<double>& point) const;
    void updataSelectionVolumesByOffset(const QBTransform& offset);
    // "RegionArray" with one "Layer" per layer; a removed layer is written as a blank default
    // layer carrying its index and the removed flag. A null element writes nothing.
    void onSave(CqmpRegionManager* element) const;
    // One new layer per record, appended (through addLayer, so the limits hold).
    void onLoad(QBEngineState* state, RegionManagerNode* record);
    void setUnassignedRegionVisible(bool visible);
    bool getUnassignedRegionVisible() const;

    // Row index of the fixed table of 256 colours, components 0 to 255 (not scaled): rows 0 to 11
    // a fixed set, 12 to 249 shade series of 24 hues, 250 to 255 greys. An index outside 0 to 255
    // is logged and gives (0, 0, 0).
    static QBVector3T<float> getDefaultRegionColorForIndex(int index);

private:
    bool checkPointHiddenDefaultRegionVisible(const VoxelContainer* container,
                                              const QBVector3T<double>& point) const;
    bool checkPointHiddenDefaultRegionHidden(const VoxelContainer* container,
                                             const QBVector3T<double>& point) const;

    ekLayer* m_currentSelectedLayer = nullptr;
    std::vector<ekLayer*> m_layers;
    std::unique_ptr<UnassignedPointRegion> m_unassignedRegion;
};

} // namespace Marvane::Tessaline::SDK::Engine
