// The mirror-ball render manager on the headless context: picking from a seeded pick buffer, the
// hover band, the host's framebuffer and pack state around the read, panorama textures, and the
// window-size render targets.

#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Runs KMirrorBallRenderManager against a real GL context. A picking test writes chosen bytes into
// the manager's pick texture, moves the mouse and asks which ball is current, so no scene has to
// be drawn. The free helpers read textures and their parameters back and leave texture 0 bound.
// The fixture gives each test its own manager and temporary folder: makeThreeBalls readies the
// manager, then pickAt runs the path from mouse to ball. Other tests cover panorama loading,
// resizing and release on destruction, and each test closes by checking that GL raised no error.
constexpr int kWidth = 32;
constexpr int kHeight = 24;

// Widens char by char without any encoding conversion, so the result names the same file only
// while the path is plain ASCII.
std::wstring widePath(const std::filesystem::path& path)
{
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());
}

// A 512 x 256 raw panorama whose bytes depend on `seed`.
std::string panorama(int seed)
{
    std::string bytes(512 * 256 * 4, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 253 does not divide the row length of 2048 bytes, so neighbouring rows differ: with seed
        // 3, row 0 starts with 3 and row 1 with (26624 + 3) % 253 = 62. A flipped or shifted
        // upload therefore shows in a byte comparison.
        bytes[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(seed)) % 253);
    }
    return bytes;
}

// Returns level 0 as tightly packed RGBA bytes, row 0 first. Width and height must be the level's
// real size, because glGetTexImage writes the whole level whatever the buffer holds.
std::string texels(unsigned int texture, int width, int height)
{
    std::string bytes(static_cast<std::size_t>(width) * height * 4, '\0');
    glBindTexture(GL_TEXTURE_2D, texture);
    // Alignment 1 rules out padding between rows. Afterwards GL's default of 4 is set, not the
    // value found on entry.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

// Asks about the image at level 0, such as its size and internal format, while parameter() below
// asks about the texture object's filters and wrap modes.
GLint levelParameter(unsigned int texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint parameter(unsigned int texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Writes one pick pixel at (x, row), row counted from the bottom.
void seedPick(unsigned int texture, int x, int row, std::array<std::uint8_t, 4> rgba)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Fetches the whole texture and picks one pixel out of it, so the texture must be exactly kWidth x
// kHeight.
std::array<std::uint8_t, 4> pickPixel(unsigned int texture, int x, int row)
{
    const std::string all = texels(texture, kWidth, kHeight);
    // Pixel (3, 4) starts at byte (4 * 32 + 3) * 4 = 524.
    const std::size_t at = (static_cast<std::size_t>(row) * kWidth + x) * 4;
    return {static_cast<std::uint8_t>(all[at]), static_cast<std::uint8_t>(all[at + 1]),
            static_cast<std::uint8_t>(all[at + 2]), static_cast<std::uint8_t>(all[at + 3])};
}

class KMirrorBallRenderManagerGLTest : public GLTest {
protected:
    // Three balls, rendering on, the framebuffers and 32 x 24 targets made, the pick buffer
    // cleared to "no ball".
    void makeThreeBalls()
    {
        // Identifiers 0 to 2 equal the list positions here. The panorama path plays no part, as
        // picking needs no loaded texture.
        for (int i = 0; i < 3; ++i) {
            m_manager.addMirrorBall(static_cast<unsigned long long>(i), L"ball", {}, L"none.llt", 0, true);
        }
        m_manager.setIsRenderMirrorBalls(true);
        // Both calls are needed: without initFBO a pick reads nothing and answers -1, and without
        // onResize there is no colour buffer to seed.
        m_manager.initFBO();
        m_manager.onResize(kWidth, kHeight);
        ASSERT_NE(m_manager.getMirrorBallColorBuffer(), 0u);
        // Four bytes of 255 decode to 4294967295, far above the last index 2, so an unseeded pixel
        // names no ball.
        const std::vector<std::uint8_t> cleared(kWidth * kHeight * 4, 255);
        glBindTexture(GL_TEXTURE_2D, m_manager.getMirrorBallColorBuffer());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, cleared.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // Follows the manager's own order: the mouse position is stored first, because the refresh
    // takes no arguments and works from the stored one. y counts from the top of the window.
    int pickAt(int x, int y)
    {
        m_manager.refreshMousePos(x, y);
        m_manager.refreshCurSelMirrorBall();
        return m_manager.getCurSelMirrorBall();
    }

    // Declared before the manager and so destroyed after it; the panorama files outlive the object
    // that loads them.
    TempDir m_folder;
    KMirrorBallRenderManager m_manager;
};

TEST_F(KMirrorBallRenderManagerGLTest, ThePixelUnderTheMouseNamesTheBallOrNone)
{
    makeThreeBalls();
    // The bytes form an index with the lowest byte in red. {2, 1, 0, 0} is 258 and {2, 0, 0, 1} is
    // 16777218, so a decoder that looked at red alone would wrongly answer 2. {3, 0, 0, 0} is the
    // first index past three balls.
    const struct {
        std::array<std::uint8_t, 4> pixel;
        int ball;
    } cases[] = {
        {{2, 0, 0, 0}, 2},  {{0, 0, 0, 0}, 0},  {{3, 0, 0, 0}, -1},
        {{2, 1, 0, 0}, -1}, {{2, 0, 0, 1}, -1}, {{255, 255, 255, 255}, -1},
    };
    // With y 7 and height 24 the row read is 17. A read that forgot the flip would land on row 7,
    // which is still cleared, and give -1.
    const int x = 9;
    const int y = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.pixel[0]} << ", " << int{c.pixel[1]} << ", "
                                        << int{c.pixel[2]} << ", " << int{c.pixel[3]});
        // The row read is height - y.
        seedPick(m_manager.getMirrorBallColorBuffer(), x, kHeight - y, c.pixel);
        // Ball 1 is the answer to none of the cases, so a refresh that changed nothing would fail
        // each of them.
        m_manager.setCurSelMirrorBall(1);
        EXPECT_EQ(pickAt(x, y), c.ball);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, OnlyTheBandOfRowsAndColumnsIsRead)
{
    makeThreeBalls();
    // The band is y 3 to height - 4, here 3 to 20, and x 0 to 31. The cases sit on both sides of
    // each edge: y 2 and 21 are out, 3 and 20 are in, x -1 and 32 are out, 0 and 31 are in.
    const struct {
        int x;
        int y;
        int ball;
    } cases[] = {
        {5, 2, -1},   {5, 3, 1},        {5, kHeight - 4, 1}, {5, kHeight - 3, -1},
        {-1, 10, -1}, {kWidth, 10, -1}, {0, 10, 1},          {kWidth - 1, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mouse " << c.x << ", " << c.y);
        // Seeded where the read would land, so only the band test can give -1.
        if (c.x >= 0 && c.x < kWidth && kHeight - c.y >= 0 && kHeight - c.y < kHeight) {
            // The cases with x -1 and 32 skip this write, because a texture update outside the
            // image raises a GL error and would fail the check at the end.
            seedPick(m_manager.getMirrorBallColorBuffer(), c.x, kHeight - c.y, {1, 0, 0, 0});
        }
        // Ball 2 is neither of the expected answers, so both 1 and -1 have to come from the
        // refresh.
        m_manager.setCurSelMirrorBall(2);
        EXPECT_EQ(pickAt(c.x, c.y), c.ball);
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, AFrozenCurrentBallStaysEvenWithRenderingOff)
{
    makeThreeBalls();
    seedPick(m_manager.getMirrorBallColorBuffer(), 4, kHeight - 4, {0, 0, 0, 0});
    m_manager.setCurSelMirrorBall(2);
    m_manager.setSkipRefreshCurSel(true);
    EXPECT_EQ(pickAt(4, 4), 2);
    // Rendering is switched back on before the question is asked, because getCurSelMirrorBall
    // itself resets the ball to -1 while rendering is off. That leaves only the refresh under
    // test.
    m_manager.setIsRenderMirrorBalls(false);
    m_manager.refreshCurSelMirrorBall();
    m_manager.setIsRenderMirrorBalls(true);
    EXPECT_EQ(m_manager.getCurSelMirrorBall(), 2);
    m_manager.setSkipRefreshCurSel(false);
    // The seeded pixel was there all along, so ball 0 now shows that the freeze alone had held
    // ball 2.
    EXPECT_EQ(pickAt(4, 4), 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, TheHostsFramebufferAndPackStateComeBackAfterTheRead)
{
    makeThreeBalls();
    seedPick(m_manager.getMirrorBallColorBuffer(), 6, kHeight - 8, {1, 0, 0, 0});
    GLOffscreenTarget host(kWidth, kHeight);
    ASSERT_TRUE(host.complete());
    host.bind();
    // Pack state that would move a read of one pixel past its four bytes.
    glPixelStorei(GL_PACK_SKIP_PIXELS, 5);
    // With a row length of 64 pixels, two skipped rows and five skipped pixels, a one-pixel read
    // would be written 2 * 256 + 5 * 4 = 532 bytes past its pointer.
    glPixelStorei(GL_PACK_SKIP_ROWS, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 64);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);

    // The answer is right only if the manager reads from its own framebuffer with its own pack
    // state, whatever the host has set.
    EXPECT_EQ(pickAt(6, 8), 1);

    GLint value = 0;
    // Draw and read bindings are separate GL state, so restoring just one of them would pass one
    // check and fail the other.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(host.framebuffer()));
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, static_cast<GLint>(host.framebuffer()));
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &value);
    EXPECT_EQ(value, 5);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &value);
    EXPECT_EQ(value, 2);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 64);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    // Back to GL's defaults. texels() sets only the alignment, so leftover skips would push a
    // later read-back past the end of its buffer.
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    host.unbind();
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, WithoutFramebuffersNothingIsReadAndNoBallIsCurrent)
{
    for (int i = 0; i < 2; ++i) {
        m_manager.addMirrorBall(static_cast<unsigned long long>(i), L"ball", {}, L"none.llt", 0, true);
    }
    m_manager.setIsRenderMirrorBalls(true);
    // initFBO is left out on purpose. onResize still makes the pick texture, which is why the seed
    // below has somewhere to go.
    m_manager.onResize(kWidth, kHeight);
    seedPick(m_manager.getMirrorBallColorBuffer(), 6, kHeight - 8, {1, 0, 0, 0});
    m_manager.setCurSelMirrorBall(0);
    // The pixel names ball 1 and the stored ball was 0, so -1 shows both that nothing was read and
    // that the old ball was dropped.
    EXPECT_EQ(pickAt(6, 8), -1);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, InitTexturesLoadsThePanoramasThatExist)
{
    const std::string bytes = panorama(3);
    m_manager.addMirrorBall(1, L"present", {}, widePath(m_folder.write("present.llt", bytes)), 0, true);
    m_manager.addMirrorBall(2, L"missing", {}, widePath(m_folder.file("missing.llt")), 0, true);
    m_manager.setIsRenderMirrorBalls(true);
    EXPECT_TRUE(m_manager.needInitTexture());
    m_manager.initTextures();
    // The missing file does not keep the flag raised: it tells that a load was attempted, not that
    // each ball has a texture.
    EXPECT_FALSE(m_manager.needInitTexture());

    m_manager.setCurSelMirrorBall(0);
    const unsigned int present = m_manager.getCurSelMirrorBallTexture();
    ASSERT_NE(present, 0u);
    EXPECT_EQ(levelParameter(present, GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(levelParameter(present, GL_TEXTURE_HEIGHT), 256);
    // Equal bytes mean the file goes up without a flip or a conversion; its first row becomes
    // texture row 0.
    EXPECT_EQ(texels(present, 512, 256), bytes);
    EXPECT_EQ(parameter(present, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(present, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(present, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(present, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    m_manager.setCurSelMirrorBall(1);
    EXPECT_EQ(m_manager.getCurSelMirrorBallTexture(), 0u);

    // A second call loads what has appeared and keeps what is loaded.
    m_folder.write("missing.llt", panorama(5));
    // needInitTexture is already false here, so the flag advises the caller and does not gate the
    // call.
    m_manager.initTextures();
    EXPECT_NE(m_manager.getCurSelMirrorBallTexture(), 0u);
    m_manager.setCurSelMirrorBall(0);
    EXPECT_EQ(m_manager.getCurSelMirrorBallTexture(), present);

    // An empty manager also starts with the flag raised, and a load with nothing to do still
    // lowers it.
    KMirrorBallRenderManager empty;
    EXPECT_TRUE(empty.needInitTexture());
    empty.initTextures();
    EXPECT_FALSE(empty.needInitTexture());
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, UpdatingATextureLoadsTheNewFileAtOnce)
{
    m_manager.addMirrorBall(4, L"a", {}, widePath(m_folder.write("old.llt", panorama(1))), 7, true);
    m_manager.setIsRenderMirrorBalls(true);
    m_manager.initTextures();
    m_manager.setCurSelMirrorBall(0);
    ASSERT_NE(m_manager.getCurSelMirrorBallTexture(), 0u);

    const std::string fresh = panorama(9);
    // The pair (4, 7) selects the ball. No initTextures call follows, so the upload has to happen
    // inside the update. Seeds 1 and 9 differ at each byte, so old texels cannot pass for new
    // ones.
    m_manager.updateMirrorBallTexture(4, 7, widePath(m_folder.write("new.llt", fresh)));
    ASSERT_NE(m_manager.getCurSelMirrorBallTexture(), 0u);
    EXPECT_EQ(texels(m_manager.getCurSelMirrorBallTexture(), 512, 256), fresh);

    // A failed load drops the old texture instead of keeping it, yet the new path is still
    // recorded.
    m_manager.updateMirrorBallTexture(4, 7, widePath(m_folder.file("gone.llt")));
    EXPECT_EQ(m_manager.getCurSelMirrorBallTexture(), 0u);
    EXPECT_EQ(*m_manager.getTexturePath(0), widePath(m_folder.file("gone.llt")));
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, ResizingMakesTheTargetsOnlyForANewPositiveSize)
{
    m_manager.initFBO();
    // One bad dimension is enough for refusal, whether it is zero or negative.
    m_manager.onResize(0, 600);
    m_manager.onResize(800, -1);
    EXPECT_EQ(m_manager.getMirrorBallColorBuffer(), 0u);

    m_manager.onResize(kWidth, kHeight);
    const unsigned int pick = m_manager.getMirrorBallColorBuffer();
    ASSERT_NE(pick, 0u);
    EXPECT_EQ(levelParameter(pick, GL_TEXTURE_WIDTH), kWidth);
    EXPECT_EQ(levelParameter(pick, GL_TEXTURE_HEIGHT), kHeight);
    // Eight bits per channel are what lets each index byte come back exactly.
    EXPECT_EQ(levelParameter(pick, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(parameter(pick, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(pick, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // A texture made again would not hold the seeded pixel.
    seedPick(pick, 3, 4, {10, 20, 30, 40});
    GLint largest = 0;
    // The limit depends on the driver, so it is asked for and then used in the expected message.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    {
        // Four calls may leave only one message: sizes that are not positive and the unchanged
        // size are passed over silently, while the size above the limit is reported.
        LogCapture log;
        m_manager.onResize(0, 600);
        m_manager.onResize(800, -1);
        m_manager.onResize(kWidth, kHeight);
        m_manager.onResize(largest + 1, 16);
        EXPECT_EQ(log.texts(),
                  std::vector<std::wstring>{
                      L"Error --> KMirrorBallRenderManager::onResize(): expected a size of at "
                      L"most " +
                      std::to_wstring(largest) + L" x " + std::to_wstring(largest) + L", got " +
                      std::to_wstring(largest + 1) + L" x 16; the render targets are unchanged"});
    }
    // An equal name alone would prove little, since GL may hand out a deleted texture's name
    // again; the pixel check below settles it.
    EXPECT_EQ(m_manager.getMirrorBallColorBuffer(), pick);
    EXPECT_EQ((pickPixel(pick, 3, 4)), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));

    // The buffer is asked for again after this call, because the earlier handle need not survive a
    // real resize.
    m_manager.onResize(40, 30);
    ASSERT_NE(m_manager.getMirrorBallColorBuffer(), 0u);
    EXPECT_EQ(levelParameter(m_manager.getMirrorBallColorBuffer(), GL_TEXTURE_WIDTH), 40);
    EXPECT_EQ(levelParameter(m_manager.getMirrorBallColorBuffer(), GL_TEXTURE_HEIGHT), 30);
    EXPECT_NO_GL_ERROR();
}

TEST_F(KMirrorBallRenderManagerGLTest, DestructionReleasesTheTargetsAndThePanoramas)
{
    unsigned int pick = 0;
    unsigned int panoramaTexture = 0;
    {
        // The inner scope makes the destructor run while the context is still there to answer
        // glIsTexture.
        KMirrorBallRenderManager manager;
        manager.init();
        manager.initFBO();
        // The repeated call must raise no GL error and must not disturb the release checked below.
        manager.initFBO();
        manager.onResize(kWidth, kHeight);
        manager.addMirrorBall(1, L"a", {}, widePath(m_folder.write("p.llt", panorama(2))), 0, true);
        // Loading comes before rendering is switched on, so it does not depend on that flag.
        manager.initTextures();
        manager.setIsRenderMirrorBalls(true);
        manager.setCurSelMirrorBall(0);
        pick = manager.getMirrorBallColorBuffer();
        panoramaTexture = manager.getCurSelMirrorBallTexture();
        ASSERT_TRUE(glIsTexture(pick));
        ASSERT_TRUE(glIsTexture(panoramaTexture));
    }
    EXPECT_FALSE(glIsTexture(pick));
    EXPECT_FALSE(glIsTexture(panoramaTexture));
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
