// The OpenGL renderer's construction, constants, default states and state operations, read back
// from the context with glGet*.

#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/LogCapture.h"
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBProjection.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using ekHardwareRendererOGLState = RendererGLTest;

// An unknown capability makes glIsEnabled return GL_FALSE and records an error, so a mistyped name
// reads here as disabled rather than stopping the test.
bool isEnabled(GLenum capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

// The -1 is a marker: glGetIntegerv leaves its argument alone when the name is invalid, so a
// failed query does not pass for a zero value. Use it for single-valued names; one such as
// GL_VIEWPORT writes four integers and would overrun the variable. Boolean state comes back as 0
// or 1, which is why callers can compare it with GL_FALSE and GL_TRUE.
GLint getInteger(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// The query writes four values in the order red, green, blue, alpha. They are returned as a
// std::array so that one EXPECT_EQ compares the whole mask.
std::array<bool, 4> colorWriteMask()
{
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    return {mask[0] == GL_TRUE, mask[1] == GL_TRUE, mask[2] == GL_TRUE, mask[3] == GL_TRUE};
}

// Takes a query name such as GL_PROJECTION_MATRIX, not a matrix mode, and reads the top of that
// stack whatever mode is current. OpenGL returns the entries column by column: row r, column c is
// at index 4 * c + r.
std::array<double, 16> loadedMatrix(GLenum which)
{
    std::array<double, 16> matrix{};
    glGetDoublev(which, matrix.data());
    return matrix;
}

// Puts a matrix in the layout that loadedMatrix returns, so the expected and the loaded values can
// be compared as whole arrays.
std::array<double, 16> columnMajor(const QBProjection& matrix)
{
    std::array<double, 16> values{};
    matrix.toColumnMajor(values.data());
    return values;
}

// Gives each entry its own value, first + 4 * row + column, so that a transposed or shifted upload
// cannot match. With first = 1, row 0 column 3 holds 4 and row 3 column 0 holds 13; a transposed
// load would swap the two. The values are small whole numbers, which float and double both hold
// exactly, so the tests can compare without a tolerance.
QBProjection numberedMatrix(double first)
{
    QBProjection matrix;
    for (int i = 0; i < 16; ++i) {
        matrix.submat(i / 4, i % 4) = first + i;
    }
    return matrix;
}

TEST_F(ekHardwareRendererOGLState, ConstructionNamesTheRendererAndStartsUninitialised)
{
    EXPECT_EQ(m_renderer->getRenderName(), L"OpenGL Renderer");
    EXPECT_EQ(m_renderer->getRenderType(), 1);
    EXPECT_FALSE(m_renderer->isInitialized());
    EXPECT_FALSE(m_renderer->isRenderingSplats());
    EXPECT_EQ(m_renderer->shaderSize(), 0);
    EXPECT_EQ(m_renderer->textureSize(), 0);
    EXPECT_EQ(m_renderer->renderTargetSize(), 0);
    EXPECT_EQ(m_renderer->getNormalTexture(), nullptr);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_EQ(m_renderer->getRenderContext(), sharedRenderContext());
    // Construction changes no GL state: the current states stay zero until set.
    EXPECT_EQ(m_renderer->getCurrentDepthState().depthFunction, 0u);
    // Zero here is distinct from the default blend state, whose mask is 15, so this also shows
    // that the defaults are not made current by the constructor.
    EXPECT_EQ(m_renderer->getCurrentBlendState().colorWriteMask, 0);
}

// The fixture's renderer already exists when the capture starts, so a second one is built on the
// same context to have its constructor's messages recorded. A null device context is a valid
// input: CreateCompatibleDC then makes a memory context that matches the screen.
TEST_F(ekHardwareRendererOGLState, ConstructionOnGoodContextsLogsNothing)
{
    LogCapture log;
    InspectableRenderer renderer(nullptr, sharedRenderContext());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ekHardwareRendererOGLState, ConstructionLogsEveryTextFailureAndCompletes)
{
    // Not a device context of the text library: the memory context cannot be made, and every
    // later text call on it fails.
    const HDC bogus = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x1234));
    // The capture has to be in place before the renderer is declared, because the messages come
    // from the constructor itself.
    LogCapture log;
    InspectableRenderer renderer(bogus, sharedRenderContext());
    // The whole list is compared, so the order of the text calls and the trailing spaces of three
    // of the messages are part of what is fixed. Six entries also show that one failed call does
    // not end the sequence: the font is still tried after the four failures before it.
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{
                               L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() CreateCompatibleDC",
                               L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() SetTextAlign",
                               L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() SetBkColor",
                               L"Error --> ekHardwareRendererOGL::ekHardwareRendererOGL() SetTextColor ",
                               L"Error --> ekHardwareRenderer::setFont() SelectObject ",
                               L"Error --> ekHardwareRenderer::setFont() GetTextMetrics ",
                           }));
    for (const QBLog::Message& message : log.messages()) {
        EXPECT_TRUE(message.flag);
    }
    // With the text set-up failed there is no font, yet the constants and the default states built
    // from them are still filled in.
    EXPECT_EQ(renderer.getFontHandle(), nullptr);
    EXPECT_EQ(renderer.getRenderConstants().compareLessEqual, 0x203u);
    EXPECT_EQ(renderer.getDefaultDepthState().depthFunction, 0x203u);

    // Drops the constructor's six lines, so that the last check sees just what getStringSize logs.
    // A failed measurement gives a size of zero in both directions.
    log.clear();
    const QBVector2T<float> size = renderer.getStringSize(L"text");
    EXPECT_EQ(size.x, 0.0f);
    EXPECT_EQ(size.y, 0.0f);
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"Error --> ekHardwareRenderer::getStringSize()"}));
}

TEST_F(ekHardwareRendererOGLState, ConstructionReportsAnErrorLeftPending)
{
    // 0xFFFF is no capability, so OpenGL records GL_INVALID_ENUM, 0x0500 or 1280 in decimal. The
    // error stays pending until somebody calls glGetError, which lets the constructor find an
    // error that it did not cause.
    glEnable(0xFFFF);
    LogCapture log;
    InspectableRenderer renderer(nullptr, sharedRenderContext());
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{L"OpenGL Error #1280: invalid enumerant\n"}));
    // Stops the test unless there is exactly one message, since the next line indexes the first.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].flag);
}

TEST_F(ekHardwareRendererOGLState, RenderConstantsHoldTheSixtyFourOpenGLValuesInOrder)
{
    // The position in this table matters as much as the value: entry i is compared with the i-th
    // unsigned int of ekRenderConstants. The groups hold 10, 11, 5, 8, 8, 5, 6, 8 and 3 entries,
    // which makes 64. A field that is added, removed or moved in the struct needs the same change
    // here.
    const unsigned int expected[64] = {// primitives, and the further entry
                                       4, 6, 5, 8, 1, 3, 2, 0, 7, 4,
                                       // blend factors
                                       0, 1, 0x300, 0x301, 0x306, 0x307, 0x302, 0x303, 0x304, 0x305, 0x308,
                                       // blend operations
                                       0x8006, 0x800A, 0x800B, 0x8007, 0x8008,
                                       // comparison functions
                                       0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207,
                                       // stencil operations
                                       0x1E00, 0, 0x1E01, 0x150A, 0x8507, 0x8508, 0x1E02, 0x1E03,
                                       // cull faces, fill modes
                                       0, 0x405, 0x404, 0x1B02, 0x1B01,
                                       // filters, wrap modes
                                       0x2600, 0x2601, 0x2702, 0x2701, 0x2901, 0x812F,
                                       // data types
                                       0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140A,
                                       // buffer access
                                       0x88B9, 0x88B8, 0x88BA};
    unsigned int actual[64];
    // Fails the build if the struct gains a field or padding, either of which would make the copy
    // below read the wrong amount. Copying the bytes also avoids reading the struct through a
    // pointer of another type.
    static_assert(sizeof actual == sizeof(ekRenderConstants));
    std::memcpy(actual, &m_renderer->getRenderConstants(), sizeof actual);
    for (int i = 0; i < 64; ++i) {
        // The number printed counts from one, so "constant 1" is expected[0].
        EXPECT_EQ(actual[i], expected[i]) << "constant " << i + 1;
    }
    // Named access reaches the same values.
    EXPECT_EQ(m_renderer->getRenderConstants().primitiveQuadList, static_cast<unsigned int>(GL_QUADS));
    // This is the 60th entry: 53 values precede the data types, and float is the seventh of those.
    EXPECT_EQ(m_renderer->getRenderConstants().typeFloat, static_cast<unsigned int>(GL_FLOAT));
}

TEST_F(ekHardwareRendererOGLState, DefaultStatesComeFromTheConstants)
{
    const ekDepthState& depth = m_renderer->getDefaultDepthState();
    EXPECT_EQ(depth.depthFunction, 0x203u);
    EXPECT_TRUE(depth.depthTestEnabled);
    EXPECT_TRUE(depth.depthWriteEnabled);

    const ekBlendState& blend = m_renderer->getDefaultBlendState();
    // With source factor 0, destination factor 1 and addition, blending would leave the target as
    // it is: 0 * source + 1 * destination. Blending is off by default, so these factors matter
    // once somebody enables it without setting others.
    EXPECT_EQ(blend.sourceFactor, 0u);
    EXPECT_EQ(blend.sourceFactorAlpha, 0u);
    EXPECT_EQ(blend.destinationFactor, 1u);
    EXPECT_EQ(blend.destinationFactorAlpha, 1u);
    EXPECT_EQ(blend.blendOperation, 0x8006u);
    EXPECT_EQ(blend.blendOperationAlpha, 0x8006u);
    // 15 is 1 + 2 + 4 + 8, one bit for each colour channel.
    EXPECT_EQ(blend.colorWriteMask, 15);
    EXPECT_FALSE(blend.enabled);

    const ekSamplerState& sampler = m_renderer->getDefaultSamplerState();
    EXPECT_EQ(sampler.minFilter, 0x2601u);
    EXPECT_EQ(sampler.magFilter, 0x2601u);
    EXPECT_EQ(sampler.wrapS, 0x2901u);
    EXPECT_EQ(sampler.wrapT, 0x2901u);
    EXPECT_EQ(sampler.wrapR, 0x2901u);

    const ekRasterizerState& raster = m_renderer->getDefaultRasterState();
    EXPECT_EQ(raster.cullFace, 0x405u);
    EXPECT_EQ(raster.fillMode, 0x1B02u);
    EXPECT_FALSE(raster.frontCounterClockwise);
    EXPECT_FALSE(raster.scissorTestEnabled);

    // The sampler and rasterizer states in use stay as constructed.
    EXPECT_EQ(m_renderer->getCurrrentSamplerState().minFilter, 0u);
    EXPECT_EQ(m_renderer->getCurrentRasterState().cullFace, 0u);
}

TEST_F(ekHardwareRendererOGLState, SetDefaultStatesAppliesDepthAndBlendDefaults)
{
    // Start from state that differs in every value the defaults set.
    glDepthFunc(GL_GREATER);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    // Green starts enabled and the other three disabled, so the mask as a whole differs from the
    // all-true mask expected below.
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);

    m_renderer->setDefaultStates();

    EXPECT_EQ(getInteger(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_TRUE(isEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(getInteger(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_FALSE(isEnabled(GL_BLEND));
    // Factors and equations are context state of their own and can be read while GL_BLEND is off.
    // They must therefore be applied even though the default state disables blending.
    EXPECT_EQ(getInteger(GL_BLEND_SRC_RGB), GL_ZERO);
    EXPECT_EQ(getInteger(GL_BLEND_DST_RGB), GL_ONE);
    EXPECT_EQ(getInteger(GL_BLEND_SRC_ALPHA), GL_ZERO);
    EXPECT_EQ(getInteger(GL_BLEND_DST_ALPHA), GL_ONE);
    EXPECT_EQ(getInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
    EXPECT_EQ(getInteger(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
    EXPECT_EQ(colorWriteMask(), (std::array<bool, 4>{true, true, true, true}));

    // Besides GL, the call has to update the renderer's own record of the current states, which
    // construction left at zero.
    EXPECT_EQ(m_renderer->getCurrentDepthState().depthFunction, 0x203u);
    EXPECT_TRUE(m_renderer->getCurrentDepthState().depthTestEnabled);
    EXPECT_EQ(m_renderer->getCurrentBlendState().colorWriteMask, 15);
    EXPECT_EQ(m_renderer->getCurrentBlendState().destinationFactor, 1u);
}

TEST_F(ekHardwareRendererOGLState, SetBlendStateAppliesAndRemembersTheState)
{
    const ekRenderConstants& c = m_renderer->getRenderConstants();
    // In both cases the colour values differ from their alpha counterparts, so mixing up the two
    // halves would show. The masks 0b0101 and 0b1010 complement each other, which tries each
    // channel both on and off. The second case is disabled and follows an enabled one, so blending
    // has to be switched off while its factors are still applied.
    const ekBlendState cases[] = {
        {c.blendSourceAlpha, c.blendOneMinusSourceAlpha, c.blendOperationAdd, c.blendOne, c.blendZero,
         c.blendOperationMaximum, 0b0101, true},
        {c.blendDestinationColor, c.blendSourceAlphaSaturate, c.blendOperationReverseSubtract,
         c.blendOneMinusDestinationAlpha, c.blendSourceColor, c.blendOperationMinimum, 0b1010, false},
    };
    for (const ekBlendState& state : cases) {
        m_renderer->setBlendState(state);
        EXPECT_EQ(isEnabled(GL_BLEND), state.enabled);
        EXPECT_EQ(getInteger(GL_BLEND_SRC_RGB), static_cast<GLint>(state.sourceFactor));
        EXPECT_EQ(getInteger(GL_BLEND_DST_RGB), static_cast<GLint>(state.destinationFactor));
        EXPECT_EQ(getInteger(GL_BLEND_SRC_ALPHA), static_cast<GLint>(state.sourceFactorAlpha));
        EXPECT_EQ(getInteger(GL_BLEND_DST_ALPHA), static_cast<GLint>(state.destinationFactorAlpha));
        EXPECT_EQ(getInteger(GL_BLEND_EQUATION_RGB), static_cast<GLint>(state.blendOperation));
        EXPECT_EQ(getInteger(GL_BLEND_EQUATION_ALPHA), static_cast<GLint>(state.blendOperationAlpha));
        // Bit 0 stands for red, bit 1 for green, bit 2 for blue and bit 3 for alpha. The first
        // case, 0b0101 or 5, gives {true, false, true, false}.
        const int mask = state.colorWriteMask;
        EXPECT_EQ(colorWriteMask(),
                  (std::array<bool, 4>{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0}));
        const ekBlendState& current = m_renderer->getCurrentBlendState();
        EXPECT_EQ(current.sourceFactor, state.sourceFactor);
        EXPECT_EQ(current.blendOperationAlpha, state.blendOperationAlpha);
        EXPECT_EQ(current.colorWriteMask, state.colorWriteMask);
        EXPECT_EQ(current.enabled, state.enabled);
    }
}

TEST_F(ekHardwareRendererOGLState, SetDepthStateAppliesAndRemembersTheState)
{
    // Both flags take both values across the three cases. The middle one turns the depth test off
    // but still expects its function and write flag in GL, so setDepthState may not skip them when
    // the test is disabled.
    const ekDepthState cases[] = {{0x201, true, false}, {0x206, false, true}, {0x207, true, true}};
    for (const ekDepthState& state : cases) {
        m_renderer->setDepthState(state);
        EXPECT_EQ(getInteger(GL_DEPTH_FUNC), static_cast<GLint>(state.depthFunction));
        EXPECT_EQ(isEnabled(GL_DEPTH_TEST), state.depthTestEnabled);
        EXPECT_EQ(getInteger(GL_DEPTH_WRITEMASK) == GL_TRUE, state.depthWriteEnabled);
        EXPECT_EQ(m_renderer->getCurrentDepthState().depthFunction, state.depthFunction);
        EXPECT_EQ(m_renderer->getCurrentDepthState().depthTestEnabled, state.depthTestEnabled);
        EXPECT_EQ(m_renderer->getCurrentDepthState().depthWriteEnabled, state.depthWriteEnabled);
    }
}

TEST_F(ekHardwareRendererOGLState, ClearTouchesOnlyTheBuffersAskedFor)
{
    // Clear values are context state that outlives a clear, and this test is partly about them.
    // They are set to known numbers first, so that one changed by a later call stands out.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // No buffer: an empty mask, nothing drawn and no clear value changed.
    m_renderer->clear(false, false, false, QBVector4T<float>(1.0f, 1.0f, 1.0f, 1.0f), 0.5f, 9);
    EXPECT_NO_GL_ERROR();
    EXPECT_EQ(m_target->readColor().countNear({0, 0, 0, 0}, 0), kTargetSize * kTargetSize);
    GLfloat color[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    // The call above passed 1.0 for red and 9 for stencil; had either been stored, these checks
    // would read it instead of zero.
    EXPECT_EQ(color[0], 0.0f);
    EXPECT_EQ(getInteger(GL_STENCIL_CLEAR_VALUE), 0);

    // Depth only: the colour buffer and its clear value stay.
    m_renderer->clear(false, true, false, QBVector4T<float>(1.0f, 1.0f, 1.0f, 1.0f), 0.25f, 9);
    GLdouble depth = -1;
    glGetDoublev(GL_DEPTH_CLEAR_VALUE, &depth);
    // 0.25 is a power of two and survives the step from float to double, so exact equality is
    // right here.
    EXPECT_EQ(depth, 0.25);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    EXPECT_EQ(color[0], 0.0f);
    EXPECT_EQ(getInteger(GL_STENCIL_CLEAR_VALUE), 0);
    EXPECT_EQ(m_target->readColor().countNear({0, 0, 0, 0}, 0), kTargetSize * kTargetSize);
    float depthPixel = -1.0f;
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthPixel);
    // The stored depth may be rounded to the buffer's own precision, hence a tolerance where the
    // clear value needed none.
    EXPECT_NEAR(depthPixel, 0.25f, 1e-6f);

    // All three.
    m_renderer->clear(true, true, true, QBVector4T<float>(0.2f, 0.4f, 0.6f, 1.0f), 0.75f, 7);
    // An 8-bit channel stores the value times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    // The tolerance of 1 allows for rounding either way.
    EXPECT_EQ(m_target->readColor().countNear({51, 102, 153, 255}, 1), kTargetSize * kTargetSize);
    EXPECT_EQ(getInteger(GL_STENCIL_CLEAR_VALUE), 7);
    unsigned char stencil = 0;
    glReadPixels(3, 3, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(stencil, 7);
}

TEST_F(ekHardwareRendererOGLState, ColourAndDepthMasks)
{
    // The single-bit masks 1, 2, 4 and 8 tie each bit to its channel; 0, 5, 10 and 15 then check
    // combinations. Ending on 15 leaves all channels writable.
    for (int mask : {0, 1, 2, 4, 8, 5, 10, 15}) {
        m_renderer->setColorMask(mask);
        EXPECT_EQ(colorWriteMask(),
                  (std::array<bool, 4>{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0}))
            << "mask " << mask;
    }
    m_renderer->setDepthMask(false);
    EXPECT_EQ(getInteger(GL_DEPTH_WRITEMASK), GL_FALSE);
    m_renderer->setDepthMask(true);
    EXPECT_EQ(getInteger(GL_DEPTH_WRITEMASK), GL_TRUE);
}

TEST_F(ekHardwareRendererOGLState, ViewportScissorDepthRangeAndFrameBracket)
{
    m_renderer->setViewportParameters(2, 3, 11, 7);
    // The four numbers passed in all differ, so a swapped pair would be seen on the way back.
    // Starting from -1 shows that the getter fills all of its reference arguments.
    int x = -1, y = -1, width = -1, height = -1;
    m_renderer->getViewportParameters(x, y, width, height);
    EXPECT_EQ((std::array<int, 4>{x, y, width, height}), (std::array<int, 4>{2, 3, 11, 7}));

    // Setting the rectangle must not turn the scissor test on. The test is disabled first so that
    // the check below speaks for setScissorRect alone.
    glDisable(GL_SCISSOR_TEST);
    m_renderer->setScissorRect(1, 2, 5, 6);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ((std::array<int, 4>{box[0], box[1], box[2], box[3]}), (std::array<int, 4>{1, 2, 5, 6}));
    EXPECT_FALSE(isEnabled(GL_SCISSOR_TEST));

    // 0.125 and 0.75 have exact binary forms, so the doubles read back can be compared for
    // equality.
    m_renderer->setDepthRange(0.125f, 0.75f);
    GLdouble range[2] = {-1, -1};
    glGetDoublev(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 0.125);
    EXPECT_EQ(range[1], 0.75);

    // The two calls form a pair: the first lets vertex programs set the point size and the second
    // withdraws that, so drawing that relies on it belongs between them.
    m_renderer->beginFrame();
    EXPECT_TRUE(isEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
    m_renderer->endFrame();
    EXPECT_FALSE(isEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
}

TEST_F(ekHardwareRendererOGLState, SetMatrixLoadsTheStackOfItsKind)
{
    const QBProjection projection = numberedMatrix(1.0);
    const QBProjection modelView = numberedMatrix(100.0);
    const QBProjection stray = numberedMatrix(-50.0);
    LogCapture log;

    // Kind 0 is the projection and kind 1 the model-view matrix. The call leaves its matrix mode
    // selected, and the case of an unknown kind below depends on that.
    m_renderer->setMatrix(projection, 0);
    EXPECT_EQ(getInteger(GL_MATRIX_MODE), GL_PROJECTION);
    EXPECT_EQ(loadedMatrix(GL_PROJECTION_MATRIX), columnMajor(projection));

    m_renderer->setMatrix(modelView, 1);
    EXPECT_EQ(getInteger(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(loadedMatrix(GL_MODELVIEW_MATRIX), columnMajor(modelView));
    EXPECT_TRUE(log.texts().empty());

    // Another kind: logged, the mode kept, the matrix loaded into the current (model-view) stack.
    m_renderer->setMatrix(stray, 2);
    EXPECT_EQ(getInteger(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(loadedMatrix(GL_MODELVIEW_MATRIX), columnMajor(stray));
    // The unknown kind must leave the projection as it was; only the stack that happened to be
    // current is overwritten.
    EXPECT_EQ(loadedMatrix(GL_PROJECTION_MATRIX), columnMajor(projection));
    EXPECT_EQ(log.texts(), (std::vector<std::wstring>{
                               L"Error --> ekHardwareRendererOGL::setMatrix() Invalid matrix type"}));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].flag);
}

TEST_F(ekHardwareRendererOGLState, DrawPrimitiveDrawsTheCallersArrays)
{
    // Pixel-centre points in window coordinates.
    QBProjection ortho;
    // Maps window coordinates to clip space by 2 * x / size - 1, and the viewport maps them back.
    // A point at x = 3.5 thus lands on the centre of column 3. Only four entries are set, so the
    // mapping relies on a default QBProjection being the identity.
    ortho.submat(0, 0) = 2.0 / kTargetSize;
    ortho.submat(1, 1) = 2.0 / kTargetSize;
    ortho.submat(0, 3) = -1.0;
    ortho.submat(1, 3) = -1.0;
    m_renderer->setMatrix(ortho, 0);
    m_renderer->setMatrix(QBProjection(), 1);
    m_renderer->clear(true, true, false, QBVector4T<float>(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    // Depth is not under test, so it may not reject a point. The size of one makes a point at a
    // pixel centre cover that pixel alone, and the fixed-function pipeline takes its white from
    // the current colour.
    glDisable(GL_DEPTH_TEST);
    glPointSize(1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    const float points[4][3] = {{0.5f, 0.5f, 0}, {3.5f, 2.5f, 0}, {9.5f, 12.5f, 0}, {15.5f, 15.5f, 0}};
    // drawPrimitive is given no vertex data, so enabling and pointing the array is the caller's
    // job. OpenGL keeps just the address and reads the points during the draw, so they must still
    // exist at that moment.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points);
    // Points 1 and 2 only.
    m_renderer->drawPrimitive(static_cast<int>(m_renderer->getRenderConstants().primitivePointList), 1, 2);
    // The pointer refers to a local array, so the vertex array is switched off before that array
    // goes out of scope.
    glDisableClientState(GL_VERTEX_ARRAY);

    RgbaImage expected(kTargetSize, kTargetSize, {0, 0, 0, 255});
    // Column 3, row 2 comes from the point (3.5, 2.5), and column 9, row 12 from (9.5, 12.5). The
    // first and last points lie outside the range that starts at 1 and has 2 entries, so their
    // pixels stay black.
    expected.set(3, 2, {255, 255, 255, 255});
    expected.set(9, 12, {255, 255, 255, 255});
    EXPECT_TRUE(imagesMatch(expected, m_target->readColor(), 0));
}

TEST_F(ekHardwareRendererOGLState, DeviceTestSharingAndTheSplatFlag)
{
    // An arbitrary starting value, which shows that testDevice reports success without writing to
    // its argument.
    long status = 12345;
    EXPECT_TRUE(m_renderer->testDevice(status));
    EXPECT_EQ(status, 12345);

    HeadlessGL::Context other;
    ASSERT_TRUE(other.ok()) << other.error();
    // The calls that follow need the renderer's own context to be current, so it is selected again
    // after the second one has been created.
    ASSERT_TRUE(sharedGLContext().makeCurrent());
    EXPECT_FALSE(m_renderer->shareGLContext(static_cast<HGLRC>(other.nativeContext())));

    m_renderer->setRenderingSplats(true);
    EXPECT_TRUE(m_renderer->isRenderingSplats());
    m_renderer->setRenderingSplats(false);
    EXPECT_FALSE(m_renderer->isRenderingSplats());
}

// The fifteen back-end operations that OpenGL needs no work for leave GL as it was.
TEST_F(ekHardwareRendererOGLState, BackEndOperationsChangeNothing)
{
    m_renderer->setDefaultStates();
    // The operations are reached through the base-class interface, as code that does not know the
    // back end would reach them.
    ekHardwareRenderer& renderer = *m_renderer;
    LogCapture log;
    renderer.beginPointCloudDrawing();
    renderer.endPointCloudDrawing();
    renderer.drawPointCloud(3);
    renderer.clearAll();
    renderer.eraseAll();
    renderer.clearShaders();
    renderer.clearTextures();
    renderer.reloadShaders();
    renderer.reloadTextures();
    renderer.onDeviceLost();
    renderer.onDeviceReset();
    // Cull face and filter are non-zero here, while the remembered states are still zero from
    // construction, so storing either one would show in the checks below.
    ekRasterizerState raster{0x404, 0x1B01, true, true};
    renderer.setRasterizerState(raster);
    ekSamplerState sampler{0x2600, 0x2600, 0x812F, 0x812F, 0};
    renderer.setSamplerState(sampler);
    renderer.drawCircle2D(4, 4, 3.0f, QBVector4T<float>(1, 0, 0, 1), QBVector4T<float>(0, 1, 0, 1), 12, 2);
    // The cast gives the null pointer a type, which selects the ekRenderVert overload. A null
    // array with a count of 3 also shows that no vertex is read.
    renderer.drawTriangles(static_cast<const ekRenderVert*>(nullptr), 3, nullptr);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(renderer.getCurrentRasterState().cullFace, 0u);
    EXPECT_EQ(renderer.getCurrrentSamplerState().minFilter, 0u);
    // The rasterizer state passed above names a face to cull; had it been applied, culling would
    // now be on.
    EXPECT_FALSE(isEnabled(GL_CULL_FACE));
    EXPECT_EQ(renderer.shaderSize(), 0);
}

} // namespace
} // namespace tessaline::test
