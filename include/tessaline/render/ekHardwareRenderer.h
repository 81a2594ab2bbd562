#pragma once

// The abstract drawing back end through which every subsystem draws, and the plain records it
// exchanges with its callers.
//
// ekHardwareRenderer declares the renderer's virtual operations (factories, frame and state
// control, matrices, the immediate drawing calls) and implements what does not depend on the
// graphics interface: the registries of shader programs, textures, render targets and
// materials, the counter of active texture units, the table of OpenGL enumeration values that
// callers use instead of raw constants (ekRenderConstants), the default and current render
// states, the font of text drawn through the text library and the normal look-up texture. Its
// implementation is ekHardwareRendererOGL. Everything runs on the host's thread with the OpenGL
// context current; nothing is locked.
//
// Registries own what they hold: the renderer deletes every registered object when it is
// destroyed. Registration appends without testing for duplicates or null pointers; look-up by
// name answers the first entry whose name equals the key exactly (the whole wide string, case
// sensitive); look-up by index answers null outside 0 .. size - 1. Textures and render targets
// have no removal operation. Look-ups never log.

#include <tessaline/Export.h>
#include <tessaline/RenderHandles.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <memory>
#include <string>
#include <vector>

class QBBox;

namespace Marvane::Tessaline::SDK::Engine {

class ekCamera;
class ekHardwareShader;
class ekHardwareTexture;
class ekImage;
class ekMaterial;
class ekRenderTarget;
class ekRenderVert;
struct ekVertexAttribute;

// Blending: the arguments of the separate blend function and equation, and the colour write
// mask. Every value is an OpenGL enumeration value (see ekRenderConstants).
struct TESSALINE_ENGINE_API ekBlendState {
    unsigned int sourceFactor = 0;
    unsigned int destinationFactor = 0;
    unsigned int blendOperation = 0;
    unsigned int sourceFactorAlpha = 0;
    unsigned int destinationFactorAlpha = 0;
    unsigned int blendOperationAlpha = 0;
    // Bit 0 red, bit 1 green, bit 2 blue, bit 3 alpha.
    int colorWriteMask = 0;
    bool enabled = false;
};

struct TESSALINE_ENGINE_API ekDepthState {
    // OpenGL comparison function.
    unsigned int depthFunction = 0;
    bool depthTestEnabled = false;
    bool depthWriteEnabled = false;
};

// Texture sampling. Textures apply the first four values; wrapR is carried but not applied.
struct TESSALINE_ENGINE_API ekSamplerState {
    unsigned int minFilter = 0;
    unsigned int magFilter = 0;
    unsigned int wrapS = 0;
    unsigned int wrapT = 0;
    unsigned int wrapR = 0;
};

// Face culling and fill mode. The OpenGL renderer never applies a rasterizer state; the two flags
// are carried for other back ends and read by nothing here.
struct TESSALINE_ENGINE_API ekRasterizerState {
    unsigned int cullFace = 0;
    unsigned int fillMode = 0;
    bool frontCounterClockwise = false;
    bool scissorTestEnabled = false;
};

// The OpenGL value of each abstract constant, filled by the OpenGL renderer. Callers take their
// primitive types, blend factors, comparison functions, filters, wrap modes and data types from
// here. 64 values, copied as a block.
struct TESSALINE_ENGINE_API ekRenderConstants {
    // Primitive types.
    unsigned int primitiveTriangleList = 0;
    unsigned int primitiveTriangleFan = 0;
    unsigned int primitiveTriangleStrip = 0;
    unsigned int primitiveQuadStrip = 0;
    unsigned int primitiveLineList = 0;
    unsigned int primitiveLineStrip = 0;
    unsigned int primitiveLineLoop = 0;
    unsigned int primitivePointList = 0;
    unsigned int primitiveQuadList = 0;
    // A further primitive entry that nothing reads; it holds the triangle-list value.
    unsigned int primitiveReserved = 0;
    // Blend factors.
    unsigned int blendZero = 0;
    unsigned int blendOne = 0;
    unsigned int blendSourceColor = 0;
    unsigned int blendOneMinusSourceColor = 0;
    unsigned int blendDestinationColor = 0;
    unsigned int blendOneMinusDestinationColor = 0;
    unsigned int blendSourceAlpha = 0;
    unsigned int blendOneMinusSourceAlpha = 0;
    unsigned int blendDestinationAlpha = 0;
    unsigned int blendOneMinusDestinationAlpha = 0;
    unsigned int blendSourceAlphaSaturate = 0;
    // Blend operations.
    unsigned int blendOperationAdd = 0;
    unsigned int blendOperationSubtract = 0;
    unsigned int blendOperationReverseSubtract = 0;
    unsigned int blendOperationMinimum = 0;
    unsigned int blendOperationMaximum = 0;
    // Comparison functions.
    unsigned int compareNever = 0;
    unsigned int compareLess = 0;
    unsigned int compareEqual = 0;
    unsigned int compareLessEqual = 0;
    unsigned int compareGreater = 0;
    unsigned int compareNotEqual = 0;
    unsigned int compareGreaterEqual = 0;
    unsigned int compareAlways = 0;
    // Stencil operations.
    unsigned int stencilKeep = 0;
    unsigned int stencilZero = 0;
    unsigned int stencilReplace = 0;
    unsigned int stencilInvert = 0;
    unsigned int stencilIncrementWrap = 0;
    unsigned int stencilDecrementWrap = 0;
    unsigned int stencilIncrement = 0;
    unsigned int stencilDecrement = 0;
    // Cull faces.
    unsigned int cullNone = 0;
    unsigned int cullBack = 0;
    unsigned int cullFront = 0;
    // Fill modes.
    unsigned int fillSolid = 0;
    unsigned int fillWireframe = 0;
    // Texture filters.
    unsigned int filterNearest = 0;
    unsigned int filterLinear = 0;
    unsigned int filterNearestMipmapLinear = 0;
    unsigned int filterLinearMipmapNearest = 0;
    // Wrap modes.
    unsigned int wrapRepeat = 0;
    unsigned int wrapClampToEdge = 0;
    // Data types.
    unsigned int typeByte = 0;
    unsigned int typeUnsignedByte = 0;
    unsigned int typeShort = 0;
    unsigned int typeUnsignedShort = 0;
    unsigned int typeInt = 0;
    unsigned int typeUnsignedInt = 0;
    unsigned int typeFloat = 0;
    unsigned int typeDouble = 0;
    // Buffer access.
    unsigned int accessWriteOnly = 0;
    unsigned int accessReadOnly = 0;
    unsigned int accessReadWrite = 0;
};
static_assert(sizeof(ekRenderConstants) == 64 * sizeof(unsigned int), "64 values, no padding");

// What setFont last built: family, size (font height in pixels) and style flags (bit 0 bold,
// bit 1 italic, bit 2 underline, bit 4 strike-out).
struct TESSALINE_ENGINE_API ekFontDescription {
    std::wstring family;
    int size = 0;
    unsigned int flags = 0;
};

class TESSALINE_ENGINE_API ekHardwareRenderer {
public:
    // A renderer is never copied: a copy would share its registries and text-library objects.
    ekHardwareRenderer(const ekHardwareRenderer&) = delete;
    ekHardwareRenderer& operator=(const ekHardwareRenderer&) = delete;

    // The virtual operations, in this order.

    // Deletes every registered program, texture and render target (in that order), the
    // temporary text textures, the materials, the font and the normal texture.
    virtual ~ekHardwareRenderer();
    // An OpenGL texture loaded from the image, named after it; null when the image cannot be
    // loaded. With manage the texture is marked managed and registered.
    virtual ekHardwareTexture* createTexture(ekImage* image, const ekSamplerState& sampler, bool manage) = 0;
    // An initialised render target; null when initialisation fails. With manage it is marked
    // managed and registered.
    virtual ekRenderTarget* createRenderTarget(const std::wstring& name, int width, int height,
                                               bool manage) = 0;
    // A program of that name with no sources. With manage it is marked managed and registered.
    virtual ekHardwareShader* createShader(const std::wstring& name, bool manage) = 0;
    // A material of that name, appended to the material registry when manage is set.
    virtual ekMaterial* createMaterial(const std::wstring& name, bool manage);
    virtual bool isRenderingSplats() const = 0;
    virtual void setRenderingSplats(bool renderingSplats) = 0;
    // Clears the buffers whose flag is set (colour, depth, stencil) to the given values.
    virtual void clear(bool clearColor, bool clearDepth, bool clearStencil, const QBVector4T<float>& color,
                       float depth, unsigned int stencil) = 0;
    // Bit 0 red, bit 1 green, bit 2 blue, bit 3 alpha.
    virtual void setColorMask(int mask) = 0;
    virtual void setDepthMask(bool write) = 0;
    virtual void setViewportParameters(int x, int y, int width, int height) = 0;
    virtual void getViewportParameters(int& x, int& y, int& width, int& height) = 0;
    virtual void setScissorRect(int x, int y, int width, int height) = 0;
    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void setDepthRange(float nearValue, float farValue) = 0;
    // count vertices of the primitive type with extra generic vertex attributes.
    virtual void drawPrimitive(int type, const QBVector3T<float>* vertices,
                               std::vector<ekVertexAttribute>& attributes, int count) = 0;
    // glDrawArrays on whatever arrays the caller enabled.
    virtual void drawPrimitive(int type, int first, int count) = 0;
    virtual bool initialize() = 0;
    virtual void beginPointCloudDrawing() = 0;
    virtual void endPointCloudDrawing() = 0;
    virtual void drawPointCloud(int index) = 0;
    virtual void clearAll() = 0;
    virtual void eraseAll() = 0;
    virtual void clearShaders() = 0;
    virtual void clearTextures() = 0;
    virtual void reloadShaders() = 0;
    // Window pixels, origin top left, y downward, depth test off, until endOverlayDrawing.
    virtual void beginOverlayDrawing() = 0;
    virtual void reloadTextures() = 0;
    virtual void endOverlayDrawing() = 0;
    virtual void onDeviceLost() = 0;
    virtual void onDeviceReset() = 0;
    // True; status is not touched.
    virtual bool testDevice(long& status) = 0;
    // kind 0 loads the projection matrix, kind 1 the model-view matrix.
    virtual void setMatrix(const QBProjection& matrix, int kind) = 0;
    virtual void drawGrid(float halfSize, float spacing, const QBTransform& transform,
                          const QBVector4T<float>& color) = 0;
    virtual void drawLine(const QBVector3T<float>* const points, const QBVector4T<float>* const colors,
                          int width) = 0;
    virtual void drawLine(const QBVector3T<float>* const points, const QBVector4T<float>& color,
                          int width) = 0;
    // One line strip through count points.
    virtual void drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                           int width) = 0;
    // colors may be null: the current colour applies.
    virtual void drawPoints(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                            int stride, int size) = 0;
    virtual void drawStippledLine(const QBVector3T<float>* const points,
                                  const QBVector4T<float>* const colors, int factor, int pattern,
                                  int width) = 0;
    virtual void drawCircle(QBVector3T<double> axis, QBVector3T<double> center, double radius,
                            const QBVector4T<float>& color, int segments, int width) = 0;
    virtual void drawCircle(QBVector3T<float> axis, QBVector3T<float> center, float radius,
                            const QBVector4T<float>& color, int segments, int width) = 0;
    virtual void drawFilledCircle(QBVector3T<float> axis, QBVector3T<float> center, float radius,
                                  const QBVector4T<float>& color, int segments) = 0;
    virtual void drawArc(const QBVector2T<float>& center, float radius, float startAngle, float endAngle,
                         const double (*const matrix)[4], const QBVector4T<float>& color, int segments) = 0;
    virtual void drawFilledRect(const QBVector3T<float>* const corners,
                                const QBVector4T<float>* const colors) = 0;
    virtual void drawFilledRect(const QBVector3T<float>* const corners, const QBVector4T<float>& color) = 0;
    virtual void drawFilledTriangle(const QBVector3T<float>* const corners,
                                    const QBVector4T<float>* const colors) = 0;
    virtual void drawFilledTriangle(const QBVector3T<float>* const corners,
                                    const QBVector4T<float>& color) = 0;
    virtual void drawTriangles(const ekRenderVert* vertices, int count, ekHardwareShader* shader) = 0;
    virtual void drawTriangles(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                               int count) = 0;
    virtual void drawQuads(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) = 0;
    virtual void drawDebugBounds(const QBBox& bounds, const QBVector4T<float>& color) = 0;
    virtual void drawDebugRenderTarget(ekCamera* camera, ekRenderTarget* target) = 0;
    virtual void setDepthState(const ekDepthState& state) = 0;
    virtual void setBlendState(const ekBlendState& state) = 0;
    virtual void setRasterizerState(const ekRasterizerState& state) = 0;
    virtual void setSamplerState(const ekSamplerState& state) = 0;
    virtual void setDefaultStates() = 0;
    virtual void drawOrigin(ekCamera* camera) = 0;
    virtual void refreshTextRenderer() = 0;
    virtual void drawBevelledRect(int x, int y, int width, int height, int radius,
                                  const QBVector4T<float>& fill, const QBVector4T<float>& border,
                                  int lineWidth) = 0;
    virtual void drawTexturedQuad(const QBVector3T<float>* const corners,
                                  const QBVector2T<float>* const texCoords, ekHardwareTexture* texture,
                                  const std::wstring& program) = 0;
    virtual void drawTexturedTriangle(const QBVector3T<float>* const corners,
                                      const QBVector2T<float>* const texCoords, ekHardwareTexture* texture,
                                      const std::wstring& program) = 0;
    virtual void drawTexturedTriangles(const QBVector3T<float>* corners, const QBVector2T<float>* texCoords,
                                       int count, ekHardwareShader* shader) = 0;
    virtual void drawColorRampQuad(const QBVector3T<float>* const corners, const float* const rampCoords,
                                   ekHardwareTexture* texture) = 0;
    virtual void drawIcon(const QBVector3T<float>* const corners, const QBVector2T<float>* const texCoords,
                          const QBVector4T<float>& color, const std::wstring& texture) = 0;
    virtual void drawCircle2D(int x, int y, float radius, const QBVector4T<float>& fill,
                              const QBVector4T<float>& border, int segments, int width) = 0;
    // Text with its lower-left corner at (x, y) in overlay pixels.
    virtual void drawString(int x, int y, const std::wstring& text, const QBVector4T<float>& color) = 0;
    // text is the concatenation of parts; part i is drawn in colors[i]. Nothing in the base.
    virtual void drawMultiColorString(int x, int y, const std::wstring& text,
                                      const std::vector<std::wstring>& parts,
                                      const std::vector<QBVector4T<float>>& colors);
    virtual void drawCylinder(float radius, float height, const QBVector3T<float>& position, float azimuth,
                              float tilt) = 0;
    virtual void drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count) = 0;
    virtual void drawTorus(const QBVector3T<float>& center, const QBVector3T<float>& axis, float majorRadius,
                           float minorRadius) = 0;
    virtual void drawCone(const QBVector3T<float>& apex, const QBVector3T<float>& axis, float nearRadius,
                          float farRadius, float halfAngle) = 0;
    virtual void drawSphere(const QBVector3T<float>& center, float radius, const QBVector4T<float>& color,
                            int stacks, int slices) = 0;

private:
    // Fills the render constants (called by the implementation's constructor).
    virtual void setRenderConstants() = 0;
    // Fills the four default state records from the render constants.
    virtual void createDefaultStates() = 0;

public:
    // Shader programs.
    ekHardwareShader* getShader(const std::wstring& name);
    ekHardwareShader* getShader(int index);
    int shaderSize() const;
    // Appends the program; the renderer owns it from now on. Always true.
    bool addShader(ekHardwareShader* shader);
    // Deletes every registered program of that name and answers how many it deleted.
    int removeShader(std::wstring name);

    // Textures and render targets.
    ekHardwareTexture* getTexture(const std::wstring& name);
    ekHardwareTexture* getTexture(int index);
    int textureSize() const;
    int renderTargetSize() const;
    int materialSize() const;
    // The normal look-up texture "Normal Tex"; null before initialize made it.
    ekHardwareTexture* getNormalTexture();

    // Texture units: the counter is the next free unit. A texture's bind takes the current value
    // and increments it; its unbind decrements it, so binds and unbinds nest. The counter stays
    // within 0 .. getTextureUnitLimit(): an increment at the limit and a decrement at 0 are
    // refused with a log line and answer false (a texture whose bind was refused must not
    // decrement on its unbind, so that the pairs still match).
    bool incrementActiveTextureUnit();
    bool decrementActiveTextureUnit();
    int getTextureUnit() const;
    // The number of texture units a bind may take (the OpenGL renderer reads its context's
    // combined texture-image units).
    int getTextureUnitLimit() const;

    const std::wstring& getRenderName() const;
    int getRenderType() const;
    bool isInitialized() const;
    const ekRenderConstants& getRenderConstants() const;
    const ekSamplerState& getDefaultSamplerState() const;
    const ekDepthState& getDefaultDepthState() const;
    const ekBlendState& getDefaultBlendState() const;
    const ekRasterizerState& getDefaultRasterState() const;
    const ekSamplerState& getCurrrentSamplerState() const;
    const ekDepthState& getCurrentDepthState() const;
    const ekBlendState& getCurrentBlendState() const;
    const ekRasterizerState& getCurrentRasterState() const;

    // Text. setFont builds and selects a font unless family, size and flags all equal what it
    // built last (bit 0 bold, bit 1 italic, bit 2 underline, bit 4 strike-out; bit 3 unused).
    // Failures are logged and the renderer keeps whatever handle resulted.
    void setFont(const std::wstring& family, int size, unsigned int flags);
    // Width (plus the font's overhang) and height of the text in the current font; (0, 0) with
    // a log line when it cannot be measured.
    QBVector2T<float> getStringSize(const std::wstring& text);
    const ekFontDescription& getFontDescription() const;
    // The cache of temporary text textures: how many it holds and their bytes (width x height x 4).
    int getTempTextTextureCount() const;
    int getTempTextTextureBytes() const;
    // The current font and its metrics, as the text library reported them.
    Gdi::HFONT getFontHandle() const;
    const Gdi::TEXTMETRICW& getTextMetrics() const;

protected:
    // Empty registries, zero states, texture unit 0, not initialised, not rendering splats, null
    // handles and an empty font description.
    explicit ekHardwareRenderer(const std::wstring& name);

    // Lets the implementation bound the texture-unit counter by its context's limit.
    void setTextureUnitLimit(int limit);

    // Owned registries.
    std::vector<ekRenderTarget*> m_renderTargets;
    std::vector<ekHardwareShader*> m_shaders;
    std::vector<ekHardwareTexture*> m_textures;
    std::vector<ekMaterial*> m_materials;

    ekRasterizerState m_currentRasterizerState;
    ekBlendState m_currentBlendState;
    ekDepthState m_currentDepthState;
    ekSamplerState m_currentSamplerState;
    ekRasterizerState m_defaultRasterizerState;
    ekBlendState m_defaultBlendState;
    ekDepthState m_defaultDepthState;
    ekSamplerState m_defaultSamplerState;

    std::wstring m_name;
    bool m_initialized = false;
    ekRenderConstants m_renderConstants;
    // What beginOverlayDrawing saves and endOverlayDrawing restores.
    QBProjection m_savedProjection;
    QBTransform m_savedModelView;
    int m_activeTextureUnit = 0;
    int m_textureUnitLimit;
    int m_renderType = 0;
    bool m_renderingSplats = false;

    // The host's device context and the renderer's own memory context for text, with the font
    // selected into it and that font's metrics.
    HDC m_deviceContext = nullptr;
    HDC m_memoryDeviceContext = nullptr;
    Gdi::HFONT m_font = nullptr;
    std::unique_ptr<Gdi::TEXTMETRICW> m_textMetrics;
    // Cache of temporary text textures (owned) and the bytes they hold.
    std::vector<ekHardwareTexture*> m_tempTextTextures;
    int m_tempTextTextureBytes = 0;
    ekFontDescription m_fontDescription;
    // "Normal Tex", owned; not in the texture registry.
    ekHardwareTexture* m_normalTexture = nullptr;

private:
    // Selects the font into the memory context, releases the previous one and reads the metrics.
    void setFont(Gdi::HFONT font);
};

} // namespace Marvane::Tessaline::SDK::Engine
