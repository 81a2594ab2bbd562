#pragma once

// One window of the host as the engine sees it: its size, its orbit camera, up to three
// offscreen render targets and the display settings that the drawing and loading code reads.
//
// A host makes a viewport on its engine state with a name and a flag word (1 the deferred target,
// 4 the node-index feedback target, 8 the selection target), installs it as the engine state's
// active viewport, calls initialize with the window size once the renderer is installed, calls
// updateViewport on every resize or camera change, and brackets its drawing passes with the
// begin/end operations of the targets:
//   - the deferred target (named after the viewport, window size) holds colour
//     ("DiffuseTexture", 8-bit RGBA), normals ("NormalTexture", 10-bit RGB and 2-bit alpha),
//     world positions for picking ("MaterialTexture ", 32-bit float RGBA; the name ends in a
//     blank) and "DepthStencilTexture";
//   - the node-index target ("VoxelFeedBackRenderTarget", 0.75 of the window at first) receives,
//     per pixel, which voxel container was drawn there, in the 16-bit RGBA "VoxelFeedBackTexture";
//     endNodeIndexUsage reads it back into the node-index feedback image (pixel format 8);
//   - the selection target ("SelectionRenderTarget", window size) receives the selection pass in
//     the 8-bit RGBA "SelectionFeedBackTexture"; endSelectionUsage reads it into the selection
//     feedback image (pixel format 4).
// The viewport makes no OpenGL call of its own: its passes are renderer and render-target calls.
//
// Failures of target creation and resizing are logged ("Error --> ekViewport::..." lines) and
// never stop the caller. A begin or end operation answers false, doing nothing, when its flag is
// clear, when its target could not be made (or lost a texture in a failed resize), when the
// engine state has no renderer to draw with and, for the node-index pass, when the camera is not
// an orbit camera. A target that could not be initialised stays null; one whose textures could
// not all be added stays in place (its getter answers it) but is not used.
//
// Threads: the host's thread (the OpenGL context's) does everything, except that the loader
// thread reads the point-cloud display type and the show-segment flag while it loads; those two
// are atomics. The viewport is the host's: the engine state only points to it.

#include <tessaline/Export.h>
#include <tessaline/render/ekImage.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <atomic>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;
class ekCamera;
class ekHardwareRenderer;
class ekKeppaCamera;
class ekRenderTarget;

class TESSALINE_ENGINE_API ekViewport {
public:
    // The flag bits of the targets a viewport makes.
    static constexpr int kDeferredTargetFlag = 1;
    static constexpr int kNodeIndexTargetFlag = 4;
    static constexpr int kSelectionTargetFlag = 8;
    // The node-index target's size relative to the window at first.
    static constexpr float kDefaultFeedBackNodeImageScale = 0.75f;
    // Creation clamps the node-index target to this size.
    static constexpr int kMaxNodeIndexWidth = 1920;
    static constexpr int kMaxNodeIndexHeight = 1080;
    // A resize shrinks the node-index target in steps of this factor until its width is at most
    // kMaxResizedNodeIndexWidth.
    static constexpr double kNodeIndexShrinkFactor = 0.95;
    static constexpr int kMaxResizedNodeIndexWidth = 640;

    // Stores the arguments (the engine state is not owned), sets the display settings to their
    // defaults and makes the viewport's orbit camera. No target exists until initialize.
    ekViewport(QBEngineState* engineState, const std::wstring& name, int flags);
    // A viewport owns its targets and camera: it is never copied.
    ekViewport(const ekViewport&) = delete;
    ekViewport& operator=(const ekViewport&) = delete;

    // The virtual operations, in this order.

    // Deletes the three targets (the OpenGL context must be current) and the camera.
    virtual ~ekViewport();
    // Stores the window size and makes the targets the flags ask for (deferred, node-index,
    // selection, through the virtual create operations), logging each one that fails and still
    // trying the next. False, with nothing made or changed, for a width or height of 0 or below;
    // otherwise true even when a target failed, and the viewport counts as initialised. Targets
    // made by an earlier initialize are deleted first.
    virtual bool initialize(int width, int height);
    // Window size, orthographic width and height, and the camera transform (world to eye). False
    // for a width or height of 0 or below. Resizes the targets as the two-argument form does, then
    // sizes the camera, sets its orthographic projection from the extents, makes the given
    // transform its camera transform and brings its derived matrices up to date (applyAutoCam).
    virtual bool updateViewport(int width, int height, double orthoWidth, double orthoHeight,
                                const QBTransform& cameraTransform);
    // False before initialize and for a width or height of 0 or below (nothing changes then).
    // When the size or the feedback scale changed since the targets were last sized, stores the
    // size and resizes every target (failures are logged); then sizes the camera and rebuilds its
    // projection and camera transform (calcProjection, calcModelviewMat, apply). True otherwise.
    virtual bool updateViewport(int width, int height);
    // Binds the deferred target and loads the camera's projection and camera transform; clears
    // colour (0, 0, 0, 0), depth 1 and stencil 0 when ClearDeferredRenderTarget is set; the
    // drawing viewport becomes the target and the depth state the renderer's default. Keeps the
    // camera's size for endDeferredUsage.
    virtual bool beginDeferredUsage();
    // Unbinds the deferred target (the framebuffer bound before comes back), loads the camera's
    // matrices again and restores the drawing viewport to the size kept by beginDeferredUsage.
    virtual bool endDeferredUsage();
    // Debug aids of the deferred target: its colour texture written to the file "diffuse.raw" in
    // the working directory, or filled with white. Nothing without a deferred target.
    virtual void _debugDumpDiffuseRT();
    virtual void _debugSetDiffuseRT();
    // The world position drawn into the deferred target's position texture at pixel (x, y), rows
    // from the bottom (mode 1 that texel alone, other modes the nearest hit around it). False,
    // with position (0, 0, 0), when the engine state has no renderer or there is no deferred
    // target.
    virtual bool getWorldCoordFromPick(int x, int y, QBVector3T<double>& position, int mode);
    // Clears the deferred target's position texture, when the engine state has a renderer and
    // ClearDeferredRenderTarget is set.
    virtual void clearPositionRT();
    // Binds the node-index target; rebuilds the camera's projection at the window size and its
    // camera transform, loads both; clears as beginDeferredUsage does (always); the drawing
    // viewport becomes the target and the depth state the renderer's default.
    virtual bool beginNodeIndexUsage();
    // Unbinds the node-index target and reads its colour texture into the node-index feedback
    // image (false when the read-back fails). The drawing viewport is not restored.
    virtual bool endNodeIndexUsage();
    // Binds the selection target, clears it as beginDeferredUsage does and makes it the drawing
    // viewport.
    virtual bool beginSelectionUsage();
    // Unbinds the selection target and reads its colour texture into the selection feedback
    // image (false when the read-back fails).
    virtual bool endSelectionUsage();
    // Zeroes every byte of both feedback images.
    virtual void unLoad();

protected:
    // Each makes or resizes one target at the current window size and answers whether it worked;
    // a target that cannot be initialised is deleted and stays null. The node-index target is
    // (int)(window x scale) in each direction, at most kMaxNodeIndexWidth x kMaxNodeIndexHeight;
    // resizing then shrinks it by kNodeIndexShrinkFactor until it is at most
    // kMaxResizedNodeIndexWidth wide.
    virtual bool createDeferredRenderTarget();
    virtual bool createNodeIndexRenderTarget();
    virtual bool createSelectionRenderTarget();
    virtual bool updateDeferredRenderTarget();
    virtual bool updateNodeIndexRenderTarget();
    virtual bool updateSelectionRenderTarget();

public:
    ekRenderTarget* getDeferredRenderTarget() const { return m_deferredTarget; }
    ekRenderTarget* getNodeIndexRenderTarget() const { return m_nodeIndexTarget; }
    ekRenderTarget* getSelectionRenderTarget() const { return m_selectionTarget; }
    // What the last endNodeIndexUsage / endSelectionUsage read back (formats 8 and 4 once the
    // targets exist).
    ekImage& getNodeIndexFeedBackImage() { return m_nodeIndexImage; }
    const ekImage& getNodeIndexFeedBackImage() const { return m_nodeIndexImage; }
    ekImage& getSelectionFeedBackImage() { return m_selectionImage; }
    const ekImage& getSelectionFeedBackImage() const { return m_selectionImage; }
    // The node-index target's size relative to the window; a change takes effect at the next
    // updateViewport.
    float getFeedBackNodeImageScale() const { return m_feedBackNodeImageScale; }
    void setFeedBackNodeImageScale(float scale) { m_feedBackNodeImageScale = scale; }

    // The viewport's orbit camera (owned).
    ekCamera* getCamera() const { return m_camera; }
    int getViewportWidth() const { return m_width; }
    int getViewportHeight() const { return m_height; }
    const std::wstring& getViewportName() const { return m_name; }
    int getViewportFlags() const { return m_flags; }
    // Whether initialize has run (whatever became of the targets).
    bool getAllInitialized() const { return m_allInitialized; }

    // Camera forwards: the orbit camera's operations of the same name; when the camera is not an
    // orbit camera, the value in the comment instead.
    double getCameraNearPlane() const;         // 0.0
    bool setCameraNearPlane(double nearPlane); // false
    double getCameraFarPlane() const;          // 0.0
    bool setCameraFarPlane(double farPlane);   // false
    double getCameraFieldOfView() const;       // 0.0
    bool setCameraFieldOfView(double degrees); // false
    bool isCameraOrtho() const;                // false
    int getUpAxis() const;                     // -1
    bool setUpAxis(int code);                  // false
    bool setLock(bool lock);                   // false
    bool getLock() const;                      // false

    // Display settings: stored for the drawing code and the host. Setters only store, except that
    // setPointCloudDisplayType, setShowScanLocations and setPointSize mark the engine state's
    // world dirty when the value changes.
    int getMeshRenderType() const { return m_meshRenderType; }
    void setMeshRenderType(int type) { m_meshRenderType = type; }
    int getLightingType() const { return m_lightingType; }
    void setLightingType(int type) { m_lightingType = type; }
    bool getDoubleSidedLighting() const { return m_doubleSidedLighting; }
    void setDoubleSidedLighting(bool on) { m_doubleSidedLighting = on; }
    bool getEdgeLighting() const { return m_edgeLighting; }
    void setEdgeLighting(bool on) { m_edgeLighting = on; }
    int getEdgeLightingMode() const { return m_edgeLightingMode; }
    void setEdgeLightingMode(int mode) { m_edgeLightingMode = mode; }
    // The second lighting set starts as the first does.
    int getLightingType2() const { return m_lightingType2; }
    void setLightingType2(int type) { m_lightingType2 = type; }
    bool getDoubleSidedLighting2() const { return m_doubleSidedLighting2; }
    void setDoubleSidedLighting2(bool on) { m_doubleSidedLighting2 = on; }
    bool getEdgeLighting2() const { return m_edgeLighting2; }
    void setEdgeLighting2(bool on) { m_edgeLighting2 = on; }
    int getEdgeLightingMode2() const { return m_edgeLightingMode2; }
    void setEdgeLightingMode2(int mode) { m_edgeLightingMode2 = mode; }
    bool getShowLidarClassification() const { return m_showLidarClassification; }
    void setShowLidarClassification(bool on) { m_showLidarClassification = on; }
    int getShadingModel() const { return m_shadingModel; }
    void setShadingModel(int model) { m_shadingModel = model; }
    // The colouring mode of the points (0 height, 1 intensity, 2 colour, 3 normals, 4 scan tint,
    // 5 segment colours: the loader then reloads containers whole). Read by the loader thread.
    int getPointCloudDisplayType() const { return m_pointCloudDisplayType.load(); }
    void setPointCloudDisplayType(int type);
    bool getShowLayerColors() const { return m_showLayerColors; }
    void setShowLayerColors(bool on) { m_showLayerColors = on; }
    bool getShowGrid() const { return m_showGrid; }
    void setShowGrid(bool on) { m_showGrid = on; }
    bool getDrawDebug() const { return m_drawDebug; }
    void setDrawDebug(bool on) { m_drawDebug = on; }
    bool getHighlightLimitBoxPoints() const { return m_highlightLimitBoxPoints; }
    void setHighlightLimitBoxPoints(bool on) { m_highlightLimitBoxPoints = on; }
    const QBVector3T<float>& getHighLightLimitBoxPointColor() const { return m_highLightLimitBoxPointColor; }
    void setHighLightLimitBoxPointColor(const QBVector3T<float>& color)
    {
        m_highLightLimitBoxPointColor = color;
    }
    // A bit set: add ors bits in, remove clears them, has is true when every bit of the argument
    // is set (so hasFilterFlag(0) is true).
    int getFilterFlags() const { return m_filterFlags; }
    void setFilterFlags(int flags) { m_filterFlags = flags; }
    void addFilterFlag(int flags) { m_filterFlags |= flags; }
    void removeFilterFlag(int flags) { m_filterFlags &= ~flags; }
    bool hasFilterFlag(int flags) const { return (m_filterFlags & flags) == flags; }
    bool getShowScanLocations() const { return m_showScanLocations; }
    void setShowScanLocations(bool on);
    // Pixels.
    float getPointSize() const { return m_pointSize; }
    void setPointSize(float pixels);
    float getDensitySize() const { return m_densitySize; }
    void setDensitySize(float size) { m_densitySize = size; }
    bool getUsePointCloudDegradation() const { return m_usePointCloudDegradation; }
    void setUsePointCloudDegradation(bool on) { m_usePointCloudDegradation = on; }
    // Point budgets of drawing: the adaptive one while the project's reduction is on (also
    // getMaxDisplayPoints), the static one otherwise.
    int getMaxDisplayPointsAdaptive() const { return m_maxDisplayPointsAdaptive; }
    int getMaxDisplayPoints() const { return m_maxDisplayPointsAdaptive; }
    void setMaxDisplayPointsAdaptive(int points) { m_maxDisplayPointsAdaptive = points; }
    int getMaxDisplayPointsStatic() const { return m_maxDisplayPointsStatic; }
    void setMaxDisplayPointsStatic(int points) { m_maxDisplayPointsStatic = points; }
    // Whether beginDeferredUsage clears the deferred target and clearPositionRT clears its
    // position texture.
    void setClearDeferredRenderTarget(bool clear) { m_clearDeferredRenderTarget = clear; }
    // Background gradient.
    const QBVector4T<float>& getTopColor() const { return m_topColor; }
    void setTopColor(const QBVector4T<float>& color) { m_topColor = color; }
    const QBVector4T<float>& getBottomColor() const { return m_bottomColor; }
    void setBottomColor(const QBVector4T<float>& color) { m_bottomColor = color; }
    bool getShowRegions() const { return m_showRegions; }
    void setShowRegions(bool on) { m_showRegions = on; }
    int getCurrentActiveRegion() const { return m_currentActiveRegion; }
    void setCurrentActiveRegion(int region) { m_currentActiveRegion = region; }
    int getTransitionMode4VS() const { return m_transitionMode4VS; }
    void setTransitionMode4VS(int mode) { m_transitionMode4VS = mode; }
    float getInterpFactor4VS() const { return m_interpFactor4VS; }
    void setInterpFactor4VS(float factor) { m_interpFactor4VS = factor; }
    // 0 when no transition runs, else colour type 1 x 10,000 + colour type 2 x 1,000 + blend 0-999.
    int getColorDisplayType4VSTransition() const { return m_colorDisplayType4VSTransition; }
    void setColorDisplayType4VSTransition(int type) { m_colorDisplayType4VSTransition = type; }
    // When set, the loader reloads containers whole. Read by the loader thread.
    void testSetShowSegment(bool on) { m_showSegment.store(on); }
    bool testGetShowSegment() const { return m_showSegment.load(); }

protected:
    // Deletes the three targets, leaves them null and clears all-initialized.
    void clear();
    // The engine state's renderer, or null (also without an engine state).
    ekHardwareRenderer* renderer() const;
    // The camera as an orbit camera, or null.
    ekKeppaCamera* keppaCamera() const;

    ekRenderTarget* m_deferredTarget = nullptr;
    ekRenderTarget* m_nodeIndexTarget = nullptr;
    ekRenderTarget* m_selectionTarget = nullptr;
    ekImage m_nodeIndexImage;
    ekImage m_selectionImage;
    float m_feedBackNodeImageScale = kDefaultFeedBackNodeImageScale;
    // The scale the targets were last sized with.
    float m_scaleInForce = kDefaultFeedBackNodeImageScale;
    // Owned; an ekKeppaCamera from construction.
    ekCamera* m_camera = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::wstring m_name;
    int m_flags = 0;
    bool m_allInitialized = false;
    // Whether each target was made with all its textures and still holds them all (a resize that
    // failed part way destroys one); begin and end operations use only such a target.
    bool m_deferredTargetUsable = false;
    bool m_nodeIndexTargetUsable = false;
    bool m_selectionTargetUsable = false;

private:
    // Marks the engine state's world dirty (when there is one).
    void markWorldDirty();
    // The shared resize step of both updateViewport forms: when the size or the scale changed,
    // stores them and resizes every target of the flags.
    void updateTargets(int width, int height);

    int m_meshRenderType = 0;
    int m_lightingType = 1;
    bool m_doubleSidedLighting = false;
    bool m_edgeLighting = false;
    int m_edgeLightingMode = 1;
    int m_lightingType2 = 1;
    bool m_doubleSidedLighting2 = false;
    bool m_edgeLighting2 = false;
    int m_edgeLightingMode2 = 1;
    bool m_showLidarClassification = false;
    int m_shadingModel = 1;
    // Written by the host, read by the loader thread.
    std::atomic<int> m_pointCloudDisplayType{2};
    bool m_showLayerColors = true;
    bool m_showGrid = true;
    bool m_drawDebug = false;
    bool m_highlightLimitBoxPoints = false;
    QBVector3T<float> m_highLightLimitBoxPointColor{1.0f, 0.0f, 0.0f};
    int m_filterFlags = 0;
    bool m_showScanLocations = false;
    float m_pointSize = 2.0f;
    float m_densitySize = 100.0f;
    bool m_usePointCloudDegradation = false;
    int m_maxDisplayPointsAdaptive = 2000000;
    int m_maxDisplayPointsStatic = 50000000;
    bool m_clearDeferredRenderTarget = true;
    QBVector4T<float> m_topColor{0.2f, 0.2f, 0.2f, 1.0f};
    QBVector4T<float> m_bottomColor{0.2f, 0.2f, 0.2f, 1.0f};
    bool m_showRegions = false;
    int m_currentActiveRegion = -1;
    int m_transitionMode4VS = 0;
    float m_interpFactor4VS = 0.0f;
    int m_colorDisplayType4VSTransition = 0;
    // Written by the host, read by the loader thread.
    std::atomic<bool> m_showSegment{false};

    // The camera's size kept by beginDeferredUsage for endDeferredUsage.
    int m_savedWidth = 0;
    int m_savedHeight = 0;
    QBEngineState* m_engineState = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
