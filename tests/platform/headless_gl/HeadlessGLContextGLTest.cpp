/*
 * Checks that a windowless OpenGL context can be created, shared, destroyed and drawn with, on one
 * thread and on several at once. The fixture tests work beside one shared context, and those that
 * make another context current put the shared one back before they end, since GL calls act on
 * whatever context is current on the thread. Drawing goes through drawAndCheck, which renders into
 * an offscreen target because a new context has no framebuffer of its own. The concurrency test
 * gives each thread its own context and gathers the failures in atomics.
 */
#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"

#include <headless_gl/HeadlessGL.h>

#include <gtest/gtest.h>

#define EGL_NO_X11
#include <EGL/egl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tessaline::test {
namespace {

using HeadlessGL::Context;

class HeadlessGLContext : public GLTest {};

TEST(HeadlessGLGlewRule, AcceptsOkAndTheMissingGlxDisplayOnly)
{
    // GLEW_OK, NO_GL_VERSION, GL_VERSION_10_ONLY, GLX_VERSION_11_ONLY, NO_GLX_DISPLAY, and codes
    // GLEW does not define.
    const struct {
        unsigned int code;
        bool accepted;
    } cases[] = {{GLEW_OK, true},
                 {GLEW_ERROR_NO_GL_VERSION, false},
                 {GLEW_ERROR_GL_VERSION_10_ONLY, false},
                 {GLEW_ERROR_GLX_VERSION_11_ONLY, false},
                 {GLEW_ERROR_NO_GLX_DISPLAY, true},
                 {5, false},
                 {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(HeadlessGL::isGlewResultAcceptable(c.code), c.accepted) << "code " << c.code;
    }
}

TEST_F(HeadlessGLContext, IsAThreeThreeCompatibilityContextWithGlewLoaded)
{
    const Context& context = sharedGLContext();
    EXPECT_NE(context.glVersion().find("(Compatibility Profile)"), std::string::npos) << context.glVersion();
    // Asks GL again, so the stored version text must be that of the context now current.
    EXPECT_EQ(context.glVersion(), reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    EXPECT_TRUE(HeadlessGL::isGlewResultAcceptable(context.glewResult())) << context.glewResult();
    EXPECT_TRUE(GLEW_VERSION_3_3);

    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Folds the version into one number, 3.3 into 33, so that a newer context passes too.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_NE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0);
    EXPECT_EQ(eglGetCurrentContext(), static_cast<EGLContext>(context.nativeContext()));
}

TEST_F(HeadlessGLContext, NewContextHasNoDefaultFramebufferAndAnEmptyViewport)
{
    {
        // The constructor makes the new context current, and the inner scope destroys it before
        // the check below that none is left.
        Context fresh;
        ASSERT_TRUE(fresh.ok()) << fresh.error();
        EXPECT_EQ(eglGetCurrentContext(), static_cast<EGLContext>(fresh.nativeContext()));
        // Starts at -1, so a query that wrote nothing would not pass for an empty viewport.
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 0);
        EXPECT_EQ(viewport[3], 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_UNDEFINED));
        EXPECT_NO_GL_ERROR();
    }
    // Destroying the current context left the thread without one.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // Later GL calls on this thread need a current context, and the destroyed one left none.
    ASSERT_TRUE(sharedGLContext().makeCurrent());
}

TEST_F(HeadlessGLContext, SharedContextSeesTheTexturesOfItsSource)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texel[4] = {10, 20, 30, 40};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Completes the upload before another context reads the texture; commands in different
    // contexts are not ordered against each other.
    glFinish();
    {
        Context shared(&sharedGLContext());
        ASSERT_TRUE(shared.ok()) << shared.error();
        // Created last, so this is the current context for the next glIsTexture. It shares with
        // nobody, and the texture's name must mean nothing in it.
        Context separate;
        ASSERT_TRUE(separate.ok()) << separate.error();
        EXPECT_EQ(glIsTexture(texture), GL_FALSE);
        ASSERT_TRUE(shared.makeCurrent());
        EXPECT_EQ(glIsTexture(texture), GL_TRUE);
        unsigned char read[4] = {0, 0, 0, 0};
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(std::vector<unsigned char>(read, read + 4), std::vector<unsigned char>(texel, texel + 4));
    }
    // The two contexts above are gone, and glDeleteTextures needs a current context that knows the
    // texture.
    ASSERT_TRUE(sharedGLContext().makeCurrent());
    glDeleteTextures(1, &texture);
}

// Clears a target to `color` and draws one point of `pointColor` at pixel (x, y); answers
// whether both read back exactly.
bool drawAndCheck(GLOffscreenTarget& target, RgbaColor color, RgbaColor pointColor, int x, int y)
{
    target.bind();
    // Dividing by 255 gives the normalised value that an 8-bit channel stores back as the same
    // byte, which the exact comparison relies on.
    glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, with the origin at the lower left corner.
    glOrtho(0, target.width(), 0, target.height(), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPointSize(1.0f);
    glBegin(GL_POINTS);
    glColor4ub(pointColor.r, pointColor.g, pointColor.b, pointColor.a);
    // The half moves the point to the centre of the pixel; on the border between two pixels,
    // rounding could decide which one is lit.
    glVertex2f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    glEnd();
    // Has to be read while the target is still bound and holds the drawing.
    const RgbaImage image = target.readColor();
    target.unbind();
    // Compares the whole image with tolerance 0, so a stray pixel elsewhere fails as well as a
    // missing point.
    RgbaImage expected(target.width(), target.height(), color);
    expected.set(x, y, pointColor);
    return imagesMatch(expected, image, 0) && glGetError() == GL_NO_ERROR;
}

TEST_F(HeadlessGLContext, DrawsIntoAnOffscreenTarget)
{
    // Unequal sides and a point off the diagonal expose swapped axes.
    GLOffscreenTarget target(16, 8);
    ASSERT_TRUE(target.complete());
    EXPECT_TRUE(drawAndCheck(target, {10, 20, 30, 255}, {200, 100, 50, 255}, 3, 5));
}

// Several threads, each with a context of its own, draw and read back at the same time: what
// parallel test processes do, within one process, where any sharing of driver state would show.
TEST(HeadlessGLContextConcurrency, ThreadsDrawIntoTheirOwnContextsAtOnce)
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    // Each thread writes just its own element and the vector does not grow, so no lock is needed.
    // The main thread reads the texts after the joins.
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            {
                Context context;
                if (!context.ok()) {
                    errors[static_cast<std::size_t>(t)] = context.error();
                    ++failures;
                    // A thread without a context must still count as ready, or the others would
                    // wait in their loop for good.
                    ++ready;
                } else {
                    // Declared after the context, so it is destroyed first, while its context
                    // still exists. The width differs per thread: 8, 9 and 10.
                    GLOffscreenTarget target(8 + t, 8);
                    ++ready;
                    // Holds the threads until the last one has finished its set-up, so that the
                    // drawing overlaps.
                    while (ready.load() < kThreads) {
                        std::this_thread::yield();
                    }
                    for (int round = 0; round < kRounds; ++round) {
                        // The threads use separate ranges, 0-39, 40-79 and 80-119, so a background
                        // that leaked from another thread would not match.
                        const auto base = static_cast<std::uint8_t>(40 * t + round);
                        const RgbaColor background{base, static_cast<std::uint8_t>(255 - base), 7, 255};
                        const RgbaColor point{static_cast<std::uint8_t>(t), 250,
                                              static_cast<std::uint8_t>(round), 255};
                        // The point stays inside the target: x is at most 2 and y at most 7. A
                        // thread stops at its first failure and so adds at most one.
                        if (!target.complete() || !drawAndCheck(target, background, point, t, round % 8)) {
                            ++failures;
                            break;
                        }
                    }
                }
            }
            // Comes after the inner scope, when this thread's target and context are already
            // destroyed.
            Context::releaseThread();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0) << errors[0] << errors[1] << errors[2];
}

} // namespace
} // namespace tessaline::test
