#pragma once

// A layer (region) of the project: a set of points that the selection manager builds from point
// selections and that culling, drawing and point listing show or hide. The region manager owns
// its layers; a removed layer keeps its place in the list and its index (which is handed out
// again) and counts as no layer: its points are treated as unassigned.
//
// A layer here carries its index, its visibility and its removed flag, and the colour and the
// locked, hovered and selected flags that point drawing shows. It holds no point selections yet
// (nothing can add one), so its region contains no point.
//
// Threads: the host's thread changes layers; the parallel selection passes and point listings
// read them while the host leaves them alone.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API ekLayer {
public:
    // Index -1 (until the host sets it), visible, not removed, colour (0, 0, 0), not locked,
    // hovered or selected.
    ekLayer() = default;
    ekLayer(const ekLayer&) = default;
    ekLayer& operator=(const ekLayer&) = default;
    virtual ~ekLayer();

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

    // After the project's coordinate system changed (coordinateSystem: the original system the
    // scans share, empty when they differ): each selection of the layer, oldest first, is marked
    // changed and rebuilds its volumes. False as soon as a selection made in another coordinate
    // system is met (names compared exactly) or a rebuild fails; the project then retires the
    // layer. True otherwise, and for a layer without selections, which is every layer here: it
    // holds none, so nothing needs rebuilding and the layer stays as it is.
    virtual bool updateAfterChangeCS(QBEngineState* engineState, const std::wstring& coordinateSystem);

private:
    int m_index = -1;
    bool m_visible = true;
    bool m_removed = false;
    QBVector3T<float> m_color;
    bool m_locked = false;
    bool m_hovered = false;
    bool m_selected = false;
};

// The pseudo-layer of the points that belong to no layer (region 0, and the regions of removed
// layers). Only its visibility is used; it is visible at first.
class TESSALINE_ENGINE_API UnassignedPointRegion : public ekLayer {
public:
    UnassignedPointRegion() = default;
    ~UnassignedPointRegion() override;
};

} // namespace Marvane::Tessaline::SDK::Engine
