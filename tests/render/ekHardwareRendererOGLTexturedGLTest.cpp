// Drawing through the renderer's programs: textured quads and triangles, icons, the ramp quad,
// and the debug views (axis gizmo, box edges, render-target tiles), by pixels and by the batches
// recorded at the draw, with the texture units and program they leave.

#include "render/ClientArrayRecorder.h"
#include "render/RendererTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::test {
namespace {

using V2f = QBVector2T<float>;
using V3f = QBVector3T<float>;
using Color = QBVector4T<float>;
using Texture = std::unique_ptr<ekHardwareTexture>;

// Matches the clear colour in useTarget, since untouched pixels are compared with it exactly.
const RgbaColor kGrey{40, 40, 40, 255};
const RgbaColor kRed{255, 0, 0, 255};
const RgbaColor kGreen{0, 255, 0, 255};
const RgbaColor kBlue{0, 0, 255, 255};
const RgbaColor kWhite{255, 255, 255, 255};

// The whole target in normalised device coordinates, corners counter-clockwise from the bottom
// left, and the texture's corners on them.
const V3f kFullQuad[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// Listed in the same order as the corners of kFullQuad. The two arrays are used index by index, so
// reordering one alone would turn or mirror the texture.
const V2f kFullUvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Bindings belong to the active unit, so each unit is made active in turn and asked for both its
// 1-D and 2-D binding, as the tests use textures of both kinds.
bool noTextureBound(int units)
{
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    bool none = true;
    for (int unit = 0; unit < units; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        GLint bound1 = 0;
        GLint bound2 = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_1D, &bound1);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound2);
        // Gathers the result instead of returning early, so that the active unit is always
        // restored below.
        none = none && bound1 == 0 && bound2 == 0;
    }
    // Puts the caller's unit back, so that the check does not change the state it examines.
    glActiveTexture(static_cast<GLenum>(active));
    return none;
}

GLint currentProgram()
{
    // Starts at -1 so that a query that writes nothing cannot be taken for program 0.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// An initialised renderer drawing into a target of the test's size, cleared to grey, with
// identity matrices and no depth test.
class TexturedGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_renderer = std::make_unique<InspectableRenderer>(nullptr, sharedRenderContext());
        // The programs that the drawing calls look up by name are needed in almost all tests here,
        // so a failed initialisation ends the set-up.
        ASSERT_TRUE(m_renderer->initialize());
        useTarget(64, 64);
    }

    void TearDown() override
    {
        // The renderer goes first, together with the textures registered with it. Textures held by
        // a test in a local Texture are already gone by then, since locals die when the test body
        // returns.
        m_renderer.reset();
        if (m_target != nullptr) {
            m_target->unbind();
            m_target.reset();
        }
        GLTest::TearDown();
    }

    // May be called again inside a test to change the size. It replaces the target and also resets
    // the clear colour, matrices, depth test and blending, so GL state set earlier has to be set
    // again.
    void useTarget(int width, int height)
    {
        // The old target is unbound before the assignment below destroys it.
        if (m_target != nullptr) {
            m_target->unbind();
        }
        m_target = std::make_unique<GLOffscreenTarget>(width, height);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
        glClearColor(40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // A texture of 8-bit texels, row 0 the bottom row; one row makes a 1-D texture (so 2-D
    // textures of one colour are 2 x 2). With a name
    // it is registered with the renderer (which then owns it).
    ekHardwareTexture* makeTexture(int width, int height, const std::vector<RgbaColor>& texels,
                                   const std::wstring& name = L"")
    {
        ekImage image;
        unsigned char* pixels = image.create(4, width, height, 1, 1, 1);
        // Copies the texels as raw bytes, four to each, so the vector must hold exactly width *
        // height entries and RgbaColor must be four packed bytes.
        std::memcpy(pixels, texels.data(), texels.size() * 4);
        image.setName(name.empty() ? L"Test Texture" : name);
        // The last argument registers the texture when a name was given. Without a name the caller
        // owns the result and should hold it in a Texture.
        return m_renderer->createTexture(&image, nearestClampSampler(), !name.empty());
    }

    std::unique_ptr<InspectableRenderer> m_renderer;
    std::unique_ptr<GLOffscreenTarget> m_target;
};

using ekHardwareRendererOGLTextured = TexturedGLTest;

TEST_F(ekHardwareRendererOGLTextured, QuadShowsItsTextureAndUnbindsIt)
{
    // Bottom row red, green; top row blue, white.
    Texture texture(makeTexture(2, 2, {kRed, kGreen, kBlue, kWhite}));
    ASSERT_NE(texture, nullptr);
    // On the 64 x 64 target each of the four texels covers 32 x 32 pixels. The samples at 16 and
    // 48 lie in the middle of these squares, and nearest sampling makes the colours exact.
    m_renderer->drawTexturedQuad(kFullQuad, kFullUvs, texture.get(), L"Flat Texture Shader");
    const RgbaImage image = m_target->readColor();
    EXPECT_TRUE(colorsMatch(kRed, image.at(16, 16), 0));
    EXPECT_TRUE(colorsMatch(kGreen, image.at(48, 16), 0));
    EXPECT_TRUE(colorsMatch(kBlue, image.at(16, 48), 0));
    EXPECT_TRUE(colorsMatch(kWhite, image.at(48, 48), 0));

    // The draw has to leave no program, no texture, unit 0 and no client arrays, or the next
    // drawing call would inherit them.
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_TRUE(noTextureBound(4));
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, TriangleCoversHalfTheQuad)
{
    Texture texture(makeTexture(2, 2, {kGreen, kGreen, kGreen, kGreen}));
    ASSERT_NE(texture, nullptr);
    ClientArrayRecorder recorder;
    // Takes only the first three corners of the quad: bottom left, bottom right and top right.
    m_renderer->drawTexturedTriangle(kFullQuad, kFullUvs, texture.get(), L"Flat Texture Shader");
    ASSERT_EQ(recorder.batches().size(), 1u);
    EXPECT_EQ(recorder.batches()[0].mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(recorder.batches()[0].count, 3);
    // The recorder notes the program at the moment of the draw, which must be set there although
    // it is 0 again after the call.
    EXPECT_NE(recorder.batches()[0].program, 0);
    const RgbaImage image = m_target->readColor();
    // Below the diagonal from the bottom left to the top right, and above it.
    EXPECT_TRUE(colorsMatch(kGreen, image.at(48, 16), 0));
    EXPECT_TRUE(colorsMatch(kGrey, image.at(16, 48), 0));
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_TRUE(noTextureBound(4));
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, MissingProgramsAndIconTexturesDrawNothingAndLogNothing)
{
    Texture texture(makeTexture(2, 2, {kGreen, kGreen, kGreen, kGreen}));
    const float rampCoords[4] = {0, 1, 1, 0};
    LogCapture log;
    ClientArrayRecorder recorder;
    m_renderer->drawTexturedQuad(kFullQuad, kFullUvs, texture.get(), L"No Such Program");
    // The program exists under a name with capitals, so this call shows that names are matched by
    // case.
    m_renderer->drawTexturedTriangle(kFullQuad, kFullUvs, texture.get(), L"flat texture shader");
    m_renderer->drawIcon(kFullQuad, kFullUvs, Color(1, 1, 1, 1), L"No Such Icon");
    // Has to come before the ramp call, which names no program itself and would otherwise find
    // this one and draw.
    m_renderer->removeShader(L"Ramp Shader");
    m_renderer->drawColorRampQuad(kFullQuad, rampCoords, texture.get());
    EXPECT_TRUE(recorder.batches().empty());
    EXPECT_TRUE(log.texts().empty());
    // All 4096 pixels are still exactly grey.
    EXPECT_EQ(m_target->readColor().countNear(kGrey, 0), 64 * 64);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, IconIsTintedAndItsCyanTexelsLeaveTheTargetAlone)
{
    // Left texel the transparent key, right texel white.
    ASSERT_NE(makeTexture(2, 2, {RgbaColor{0, 255, 255, 255}, kWhite, RgbaColor{0, 255, 255, 255}, kWhite},
                          L"ekSpotLightIcon"),
              nullptr);
    ClientArrayRecorder recorder;
    // The icon is found by the name under which the texture was registered above, which is why
    // that texture was made with a name and is not held by the test.
    m_renderer->drawIcon(kFullQuad, kFullUvs, Color(1.0f, 0.5f, 0.0f, 1.0f), L"ekSpotLightIcon");
    ASSERT_EQ(recorder.batches().size(), 1u);
    EXPECT_EQ(recorder.batches()[0].mode, static_cast<GLenum>(GL_QUADS));
    // The tint is passed as a colour at each of the four corners, not as a single value.
    EXPECT_EQ(recorder.batches()[0].colors, std::vector<Color>(4, Color(1.0f, 0.5f, 0.0f, 1.0f)));
    const RgbaImage image = m_target->readColor();
    EXPECT_TRUE(colorsMatch(kGrey, image.at(16, 32), 0));
    // White times the tint gives the tint itself. The green channel of 0.5 may round to 127 or
    // 128, hence the tolerance of 1.
    EXPECT_TRUE(colorsMatch(RgbaColor{255, 128, 0, 255}, image.at(48, 32), 1));
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_TRUE(noTextureBound(4));
    EXPECT_EQ(glIsEnabled(GL_COLOR_ARRAY), GL_FALSE);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, RampQuadSamplesTheRampAlongItsCoordinates)
{
    // A one-dimensional ramp of four texels; the coordinate runs 0 to 1 from left to right.
    Texture ramp(makeTexture(4, 1, {kRed, kGreen, kBlue, kWhite}));
    ASSERT_NE(ramp, nullptr);
    // One coordinate per corner, in the order of kFullQuad: 0 at both left corners and 1 at both
    // right ones, so the ramp does not vary with height.
    const float rampCoords[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    m_renderer->drawColorRampQuad(kFullQuad, rampCoords, ramp.get());
    const RgbaImage image = m_target->readColor();
    // Four texels over 64 pixels give bands 16 wide, and columns 8, 24, 40 and 56 are their
    // centres.
    EXPECT_TRUE(colorsMatch(kRed, image.at(8, 32), 0));
    EXPECT_TRUE(colorsMatch(kGreen, image.at(24, 32), 0));
    EXPECT_TRUE(colorsMatch(kBlue, image.at(40, 32), 0));
    EXPECT_TRUE(colorsMatch(kWhite, image.at(56, 32), 0));
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_TRUE(noTextureBound(4));
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, TrianglesEndTheProgramTheCallerBegan)
{
    Texture texture(makeTexture(2, 2, {kBlue, kBlue, kBlue, kBlue}));
    ekHardwareShader* program = m_renderer->getShader(L"Flat Texture Shader");
    ASSERT_NE(program, nullptr);
    // Two triangles that share the diagonal from corner 0 to corner 2 and together cover the whole
    // target.
    const V3f corners[6] = {kFullQuad[0], kFullQuad[1], kFullQuad[2],
                            kFullQuad[0], kFullQuad[2], kFullQuad[3]};
    const V2f uvs[6] = {kFullUvs[0], kFullUvs[1], kFullUvs[2], kFullUvs[0], kFullUvs[2], kFullUvs[3]};

    // The caller begins the use and sets the sampler, in that order, and drawTexturedTriangles
    // ends the use. The caller must not count on the program still being current afterwards.
    ASSERT_TRUE(program->beginUse());
    ASSERT_TRUE(program->setSampler("tex", texture.get(), true));
    m_renderer->drawTexturedTriangles(corners, uvs, 6, program);
    EXPECT_EQ(m_target->readColor().countNear(kBlue, 0), 64 * 64);
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_TRUE(noTextureBound(4));

    // Nothing to draw: the use still ends.
    ASSERT_TRUE(program->beginUse());
    ASSERT_TRUE(program->setSampler("tex", texture.get(), true));
    LogCapture log;
    m_renderer->drawTexturedTriangles(corners, uvs, -3, program);
    // The negative count is reported with one line, but the program and texture unit are released
    // just as after a real draw.
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_EQ(m_renderer->getTextureUnit(), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, DebugBoundsDrawTheTwelveEdgesOfTheBox)
{
    ClientArrayRecorder recorder;
    // A width other than the one expected below, which shows that the box sets its own line width
    // instead of taking the caller's.
    glLineWidth(3.0f);
    const Color color(0.5f, 0.5f, 1.0f, 1.0f);
    m_renderer->drawDebugBounds(QBBox(QBVector3T<double>(0, 0, 0), QBVector3T<double>(1, 1, 1)), color);
    ASSERT_EQ(recorder.batches().size(), 12u);
    std::set<std::pair<std::array<float, 3>, std::array<float, 3>>> edges;
    for (const DrawBatch& line : recorder.batches()) {
        EXPECT_EQ(line.mode, static_cast<GLenum>(GL_LINES));
        ASSERT_EQ(line.positions.size(), 2u);
        EXPECT_EQ(line.colors, std::vector<Color>(2, color));
        EXPECT_FLOAT_EQ(line.lineWidth, 1.0f);
        const V3f a = line.positions[0];
        const V3f b = line.positions[1];
        // An edge of the unit cube: its ends are corners that differ along one axis.
        const V3f d = b - a;
        // Together with the check that each coordinate is 0 or 1, a sum of 1 means that the ends
        // differ along exactly one axis, which rules out diagonals.
        EXPECT_FLOAT_EQ(std::abs(d.x) + std::abs(d.y) + std::abs(d.z), 1.0f);
        for (const float c : {a.x, a.y, a.z, b.x, b.y, b.z}) {
            EXPECT_TRUE(c == 0.0f || c == 1.0f);
        }
        std::array<float, 3> p{a.x, a.y, a.z};
        std::array<float, 3> q{b.x, b.y, b.z};
        // The smaller end is stored first, so an edge counts once whichever way it was drawn. A
        // line from (1,0,0) to (0,0,0) is kept as (0,0,0), (1,0,0).
        edges.insert(p < q ? std::make_pair(p, q) : std::make_pair(q, p));
    }
    // Twelve batches alone could include repeats. Twelve different entries prove that no edge is
    // missing.
    EXPECT_EQ(edges.size(), 12u);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, DebugRenderTargetTilesItsTexturesAlongTheTop)
{
    // Three tiles of 300 fill the width of 900 exactly, and the height of 600 leaves a lower half
    // that must stay grey.
    useTarget(900, 600);
    std::unique_ptr<ekRenderTarget> target(m_renderer->createRenderTarget(L"Debug Tiles", 8, 8, false));
    ASSERT_NE(target, nullptr);
    for (const wchar_t* name : {L"first", L"second", L"third"}) {
        ASSERT_TRUE(target->addRenderTexture(8, 8, name, nearestClampSampler(), 1, 4));
    }
    // Each texture: its own colour in the upper half, a darker one in the lower half.
    const std::array<std::array<float, 4>, 3> upper = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
    target->bind();
    // Buffer clears respect the scissor box, which is how each 8 x 8 texture gets two colours
    // without drawing anything.
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < 3; ++i) {
        const std::array<float, 4> lower = {upper[static_cast<std::size_t>(i)][0] * 0.5f,
                                            upper[static_cast<std::size_t>(i)][1] * 0.5f,
                                            upper[static_cast<std::size_t>(i)][2] * 0.5f, 1.0f};
        glScissor(0, 0, 8, 4);
        // The index i selects the colour attachment, in the order in which the textures were
        // added. The scissor box covers rows 0 to 3 here and rows 4 to 7 for the brighter clear
        // below.
        glClearBufferfv(GL_COLOR, i, lower.data());
        glScissor(0, 4, 8, 4);
        glClearBufferfv(GL_COLOR, i, upper[static_cast<std::size_t>(i)].data());
    }
    // Left on, the 8 x 4 box would also clip the tiles drawn later.
    glDisable(GL_SCISSOR_TEST);
    target->unbind();

    ekCamera camera;
    camera.setCameraWidth(900);
    camera.setCameraHeight(600);
    m_renderer->drawDebugRenderTarget(&camera, target.get());

    const RgbaImage image = m_target->readColor();
    // Overlay rows count from the top: the tiles fill rows 0 to 299, columns 300 i to 300 i + 299.
    const auto pixel = [&](int x, int rowFromTop) { return image.at(x, 599 - rowFromTop); };
    const RgbaColor bright[3] = {kRed, kGreen, kBlue};
    // Half intensity is 127.5 in 8 bits, so these are compared with a tolerance of 1.
    const RgbaColor dark[3] = {{128, 0, 0, 255}, {0, 128, 0, 255}, {0, 0, 128, 255}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int left = 300 * i;
        // Each texture is stretched to 300 rows, so its halves meet at row 150: rows 0 and 100
        // show the upper colour, rows 200 and 299 the lower one. Bright on top also shows that the
        // tile is not upside down.
        EXPECT_TRUE(colorsMatch(bright[i], pixel(left, 0), 1));
        EXPECT_TRUE(colorsMatch(bright[i], pixel(left + 299, 100), 1));
        EXPECT_TRUE(colorsMatch(dark[i], pixel(left + 150, 200), 1));
        EXPECT_TRUE(colorsMatch(dark[i], pixel(left + 299, 299), 1));
        EXPECT_TRUE(colorsMatch(kGrey, pixel(left + 150, 300), 0));
    }
    // No tile colour is near grey, so the count proves that the tiles cover exactly the upper 300
    // rows.
    EXPECT_EQ(image.countNear(kGrey, 0), 900 * 300);
    // useTarget switched depth testing off, so it is the debug view that leaves it on.
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, OriginPutsTheAxisLabelsBesideTheirAxes)
{
    const int width = 160;
    const int height = 120;
    useTarget(width, height);
    ekCamera camera;
    camera.setCameraWidth(width);
    camera.setCameraHeight(height);
    QBProjection projection;
    // Makes the projection differ from the identity, so that the comparison at the end can tell
    // the camera's matrix from a merely reset one.
    projection.submat(0, 0) = 0.5;
    camera.setFromMatrices(projection, QBTransform());

    m_renderer->drawOrigin(&camera);

    // Where the origin and the ends of the axis lines land (glOrtho(-35, w - 35, -40, h - 35)).
    const double originX = 35.0;
    // The view is height + 5 units tall but height pixels high, so vertical distances shrink: 40 *
    // 120 / 125 = 38.4. Horizontally one unit is one pixel, and originX needs no scaling.
    const double originY = 40.0 * height / (height + 5.0);
    // The axes are 30 units long, with 2 pixels of margin for the line's own thickness. This gives
    // 67 here and 38.4 + 28.8 + 2 = 69.2 for the Y axis, so coloured pixels beyond these belong to
    // the labels.
    const double xLineEnd = originX + 30.0 + 2.0;
    const double yLineEnd = originY + 30.0 * height / (height + 5.0) + 2.0;
    const RgbaImage image = m_target->readColor();
    int redBeyond = 0;
    int greenAbove = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Read without a flip: image rows count from the bottom, as the projection does, so a
            // larger y is higher up.
            const RgbaColor p = image.at(x, y);
            if (p.r > kGrey.r && p.g < kGrey.g && p.b < kGrey.b && x > xLineEnd) {
                ++redBeyond;
                EXPECT_NEAR(y, originY, 16.0) << "the X label stands level with the origin";
            }
            if (p.g > kGrey.g && p.r < kGrey.r && p.b < kGrey.b && y > yLineEnd) {
                ++greenAbove;
                EXPECT_NEAR(x, originX, 12.0) << "the Y label stands above the origin";
            }
        }
    }
    // The position checks in the loop run only for pixels that were found, so without a minimum
    // count a missing label would pass.
    EXPECT_GT(redBeyond, 10);
    EXPECT_GT(greenAbove, 10);

    // The camera's matrices are back, depth testing is on, the font is the skin set's, bold.
    std::array<double, 16> loaded{};
    std::array<double, 16> expected{};
    glGetDoublev(GL_PROJECTION_MATRIX, loaded.data());
    projection.toColumnMajor(expected.data());
    // The matrices can be compared exactly because the values involved, such as 0, 0.5 and 1, have
    // no rounding error in binary.
    EXPECT_EQ(loaded, expected);
    glGetDoublev(GL_MODELVIEW_MATRIX, loaded.data());
    QBProjection().toColumnMajor(expected.data());
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(m_renderer->getFontDescription().size, 16);
    EXPECT_EQ(m_renderer->getFontDescription().flags, 1u);
    EXPECT_NO_GL_ERROR();
}

TEST_F(ekHardwareRendererOGLTextured, DebugViewsWithoutACameraOrTargetDrawNothing)
{
    ekCamera camera;
    camera.setCameraWidth(64);
    camera.setCameraHeight(64);
    std::unique_ptr<ekRenderTarget> empty(m_renderer->createRenderTarget(L"Empty", 8, 8, false));
    ASSERT_NE(empty, nullptr);
    LogCapture log;
    ClientArrayRecorder recorder;
    m_renderer->drawOrigin(nullptr);
    m_renderer->drawDebugRenderTarget(nullptr, empty.get());
    m_renderer->drawDebugRenderTarget(&camera, nullptr);
    // Each of the three calls with a null camera or target logs one line.
    EXPECT_EQ(log.texts().size(), 3u);
    // Cleared so that the next check sees only what the empty target causes. The recorder is not
    // cleared, as its check covers all four calls.
    log.clear();
    m_renderer->drawDebugRenderTarget(&camera, empty.get());
    EXPECT_TRUE(log.texts().empty()) << "a target without textures is no error";
    EXPECT_TRUE(recorder.batches().empty());
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
