// The line drawers on the headless context, drawn into an offscreen target: polylines and
// triangle outlines, near-plane cuts, the uniforms a draw leaves in the programs, the cases that
// draw nothing, the state a draw restores, and the fixed-function lines with their stipple.

#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include <tessaline/effects/KAALine.h>
#include <tessaline/effects/KAAStippleLine.h>
#include <tessaline/effects/KAAThickLineEffect.h>
#include <tessaline/effects/KAAThickStippleLineEffect.h>
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KLine.h>
#include <tessaline/effects/KStippleLine.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

using Vec3 = QBVector3T<float>;
using Colour = QBVector4T<float>;

// Draws short segments through the antialiased and the fixed-function line classes and judges the
// result from pixels read back and from GL state queried afterwards. The fixture builds an effect
// manager, binds a 32 x 32 target and hands manager and window size to both antialiased drawers,
// which draw nothing until they have both. Most checks then go through drawn(), which clears the
// target, runs one or more draw calls and returns the pixels. Uniforms stay in a program after a
// draw, so they are read from the effect's program once the call has returned.
constexpr int kSide = 32;
const Colour kWhite(1, 1, 1, 1);

// A single non-zero channel is enough, so a faint antialiased fringe counts as lit. Probes that
// must be dark therefore sit well clear of the lines.
bool lit(const RgbaImage& image, int x, int y)
{
    const RgbaColor c = image.at(x, y);
    return c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0;
}

// Counts the pixels that are exactly 0, 0, 0, 0 and takes them from the total. With the
// transparent black clear in drawn(), what remains is what the draw touched, and 0 means it left
// no trace.
int litCount(const RgbaImage& image)
{
    return image.width * image.height - image.countNear({0, 0, 0, 0}, 0);
}

// Members are rebuilt for each test, so a test may change matrices or uniforms without undoing
// them for the next one. The target stays bound from SetUp to TearDown, which is why the tests
// never bind it themselves.
class KAALineGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this check is
        // needed to keep GL calls from running without a usable context.
        if (HasFatalFailure()) {
            return;
        }
        // The version is set before initEffects. With 3.2 in place of 4.5, initEffects still
        // succeeds but the antialiased lines draw nothing, as a later test shows.
        m_manager.setOpenGLVersion(4, 5);
        ASSERT_TRUE(m_manager.initEffects());
        m_target = std::make_unique<GLOffscreenTarget>(kSide, kSide);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        // Overlay coordinates in pixels.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel with y growing upwards, so the point (8, 8) lies on the corner
        // shared by pixels 7 and 8, and 8.5 is the centre of pixel 8.
        glOrtho(0, kSide, 0, kSide, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_line.setEffectManager(&m_manager);
        m_line.updateViewportParams(kSide, kSide);
        m_stipple.setEffectManager(&m_manager);
        m_stipple.updateViewportParams(kSide, kSide);
    }

    void TearDown() override
    {
        // SetUp can stop before the target exists, and TearDown still runs. The target is unbound
        // and destroyed before the base fixture is torn down.
        if (m_target != nullptr) {
            m_target->unbind();
        }
        m_target.reset();
        GLTest::TearDown();
    }

    // The target after `draw`, cleared to transparent black first.
    RgbaImage drawn(const std::function<void()>& draw)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        return m_target->readColor();
    }

    // Looks an effect up by its registered name and narrows it to its class, which gives the tests
    // the program and the uniform locations that the drawers write to.
    template <typename Effect>
    Effect& effect(const wchar_t* name)
    {
        auto* found = dynamic_cast<Effect*>(m_manager.getEffect(name));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    float uniform(unsigned int program, int location)
    {
        // For a location of -1 GL records an error and leaves the value alone, so this unlikely
        // number makes a missing uniform fail the comparison instead of passing as 0.
        float value = -12345.0f;
        glGetUniformfv(program, location, &value);
        return value;
    }

    KEffectManager m_manager;
    std::unique_ptr<GLOffscreenTarget> m_target;
    KAALine m_line;
    KAAStippleLine m_stipple;
};

TEST_F(KAALineGLTest, PolylinesJoinTheirPointsAndTrianglesClose)
{
    // Two sides of a right angle. Pixel (16, 8) is halfway along the first, (24, 16) halfway along
    // the second, and (16, 16) halfway along the diagonal from the last point back to the first,
    // which only a closed outline covers.
    const Vec3 points[3] = {{8, 8, 0}, {24, 8, 0}, {24, 24, 0}};
    struct Case {
        const char* name;
        std::function<void()> draw;
        bool first;
        bool second;
        bool closing;
    };
    const std::vector<Case> cases = {
        {"three points", [&] { m_line.drawAALines(points, kWhite, 3, 4.0f); }, true, true, false},
        {"two points", [&] { m_line.drawAALines(points, kWhite, 2, 4.0f); }, true, false, false},
        {"one segment", [&] { m_line.drawAALine(points, kWhite, 4.0f); }, true, false, false},
        {"triangle", [&] { m_line.drawTriangleBoundary(points, kWhite, 4.0f); }, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage image = drawn(c.draw);
        EXPECT_EQ(lit(image, 16, 8), c.first);
        EXPECT_EQ(lit(image, 24, 16), c.second);
        EXPECT_EQ(lit(image, 16, 16), c.closing);
        EXPECT_FALSE(lit(image, 4, 28));
    }
    // Fewer than two points make no segment, and a negative count has to be turned away in the
    // same way.
    for (int count : {1, 0, -3}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(litCount(drawn([&] { m_line.drawAALines(points, kWhite, count, 4.0f); })), 0);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(KAALineGLTest, ThreeDimensionalLinesAreCutAtAPositiveNearPlane)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Between the eye and the near plane at distance 1.
    const Vec3 behind[2] = {{-0.2f, 0, -0.5f}, {0.2f, 0, -0.5f}};
    EXPECT_EQ(litCount(drawn([&] { m_line.drawAALine3d(behind, kWhite, 1.0f, 3.0f); })), 0);
    // Pattern 0xFFFF has no gaps, so an empty image here comes from the near-plane cut and not
    // from the stipple.
    EXPECT_EQ(litCount(drawn([&] { m_stipple.drawAAStippleLine3d(behind, kWhite, 1, 0xFFFF, 1.0f, 3); })), 0);

    // The model-view matrix counts: the same segment moved 5 in front of the eye is drawn.
    glTranslatef(0, 0, -4.5f);
    // At z = -5 the ends project to x = -0.04 and 0.04, about 0.6 pixels either side of the
    // centre, so pixel (16, 16) is the one to probe.
    const RgbaImage moved = drawn([&] { m_line.drawAALine3d(behind, kWhite, 1.0f, 3.0f); });
    EXPECT_TRUE(lit(moved, 16, 16));
    EXPECT_GT(litCount(drawn([&] { m_stipple.drawAAStippleLine3d(behind, kWhite, 1, 0xFFFF, 1.0f, 3); })), 0);
    glLoadIdentity();

    // From behind the near plane to in front of it: only the part in front, which starts
    // where the segment crosses z = -1.
    const Vec3 crossing[2] = {{-0.5f, 0, -0.5f}, {1.0f, 0, -2.0f}};
    // The segment reaches z = -1 a third of the way along, where x = -0.5 + 1.5 / 3 = 0, which is
    // the middle of the window. Its far end projects to 1 / 2, or pixel 24. Left uncut, the near
    // end would project to -1 and the line would also cover pixel 10.
    const RgbaImage cut = drawn([&] { m_line.drawAALine3d(crossing, kWhite, 1.0f, 3.0f); });
    EXPECT_TRUE(lit(cut, 16, 16)) << "at the crossing, (0, 0, -1)";
    EXPECT_TRUE(lit(cut, 20, 16));
    EXPECT_FALSE(lit(cut, 10, 16));
    EXPECT_NO_GL_ERROR();
}

TEST_F(KAALineGLTest, TheDrawSetsTheThickLineUniformsFromItsArguments)
{
    KAAThickLineEffect& thick = effect<KAAThickLineEffect>(L"AATHICKLINEEFFECT");
    const unsigned int program = thick.getProgram();
    const Vec3 points[2] = {{4, 4, 0}, {28, 20, 0}};
    const struct {
        float width;
        float lineSmooth;
        float totalHalfWidth;
    } cases[] = {{2.9f, 0.7f, 2.45f}, {3.0f, 0.3f, 2.5f}, {1.0f, 0.7f, 1.5f}, {8.0f, 0.3f, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        drawn([&] { m_line.drawAALine(points, Colour(0.1f, 0.2f, 0.3f, 0.4f), c.width); });
        EXPECT_FLOAT_EQ(uniform(program, thick.LineSmoothLocation), c.lineSmooth);
        EXPECT_FLOAT_EQ(uniform(program, thick.TotalHalfWidthLocation), c.totalHalfWidth);
        EXPECT_FLOAT_EQ(uniform(program, thick.FilterWidthLocation), 1.0f);
        EXPECT_FLOAT_EQ(uniform(program, thick.NearPlaneZLocation), -1.0f);
    }
    float windowInfo[4] = {};
    glGetUniformfv(program, thick.WindowInfoLocation, windowInfo);
    // Window width and height, then their reciprocals. 1 / 32 is exact in binary floating point,
    // so comparing without a tolerance is sound.
    EXPECT_EQ(std::vector<float>(windowInfo, windowInfo + 4),
              (std::vector<float>{32.0f, 32.0f, 1.0f / 32.0f, 1.0f / 32.0f}));
    float colour[4] = {};
    glGetUniformfv(program, thick.LineColorLocation, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    // WVP is the projection as it stands, column by column.
    float wvp[16] = {};
    glGetUniformfv(program, thick.WVPLocation, wvp);
    float projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(std::vector<float>(wvp, wvp + 16), std::vector<float>(projection, projection + 16));

    // The flat draws above leave -1 as the near plane. The 3D call must replace it with its own
    // argument.
    m_line.drawAALine3d(points, kWhite, 0.25f, 2.0f);
    EXPECT_FLOAT_EQ(uniform(program, thick.NearPlaneZLocation), 0.25f);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KAALineGLTest, TheStippledDrawSetsItsUniformsAndAFactorBelowOneCountsAsOne)
{
    KAAThickStippleLineEffect& stippled = effect<KAAThickStippleLineEffect>(L"AATHICKSTIPPLELINEEFFECT");
    const unsigned int program = stippled.getProgram();
    const Vec3 points[2] = {{2, 16, 0}, {30, 16, 0}};
    const RgbaImage factorOne = drawn([&] { m_stipple.drawAAStippleLine(points, kWhite, 1, 0x0F0F, 4); });
    // The stippled drawer scales differently from the plain one. Width 4 gives a filter width of 2
    // / 4 = 0.5 and a total half width of 4, and width 10 below gives 0.2 and 10.
    EXPECT_FLOAT_EQ(uniform(program, stippled.FilterWidthLocation), 0.5f);
    EXPECT_FLOAT_EQ(uniform(program, stippled.TotalHalfWidthLocation), 4.0f);
    EXPECT_FLOAT_EQ(uniform(program, stippled.LineSmoothLocation), 0.7f);
    GLint pattern = 0;
    glGetUniformiv(program, stippled.StipplePatternLocation, &pattern);
    EXPECT_EQ(pattern, 0x0F0F);
    // Dashes of four pixels.
    EXPECT_NE(lit(factorOne, 4, 16), lit(factorOne, 8, 16));

    for (int factor : {0, -7}) {
        SCOPED_TRACE(factor);
        const RgbaImage image =
            drawn([&] { m_stipple.drawAAStippleLine(points, kWhite, factor, 0x0F0F, 4); });
        EXPECT_TRUE(imagesMatch(factorOne, image, 0));
        GLint stored = 0;
        glGetUniformiv(program, stippled.StippleFactorLocation, &stored);
        EXPECT_EQ(stored, 1);
    }
    m_stipple.drawAAStippleLine(points, kWhite, 2, 0x0F0F, 10);
    EXPECT_FLOAT_EQ(uniform(program, stippled.FilterWidthLocation), 0.2f);
    EXPECT_FLOAT_EQ(uniform(program, stippled.TotalHalfWidthLocation), 10.0f);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KAALineGLTest, NothingIsDrawnWithoutTheEffectAWindowOrAWidth)
{
    const Vec3 points[3] = {{4, 4, 0}, {28, 28, 0}, {28, 4, 0}};
    KEffectManager noLines;
    noLines.setOpenGLVersion(3, 2);
    ASSERT_TRUE(noLines.initEffects());
    const struct {
        const char* name;
        KEffectManager* manager;
        int windowWidth;
        int windowHeight;
        float width;
    } cases[] = {
        {"no manager", nullptr, kSide, kSide, 4.0f},    {"version 3.2", &noLines, kSide, kSide, 4.0f},
        {"width 0", &m_manager, kSide, kSide, 0.0f},    {"negative width", &m_manager, kSide, kSide, -2.0f},
        {"no window size", &m_manager, 0, kSide, 4.0f}, {"negative window size", &m_manager, kSide, -1, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KAALine line;
        KAAStippleLine stipple;
        line.setEffectManager(c.manager);
        stipple.setEffectManager(c.manager);
        line.updateViewportParams(c.windowWidth, c.windowHeight);
        stipple.updateViewportParams(c.windowWidth, c.windowHeight);
        // The stippled drawers take a whole number of pixels. The widths in the table are whole,
        // so the cast keeps 4, 0 and -2 as they are.
        const int stippleWidth = static_cast<int>(c.width);
        const RgbaImage image = drawn([&] {
            line.drawAALine(points, kWhite, c.width);
            line.drawAALines(points, kWhite, 3, c.width);
            line.drawTriangleBoundary(points, kWhite, c.width);
            // The near plane of -1 is the value the flat draws use, so a blank image is not owed
            // to a cut at a positive near plane.
            line.drawAALine3d(points, kWhite, -1.0f, c.width);
            stipple.drawAAStippleLine(points, kWhite, 1, 0xFFFF, stippleWidth);
            stipple.drawAAStippleLine3d(points, kWhite, 1, 0xFFFF, -1.0f, stippleWidth);
        });
        EXPECT_EQ(litCount(image), 0);
        EXPECT_NO_GL_ERROR();
    }
    // A drawer that never had a window size draws nothing either; one given a size does.
    KAALine fresh;
    fresh.setEffectManager(&m_manager);
    EXPECT_EQ(litCount(drawn([&] { fresh.drawAALine(points, kWhite, 4.0f); })), 0);
    fresh.updateViewportParams(kSide, kSide);
    EXPECT_GT(litCount(drawn([&] { fresh.drawAALine(points, kWhite, 4.0f); })), 0);
}

TEST_F(KAALineGLTest, ADrawRestoresTheStateItChanges)
{
    // A host's state: culling on, blending off, a buffer bound and attribute 0 enabled from it.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // These two vertices lie in the bottom left corner pixel. If a draw took its positions from
    // this buffer, the middle of the window would stay dark and the probe at (16, 16) would fail.
    const float data[6] = {0, 0, 0, 1, 1, 1};
    glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);

    const Vec3 points[2] = {{4, 16, 0}, {28, 16, 0}};
    const RgbaImage image = drawn([&] {
        m_line.drawAALine(points, kWhite, 4.0f);
        m_stipple.drawAAStippleLine(points, kWhite, 1, 0xFFFF, 4);
    });
    EXPECT_TRUE(lit(image, 16, 16)) << "drawn from client memory, not from the bound buffer";
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), buffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_TRUE);
    // An attribute remembers the buffer that was bound when its pointer was set, separately from
    // the current GL_ARRAY_BUFFER binding. Putting back the binding alone would leave attribute 0
    // pointing elsewhere, so both are checked.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), buffer);

    // Attribute 0 is switched off before its buffer is deleted, so no enabled array is left
    // relying on a deleted buffer.
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KAALineGLTest, FixedFunctionLinesUseTheirColoursAndKeepTheirWidth)
{
    KLine line;
    // On pixel centres, so the rows drawn do not depend on the rasteriser's tie rule.
    const Vec3 segment[2] = {{2, 8.5f, 0}, {30, 8.5f, 0}};
    RgbaImage image = drawn([&] { line.drawLine(segment, Colour(1, 0, 0, 1), 3.0f); });
    EXPECT_TRUE(colorsMatch({255, 0, 0, 255}, image.at(16, 8), 0));
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // Unlike the state in the test above, the line width is not put back: the value of the last
    // draw stays in GL.
    EXPECT_EQ(width, 3.0f);

    // A strip of three points, one colour per point: two segments, no closing one.
    const Vec3 strip[3] = {{4.5f, 4.5f, 0}, {28.5f, 4.5f, 0}, {28.5f, 28.5f, 0}};
    const Colour colours[3] = {Colour(0, 1, 0, 1), Colour(0, 1, 0, 1), Colour(0, 0, 1, 1)};
    image = drawn([&] { line.drawLines(strip, colours, 3, 1.0f); });
    // Both ends of the first segment are green, so interpolation leaves it pure green. The second
    // runs from green up to blue, so pixel 26 must be bluer than pixel 6. A closing segment would
    // pass through (16, 16).
    EXPECT_TRUE(colorsMatch({0, 255, 0, 255}, image.at(16, 4), 0));
    EXPECT_TRUE(lit(image, 28, 16));
    EXPECT_GT(image.at(28, 26).b, image.at(28, 6).b);
    EXPECT_FALSE(lit(image, 16, 16));
    // glLineWidth raises GL_INVALID_VALUE for a width of 0 or less, so the error check at the end
    // also shows that such a width never reaches it.
    for (float bad : {0.0f, -1.0f}) {
        EXPECT_EQ(litCount(drawn([&] { line.drawLine(segment, Colour(1, 0, 0, 1), bad); })), 0) << bad;
    }
    EXPECT_EQ(litCount(drawn([&] { line.drawLines(strip, colours, -1, 1.0f); })), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KAALineGLTest, FixedFunctionStippleUsesTheLowSixteenBitsOfThePattern)
{
    KStippleLine line;
    // The segment spans 32 pixels, two full repeats of a 16-bit pattern at factor 1, so lit pixels
    // can be counted exactly.
    const Vec3 segment[2] = {{0, 8.5f, 0}, {32, 8.5f, 0}};
    const Colour colours[2] = {Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    const auto draw = [&](int pattern) {
        return drawn([&] { line.drawStippleLine(segment, colours, 1, pattern, 1); });
    };
    const RgbaImage solid = draw(0xFFFF);
    EXPECT_TRUE(imagesMatch(solid, draw(0x1FFFF), 0));
    EXPECT_EQ(litCount(solid), 32);
    const RgbaImage dashed = draw(0x00F0);
    EXPECT_TRUE(imagesMatch(dashed, draw(0x300F0), 0));
    // 0x00F0 has four bits set out of sixteen, and two repeats give 8 pixels. 0x300F0 differs only
    // above bit 15 and must give the same image.
    EXPECT_EQ(litCount(dashed), 8);
    EXPECT_EQ(glIsEnabled(GL_LINE_STIPPLE), GL_FALSE);
    EXPECT_EQ(litCount(drawn([&] { line.drawStippleLine(segment, colours, 1, 0xFFFF, 0); })), 0);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
