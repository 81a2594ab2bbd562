#pragma once

// The host's handle on the panorama view: the scan positions shown as mirror balls with their
// panorama textures, the camera and origin data the drawing passes need, the window-size render
// targets, and the hover state (the ball under the mouse, read back from a pick buffer into which
// every ball writes its own index).
//
// Pick buffers encode an index as the red, green, blue and alpha bytes of its four low bytes,
// least significant first (packIndex); a cleared buffer (all bytes 255) names no ball.
//
// Expected order (nothing enforces it): construct, setEffectManager; with the context current
// init and initFBO; onResize with the window size and again on every change;
// setIsRenderMirrorBalls(true); addMirrorBall per scan position and initTextures while
// needInitTexture(). Each frame: setCamera, setOrigin, setCameraEye, refreshMousePos; the host
// draws its scene; drawMirrorBall; refreshCurSelMirrorBall; the current ball's accessors; cache.
// The current ball is as fresh as the last drawing of the pick buffer.
//
// OpenGL thread only; nothing is locked. Destroyed while the context is current when anything
// was made on it.

#include <tessaline/Export.h>
#include <tessaline/effects/KMirrorBall.h>
#include <tessaline/effects/KTexture.h>
#include <tessaline/effects/MirrorBallRenderInfo.h>

#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <memory>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class KEffectManager;

class TESSALINE_ENGINE_API KMirrorBallRenderManager {
public:
    // No balls, rendering off, radius 0.5, no current ball; the ball mesh object (20 rings, 20
    // segments) is made, no OpenGL object is.
    KMirrorBallRenderManager();
    // Deletes the ball mesh, the ball textures, the render targets and the framebuffers that
    // exist.
    virtual ~KMirrorBallRenderManager();
    // A copy would delete the same OpenGL objects, textures and mesh a second time.
    KMirrorBallRenderManager(const KMirrorBallRenderManager&) = delete;
    KMirrorBallRenderManager& operator=(const KMirrorBallRenderManager&) = delete;

    // --- Set-up and per-frame input ---
    // The host's effect registry (not owned); must be set before drawing.
    void setEffectManager(KEffectManager* effectManager);
    // Builds the ball mesh's sphere and quad (their results are not reported).
    void init();
    // The two framebuffers of the passes and the pick read-back; a second call keeps them.
    void initFBO();
    // Deletes the framebuffers that exist.
    void deleteFBO();
    // The window size of the render targets: ignored unless both are above 0; a size beyond the
    // context's largest texture is refused with a log line. A size that differs from the stored
    // one frees the pick buffer, the scene texture and the depth-stencil buffer and makes them
    // again at the new size.
    void onResize(int width, int height);
    void setCamera(const QBProjection& projection);
    // The transform from ball positions into the frame of the projection; its inverse is kept.
    void setOrigin(const QBTransform& origin);
    // The eye in the frame of the projection.
    void setCameraEye(const QBVector3T<double>& eye);
    void setMirrorBallRadius(float radius);
    float getMirrorBallRadius() const;
    // The master switch of drawing and picking.
    void setIsRenderMirrorBalls(bool render);
    bool isRenderMirrorBalls() const;
    // The mouse in window pixels, y counted from the top.
    void refreshMousePos(int x, int y);
    // While set, refreshCurSelMirrorBall keeps the current ball.
    void setSkipRefreshCurSel(bool skip);
    bool getSkipRefreshCurSel() const;
    // The pick buffer's texture name (0 before the first onResize).
    unsigned int getMirrorBallColorBuffer() const;

    // --- Balls ---
    // Appends a ball and its panorama texture (512 x 256, raw RGBA file at texturePath, not
    // loaded yet); needInitTexture becomes true. Identifiers are not checked: the update
    // operations reach the first ball of an (identifier, source) pair only.
    void addMirrorBall(unsigned long long identifier, const std::wstring& name,
                       const QBVector3T<double>& position, const std::wstring& texturePath, int dataSource,
                       bool visible);
    // Loads every ball texture whose file exists and that is not loaded yet (linear filtering,
    // clamped to the edge); then needInitTexture is false, also for no balls.
    void initTextures();
    bool needInitTexture() const;
    // No balls and no textures; needInitTexture becomes true and the current ball -1.
    void clearMirrorBalls();
    // The first ball with this identifier and data source: its visible flag, its position, or its
    // texture path (the texture is loaded again at once, or dropped when the file is missing).
    // Nothing when no ball matches.
    void setMirrorBallVisible(unsigned long long identifier, int dataSource, bool visible);
    void updateMirrorBallPosition(unsigned long long identifier, int dataSource,
                                  const QBVector3T<double>& position);
    void updateMirrorBallTexture(unsigned long long identifier, int dataSource,
                                 const std::wstring& texturePath);
    // The ball list, in insertion order: a ball's index in it is its pick value.
    std::vector<MirrorBallRenderInfo>* getMirrorBallRenderInfos();
    // Ball `index` into `info` and true; otherwise false with info's position (0, 0, 0), its
    // identifier and data source 0, its name and visible flag untouched.
    bool getMirrorBallRenderInfo(int index, MirrorBallRenderInfo& info) const;
    // The first ball named exactly `name` (case matters): its index and true; otherwise false and
    // `index` unchanged.
    bool getMirrorBallIndex(const std::wstring& name, int& index) const;
    // The texture path of ball `index`; null when no ball has that index.
    std::wstring* getTexturePath(int index);
    // True when there are balls and rendering is on.
    bool canDraw() const;

    // --- Hover and picking ---
    // The pick colour of index: its four low bytes, least significant first, each / 255.
    static QBVector4T<float> packIndex(unsigned long long index);
    // Reads the pick buffer under the mouse into the current ball: kept while refreshing is
    // skipped; -1 without balls, with rendering off, before the render targets exist, or for a
    // mouse outside x 0 .. width - 1 and y 3 .. height - 4; otherwise the pixel at
    // (x, height - y) decoded, or -1 when it names no ball. The host's framebuffer binding and
    // pack state come back afterwards.
    void refreshCurSelMirrorBall();
    // Previous ball := current ball, previous mouse := current mouse.
    void cache();
    // The current ball while there are balls and rendering is on; otherwise it becomes -1.
    int getCurSelMirrorBall();
    // Stored as given (no range test).
    void setCurSelMirrorBall(int index);
    int getPrevSelMirrorBall() const;
    void getCurMousePos(int& x, int& y) const;
    void getPrevMousePos(int& x, int& y) const;
    // The current ball's position, origin x position, texture name (0 when not loaded), name and
    // data source; (0, 0, 0), 0, the empty string and 0 when the current ball names no ball.
    void getCurSelMirrorBallPosition(QBVector3T<double>& position) const;
    void getCurSelMirrorBallTransformedPosition(QBVector3T<double>& position) const;
    unsigned int getCurSelMirrorBallTexture() const;
    std::wstring getCurSelMirrorBallName() const;
    int getCurSelMirrorBallDataSource() const;

    // --- Drawing ---
    // Composites the balls onto the host's frame, which is bound (read and draw) at the call:
    // drawMirrorBallECO. depthTexture is the host's depth of that frame, at the window size and in
    // GL_DEPTH24_STENCIL8 (a depth blit needs matching formats). The host's viewport must cover
    // the window size. Nothing is drawn, and no OpenGL call made, unless there are balls and
    // rendering is on; nothing is drawn either before the effect manager, the framebuffers, the
    // window-size targets (onResize) and the ball mesh (init) exist. On return blending is off on
    // every draw buffer, no program is current and the host's framebuffer is bound; the pick
    // buffer holds the ball indices of this frame.
    void drawMirrorBall(unsigned int depthTexture);

private:
    // Inverse origin x camera eye: the eye in the frame of the ball positions.
    QBVector3T<double> getTransformedEye() const;
    // Inverse origin x v.
    QBVector3T<double> getTransformedVec(const QBVector3T<double>& v) const;
    // True when the ball centre lies within three radii of the transformed eye; such a ball is
    // neither drawn nor pickable, so it does not cover the view from its own scan position.
    bool MirrorBallCenterCloseToCamera(const QBVector3T<double>& centre) const;
    // The current ball's index when it names a ball, else -1.
    int currentBallIndex() const;

    // The economical path: copy the host's frame and depth, shade every visible ball over the
    // copy while writing its index into the pick buffer, add the glow rims, present the copy.
    void drawMirrorBallECO(unsigned int depthTexture);
    // Whether everything the passes use exists.
    bool passesCanRun() const;
    void copyBackBuffer();
    void clearColorBuffer();
    void copyDepthBuffer(int depthTexture);
    void drawHighlightMirrorBallECO(int depthTexture);
    void drawGlowBalloonMirrorBallECO(int depthTexture);
    void presentPassECO();
    // Saved framebuffer := the current binding, then the colour / depth framebuffer is bound;
    // unbindTarget binds the saved one.
    void bindColorTarget();
    void bindDepthTarget();
    void unbindTarget();
    // Raw RGBA rows, bottom-up as read, no header: the KTexture format. A debugging aid; nothing
    // calls it.
    void saveTextureToFile(unsigned int texture, int width, int height, std::wstring& path);

    // The multi-pass (bloom) path. Its effects are not among those initEffects registers and
    // nothing fills its level lists, so in this system it draws nothing; it needs at least one
    // level and refuses to run without.
    void createRenderTargetsTavrine();
    void freeRenderTargetsTavrine();
    void drawMirrorBallTavrine(unsigned int depthTexture);
    void firstPassTavrine(int depthTexture);
    void downsamplePassTavrine(unsigned int source, unsigned int destination, unsigned int depth, int width,
                               int height);
    void horizontalGaussianPassTavrine(unsigned int source, unsigned int destination, unsigned int depth,
                                       int width, int height);
    void verticalGaussianPassTavrine(unsigned int source, unsigned int destination, unsigned int depth,
                                     int width, int height);
    void finalCompoPassTavrine(unsigned int first, unsigned int second);

    // The pick buffer, the scene texture and the depth-stencil buffer at the stored size, and
    // their release.
    void createRenderTargetsECO();
    void freeRenderTargetsECO();
    // A width x height texture without data (GL_RGBA8, or GL_DEPTH24_STENCIL8), linear
    // filtering, clamped to the edge; its name.
    unsigned int createColorBuffer(int width, int height);
    unsigned int createDepthStencilBuffer(int width, int height);

    unsigned int m_colorFramebuffer = 0;
    unsigned int m_depthFramebuffer = 0;
    unsigned int m_savedFramebuffer = 0;
    unsigned int m_colorBuffer = 0;
    unsigned int m_sceneTexture = 0;
    unsigned int m_depthStencilBuffer = 0;
    // Multi-pass mode: one colour and one depth-stencil texture per level, and the blur pair.
    std::vector<unsigned int> m_levelColorTextures;
    std::vector<unsigned int> m_levelDepthTextures;
    unsigned int m_blurTextures[2] = {0, 0};
    std::unique_ptr<KMirrorBall> m_mirrorBall;
    KEffectManager* m_effectManager = nullptr;
    std::vector<MirrorBallRenderInfo> m_balls;
    // Parallel to m_balls: entry i is ball i's panorama.
    std::vector<std::unique_ptr<KTexture>> m_ballTextures;
    std::vector<int> m_levelWidths;
    std::vector<int> m_levelHeights;
    QBProjection m_projection;
    // Turns the textured sphere's panorama upright in the multi-pass first pass; used nowhere
    // else.
    QBRotationMatrix m_baseOrientation;
    QBRotationMatrix m_ballScale;
    QBTransform m_origin;
    QBTransform m_inverseOrigin;
    QBVector3T<double> m_cameraEye;
    int m_width = 0;
    int m_height = 0;
    float m_pixelSizeX = 0.0f;
    float m_pixelSizeY = 0.0f;
    int m_filterWidth = 5;
    float m_filterWidthScale = 1.0f;
    float m_filterStrength = 0.1f;
    int m_curSelMirrorBall = -1;
    int m_prevSelMirrorBall = -1;
    int m_curMouseX = -1;
    int m_curMouseY = -1;
    int m_prevMouseX = -1;
    int m_prevMouseY = -1;
    bool m_renderMirrorBalls = false;
    float m_radius = 0.5f;
    bool m_needInitTexture = true;
    bool m_skipRefreshCurSel = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
