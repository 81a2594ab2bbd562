/*
 * Carries the engine's renderer calls over to OpenGL and sets up the GDI memory context used for
 * text. The constructor first fills a table of GL enums and then builds the default state records
 * from it. The state setters pass record fields to GL unconverted, so a record must be filled with
 * values from that table. setDepthState and setBlendState also keep a copy of the record they
 * applied, while setColorMask and setDepthMask change GL alone. The GL calls act on whatever
 * context is current on the calling thread; nothing here makes one current.
 */
#include "render/gl/GL.h"
#include "render/gl/GLError.h"
#include <tessaline/core/ekSkinSet.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <text/Gdi.h>
#include <utility/QBLog.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logError(const wchar_t* text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// The colour write mask of the state records: bit 0 red, bit 1 green, bit 2 blue, bit 3 alpha.
void applyColorMask(int mask)
{
    // Each bit is tested on its own: 5 (binary 0101) writes red and blue and leaves green and
    // alpha as they are. Bits above 3 are ignored.
    glColorMask((mask & 1) != 0 ? GL_TRUE : GL_FALSE, (mask & 2) != 0 ? GL_TRUE : GL_FALSE,
                (mask & 4) != 0 ? GL_TRUE : GL_FALSE, (mask & 8) != 0 ? GL_TRUE : GL_FALSE);
}

void enableIf(GLenum capability, bool enabled)
{
    if (enabled) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Background and text colours of the memory context, as colour references (0x00BBGGRR): text is
// rasterised in yellow on pure blue, and the text program turns the two into coverage.
constexpr Gdi::COLORREF kTextBackground = 0xFF0000;
// Read as blue 00, green FF, red FF, while the background is blue FF, green 00, red 00: the two
// differ in all three channels.
constexpr Gdi::COLORREF kTextForeground = 0x00FFFF;

} // namespace

// A failed GDI step is logged and construction carries on, so a constructed object does not prove
// that the memory context exists.
ekHardwareRendererOGL::ekHardwareRendererOGL(HDC deviceContext, HGLRC renderContext)
    : ekHardwareRenderer(L"OpenGL Renderer"), m_renderContext(renderContext)
{
    m_deviceContext = deviceContext;
    m_renderType = 1;

    m_memoryDeviceContext = Gdi::CreateCompatibleDC(deviceContext);
    // The pending GL error is reported between the GDI steps, which narrows down where it arose.
    // The answer is not used here.
    reportPendingGLError();
    if (m_memoryDeviceContext == nullptr) {
        logError(L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() CreateCompatibleDC");
    }
    reportPendingGLError();
    // Text positions then mean the top left corner of the text, and drawing text does not move the
    // context's current position.
    if (Gdi::SetTextAlign(m_memoryDeviceContext, Gdi::TA_LEFT | Gdi::TA_TOP | Gdi::TA_NOUPDATECP) ==
        Gdi::GDI_ERROR) {
        logError(L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() SetTextAlign");
    }
    reportPendingGLError();
    if (Gdi::SetBkColor(m_memoryDeviceContext, kTextBackground) == Gdi::CLR_INVALID) {
        logError(L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() SetBkColor");
    }
    reportPendingGLError();
    if (Gdi::SetTextColor(m_memoryDeviceContext, kTextForeground) == Gdi::CLR_INVALID) {
        logError(L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() SetTextColor ");
    }
    reportPendingGLError();

    // 16 pixels high, bold.
    setFont(ekSkinSet::instance().fontFamily(), 16, 1);

    // Must come before createDefaultStates, which copies its enums out of m_renderConstants.
    setRenderConstants();
    createDefaultStates();

    // Texture binds take units from the counter; the context says how many units exist. Without
    // a current context the query leaves the value at 0 and the base's limit stays.
    GLint textureUnits = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &textureUnits);
    if (textureUnits > 0) {
        setTextureUnitLimit(textureUnits);
    }
    reportPendingGLError();
}

// Only the memory context made by the constructor is deleted here. The device and render contexts
// passed in are not touched.
ekHardwareRendererOGL::~ekHardwareRendererOGL()
{
    // The font stays alive (it becomes free) and the base destructor releases it.
    if (m_memoryDeviceContext != nullptr) {
        Gdi::DeleteDC(m_memoryDeviceContext);
        m_memoryDeviceContext = nullptr;
    }
}

// Values are unique only within their group: GL_LINES and GL_ONE are both 1, so a constant has
// meaning only together with the field it is used for.
void ekHardwareRendererOGL::setRenderConstants()
{
    ekRenderConstants& c = m_renderConstants;
    c.primitiveTriangleList = GL_TRIANGLES;
    c.primitiveTriangleFan = GL_TRIANGLE_FAN;
    c.primitiveTriangleStrip = GL_TRIANGLE_STRIP;
    // Quads and quad strips exist only in compatibility contexts; a core profile rejects them with
    // GL_INVALID_ENUM.
    c.primitiveQuadStrip = GL_QUAD_STRIP;
    c.primitiveLineList = GL_LINES;
    c.primitiveLineStrip = GL_LINE_STRIP;
    c.primitiveLineLoop = GL_LINE_LOOP;
    c.primitivePointList = GL_POINTS;
    c.primitiveQuadList = GL_QUADS;
    c.primitiveReserved = GL_TRIANGLES;

    c.blendZero = GL_ZERO;
    c.blendOne = GL_ONE;
    c.blendSourceColor = GL_SRC_COLOR;
    c.blendOneMinusSourceColor = GL_ONE_MINUS_SRC_COLOR;
    c.blendDestinationColor = GL_DST_COLOR;
    c.blendOneMinusDestinationColor = GL_ONE_MINUS_DST_COLOR;
    c.blendSourceAlpha = GL_SRC_ALPHA;
    c.blendOneMinusSourceAlpha = GL_ONE_MINUS_SRC_ALPHA;
    c.blendDestinationAlpha = GL_DST_ALPHA;
    c.blendOneMinusDestinationAlpha = GL_ONE_MINUS_DST_ALPHA;
    c.blendSourceAlphaSaturate = GL_SRC_ALPHA_SATURATE;

    c.blendOperationAdd = GL_FUNC_ADD;
    c.blendOperationSubtract = GL_FUNC_SUBTRACT;
    c.blendOperationReverseSubtract = GL_FUNC_REVERSE_SUBTRACT;
    // With minimum and maximum GL ignores the blend factors and compares the raw source and
    // destination colours.
    c.blendOperationMinimum = GL_MIN;
    c.blendOperationMaximum = GL_MAX;

    c.compareNever = GL_NEVER;
    c.compareLess = GL_LESS;
    c.compareEqual = GL_EQUAL;
    c.compareLessEqual = GL_LEQUAL;
    c.compareGreater = GL_GREATER;
    c.compareNotEqual = GL_NOTEQUAL;
    c.compareGreaterEqual = GL_GEQUAL;
    c.compareAlways = GL_ALWAYS;

    c.stencilKeep = GL_KEEP;
    c.stencilZero = GL_ZERO;
    c.stencilReplace = GL_REPLACE;
    c.stencilInvert = GL_INVERT;
    // In an 8-bit stencil buffer the wrapping increment takes 255 to 0, while the plain increment
    // below stays at 255. The decrements differ in the same way at 0.
    c.stencilIncrementWrap = GL_INCR_WRAP;
    c.stencilDecrementWrap = GL_DECR_WRAP;
    c.stencilIncrement = GL_INCR;
    c.stencilDecrement = GL_DECR;

    // GL_NONE is not a face that glCullFace accepts, so applying this value means disabling
    // GL_CULL_FACE.
    c.cullNone = GL_NONE;
    c.cullBack = GL_BACK;
    c.cullFront = GL_FRONT;

    c.fillSolid = GL_FILL;
    c.fillWireframe = GL_LINE;

    c.filterNearest = GL_NEAREST;
    c.filterLinear = GL_LINEAR;
    // The mipmap filters are valid for minification only; GL refuses them as a magnification
    // filter.
    c.filterNearestMipmapLinear = GL_NEAREST_MIPMAP_LINEAR;
    c.filterLinearMipmapNearest = GL_LINEAR_MIPMAP_NEAREST;

    c.wrapRepeat = GL_REPEAT;
    c.wrapClampToEdge = GL_CLAMP_TO_EDGE;

    c.typeByte = GL_BYTE;
    c.typeUnsignedByte = GL_UNSIGNED_BYTE;
    c.typeShort = GL_SHORT;
    c.typeUnsignedShort = GL_UNSIGNED_SHORT;
    c.typeInt = GL_INT;
    c.typeUnsignedInt = GL_UNSIGNED_INT;
    c.typeFloat = GL_FLOAT;
    c.typeDouble = GL_DOUBLE;

    c.accessWriteOnly = GL_WRITE_ONLY;
    c.accessReadOnly = GL_READ_ONLY;
    c.accessReadWrite = GL_READ_WRITE;
}

// Fills the records without calling GL. setDefaultStates later applies the depth and blend
// records; the sampler and rasterizer records are not applied there.
void ekHardwareRendererOGL::createDefaultStates()
{
    const ekRenderConstants& c = m_renderConstants;

    // Less-or-equal lets a fragment at the stored depth pass, so drawing the same geometry a
    // second time still shows.
    m_defaultDepthState.depthFunction = c.compareLessEqual;
    m_defaultDepthState.depthTestEnabled = true;
    m_defaultDepthState.depthWriteEnabled = true;

    // Zero times the source plus one times the destination leaves the target unchanged, so turning
    // blending on with these factors draws nothing visible. Real factors must be set along with
    // it.
    m_defaultBlendState.sourceFactor = c.blendZero;
    m_defaultBlendState.sourceFactorAlpha = c.blendZero;
    m_defaultBlendState.destinationFactor = c.blendOne;
    m_defaultBlendState.destinationFactorAlpha = c.blendOne;
    m_defaultBlendState.blendOperation = c.blendOperationAdd;
    m_defaultBlendState.blendOperationAlpha = c.blendOperationAdd;
    // 1 + 2 + 4 + 8: all four channels are written.
    m_defaultBlendState.colorWriteMask = 15;
    m_defaultBlendState.enabled = false;

    m_defaultSamplerState.minFilter = c.filterLinear;
    m_defaultSamplerState.magFilter = c.filterLinear;
    m_defaultSamplerState.wrapS = c.wrapRepeat;
    m_defaultSamplerState.wrapT = c.wrapRepeat;
    m_defaultSamplerState.wrapR = c.wrapRepeat;

    m_defaultRasterizerState.cullFace = c.cullBack;
    m_defaultRasterizerState.fillMode = c.fillSolid;
    m_defaultRasterizerState.frontCounterClockwise = false;
    m_defaultRasterizerState.scissorTestEnabled = false;
}

bool ekHardwareRendererOGL::isRenderingSplats() const
{
    return m_renderingSplats;
}

void ekHardwareRendererOGL::setRenderingSplats(bool renderingSplats)
{
    // Stored before the rebuild because initializeDefaultShaders reads the flag to choose the
    // variant. The rebuild compiles programs, so a context must be current.
    m_renderingSplats = renderingSplats;
    // Rebuilds the terrestrial point program for the new mode; the outcome is not reported.
    initializeDefaultShaders();
}

// Only the chosen buffers get a new clear value. glClear obeys the write masks and the scissor
// test, so after setDepthMask(false) a depth clear changes nothing.
void ekHardwareRendererOGL::clear(bool clearColor, bool clearDepth, bool clearStencil,
                                  const QBVector4T<float>& color, float depth, unsigned int stencil)
{
    GLbitfield mask = 0;
    if (clearColor) {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(color.x, color.y, color.z, color.w);
    }
    if (clearDepth) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(static_cast<double>(depth));
    }
    if (clearStencil) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil));
    }
    glClear(mask);
}

// Leaves m_currentBlendState as it was, so its colorWriteMask can differ from GL's until the next
// setBlendState.
void ekHardwareRendererOGL::setColorMask(int mask)
{
    applyColorMask(mask);
}

// Leaves m_currentDepthState as it was; the next setDepthState overrides the mask set here.
void ekHardwareRendererOGL::setDepthMask(bool write)
{
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void ekHardwareRendererOGL::setViewportParameters(int x, int y, int width, int height)
{
    glViewport(x, y, width, height);
}

void ekHardwareRendererOGL::getViewportParameters(int& x, int& y, int& width, int& height)
{
    // Zeroed first, so a query that writes nothing yields an empty viewport instead of stray
    // values.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    x = viewport[0];
    y = viewport[1];
    width = viewport[2];
    height = viewport[3];
}

// Sets the rectangle only; it clips nothing until GL_SCISSOR_TEST is enabled. GL counts y from the
// bottom edge.
void ekHardwareRendererOGL::setScissorRect(int x, int y, int width, int height)
{
    glScissor(x, y, width, height);
}

void ekHardwareRendererOGL::beginFrame()
{
    // Lets vertex programs set the point size.
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

void ekHardwareRendererOGL::endFrame()
{
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

void ekHardwareRendererOGL::setDepthRange(float nearValue, float farValue)
{
    glDepthRange(static_cast<double>(nearValue), static_cast<double>(farValue));
}

// The type is one of the primitive values of m_renderConstants, and count is in vertices, not
// primitives: two triangles take 6 as a list but 4 as a strip.
void ekHardwareRendererOGL::drawPrimitive(int type, int first, int count)
{
    glDrawArrays(static_cast<GLenum>(type), first, count);
}

// The back-end operations that OpenGL needs no work for.
void ekHardwareRendererOGL::beginPointCloudDrawing()
{
}
void ekHardwareRendererOGL::endPointCloudDrawing()
{
}
void ekHardwareRendererOGL::drawPointCloud(int)
{
}
void ekHardwareRendererOGL::clearAll()
{
}
void ekHardwareRendererOGL::eraseAll()
{
}
void ekHardwareRendererOGL::clearShaders()
{
}
void ekHardwareRendererOGL::clearTextures()
{
}
void ekHardwareRendererOGL::reloadShaders()
{
}
void ekHardwareRendererOGL::reloadTextures()
{
}
void ekHardwareRendererOGL::onDeviceLost()
{
}
void ekHardwareRendererOGL::onDeviceReset()
{
}
void ekHardwareRendererOGL::drawTriangles(const ekRenderVert*, int, ekHardwareShader*)
{
}
void ekHardwareRendererOGL::setRasterizerState(const ekRasterizerState&)
{
}
void ekHardwareRendererOGL::setSamplerState(const ekSamplerState&)
{
}
void ekHardwareRendererOGL::drawCircle2D(int, int, float, const QBVector4T<float>&, const QBVector4T<float>&,
                                         int, int)
{
}

// The argument is left unwritten, so a caller that reads it must set it beforehand.
bool ekHardwareRendererOGL::testDevice(long&)
{
    return true;
}

// The chosen matrix mode stays current afterwards, so later fixed-function matrix calls act on
// that stack.
void ekHardwareRendererOGL::setMatrix(const QBProjection& matrix, int kind)
{
    if (kind == 0) {
        glMatrixMode(GL_PROJECTION);
    } else if (kind == 1) {
        glMatrixMode(GL_MODELVIEW);
    } else {
        // The matrix still goes to whichever stack is current.
        logError(L"Error --> ekHardwareRendererOGL::setMatrix() Invalid matrix type");
    }
    // Row r, column c goes to index 4 * c + r, as glLoadMatrixd expects: row 0, column 3 lands at
    // index 12.
    double columnMajor[16];
    matrix.toColumnMajor(columnMajor);
    glLoadMatrixd(columnMajor);
}

// GL writes no depth while the depth test is off, so depthWriteEnabled takes effect only together
// with depthTestEnabled.
void ekHardwareRendererOGL::setDepthState(const ekDepthState& state)
{
    glDepthFunc(state.depthFunction);
    enableIf(GL_DEPTH_TEST, state.depthTestEnabled);
    glDepthMask(state.depthWriteEnabled ? GL_TRUE : GL_FALSE);
    m_currentDepthState = state;
}

void ekHardwareRendererOGL::setBlendState(const ekBlendState& state)
{
    enableIf(GL_BLEND, state.enabled);
    // Sent even when blending is disabled. The order is colour source, colour destination, alpha
    // source, alpha destination; swapping the middle two would mix colour and alpha factors.
    glBlendFuncSeparate(state.sourceFactor, state.destinationFactor, state.sourceFactorAlpha,
                        state.destinationFactorAlpha);
    glBlendEquationSeparate(state.blendOperation, state.blendOperationAlpha);
    // The mask is part of the blend record, so this replaces one set earlier through setColorMask.
    applyColorMask(state.colorWriteMask);
    m_currentBlendState = state;
}

// The direct calls repeat the values that createDefaultStates stores, so a changed default has to
// be changed in both places to keep GL and the records in step.
void ekHardwareRendererOGL::setDefaultStates()
{
    const ekRenderConstants& c = m_renderConstants;
    glDepthFunc(c.compareLessEqual);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    m_currentDepthState = m_defaultDepthState;

    glDisable(GL_BLEND);
    glBlendFuncSeparate(c.blendZero, c.blendOne, c.blendZero, c.blendOne);
    glBlendEquationSeparate(c.blendOperationAdd, c.blendOperationAdd);
    setColorMask(15);
    m_currentBlendState = m_defaultBlendState;

    setBlendState(m_defaultBlendState);
    setDepthState(m_defaultDepthState);
}

// Refuses every handle: no sharing is set up and the argument is ignored.
bool ekHardwareRendererOGL::shareGLContext(HGLRC)
{
    return false;
}

} // namespace Marvane::Tessaline::SDK::Engine
