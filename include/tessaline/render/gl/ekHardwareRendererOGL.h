#pragma once

// The OpenGL renderer: legacy OpenGL with fixed-function matrices, client-side vertex arrays and
// GLSL programs, the extension entry points loaded through GLEW. The host constructs it on its
// device context and its OpenGL rendering context with that context current, calls initialize
// before anything is drawn, and hands it to the engine state, which deletes it.

#include <tessaline/Export.h>
#include <tessaline/RenderHandles.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekHardwareRendererOGL : public ekHardwareRenderer {
public:
    // Named "OpenGL Renderer", render type 1. Makes its own memory device context from
    // deviceContext (text aligned left and top, blue background, yellow text), selects the skin
    // set's font family at 16 pixels, bold, and fills the render constants and default states.
    // Every failure, and every OpenGL error found pending along the way, is logged; construction
    // always completes.
    ekHardwareRendererOGL(HDC deviceContext, HGLRC renderContext);
    // Releases the memory device context, then the base releases the rest.
    ~ekHardwareRendererOGL() override;
    ekHardwareRendererOGL(const ekHardwareRendererOGL&) = delete;
    ekHardwareRendererOGL& operator=(const ekHardwareRendererOGL&) = delete;

    ekHardwareTexture* createTexture(ekImage* image, const ekSamplerState& sampler, bool manage) override;
    ekRenderTarget* createRenderTarget(const std::wstring& name, int width, int height, bool manage) override;
    ekHardwareShader* createShader(const std::wstring& name, bool manage) override;
    bool isRenderingSplats() const override;
    // Stores the flag and registers the default programs again, which rebuilds the terrestrial
    // point program in the variant of the flag (splats add a geometry stage); the outcome is not
    // reported.
    void setRenderingSplats(bool renderingSplats) override;
    void clear(bool clearColor, bool clearDepth, bool clearStencil, const QBVector4T<float>& color,
               float depth, unsigned int stencil) override;
    void setColorMask(int mask) override;
    void setDepthMask(bool write) override;
    void setViewportParameters(int x, int y, int width, int height) override;
    void getViewportParameters(int& x, int& y, int& width, int& height) override;
    void setScissorRect(int x, int y, int width, int height) override;
    void beginFrame() override;
    void endFrame() override;
    void setDepthRange(float nearValue, float farValue) override;
    void drawPrimitive(int type, const QBVector3T<float>* vertices,
                       std::vector<ekVertexAttribute>& attributes, int count) override;
    void drawPrimitive(int type, int first, int count) override;
    // Start-up, with its lines in the shared log: loads the OpenGL entry points, logs the
    // context's vendor, renderer, versions and limits, registers the twenty default programs and
    // makes the normal look-up texture "Normal Tex". False at the first step that fails (a
    // pending OpenGL error included); nothing is undone, and a later call starts again. Once it
    // succeeded, later calls answer true at once and log nothing.
    bool initialize() override;
    void beginPointCloudDrawing() override;
    void endPointCloudDrawing() override;
    void drawPointCloud(int index) override;
    void clearAll() override;
    void eraseAll() override;
    void clearShaders() override;
    void clearTextures() override;
    void reloadShaders() override;
    void beginOverlayDrawing() override;
    void reloadTextures() override;
    void endOverlayDrawing() override;
    void onDeviceLost() override;
    void onDeviceReset() override;
    bool testDevice(long& status) override;
    void setMatrix(const QBProjection& matrix, int kind) override;
    void drawGrid(float halfSize, float spacing, const QBTransform& transform,
                  const QBVector4T<float>& color) override;
    void drawLine(const QBVector3T<float>* const points, const QBVector4T<float>* const colors,
                  int width) override;
    void drawLine(const QBVector3T<float>* const points, const QBVector4T<float>& color, int width) override;
    void drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                   int width) override;
    void drawPoints(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count, int stride,
                    int size) override;
    void drawStippledLine(const QBVector3T<float>* const points, const QBVector4T<float>* const colors,
                          int factor, int pattern, int width) override;
    void drawCircle(QBVector3T<double> axis, QBVector3T<double> center, double radius,
                    const QBVector4T<float>& color, int segments, int width) override;
    void drawCircle(QBVector3T<float> axis, QBVector3T<float> center, float radius,
                    const QBVector4T<float>& color, int segments, int width) override;
    void drawFilledCircle(QBVector3T<float> axis, QBVector3T<float> center, float radius,
                          const QBVector4T<float>& color, int segments) override;
    void drawArc(const QBVector2T<float>& center, float radius, float startAngle, float endAngle,
                 const double (*const matrix)[4], const QBVector4T<float>& color, int segments) override;
    void drawFilledRect(const QBVector3T<float>* const corners,
                        const QBVector4T<float>* const colors) override;
    void drawFilledRect(const QBVector3T<float>* const corners, const QBVector4T<float>& color) override;
    void drawFilledTriangle(const QBVector3T<float>* const corners,
                            const QBVector4T<float>* const colors) override;
    void drawFilledTriangle(const QBVector3T<float>* const corners, const QBVector4T<float>& color) override;
    void drawTriangles(const ekRenderVert* vertices, int count, ekHardwareShader* shader) override;
    void drawTriangles(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) override;
    void drawQuads(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) override;
    void drawDebugBounds(const QBBox& bounds, const QBVector4T<float>& color) override;
    void drawDebugRenderTarget(ekCamera* camera, ekRenderTarget* target) override;
    void setDepthState(const ekDepthState& state) override;
    void setBlendState(const ekBlendState& state) override;
    void setRasterizerState(const ekRasterizerState& state) override;
    void setSamplerState(const ekSamplerState& state) override;
    void setDefaultStates() override;
    void drawOrigin(ekCamera* camera) override;
    void refreshTextRenderer() override;
    void drawBevelledRect(int x, int y, int width, int height, int radius, const QBVector4T<float>& fill,
                          const QBVector4T<float>& border, int lineWidth) override;
    void drawTexturedQuad(const QBVector3T<float>* const corners, const QBVector2T<float>* const texCoords,
                          ekHardwareTexture* texture, const std::wstring& program) override;
    void drawTexturedTriangle(const QBVector3T<float>* const corners,
                              const QBVector2T<float>* const texCoords, ekHardwareTexture* texture,
                              const std::wstring& program) override;
    void drawTexturedTriangles(const QBVector3T<float>* corners, const QBVector2T<float>* texCoords,
                               int count, ekHardwareShader* shader) override;
    void drawColorRampQuad(const QBVector3T<float>* const corners, const float* const rampCoords,
                           ekHardwareTexture* texture) override;
    void drawIcon(const QBVector3T<float>* const corners, const QBVector2T<float>* const texCoords,
                  const QBVector4T<float>& color, const std::wstring& texture) override;
    void drawCircle2D(int x, int y, float radius, const QBVector4T<float>& fill,
                      const QBVector4T<float>& border, int segments, int width) override;
    // Text in overlay pixels, its lower-left corner at (x, y): rasterised by the text library in
    // the current font, copied into a temporary texture and drawn through "Text Shader", blended
    // with source alpha. Nothing is drawn for text under 1 x 1 pixels, for text too large for a
    // texture (logged with its size) or without "Text Shader".
    void drawString(int x, int y, const std::wstring& text, const QBVector4T<float>& color) override;
    // The text rasterised once and drawn as one run per part at the part's measured width, each
    // run tinted by its colour. Parts past the colour list take its last colour; without colours
    // nothing is drawn. Runs are cut at the text's own width when the parts run longer.
    void drawMultiColorString(int x, int y, const std::wstring& text, const std::vector<std::wstring>& parts,
                              const std::vector<QBVector4T<float>>& colors) override;
    void drawCylinder(float radius, float height, const QBVector3T<float>& position, float azimuth,
                      float tilt) override;
    // The shapes forward their arguments to EngineShapeRender's operations of the same name.
    void drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) override;
    void drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>& color, int count);
    void drawTorus(const QBVector3T<float>& center, const QBVector3T<float>& axis, float majorRadius,
                   float minorRadius) override;
    void drawCone(const QBVector3T<float>& apex, const QBVector3T<float>& axis, float nearRadius,
                  float farRadius, float halfAngle) override;
    void drawSphere(const QBVector3T<float>& center, float radius, const QBVector4T<float>& color, int stacks,
                    int slices) override;

    // Sharing objects with another context. Under EGL, contexts share objects only when one is
    // created with the other as its share context, so an existing pair can never start sharing:
    // always false.
    bool shareGLContext(HGLRC other);
    HGLRC getRenderContext() const { return m_renderContext; }

private:
    void setRenderConstants() override;
    void createDefaultStates() override;
    // Registers the default programs in their fixed order (rebuilding the terrestrial point
    // program for the current splat mode, reusing the others when already registered); false at
    // the first program that fails, the ones registered before it kept.
    bool initializeDefaultShaders();
    // A temporary text texture of the smallest power-of-two sides holding `size`: the first cached
    // one of those sides, else a new one (nearest filtering, clamped), the cache emptied first when
    // it holds more than 8 MiB. Owned by the renderer and valid within the calling operation only.
    // Null when it cannot be made.
    ekHardwareTexture* createTempTexture(const QBVector2T<float>& size);
    // The text as a bitmap on the memory context, copied into the lower-left corner of a temporary
    // texture (answered); null, logged, when it cannot be made.
    ekHardwareTexture* rasterizeText(const std::wstring& text, int width, int height);

    HGLRC m_renderContext = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
