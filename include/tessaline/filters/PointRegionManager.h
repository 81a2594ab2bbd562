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

#include <common/QBVector3T.h>

#include <memory>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class UnassignedPointRegion;
class ekLayer;

class TESSALINE_ENGINE_API PointRegionManager {
public:
    static constexpr int kDefaultRegionColorCount = 256;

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
    // ignored.
    void addLayer(ekLayer* layer);
    // Marks the first layer whose index is the given layer's as removed (nothing is deleted);
    // false when no layer has that index or the argument is null.
    bool removeLayer(const ekLayer* layer);

    void setUnassignedRegionVisible(bool visible);
    bool getUnassignedRegionVisible() const;

    // Row index of the fixed table of 256 colours, components 0 to 255 (not scaled): rows 0 to 11
    // a fixed set, 12 to 249 shade series of 24 hues, 250 to 255 greys. An index outside 0 to 255
    // is logged and gives (0, 0, 0).
    static QBVector3T<float> getDefaultRegionColorForIndex(int index);

private:
    std::vector<ekLayer*> m_layers;
    std::unique_ptr<UnassignedPointRegion> m_unassignedRegion;
};

} // namespace Marvane::Tessaline::SDK::Engine
