// The mirror-ball composite per frame on the headless context: KMirrorBallRenderManager::
// drawMirrorBall with 10, 100 and 1,000 visible balls over a 1280 x 720 host frame (an RGBA8
// colour texture and a GL_DEPTH24_STENCIL8 depth texture, depth test on), glFinish included, the
// host's scene outside the timing. Each frame copies the frame and its depth, clears the pick
// buffer, draws every ball twice (highlight and glow: one uniform update and one indexed draw of
// 760 triangles each) and presents the copy. The balls stand in a grid that fills the view.
//
// On llvmpipe this is a software figure (the rasteriser runs on LP_NUM_THREADS threads).

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include <tessaline/effects/KEffectManager.h>
#include <tessaline/effects/KMirrorBallRenderManager.h>

#include <headless_gl/HeadlessGL.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

HeadlessGL::Context* mirrorBallContext()
{
    static HeadlessGL::Context* context = [] {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        return new HeadlessGL::Context();
    }();
    return context;
}

// The host's frame: colour and depth textures in a framebuffer.
struct HostFrame {
    GLuint colour = 0;
    GLuint depth = 0;
    GLuint framebuffer = 0;

    HostFrame(int width, int height)
    {
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &depth);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    }
    ~HostFrame()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &colour);
        glDeleteTextures(1, &depth);
    }
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;
};

void BM_DrawMirrorBall(benchmark::State& state)
{
    HeadlessGL::Context* context = mirrorBallContext();
    if (!context->ok() || !context->makeCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const int width = tessaline::bench::pick(1280, 320);
    const int height = tessaline::bench::pick(720, 180);
    const auto ballCount = static_cast<int>(state.range(0));

    KEffectManager effects;
    effects.setOpenGLVersion(4, 5);
    if (!effects.initEffects()) {
        state.SkipWithError("initEffects failed");
        return;
    }
    HostFrame host(width, height);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        state.SkipWithError("incomplete host frame");
        return;
    }

    // A grid of columns x rows balls, 1.5 units apart, seen from a distance that fits it in a
    // 60-degree vertical field.
    const int columns = static_cast<int>(std::ceil(std::sqrt(ballCount * 16.0 / 9.0)));
    const int rows = (ballCount + columns - 1) / columns;
    const double spacing = 1.5;
    const double aspect = static_cast<double>(width) / height;
    const double f = 1.0 / std::tan(30.0 * 3.14159265358979 / 180.0);
    const double distance = std::max(rows * spacing * 0.5 * f, columns * spacing * 0.5 * f / aspect) + 2.0;
    const double n = 0.5;
    const double farPlane = distance * 4.0;
    const double perspective[16] = {f / aspect,
                                    0,
                                    0,
                                    0,
                                    0,
                                    f,
                                    0,
                                    0,
                                    0,
                                    0,
                                    (farPlane + n) / (n - farPlane),
                                    2 * farPlane * n / (n - farPlane),
                                    0,
                                    0,
                                    -1,
                                    0};
    QBProjection projection;
    projection.fromRowMajor(perspective);

    KMirrorBallRenderManager manager;
    manager.setEffectManager(&effects);
    manager.init();
    manager.initFBO();
    manager.onResize(width, height);
    manager.setIsRenderMirrorBalls(true);
    manager.setCamera(projection * QBTransform::makeTranslation({0, 0, -distance}));
    manager.setOrigin(QBTransform());
    manager.setCameraEye({0, 0, distance});
    for (int i = 0; i < ballCount; ++i) {
        const double x = (i % columns - (columns - 1) * 0.5) * spacing;
        const double y = (i / columns - (rows - 1) * 0.5) * spacing;
        manager.addMirrorBall(static_cast<unsigned long long>(i), L"ball", {x, y, 0}, L"none.llt", 0, true);
    }
    manager.setCurSelMirrorBall(0);

    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    glViewport(0, 0, width, height);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // The first draw makes llvmpipe's machine code of each program variant: not a frame's cost.
    manager.drawMirrorBall(host.depth);
    glFinish();
    for (auto _ : state) {
        manager.drawMirrorBall(host.depth);
        glFinish();
    }
    state.SetLabel(std::to_string(ballCount) + " balls at " + std::to_string(width) + " x " +
                   std::to_string(height));
    glDisable(GL_DEPTH_TEST);
}
BENCHMARK(BM_DrawMirrorBall)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
