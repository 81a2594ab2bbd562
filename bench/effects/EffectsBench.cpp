// Start-up cost of the effects on the headless context: KEffectManager::initEffects compiling and
// linking the ten registered programs (OpenGL 4.5 recorded, so the two line effects with their
// geometry stages are among them), with the manager's tear-down outside the timing. One call per
// iteration, as a host makes it once at start-up.
//
// Mesa's shader cache is switched off before the context is made, so every iteration compiles
// from the source texts; with the cache on, later starts of a host would be faster. On llvmpipe
// this is a software figure (GLSL compiled to LLVM IR; the machine code of a variant is made at
// its first draw, which this does not measure).

#include "render/gl/GL.h"
#include <tessaline/effects/KEffectManager.h>

#include <headless_gl/HeadlessGL.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

HeadlessGL::Context* benchContext()
{
    static HeadlessGL::Context* context = [] {
        // Before the driver loads: it reads the setting once.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        return new HeadlessGL::Context();
    }();
    return context;
}

void BM_InitEffects(benchmark::State& state)
{
    HeadlessGL::Context* context = benchContext();
    if (!context->ok() || !context->makeCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    for (auto _ : state) {
        auto manager = std::make_unique<KEffectManager>();
        manager->setOpenGLVersion(major, minor);
        const bool ok = manager->initEffects();
        glFinish();
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("initEffects failed");
        }
        manager.reset();
        state.ResumeTiming();
        if (!ok) {
            break;
        }
    }
    state.SetLabel("10 programs");
}
BENCHMARK(BM_InitEffects)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace
