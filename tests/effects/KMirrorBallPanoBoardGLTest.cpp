// The pano board drawn on the headless context into an 800 x 600 host frame: the matrices it
// composes, the balloon silhouette in the pick texture, the panorama, frame, icon, name and
// tooltip in the frame, the state left behind, and the refusals before init and setOrtho.

#include "render/gl/GL.h"
#include "support/GLImageCompare.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/core/ekSkinSet.h>
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KMirrorBallPanoBoard.h>
#include <tessaline/effects/KText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The host's frame before the board: grey 102.
constexpr float kHostGrey = 0.4f;
// The board for a ball at (400, 500) with the pointer tip 20 pixels above it: centre
// (400, 263.62), frame x 63 .. 737, y 89.12 .. 438.12, pointer tip (400, 480).
constexpr double kCentreX = 400.0;
const double kCentreY = 500.0 - 20.0 - static_cast<double>(216.38f);
constexpr unsigned int kPickValue = 0x04030201u;

unsigned int makeTexture(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<std::uint8_t> solid(int width, int height, RgbaColor c)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height; ++i) {
        bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    }
    return bytes;
}

RgbaImage readTexture(unsigned int texture)
{
    RgbaImage image(kWidth, kHeight);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

// The pixel whose centre lies at board coordinates (x, y), y counted from the top.
RgbaColor boardPixel(const RgbaImage& image, double x, double y)
{
    return image.at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(kHeight - y)));
}

class KMirrorBallPanoBoardGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_effects.setOpenGLVersion(4, 5);
        ASSERT_TRUE(m_effects.initEffects());
        m_host = std::make_unique<GLOffscreenTarget>(kWidth, kHeight);
        ASSERT_TRUE(m_host->complete());
        m_pick = makeTexture(kWidth, kHeight, solid(kWidth, kHeight, {255, 255, 255, 255}));
        // The panorama: its first two rows red, the last two green (row 0 shows at the top).
        std::vector<std::uint8_t> rows = solid(8, 2, {200, 0, 0, 255});
        const std::vector<std::uint8_t> lower = solid(8, 2, {0, 160, 0, 255});
        rows.insert(rows.end(), lower.begin(), lower.end());
        m_panorama = makeTexture(8, 4, rows);
        m_board.setDC(nullptr);
        m_board.setEffectManager(&m_effects);
    }

    void TearDown() override
    {
        glDeleteTextures(1, &m_pick);
        glDeleteTextures(1, &m_panorama);
        m_host.reset();
        GLTest::TearDown();
    }

    // Clears the host frame grey with the depth test on, as a host's scene leaves it.
    void beginHostFrame()
    {
        m_host->bind();
        glClearColor(kHostGrey, kHostGrey, kHostGrey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }

    void readyBoard()
    {
        m_board.init();
        m_board.setOrtho(kWidth, kHeight);
        m_board.setTranslation({400, 500, 0}, 20);
    }

    KEffectManager m_effects;
    std::unique_ptr<GLOffscreenTarget> m_host;
    unsigned int m_pick = 0;
    unsigned int m_panorama = 0;
    KMirrorBallPanoBoard m_board;
};

TEST_F(KMirrorBallPanoBoardGLTest, TheNameIsPlacedFromItsMeasuredSizeInTheLastMatrix)
{
    readyBoard();
    beginHostFrame();
    const std::wstring name = L"Scan 12";
    m_board.draw(1, m_panorama, static_cast<int>(m_pick), kPickValue, name);
    m_host->unbind();

    KText text(nullptr);
    ASSERT_TRUE(text.setFont(ekSkinSet::instance().fontFamily(), 16, true));
    int w = 0;
    int h = 0;
    ASSERT_TRUE(text.getStringSize(name, w, h));
    ASSERT_GT(w, 0);
    const double nameX = kCentreX - (645 - w) / 2;
    const double nameY = kCentreY - (320 - h) / 2;
    const QBProjection& m = m_board.getLastMatrix();
    // Pixel x maps to x / 400 - 1, pixel y to 1 - y / 300; the unit quad scales to w x h.
    EXPECT_NEAR(m.submat(0, 3), nameX / 400.0 - 1.0, 1e-9);
    EXPECT_NEAR(m.submat(1, 3), 1.0 - nameY / 300.0, 1e-9);
    EXPECT_NEAR(m.submat(0, 0), w / 400.0, 1e-12);
    EXPECT_NEAR(m.submat(1, 1), -h / 300.0, 1e-12);
    EXPECT_NEAR(m.submat(2, 2), -0.01, 1e-15);
    EXPECT_EQ(m.submat(0, 1), 0.0);
    EXPECT_EQ(m.submat(3, 3), 1.0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallPanoBoardGLTest, ThePickTextureGetsTheBalloonSilhouetteAndNothingElse)
{
    readyBoard();
    beginHostFrame();
    m_board.setTooltipString(L"Double-click to enter");
    m_board.draw(1, m_panorama, static_cast<int>(m_pick), kPickValue, L"Scan 12");
    m_host->unbind();
    const RgbaImage pick = readTexture(m_pick);
    const RgbaColor value = {1, 2, 3, 4};
    const RgbaColor none = {255, 255, 255, 255};
    const struct {
        double x;
        double y;
        bool inside;
    } points[] = {
        {kCentreX, kCentreY, true},
        {70, 95, true},                         // the frame's top-left corner region
        {730, 430, true},                       // bottom-right, under the tooltip
        {kCentreX + 312, kCentreY - 150, true}, // under the icon
        {400, 470, true},                       // inside the pointer
        {400, 485, false},                      // beyond its tip
        {380, 470, false},                      // beside it
        {60, 263, false},                       // left of the frame
        {400, 85, false},                       // above it
        {10, 10, false},
    };
    for (const auto& p : points) {
        EXPECT_TRUE(colorsMatch(p.inside ? value : none, boardPixel(pick, p.x, p.y), 0))
            << p.x << ", " << p.y;
    }
    int silhouette = 0;
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const RgbaColor c = pick.at(x, row);
            const bool isValue = c.r == 1 && c.g == 2 && c.b == 3 && c.a == 4;
            const bool isNone = c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255;
            ASSERT_TRUE(isValue || isNone) << x << ", " << row;
            silhouette += isValue ? 1 : 0;
        }
    }
    // 674 x 349 plus the pointer, half of 80.88 x 41.88.
    EXPECT_NEAR(silhouette, 674.0 * 349.0 + 0.5 * 80.88 * 41.88, 700.0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallPanoBoardGLTest, ThePickValueIsWrittenUnblendedWhateverTheHostsBlending)
{
    readyBoard();
    beginHostFrame();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A value whose fourth byte is 0: blended it would leave the pick texture as it was.
    m_board.draw(1, m_panorama, static_cast<int>(m_pick), 7, L"a");
    m_host->unbind();
    EXPECT_TRUE(colorsMatch({7, 0, 0, 0}, boardPixel(readTexture(m_pick), kCentreX, kCentreY), 0));
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallPanoBoardGLTest, ThePanoramaFrameIconNameAndTooltipShowWhereTheyBelong)
{
    readyBoard();
    const std::vector<std::uint8_t> blue = solid(4, 4, {0, 0, 255, 255});
    const std::vector<std::uint8_t> yellow = solid(4, 4, {255, 255, 0, 255});
    m_board.createScanLocationTexture(4, 4, const_cast<std::uint8_t*>(blue.data()));
    m_board.createVirtualScanLocationTexture(4, 4, const_cast<std::uint8_t*>(yellow.data()));
    m_board.setTooltipString(L"Tooltip text");
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "icon kind " << kind);
        beginHostFrame();
        m_board.draw(kind, m_panorama, static_cast<int>(m_pick), kPickValue, L"Name text");
        const RgbaImage frame = m_host->readColor();
        m_host->unbind();

        // The panorama, opaque, row 0 at the top.
        EXPECT_TRUE(colorsMatch({200, 0, 0, 255}, boardPixel(frame, kCentreX, kCentreY - 80), 1));
        EXPECT_TRUE(colorsMatch({0, 160, 0, 255}, boardPixel(frame, kCentreX, kCentreY + 80), 1));
        // The frame's border and pointer: black at alpha 0.5 over the host's grey (alpha blends
        // too: 0.5 x 0.5 + 0.5 x 1).
        EXPECT_TRUE(colorsMatch({51, 51, 51, 191}, boardPixel(frame, kCentreX, kCentreY - 168), 2));
        EXPECT_TRUE(colorsMatch({51, 51, 51, 191}, boardPixel(frame, 400, 470), 2));
        EXPECT_TRUE(colorsMatch({102, 102, 102, 255}, boardPixel(frame, 400, 485), 1));
        // The icon at (312, -150) from the centre.
        const RgbaColor icon = kind == 1 ? RgbaColor{0, 0, 255, 255} : RgbaColor{255, 255, 0, 255};
        EXPECT_TRUE(colorsMatch(icon, boardPixel(frame, kCentreX + 312, kCentreY - 150), 1));

        // Text is white: the name in the top-left corner of the (red) upper half, the tooltip in
        // the bottom-right corner of the (green) lower half, nothing of either elsewhere.
        const auto whiteIn = [&frame](double x0, double y0, double x1, double y1) {
            int count = 0;
            for (double y = y0; y < y1; y += 1.0) {
                for (double x = x0; x < x1; x += 1.0) {
                    const RgbaColor c = boardPixel(frame, x + 0.5, y + 0.5);
                    count += c.r > 150 && c.g > 150 && c.b > 150 ? 1 : 0;
                }
            }
            return count;
        };
        const double left = kCentreX - 325;
        const double top = kCentreY - 162.5;
        const double right = kCentreX + 325;
        const double bottom = kCentreY + 162.5;
        EXPECT_GT(whiteIn(left, top, left + 150, top + 25), 20) << "name";
        EXPECT_GT(whiteIn(right - 150, bottom - 25, right, bottom), 20) << "tooltip";
        EXPECT_EQ(whiteIn(left + 160, top + 25, right - 30, bottom - 25), 0);
        EXPECT_EQ(whiteIn(left, bottom - 25, left + 150, bottom), 0);
    }
    EXPECT_NO_GL_ERROR();
}

// Each blended step pops the state it captured after turning the depth test off, and the panorama
// step turns blending off without restoring it.
TEST_F(KMirrorBallPanoBoardGLTest, AfterDrawingTheDepthTestAndBlendingAreOff)
{
    readyBoard();
    beginHostFrame();
    glEnable(GL_BLEND);
    m_board.draw(1, m_panorama, static_cast<int>(m_pick), kPickValue, L"a");
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint value = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(m_host->framebuffer()));
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(value, 0);
    m_host->unbind();
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallPanoBoardGLTest, NothingIsDrawnBeforeInitOrAWindowSize)
{
    const auto expectUnchanged = [this](const char* what) {
        SCOPED_TRACE(what);
        beginHostFrame();
        m_board.draw(1, m_panorama, static_cast<int>(m_pick), kPickValue, L"a");
        EXPECT_TRUE(imagesMatch(RgbaImage(kWidth, kHeight, {102, 102, 102, 255}), m_host->readColor(), 1));
        m_host->unbind();
        EXPECT_TRUE(imagesMatch(RgbaImage(kWidth, kHeight, {255, 255, 255, 255}), readTexture(m_pick), 0));
    };
    m_board.setOrtho(kWidth, kHeight);
    m_board.setTranslation({400, 500, 0}, 20);
    expectUnchanged("before init");
    m_board.init();
    m_board.setOrtho(0, kHeight);
    expectUnchanged("ortho of width 0");
    m_board.setOrtho(kWidth, -1);
    expectUnchanged("ortho of height -1");
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallPanoBoardGLTest, IconImagesThatCannotMakeATextureAreRefused)
{
    readyBoard();
    const std::vector<std::uint8_t> blue = solid(4, 4, {0, 0, 255, 255});
    m_board.createScanLocationTexture(4, 4, const_cast<std::uint8_t*>(blue.data()));
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const struct {
        int width;
        int height;
        bool pixels;
    } cases[] = {{0, 4, true}, {4, -1, true}, {largest + 1, 1, true}, {4, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        LogCapture log;
        m_board.createScanLocationTexture(c.width, c.height,
                                          c.pixels ? const_cast<std::uint8_t*>(blue.data()) : nullptr);
        const std::wstring expected =
            L"Error --> KMirrorBallPanoBoard::createScanLocationTexture(): expected an image of 1 x 1 to " +
            std::to_wstring(largest) + L" x " + std::to_wstring(largest) + L" pixels, got " +
            std::to_wstring(c.width) + L" x " + std::to_wstring(c.height) +
            (c.pixels ? L"" : L" without pixels") + L"; the icon is unchanged";
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{expected});
    }
    // The first icon is still the one drawn.
    beginHostFrame();
    m_board.draw(1, m_panorama, static_cast<int>(m_pick), kPickValue, L"a");
    EXPECT_TRUE(
        colorsMatch({0, 0, 255, 255}, boardPixel(m_host->readColor(), kCentreX + 312, kCentreY - 150), 1));
    m_host->unbind();
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
