#pragma once

// The reference grid a host shows under the scene: a square of lines in a plane, drawn through
// the renderer it is handed, with a plane that rays can hit (for placing things on the grid). A
// scene node the host owns, poses and draws; the engine neither creates nor saves it. It starts
// hidden. Its plane follows its pose at each updateAll (until the first one it is z = 0).
// Host thread only.

#include <tessaline/Export.h>
#include <tessaline/core/ekSceneNode.h>

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekConstructionGrid : public ekSceneNode {
public:
    // Class name "ekConstructionGrid", node name "Construction Grid", selection type 2, then
    // reset(): a new grid is hidden.
    ekConstructionGrid();
    ~ekConstructionGrid() override;
    // Copies go through onCopy and copyFrom.
    ekConstructionGrid(const ekConstructionGrid&) = delete;
    ekConstructionGrid& operator=(const ekConstructionGrid&) = delete;

    // Half extent 10, spacing 1, thickness 0.005, clipping on, the plane z = 0, node colour
    // (0.5, 1, 0.5, 1), hidden. The pose stays.
    void reset();

    // Half extent: the lines run from -width to +width.
    float getGridWidth() const { return m_gridWidth; }
    void setGridWidth(float width) { m_gridWidth = width; }
    // Spacing between neighbouring lines.
    float getGridSize() const { return m_gridSize; }
    void setGridSize(float size) { m_gridSize = size; }
    // Carried for the host; no grid operation reads them.
    float getPlaneThickness() const { return m_planeThickness; }
    void setPlaneThickness(float thickness) { m_planeThickness = thickness; }
    bool getClipObjects() const { return m_clipObjects; }
    void setClipObjects(bool clip) { m_clipObjects = clip; }
    const QBPlane& getPlane() const { return m_plane; }

    // While visible, the renderer's drawGrid with the half extent, the spacing, the transform and
    // the node colour; nothing for a half extent or spacing that is not a positive number (the
    // renderer's line loop would not end on a spacing of 0), or without a renderer. Answers 1.
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // Draws nothing: 0.
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // A new grid (owned by the caller) with this one's node state, name and five settings.
    ekSceneNode* onCopy() override;
    // The transform rebuilt; the plane := through the translation, normal the transform's turn of
    // (0, 0, 1).
    void updateAll() override;
    // False while hidden; otherwise where the ray meets the plane, anywhere on it (not only on
    // the drawn square).
    bool intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                       QBVector3T<double>& hit) override;

protected:
    // The node state (ekSceneNode::copyFrom) and the five settings.
    void copyFrom(const ekConstructionGrid& source);

private:
    float m_gridWidth = 10.0f;
    float m_gridSize = 1.0f;
    float m_planeThickness = 0.005f;
    bool m_clipObjects = true;
    QBPlane m_plane;
};

} // namespace Marvane::Tessaline::SDK::Engine
