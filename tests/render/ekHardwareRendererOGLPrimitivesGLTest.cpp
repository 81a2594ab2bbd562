// The renderer's immediate primitives and the overlay bracket: the batches they hand to GL
// (recorded with the GL state of the moment), their pixels in a 64 x 64 target, and the state
// they leave behind.

#include "render/ClientArrayRecorder.h"
#include "render/RendererTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/render/ekVertexAttribute.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using V3f = QBVector3T<float>;
using Color = QBVector4T<float>;

// Side of the square target in pixels. The image read back has row 0 at the bottom while the
// overlay bracket counts rows from the top, so the tests turn a top-based row y into kSize - 1 -
// y: row 20 from the top is image row 43.
constexpr int kSize = 64;
const Color kRed(1.0f, 0.0f, 0.0f, 1.0f);
const Color kGreen(0.0f, 1.0f, 0.0f, 1.0f);
const Color kBlue(0.0f, 0.0f, 1.0f, 1.0f);
// Equals the clear colour set in SetUp, alpha included, so counting pixels near it with tolerance
// 0 counts the ones no draw has touched.
const RgbaColor kBlack{0, 0, 0, 255};

bool near(const Color& a, const Color& b, float tolerance = 1e-6f)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The tolerance is ten times wider than for colours, since positions have been through sines,
// cosines or a matrix. A NaN coordinate makes its comparison false, so it fails the match.
bool near(const V3f& a, const V3f& b, float tolerance = 1e-5f)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.z - b.z) <= tolerance;
}

// Callers compare two of these arrays with ==, which asks that a matrix come back with the very
// values it had before, not merely close to them. Undoing a transform by its inverse would
// generally not pass.
std::array<double, 16> currentMatrix(GLenum which)
{
    std::array<double, 16> m{};
    glGetDoublev(which, m.data());
    return m;
}

// True when no vertex array is left enabled, neither a generic attribute nor the fixed-function
// position, colour and texture coordinate arrays. An array left on would make the next draw read
// through a pointer whose memory may already be gone.
bool clientArraysOff()
{
    GLint maxAttributes = 0;
    // The number of generic attributes depends on the driver, so the loop asks for it instead of
    // assuming a count.
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
    for (GLint i = 0; i < maxAttributes; ++i) {
        GLint enabled = GL_FALSE;
        glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (enabled != GL_FALSE) {
            return false;
        }
    }
    return glIsEnabled(GL_VERTEX_ARRAY) == GL_FALSE && glIsEnabled(GL_COLOR_ARRAY) == GL_FALSE &&
           glIsEnabled(GL_TEXTURE_COORD_ARRAY) == GL_FALSE;
}

// The renderer on the shared context drawing into a 64 x 64 target cleared to black, with
// identity matrices and no depth test.
class PrimitivesGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, not from this one.
        // Without this check the GL calls below would run even though the base setup failed.
        if (HasFatalFailure()) {
            return;
        }
        m_target = std::make_unique<GLOffscreenTarget>(kSize, kSize);
        // On failure this returns before the renderer exists. The test body is then skipped but
        // TearDown still runs, with m_target set and m_renderer null.
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        // The target has to be bound before the clear, or the clear would go to whatever
        // framebuffer was current. Alpha is cleared to 1 so that untouched pixels equal kBlack.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The context is shared, so depth test, blending and both matrices are put into a known
        // state here and do not depend on what ran earlier. With identity matrices, coordinates
        // from -1 to 1 span the target.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_renderer = std::make_unique<InspectableRenderer>(nullptr, sharedRenderContext());
    }

    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the renderer first, then the target,
        // which is unbound before it is destroyed, and the base class last. The null check covers
        // a setup that stopped before the target was made.
        m_renderer.reset();
        if (m_target != nullptr) {
            m_target->unbind();
            m_target.reset();
        }
        GLTest::TearDown();
    }

    // Window pixels for what follows, through the renderer's own bracket.
    void pixels() { m_renderer->beginOverlayDrawing(); }

    std::unique_ptr<GLOffscreenTarget> m_target;
    // Made last in SetUp, once the target is bound and the GL state is known. The tests pass its
    // draw calls through the base type ekHardwareRendererOGL where they list them in tables.
    std::unique_ptr<InspectableRenderer> m_renderer;
};

using ekHardwareRendererOGLOverlay = PrimitivesGLTest;
using ekHardwareRendererOGLPrimitives = PrimitivesGLTest;

// ---- The overlay bracket -------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLOverlay, PlacesPixelsFromTheTopLeftAndRestoresBothMatrices)
{
    // The bracket runs once with the depth test off beforehand and once with it on, as its effect
    // on that switch must not depend on the starting value.
    for (const bool depthBefore : {false, true}) {
        SCOPED_TRACE(depthBefore ? "depth test on before" : "depth test off before");
        // Wipes the red pixel of the previous pass, otherwise the second pass could succeed on
        // leftovers. The depth buffer needs no clearing because the bracket draws with the depth
        // test off.
        glClear(GL_COLOR_BUFFER_BIT);
        if (depthBefore) {
            glEnable(GL_DEPTH_TEST);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // Both matrices get contents that are far from identity. A bracket that ended by loading
        // identity, or that restored one matrix into the other's place, would then be caught by
        // the comparisons below.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1.0, 1.0, -1.0, 1.0, 1.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(1.0, 2.0, -3.0);
        glRotated(30.0, 0.0, 0.0, 1.0);
        const std::array<double, 16> projection = currentMatrix(GL_PROJECTION_MATRIX);
        const std::array<double, 16> modelView = currentMatrix(GL_MODELVIEW_MATRIX);

        m_renderer->beginOverlayDrawing();
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        // The centre of pixel (10, 20), counted from the left and from the top.
        const V3f point(10.5f, 20.5f, 0.0f);
        // One point, a stride of 0 for tightly packed data and a size of 1, so exactly one pixel
        // should be lit. Aiming at the pixel's centre keeps rounding from moving it to a
        // neighbour.
        m_renderer->drawPoints(&point, &kRed, 1, 0, 1);
        m_renderer->endOverlayDrawing();

        const RgbaImage image = m_target->readColor();
        EXPECT_TRUE(colorsMatch(RgbaColor{255, 0, 0, 255}, image.at(10, kSize - 1 - 20), 0));
        // 64 x 64 - 1 = 4095 black pixels: together with the match above, this shows that the
        // point lit its own pixel and nothing else.
        EXPECT_EQ(image.countNear(kBlack, 0), kSize * kSize - 1);
        EXPECT_EQ(currentMatrix(GL_PROJECTION_MATRIX), projection);
        EXPECT_EQ(currentMatrix(GL_MODELVIEW_MATRIX), modelView);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        // Expected on in both passes, including the one that began with it off: closing the
        // bracket enables the depth test and does not bring back the earlier setting. Callers that
        // want it off have to disable it again afterwards.
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLOverlay, SpansTheViewportThatIsSet)
{
    // A viewport of the target's right half: pixel (0, 0) of the bracket is its top-left pixel.
    glViewport(32, 0, 32, 64);
    // The points below pass no colours, so they take this current colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    m_renderer->beginOverlayDrawing();
    // Centres of the first and last pixel of a 32 x 64 area. With the viewport starting at x = 32,
    // (0.5, 0.5) lands in window column 32 on the top row, image row 63, and (31.5, 63.5) in
    // column 63 on the bottom row, image row 0.
    const V3f corners[2] = {{0.5f, 0.5f, 0.0f}, {31.5f, 63.5f, 0.0f}};
    m_renderer->drawPoints(corners, nullptr, 2, 0, 1);
    m_renderer->endOverlayDrawing();
    // Back to the full target, so the narrowed viewport does not stay behind on the shared
    // context.
    glViewport(0, 0, kSize, kSize);
    const RgbaImage image = m_target->readColor();
    const RgbaColor white{255, 255, 255, 255};
    EXPECT_TRUE(colorsMatch(white, image.at(32, kSize - 1), 0));
    EXPECT_TRUE(colorsMatch(white, image.at(63, 0), 0));
    EXPECT_NO_GL_ERROR();
}

// ---- Lines and strips ----------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, LineStripJoinsConsecutivePointsOnly)
{
    pixels();
    // Created after the bracket is opened and before the draw under test, so the batch count below
    // refers to that draw.
    ClientArrayRecorder recorder;
    // Across the top, then down the right side; a closing segment would cross the diagonal.
    const V3f points[3] = {{8.5f, 8.5f, 0.0f}, {56.5f, 8.5f, 0.0f}, {56.5f, 56.5f, 0.0f}};
    const Color colors[3] = {kGreen, kGreen, kGreen};
    // The first 3 is a number of points, not of segments: three points give two segments. The
    // second is the line width.
    m_renderer->drawLines(points, colors, 3, 3);
    m_renderer->endOverlayDrawing();

    ASSERT_EQ(recorder.batches().size(), 1u);
    const DrawBatch& strip = recorder.batches()[0];
    EXPECT_EQ(strip.mode, static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_EQ(strip.count, 3);
    ASSERT_EQ(strip.positions.size(), 3u);
    // The last point is checked because a count of segments mistaken for a count of points would
    // drop it.
    EXPECT_TRUE(near(strip.positions[2], points[2]));
    EXPECT_FLOAT_EQ(strip.lineWidth, 3.0f);

    const RgbaImage image = m_target->readColor();
    const RgbaColor green{0, 255, 0, 255};
    // One sample on the top segment at (32, 8), one on the right segment at (56, 32), and one at
    // (32, 32), which lies on the diagonal from the last point back to the first. That one must
    // stay black, or the strip has been closed.
    EXPECT_TRUE(colorsMatch(green, image.at(32, kSize - 1 - 8), 0));
    EXPECT_TRUE(colorsMatch(green, image.at(56, kSize - 1 - 32), 0));
    EXPECT_TRUE(colorsMatch(kBlack, image.at(32, kSize - 1 - 32), 0));
    float width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // The call sets the line width and leaves it set, so a later raw GL line would also be 3 wide.
    EXPECT_FLOAT_EQ(width, 3.0f);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, OneColourFormsGoThroughThePerVertexForms)
{
    // A renderer whose per-vertex forms only count: the one-colour forms must reach them.
    class CountingRenderer : public InspectableRenderer {
    public:
        using InspectableRenderer::InspectableRenderer;
        // Overriding one overload hides the inherited ones of the same name, so a using
        // declaration follows to keep the one-colour form callable on this class. That form then
        // reaches this override through the virtual call.
        void drawLine(const V3f* const points, const Color* const colors, int width) override
        {
            record("line", points, colors, 2, width);
        }
        using InspectableRenderer::drawLine;
        void drawFilledRect(const V3f* const corners, const Color* const colors) override
        {
            record("rect", corners, colors, 4, 0);
        }
        using InspectableRenderer::drawFilledRect;
        void drawFilledTriangle(const V3f* const corners, const Color* const colors) override
        {
            record("triangle", corners, colors, 3, 0);
        }
        using InspectableRenderer::drawFilledTriangle;

        // Grows over the whole test, while the three members below hold just the latest call. The
        // colour and point checks therefore have to follow their draw directly.
        std::vector<std::string> calls;
        std::vector<Color> colorsSeen;
        std::vector<V3f> pointsSeen;
        int widthSeen = 0;

    private:
        void record(const char* name, const V3f* points, const Color* colors, int count, int width)
        {
            calls.emplace_back(name);
            // Copied, not kept as pointers, because the arrays a one-colour form hands over need
            // not outlive the call.
            colorsSeen.assign(colors, colors + count);
            pointsSeen.assign(points, points + count);
            widthSeen = width;
        }
    };

    CountingRenderer renderer(nullptr, sharedRenderContext());
    ClientArrayRecorder recorder;
    // Shared by all three shapes: the line reads the first two corners, the triangle the first
    // three and the rectangle all four.
    const V3f corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

    renderer.drawLine(corners, kBlue, 4);
    // One colour must arrive repeated once per vertex: twice for the line, four times for the
    // rectangle, three times for the triangle.
    EXPECT_EQ(renderer.colorsSeen, std::vector<Color>(2, kBlue));
    EXPECT_EQ(renderer.widthSeen, 4);
    renderer.drawFilledRect(corners, kRed);
    EXPECT_EQ(renderer.colorsSeen, std::vector<Color>(4, kRed));
    EXPECT_TRUE(near(renderer.pointsSeen[3], corners[3]));
    renderer.drawFilledTriangle(corners, kGreen);
    EXPECT_EQ(renderer.colorsSeen, std::vector<Color>(3, kGreen));
    // The grid and the filled circle are built on the one-colour forms.
    renderer.drawGrid(1.0f, 1.0f, QBTransform(), kRed);
    renderer.drawFilledCircle(V3f(0, 0, 1), V3f(), 1.0f, kRed, 4);

    // Three direct calls, then eight lines from the grid: t = -1, 0 and 1 give two lines each,
    // plus two axes. The circle of 4 segments adds five triangles, one per point including the
    // closing one, for 16 calls in all.
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"line", "rect", "triangle", "line", "line", "line",
                                                        "line", "line", "line", "line", "line", "triangle",
                                                        "triangle", "triangle", "triangle", "triangle"}));
    // The overrides issue no GL draw, so any batch here would come from a one-colour form drawing
    // by itself instead of going through the per-vertex form.
    EXPECT_TRUE(recorder.batches().empty());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, StippledLineLightsThePatternAndSwitchesStippleOff)
{
    pixels();
    ClientArrayRecorder recorder;
    // 64 pixels, pattern eight on, eight off: half of them lit.
    const V3f points[2] = {{0.0f, 10.5f, 0.0f}, {64.0f, 10.5f, 0.0f}};
    const Color colors[2] = {kRed, kRed};
    // GL consumes a stipple pattern from its lowest bit, so 0x00FF lights eight pixels and then
    // skips eight. The 64 pixels hold four such periods, 4 x 8 = 32 lit, which is the count
    // expected below.
    m_renderer->drawStippledLine(points, colors, 1, 0x00FF, 1);
    m_renderer->endOverlayDrawing();
    ASSERT_EQ(recorder.batches().size(), 1u);
    EXPECT_EQ(recorder.batches()[0].mode, static_cast<GLenum>(GL_LINES));
    // The recorder noted the stipple state at the moment of the draw, whereas the next check asks
    // GL afterwards. Both are needed: stippling has to be on for this line and off for whatever is
    // drawn next.
    EXPECT_TRUE(recorder.batches()[0].lineStipple);
    EXPECT_EQ(glIsEnabled(GL_LINE_STIPPLE), GL_FALSE);
    EXPECT_EQ(m_target->readColor().countNear(RgbaColor{255, 0, 0, 255}, 0), 32);
    EXPECT_NO_GL_ERROR();
}

// ---- Points --------------------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, PointsTakeTheirColoursOrTheCurrentColour)
{
    pixels();
    glColor4f(0.0f, 1.0f, 1.0f, 1.0f);
    const V3f plain(4.5f, 4.5f, 0.0f);
    // Drawn before the coloured points because GL leaves the current colour undefined after a draw
    // with a colour array enabled, so a plain point drawn later could not rely on the cyan set
    // above.
    m_renderer->drawPoints(&plain, nullptr, 1, 0, 1);

    // Interleaved records: one stride for both arrays.
    struct Vertex {
        V3f position;
        Color color;
    };
    const Vertex vertices[2] = {{{20.5f, 4.5f, 0.0f}, kRed}, {{40.5f, 4.5f, 0.0f}, kBlue}};
    // Both pointers start inside the first record and advance by a whole record. A stride of 0
    // would mean tightly packed arrays, and the second position would be read out of the first
    // record's colour.
    m_renderer->drawPoints(&vertices[0].position, &vertices[0].color, 2, sizeof(Vertex), 3);
    m_renderer->endOverlayDrawing();

    const RgbaImage image = m_target->readColor();
    const int row = kSize - 1 - 4;
    EXPECT_TRUE(colorsMatch(RgbaColor{0, 255, 255, 255}, image.at(4, row), 0));
    EXPECT_TRUE(colorsMatch(RgbaColor{255, 0, 0, 255}, image.at(20, row), 0));
    EXPECT_TRUE(colorsMatch(RgbaColor{0, 0, 255, 255}, image.at(40, row), 0));
    // A point of size 3 centred on a pixel covers 3 x 3 = 9 pixels. An exact count also shows that
    // the blue point did not pick up the first record's colour.
    EXPECT_EQ(image.countNear(RgbaColor{255, 0, 0, 255}, 0), 9);
    float size = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    // Like the line width, the point size stays as the draw set it.
    EXPECT_FLOAT_EQ(size, 3.0f);
    EXPECT_TRUE(clientArraysOff());
    EXPECT_NO_GL_ERROR();
}

// ---- Generic attributes --------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, PrimitiveFeedsTheProgramsAttributes)
{
    // The unique_ptr takes ownership of the created shader, so it is deleted at the end of the
    // test, before the fixture releases the renderer.
    std::unique_ptr<ekHardwareShader> program(m_renderer->createShader(L"Attribute Test", false));
    ASSERT_NE(program, nullptr);
    // Position comes through the built-in gl_Vertex and goes out untransformed, so the matrices
    // play no part. The two named attributes can arrive only through the attribute records.
    program->setShaders("attribute vec2 redGreen;\n"
                        "attribute float blue;\n"
                        "varying vec4 colour;\n"
                        "void main() { colour = vec4(redGreen, blue, 1.0); gl_Position = gl_Vertex; }\n",
                        "varying vec4 colour;\nvoid main() { gl_FragColor = colour; }\n", nullptr);
    std::wstring errors;
    ASSERT_TRUE(program->loadShader(errors)) << std::string(errors.begin(), errors.end());
    const int redGreen = program->getAttributeLocation("redGreen");
    const int blue = program->getAttributeLocation("blue");
    // A location of -1 means the program has no such active attribute. The check has to come
    // before the casts below, where -1 would turn into a huge unsigned index.
    ASSERT_GE(redGreen, 0);
    ASSERT_GE(blue, 0);

    // The left half of the target: red and green as normalised bytes, blue as floats.
    const V3f quad[4] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}};
    const std::uint8_t rg[8] = {255, 128, 255, 128, 255, 128, 255, 128};
    const float b[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    std::vector<ekVertexAttribute> attributes(2);
    attributes[0].index = static_cast<std::uint32_t>(redGreen);
    attributes[0].componentCount = 2;
    attributes[0].componentType = GL_UNSIGNED_BYTE;
    // Maps bytes 0 to 255 onto 0 to 1, so 128 becomes about 0.502 and is written back as 128.
    // Unnormalised it would be 128.0, clamp to 1 and give a green of 255.
    attributes[0].normalized = true;
    attributes[0].data = rg;
    attributes[1].index = static_cast<std::uint32_t>(blue);
    attributes[1].componentCount = 1;
    attributes[1].componentType = GL_FLOAT;
    attributes[1].data = b;

    // drawPrimitive draws with the program that is current, so the caller has to put it in use
    // first and end that use afterwards.
    ASSERT_TRUE(program->beginUse());
    m_renderer->drawPrimitive(GL_QUADS, quad, attributes, 4);
    GLint inUse = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    EXPECT_NE(inUse, 0) << "the caller's program stays in use";
    program->endUse();

    const RgbaImage image = m_target->readColor();
    // Blue is 0.25 x 255 = 63.75, which rounds to 64; the tolerance of 1 allows for drivers that
    // round differently. The quad's x from -1 to 0 covers window columns 0 to 31, so column 16 is
    // inside it and column 48 is not.
    EXPECT_TRUE(colorsMatch(RgbaColor{255, 128, 64, 255}, image.at(16, 32), 1));
    EXPECT_TRUE(colorsMatch(kBlack, image.at(48, 32), 0));
    EXPECT_TRUE(clientArraysOff());
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, PrimitiveRefusesRecordsGLWouldReject)
{
    const V3f quad[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Room for the 4 vertices of 4 floats that an unspoiled record describes, so the records are
    // sound apart from the one field a case changes.
    const float data[16] = {};
    struct Case {
        const char* name;
        std::function<void(ekVertexAttribute&)> spoil;
        // The exact log text, or empty where the case checks just that one message was logged,
        // whatever it says.
        std::wstring expected;
    };
    // Each lambda spoils one field of the second record, which is why the messages name record 1,
    // counted from 0. The component type is reported in decimal: 0x1234 appears as 4660.
    const std::vector<Case> cases = {
        {"five components", [](ekVertexAttribute& a) { a.componentCount = 5; },
         L"Error --> ekHardwareRendererOGL::drawPrimitive(): expected 1 to 4 components in attribute record "
         L"1, got 5"},
        {"no type", [](ekVertexAttribute& a) { a.componentType = 0x1234; },
         L"Error --> ekHardwareRendererOGL::drawPrimitive(): expected a numeric component type in attribute "
         L"record 1, "
         L"got 4660"},
        {"negative stride", [](ekVertexAttribute& a) { a.strideBytes = -4; },
         L"Error --> ekHardwareRendererOGL::drawPrimitive(): expected a stride of at least 0 in attribute "
         L"record 1, "
         L"got -4"},
        {"no data", [](ekVertexAttribute& a) { a.data = nullptr; },
         L"Error --> ekHardwareRendererOGL::drawPrimitive(): expected data in attribute record 1, got null"},
        {"index past the limit", [](ekVertexAttribute& a) { a.index = 100000; }, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ekVertexAttribute> attributes(2);
        // Both records start out valid, so the refusal can be put down to the single field that is
        // spoiled afterwards.
        for (ekVertexAttribute& a : attributes) {
            a.index = 1;
            a.componentCount = 4;
            a.componentType = GL_FLOAT;
            a.data = data;
        }
        // Record 0 stays valid and has its own index. If the renderer enabled it before finding
        // record 1 unusable and then gave up, attribute 2 would still be on and the
        // clientArraysOff check would fail.
        attributes[0].index = 2;
        c.spoil(attributes[1]);
        // A fresh capture and recorder per case keep messages and batches of earlier cases out of
        // the counts.
        LogCapture log;
        ClientArrayRecorder recorder;
        m_renderer->drawPrimitive(GL_QUADS, quad, attributes, 4);
        EXPECT_TRUE(recorder.batches().empty());
        ASSERT_EQ(log.texts().size(), 1u);
        if (!c.expected.empty()) {
            EXPECT_EQ(log.texts()[0], c.expected);
        }
        EXPECT_TRUE(clientArraysOff());
        // Together with the log entry this shows that the record was refused before GL was given
        // it, since GL itself would have raised an error for such values.
        EXPECT_NO_GL_ERROR();
    }
}

// ---- Filled shapes -------------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, FilledShapesDrawTheirModeAndCount)
{
    // Each case reads the leading points it needs, at most six. All positions differ, so a skipped
    // or reordered vertex shows up in the comparison.
    const V3f points[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}, {2, 2, 0}};
    const Color colors[6] = {kRed, kGreen, kBlue, kRed, kGreen, kBlue};
    struct Case {
        const char* name;
        std::function<void(ekHardwareRendererOGL&)> draw;
        GLenum mode;
        int count;
    };
    const std::vector<Case> cases = {
        {"filled rect", [&](ekHardwareRendererOGL& r) { r.drawFilledRect(points, colors); }, GL_QUADS, 4},
        {"filled triangle", [&](ekHardwareRendererOGL& r) { r.drawFilledTriangle(points, colors); },
         GL_TRIANGLES, 3},
        {"triangles", [&](ekHardwareRendererOGL& r) { r.drawTriangles(points, colors, 6); }, GL_TRIANGLES, 6},
        {"quads", [&](ekHardwareRendererOGL& r) { r.drawQuads(points, colors, 4); }, GL_QUADS, 4},
        {"line", [&](ekHardwareRendererOGL& r) { r.drawLine(points, colors, 1); }, GL_LINES, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientArrayRecorder recorder;
        c.draw(*m_renderer);
        ASSERT_EQ(recorder.batches().size(), 1u);
        const DrawBatch& batch = recorder.batches()[0];
        EXPECT_EQ(batch.mode, c.mode);
        EXPECT_EQ(batch.count, c.count);
        // Fatal, because the loop below indexes colours and positions up to c.count and must not
        // run past a shorter batch.
        ASSERT_EQ(batch.colors.size(), static_cast<std::size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(near(batch.positions[static_cast<std::size_t>(i)], points[i]));
            EXPECT_TRUE(near(batch.colors[static_cast<std::size_t>(i)], colors[i]));
        }
        // No program was in use while the shape was drawn, so the colours went through the
        // fixed-function pipeline.
        EXPECT_EQ(batch.program, 0);
        EXPECT_TRUE(clientArraysOff());
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, FilledRectFillsItsCornersInOrder)
{
    pixels();
    // The corners run around the outline; listed crosswise they would form a bow tie and fill
    // less. The edges lie on pixel boundaries and the pixel centres inside run from 8.5 to 23.5,
    // giving 16 columns by 16 rows.
    const V3f corners[4] = {{8, 8, 0}, {24, 8, 0}, {24, 24, 0}, {8, 24, 0}};
    m_renderer->drawFilledRect(corners, kBlue);
    m_renderer->endOverlayDrawing();
    EXPECT_EQ(m_target->readColor().countNear(RgbaColor{0, 0, 255, 255}, 0), 16 * 16);
    EXPECT_NO_GL_ERROR();
}

// ---- Circles and arcs ----------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, CircleIsAClosedStripOfSegmentsPlusOnePoints)
{
    ClientArrayRecorder recorder;
    const V3f center(1.0f, 2.0f, 3.0f);
    m_renderer->drawCircle(V3f(0, 0, 1), center, 2.0f, kRed, 36, 2);
    ASSERT_EQ(recorder.batches().size(), 1u);
    const DrawBatch& circle = recorder.batches()[0];
    EXPECT_EQ(circle.mode, static_cast<GLenum>(GL_LINE_STRIP));
    ASSERT_EQ(circle.positions.size(), 37u);
    // Compared exactly: the closing point has to be the first point itself. One recomputed at 360
    // degrees could differ by rounding and leave a tiny gap.
    EXPECT_EQ(circle.positions[36], circle.positions[0]);
    for (const V3f& p : circle.positions) {
        const V3f d = p - center;
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), 2.0f, 1e-5f);
        // The normal is the z axis, so the circle lies in the plane through its centre, at z = 3.
        EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    }
    // Neighbours 10 degrees apart: a chord of 2 x 2 sin 5 degrees.
    const V3f chord = circle.positions[1] - circle.positions[0];
    // 4 sin 5 degrees is about 0.349. The radius check alone would also pass for points bunched
    // together or out of order; this one ties the first step to 360 / 36 degrees.
    EXPECT_NEAR(std::sqrt(chord.x * chord.x + chord.y * chord.y), 4.0f * std::sin(5.0f * 3.1415927f / 180.0f),
                1e-5f);
    EXPECT_EQ(circle.colors, std::vector<Color>(37, kRed));
    EXPECT_FLOAT_EQ(circle.lineWidth, 2.0f);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, DoubleCircleAddsItsCentreInDouble)
{
    // 2^24 + 1 has no float: added in float the centre would lose the 1 before the radius is added.
    ClientArrayRecorder recorder;
    const QBVector3T<double> center(16777217.0, 0.0, 0.0);
    m_renderer->drawCircle(QBVector3T<double>(0, 0, 1), center, 1.0, kRed, 4, 1);
    ASSERT_EQ(recorder.batches().size(), 1u);
    // Four segments put a point straight out along x, at centre + 1. All x values here are large
    // and positive, so 0 is a valid start for the maximum.
    float largest = 0.0f;
    for (const V3f& p : recorder.batches()[0].positions) {
        largest = std::max(largest, p.x);
    }
    // Above 2^24 floats are 2 apart. Added in double, 16777217 + 1 = 16777218 converts exactly; a
    // centre first rounded to 16777216 would give 16777217, which rounds back to 16777216.
    EXPECT_EQ(largest, 16777218.0f);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, FilledCircleIsOneTrianglePerPointTheLastWithoutArea)
{
    ClientArrayRecorder recorder;
    const V3f center(5.0f, 5.0f, 0.0f);
    m_renderer->drawFilledCircle(V3f(0, 0, 1), center, 1.0f, kGreen, 6);
    // Six segments give seven points, the last a copy of the first, and each point starts one
    // triangle.
    ASSERT_EQ(recorder.batches().size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const DrawBatch& triangle = recorder.batches()[i];
        EXPECT_EQ(triangle.mode, static_cast<GLenum>(GL_TRIANGLES));
        ASSERT_EQ(triangle.positions.size(), 3u);
        EXPECT_TRUE(near(triangle.positions[0], center));
        if (i + 1 < 7) {
            // Triangle i holds the centre, point i and point i + 1, so its third vertex is the
            // second vertex of the next one. A mismatch would mean a gap or an overlap between
            // neighbouring slices.
            EXPECT_TRUE(near(triangle.positions[2], recorder.batches()[i + 1].positions[1]));
        }
        EXPECT_EQ(triangle.colors, std::vector<Color>(3, kGreen));
    }
    // The closing copy of the first point, then the first point again.
    EXPECT_EQ(recorder.batches()[6].positions[1], recorder.batches()[6].positions[2]);
    EXPECT_EQ(recorder.batches()[6].positions[2], recorder.batches()[0].positions[1]);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, ArcPointsGoThroughTheRowsOfTheMatrix)
{
    // Rows: x and y swapped, then moved by (10, 20, 30).
    const double matrix[4][4] = {{0, 1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}};
    ClientArrayRecorder recorder;
    m_renderer->drawArc(QBVector2T<float>(0.0f, 0.0f), 1.0f, 0.0f, 3.1415927f / 2.0f, matrix, kBlue, 8);
    ASSERT_EQ(recorder.batches().size(), 1u);
    const DrawBatch& arc = recorder.batches()[0];
    EXPECT_EQ(arc.mode, static_cast<GLenum>(GL_LINE_STRIP));
    // Eight segments need nine points. Unlike the circle, the arc is left open, so its last point
    // is the end of the arc and not a copy of the start.
    ASSERT_EQ(arc.positions.size(), 9u);
    // Start (1, 0) and end (0, 1) of the quarter arc, swapped and moved.
    EXPECT_TRUE(near(arc.positions[0], V3f(10.0f, 21.0f, 30.0f)));
    EXPECT_TRUE(near(arc.positions[8], V3f(11.0f, 20.0f, 30.0f)));
    EXPECT_FLOAT_EQ(arc.lineWidth, 1.0f);
    EXPECT_NO_GL_ERROR();
}

// ---- Grid ----------------------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, GridDrawsEverySpacingThenTheBrighterAxes)
{
    // A width the grid does not use itself, so the widths checked below must have been set by the
    // drawing and not inherited.
    glLineWidth(5.0f);
    ClientArrayRecorder recorder;
    const Color c(0.5f, 0.25f, 0.125f, 0.5f);
    // A shift along z alone: the x and y values stay easy to read, and z = 7 on every line shows
    // that the transform was applied.
    const QBTransform moved = QBTransform::makeTranslation(QBVector3T<double>(0.0, 0.0, 7.0));
    m_renderer->drawGrid(1.0f, 0.5f, moved, c);

    const std::vector<DrawBatch>& lines = recorder.batches();
    // From -1 to 1 in steps of 0.5 there are five positions with two lines each, and two axes
    // follow: 5 x 2 + 2 = 12.
    ASSERT_EQ(lines.size(), 12u);
    const float ts[5] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(ts[i]);
        // Lines come in pairs per step: first the one running along x at y = t, then the one
        // running along y at x = t. For i = 1 these are batches 2 and 3 at t = -0.5.
        const DrawBatch& across = lines[2 * i];
        const DrawBatch& along = lines[2 * i + 1];
        ASSERT_EQ(across.positions.size(), 2u);
        ASSERT_EQ(along.positions.size(), 2u);
        EXPECT_TRUE(near(across.positions[0], V3f(-1.0f, ts[i], 7.0f)));
        EXPECT_TRUE(near(across.positions[1], V3f(1.0f, ts[i], 7.0f)));
        EXPECT_TRUE(near(along.positions[0], V3f(ts[i], -1.0f, 7.0f)));
        EXPECT_TRUE(near(along.positions[1], V3f(ts[i], 1.0f, 7.0f)));
        EXPECT_EQ(across.colors, std::vector<Color>(2, c));
        EXPECT_FLOAT_EQ(across.lineWidth, 1.0f);
        EXPECT_FLOAT_EQ(along.lineWidth, 1.0f);
    }
    // The grid colour times 1.2 in all four channels, alpha included: 0.5 becomes 0.6 and 0.125
    // becomes 0.15.
    const Color axis(0.6f, 0.3f, 0.15f, 0.6f);
    EXPECT_TRUE(near(lines[10].positions[0], V3f(-1.0f, 0.0f, 7.0f)));
    EXPECT_TRUE(near(lines[10].positions[1], V3f(1.0f, 0.0f, 7.0f)));
    EXPECT_TRUE(near(lines[11].positions[0], V3f(0.0f, -1.0f, 7.0f)));
    EXPECT_TRUE(near(lines[11].positions[1], V3f(0.0f, 1.0f, 7.0f)));
    for (const std::size_t i : {std::size_t{10}, std::size_t{11}}) {
        EXPECT_TRUE(near(lines[i].colors[0], axis) && near(lines[i].colors[1], axis));
        // The axes repeat the two lines at t = 0 but come last and twice as wide, so without a
        // depth test they end up on top of them.
        EXPECT_FLOAT_EQ(lines[i].lineWidth, 2.0f);
    }
    float width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // The axes were drawn at width 2, so the grid has to set the width back to 1 when it finishes.
    // It does not return to the 5 set at the start.
    EXPECT_FLOAT_EQ(width, 1.0f);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLPrimitives, GridWithoutAUsableSpacingDrawsTheAxesOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float halfSize;
        float spacing;
        std::size_t lines;
    };
    // The last two: steps that no longer move t (too small for the extent, or an infinite one).
    const Case cases[] = {{1.0f, 0.0f, 2}, {1.0f, -0.5f, 2},  {1.0f, nan, 2},
                          {1.0f, inf, 2},  {1.0e9f, 1.0f, 4}, {inf, 1.0f, 4}};
    // Four lines mean one step was drawn before the loop gave up. Near 1e9 floats are 64 apart, so
    // -1e9 + 1 is -1e9 again, and -infinity + 1 stays -infinity. Without a stop on an unchanged t
    // the grid would never end. Two lines are the axes alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.halfSize) + " / " + std::to_string(c.spacing));
        ClientArrayRecorder recorder;
        m_renderer->drawGrid(c.halfSize, c.spacing, QBTransform(), kRed);
        EXPECT_EQ(recorder.batches().size(), c.lines);
        EXPECT_NO_GL_ERROR();
    }
}

// ---- Bevelled rectangle --------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, BevelledRectIsAFanAndALoopOfFortyPoints)
{
    pixels();
    ClientArrayRecorder recorder;
    // Chosen so that the shape fits inside the target and twice the radius is less than either
    // side, which leaves a straight piece on every edge.
    const int x = 8, y = 12, w = 40, h = 30, r = 6;
    m_renderer->drawBevelledRect(x, y, w, h, r, kBlue, kRed, 3);
    m_renderer->endOverlayDrawing();

    ASSERT_EQ(recorder.batches().size(), 2u);
    const DrawBatch& fan = recorder.batches()[0];
    const DrawBatch& loop = recorder.batches()[1];
    EXPECT_EQ(fan.mode, static_cast<GLenum>(GL_TRIANGLE_FAN));
    EXPECT_EQ(loop.mode, static_cast<GLenum>(GL_LINE_LOOP));
    // Four groups of ten points, two for an edge and eight for its corner. The fan needs no
    // separate centre vertex: the outline is convex, so fanning from its first point fills it.
    ASSERT_EQ(fan.positions.size(), 40u);
    ASSERT_EQ(loop.positions.size(), 40u);
    EXPECT_EQ(fan.colors, std::vector<Color>(40, kBlue));
    EXPECT_EQ(loop.colors, std::vector<Color>(40, kRed));
    EXPECT_FLOAT_EQ(loop.lineWidth, 3.0f);
    // The top edge runs from (14, 12) to (42, 12), pulled in by the radius at both ends.
    EXPECT_TRUE(near(fan.positions[0], V3f(x + r, y, 0)));
    EXPECT_TRUE(near(fan.positions[1], V3f(x + w - r, y, 0)));
    // Each group of ten: an edge's two points, then its corner's eight on the radius about the
    // corner's centre, in order top-right, bottom-right, bottom-left, top-left.
    const V3f centers[4] = {
        {x + w - r, y + r, 0}, {x + w - r, y + h - r, 0}, {x + r, y + h - r, 0}, {x + r, y + r, 0}};
    for (int corner = 0; corner < 4; ++corner) {
        for (int k = 0; k < 8; ++k) {
            // The first two points of a group belong to the edge and are skipped: corner 1 with k
            // = 0 is point 12, measured from the centre (42, 36).
            const V3f d = fan.positions[static_cast<std::size_t>(corner * 10 + 2 + k)] - centers[corner];
            EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), static_cast<float>(r), 1e-4f) << corner << " " << k;
        }
    }
    // Fill and outline use identical points, so the border follows the edge of the fill exactly.
    EXPECT_EQ(fan.positions, loop.positions);
    float width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // The outline's width is left set after the call, as with drawLines.
    EXPECT_FLOAT_EQ(width, 3.0f);

    const RgbaImage image = m_target->readColor();
    EXPECT_TRUE(colorsMatch(RgbaColor{0, 0, 255, 255}, image.at(x + w / 2, kSize - 1 - (y + h / 2)), 0));
    // The centre of pixel (8, 12) is about 7.8 from the corner's centre (14, 18), beyond the
    // radius of 6 plus half the outline width of 1.5. A square corner would have covered it.
    EXPECT_TRUE(colorsMatch(kBlack, image.at(x, kSize - 1 - y), 0)) << "the corner is rounded off";
    // The exact number of outline pixels depends on how the driver rasterises wide lines, so the
    // test asks just that some are red.
    EXPECT_GT(image.countNear(RgbaColor{255, 0, 0, 255}, 0), 0);
    EXPECT_NO_GL_ERROR();
}

// ---- Guards and state ----------------------------------------------------------------------

TEST_F(ekHardwareRendererOGLPrimitives, CountsBelowOneDrawNothing)
{
    // Valid arrays for the cases about counts, so that the count is the one thing wrong with those
    // calls.
    const V3f points[4] = {};
    const Color colors[4] = {};
    std::vector<ekVertexAttribute> none;
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    struct Case {
        const char* name;
        std::function<void(ekHardwareRendererOGL&)> draw;
        // A count of 0 points is an ordinary empty draw and passes silently; the other cases are
        // caller mistakes and leave one message.
        bool logged;
    };
    const std::vector<Case> cases = {
        {"points 0", [&](ekHardwareRendererOGL& r) { r.drawPoints(points, colors, 0, 0, 1); }, false},
        {"points -1", [&](ekHardwareRendererOGL& r) { r.drawPoints(points, colors, -1, 0, 1); }, true},
        {"lines -3", [&](ekHardwareRendererOGL& r) { r.drawLines(points, colors, -3, 1); }, true},
        {"triangles -3", [&](ekHardwareRendererOGL& r) { r.drawTriangles(points, colors, -3); }, true},
        {"quads -4", [&](ekHardwareRendererOGL& r) { r.drawQuads(points, colors, -4); }, true},
        {"primitive -1", [&](ekHardwareRendererOGL& r) { r.drawPrimitive(GL_POINTS, points, none, -1); },
         true},
        {"circle 0", [&](ekHardwareRendererOGL& r) { r.drawCircle(V3f(0, 0, 1), V3f(), 1.0f, kRed, 0, 1); },
         true},
        {"circle -5",
         [&](ekHardwareRendererOGL& r) { r.drawCircle(QBVector3T<double>(0, 0, 1), {}, 1.0, kRed, -5, 1); },
         true},
        {"circle largest int",
         [&](ekHardwareRendererOGL& r) {
             // A circle needs segments + 1 points, which for the largest int no longer fits an
             // int. The call has to be refused before that sum is formed.
             r.drawCircle(V3f(0, 0, 1), V3f(), 1.0f, kRed, std::numeric_limits<int>::max(), 1);
         },
         true},
        {"filled circle -1",
         [&](ekHardwareRendererOGL& r) { r.drawFilledCircle(V3f(0, 0, 1), V3f(), 1, kRed, -1); }, true},
        {"arc 0",
         [&](ekHardwareRendererOGL& r) {
             r.drawArc(QBVector2T<float>(), 1.0f, 0.0f, 1.0f, identity, kRed, 0);
         },
         true},
        {"arc without a matrix",
         [&](ekHardwareRendererOGL& r) {
             // The segment count is fine here; the missing matrix is what has to be noticed before
             // its rows are read.
             r.drawArc(QBVector2T<float>(), 1.0f, 0.0f, 1.0f, nullptr, kRed, 4);
         },
         true},
        {"line without colours", [&](ekHardwareRendererOGL& r) { r.drawLine(points, nullptr, 1); }, true},
        {"rect without corners", [&](ekHardwareRendererOGL& r) { r.drawFilledRect(nullptr, kRed); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ClientArrayRecorder recorder;
        c.draw(*m_renderer);
        EXPECT_TRUE(recorder.batches().empty());
        // Exactly one message, also for the one-colour rectangle, which passes through the
        // per-vertex form: the two layers must not both report the same mistake.
        EXPECT_EQ(log.texts().size(), c.logged ? 1u : 0u);
        EXPECT_NO_GL_ERROR();
    }
}

TEST_F(ekHardwareRendererOGLPrimitives, LeavesNoArrayEnabledAndNoProgramBound)
{
    // Longer than any count used below, the largest being 8, so no draw reads past the end. The
    // values do not matter, since the pixels are not looked at.
    const V3f points[40] = {};
    const Color colors[40] = {};
    std::vector<ekVertexAttribute> none;
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Calls with valid arguments, one for each kind of primitive, run one after another on the
    // same renderer. The checks after each call pin leftover state on the draw that caused it,
    // named by its index in the trace.
    const std::vector<std::function<void(ekHardwareRendererOGL&)>> draws = {
        [&](ekHardwareRendererOGL& r) { r.drawLine(points, colors, 1); },
        [&](ekHardwareRendererOGL& r) { r.drawLines(points, colors, 4, 1); },
        [&](ekHardwareRendererOGL& r) { r.drawStippledLine(points, colors, 2, 0xF0F0, 1); },
        [&](ekHardwareRendererOGL& r) { r.drawPoints(points, colors, 4, 0, 2); },
        [&](ekHardwareRendererOGL& r) { r.drawPrimitive(GL_POINTS, points, none, 4); },
        [&](ekHardwareRendererOGL& r) { r.drawFilledRect(points, colors); },
        [&](ekHardwareRendererOGL& r) { r.drawFilledTriangle(points, kRed); },
        [&](ekHardwareRendererOGL& r) { r.drawTriangles(points, colors, 6); },
        [&](ekHardwareRendererOGL& r) { r.drawQuads(points, colors, 8); },
        [&](ekHardwareRendererOGL& r) { r.drawCircle(V3f(0, 0, 1), V3f(), 1.0f, kRed, 12, 1); },
        [&](ekHardwareRendererOGL& r) { r.drawFilledCircle(V3f(0, 0, 1), V3f(), 1.0f, kRed, 12); },
        [&](ekHardwareRendererOGL& r) {
            r.drawArc(QBVector2T<float>(), 1.0f, 0.0f, 1.0f, identity, kRed, 6);
        },
        [&](ekHardwareRendererOGL& r) { r.drawGrid(1.0f, 0.25f, QBTransform(), kRed); },
        [&](ekHardwareRendererOGL& r) { r.drawBevelledRect(1, 1, 20, 20, 4, kRed, kBlue, 1); },
    };
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        draws[i](*m_renderer);
        EXPECT_TRUE(clientArraysOff());
        // Starts at -1 so that a query that wrote nothing could not pass for program 0.
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
        EXPECT_NO_GL_ERROR();
    }
}

} // namespace
} // namespace tessaline::test
