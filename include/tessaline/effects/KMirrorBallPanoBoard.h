#pragma once

// The pano board of a hovered mirror ball: a panel in window pixels shaped like a speech balloon
// whose pointer touches the ball, holding the ball's panorama, an icon telling a real scan
// position from a virtual one, the ball's name in its top-left corner and a tooltip in its
// bottom-right corner. draw also writes the balloon's silhouette into a pick texture with the
// pick encoding of KMirrorBallRenderManager::packIndex, so a pick read over the board yields the
// host's value.
//
// Board coordinates are window pixels, origin top-left, y growing downwards (setOrtho). The frame
// is a 674 x 349 rectangle with a pointer reaching 216.38 pixels below the board's centre; the
// panorama is 650 x 325 inside it; the icon is 20 x 20 at (312, -150) from the centre.
//
// Order: construct; setDC; setEffectManager; init with the context current; the two icon
// textures once; setOrtho when the window changes; setTooltipString when the tooltip changes;
// per frame setTranslation at the hovered ball, then draw. OpenGL thread only (the text is
// rasterised on it too); destroyed with the context current.

#include <tessaline/Export.h>
#include <tessaline/RenderHandles.h>

#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class KEffectManager;
class KText;

class TESSALINE_ENGINE_API KMirrorBallPanoBoard {
public:
    // No meshes, textures, framebuffer or text yet.
    KMirrorBallPanoBoard();
    // Deletes the meshes, the textures, the framebuffer, the tooltip text and the text renderer.
    virtual ~KMirrorBallPanoBoard();
    // A copy would delete the same OpenGL objects and text renderer a second time.
    KMirrorBallPanoBoard(const KMirrorBallPanoBoard&) = delete;
    KMirrorBallPanoBoard& operator=(const KMirrorBallPanoBoard&) = delete;

    // The host's device context (not owned); before init.
    void setDC(HDC deviceContext);
    // The host's effect registry (not owned); before drawing.
    void setEffectManager(KEffectManager* effectManager);
    // Builds the frame mesh, the panorama quad and the icon placement, makes the pick
    // framebuffer and the text renderer (the skin set's font family, 16 pixels, bold). A second
    // call replaces what the first made.
    void init();
    // The window size in pixels: pixel (0, 0) maps to clip (-1, 1), (width, height) to (1, -1).
    // Below 1 x 1 the board is not drawn until a real size comes.
    void setOrtho(int width, int height);
    // Places the board so that its pointer tip lies verticalOffset pixels above position.
    void setTranslation(const QBVector3T<double>& position, double verticalOffset);
    // The icons of a real and of a virtual scan position from width x height RGBA bytes, replacing
    // the previous one. A null image, or a size below 1 x 1 or beyond the context's largest
    // texture, is refused with a log line and the previous icon kept.
    void createScanLocationTexture(int width, int height, void* pixels);
    void createVirtualScanLocationTexture(int width, int height, void* pixels);
    // The tooltip's text, its texture and its placement.
    void setTooltipString(const std::wstring& text);
    // The whole board: frame, frame silhouette into pickTexture in packIndex(pickValue) (skipped
    // for a pickTexture of 0 or below), panorama, icon (iconKind 1 real, 2 virtual, otherwise
    // whatever texture unit 0 holds), tooltip and name. Nothing before init, before setOrtho gave
    // at least 1 x 1, or without an effect manager. Afterwards the depth test and blending are off
    // (the steps turn both off and their pops give back the state captured after that).
    void draw(int iconKind, unsigned int panoramaTexture, int pickTexture, unsigned int pickValue,
              const std::wstring& name);

    // The world-view-projection matrix of the piece drawn last.
    const QBProjection& getLastMatrix() const { return m_lastMatrix; }

private:
    void initFBO();
    void deleteFBO();

    // The six steps of draw.
    void drawMirrorBallPanoBoardFrame();
    void drawMirrorBallPanoBoardFrameToIDTexture(int pickTexture, unsigned int pickValue);
    void drawMirrorBallPanoBoard(unsigned int panoramaTexture);
    void drawScanLocationIcon(int iconKind);
    void drawTooltip();
    void drawName(const std::wstring& name);
    // Framing of the pick step (the board's framebuffer with pickTexture as its colour) and of the
    // blended steps (depth test off, blending on, the enable and colour state pushed).
    void beginDrawMirrorBallPanoBoardFrameToIDTexture(unsigned int pickTexture);
    void endDrawMirrorBallPanoBoardFrameToIDTexture();
    void beginDrawName();
    void endDrawName();
    // Stores the matrix as the last one and uploads it.
    void uploadMatrix(int location, const QBTransform& wvp);

    bool buildFrameGeometry();
    bool buildPanoGeometry();
    bool buildScanLocationIconGeometry();
    bool buildTooolTipGeometry();
    bool createFrameVB();
    bool createFrameIB();
    bool createPanoVB();
    bool createPanoIB();
    void deleteMeshes();
    // Replaces `field` with a texture of the RGBA bytes; see createScanLocationTexture.
    void createIconTexture(unsigned int& field, int width, int height, const void* pixels,
                           const wchar_t* caller);

    QBProjection m_lastMatrix;
    QBTransform m_ortho;
    QBRotationMatrix m_frameScale;
    QBRotationMatrix m_panoScale;
    QBTransform m_boardTranslation;
    QBTransform m_iconTranslation;
    QBRotationMatrix m_iconScale;
    QBTransform m_tooltipTranslation;
    QBRotationMatrix m_tooltipScale;
    QBTransform m_nameTranslation;
    QBRotationMatrix m_nameScale;
    KEffectManager* m_effectManager = nullptr;
    unsigned int m_framebuffer = 0;
    unsigned int m_savedFramebuffer = 0;
    unsigned int m_frameVertexBuffer = 0;
    unsigned int m_frameIndexBuffer = 0;
    unsigned int m_frameVertexArray = 0;
    unsigned int m_panoVertexBuffer = 0;
    unsigned int m_panoIndexBuffer = 0;
    unsigned int m_panoVertexArray = 0;
    unsigned int m_tooltipTexture = 0;
    unsigned int m_scanLocationTexture = 0;
    unsigned int m_virtualScanLocationTexture = 0;
    int m_tooltipWidth = 0;
    int m_tooltipHeight = 0;
    std::unique_ptr<KText> m_text;
    std::unique_ptr<std::wstring> m_tooltipText;
    HDC m_deviceContext = nullptr;
    // Whether setOrtho last gave a size of at least 1 x 1 (below it the transform divides by 0).
    bool m_orthoValid = false;
    // The draw buffer 0 blending found by the pick step, put back at its end.
    bool m_pickBlendWasOn = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
