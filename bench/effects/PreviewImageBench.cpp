// Time to a preview image of a real scan on the headless context, split into its phases:
// opening the scan (addScan), choosing the levels and loading them, the two passes (the G-buffer
// pass over the points and the lighting pass), the read-back with the reduction, and the JPEG.
// The scans are lone-star.las (518,862 terrestrial points) and autzen_trim.las (110,000 lidar
// points), converted once with the tools into a private temporary folder; the sizes are 160 x 120
// at factor 3 and 640 x 480 at factor 2. Each iteration makes one preview as
// generatePreviewImage does, step by step, and then repeats the read-back (and the encoding) to
// time them apart; the figure per iteration is the preview alone.
//
// With TESSALINE_BENCH_SMALL synthetic scans of 20,000 points stand in for the real ones.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/effects/PreviewImage.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <headless_gl/HeadlessGL.h>
#include <utility/Filesystem.h>

#include "scanwriter/LasConversion.h"
#include "scanwriter/SyntheticScene.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Clock = std::chrono::steady_clock;

HeadlessGL::Context* previewContext()
{
    static HeadlessGL::Context* context = [] {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        return new HeadlessGL::Context();
    }();
    return context;
}

// The host's engine state: the renderer installed, the limit box its own to delete.
class BenchEngineState : public QBEngineState {
public:
    ~BenchEngineState() override { delete getActiveLimitBox(); }
    void installRenderer(ekHardwareRenderer* renderer) { m_hardwareRenderer = renderer; }
};

// The steps of generatePreviewImage, reached one by one.
class SteppedPreview : public PreviewImage {
public:
    double open(const std::wstring& path)
    {
        const Clock::time_point start = Clock::now();
        addScan(path);
        return seconds(start);
    }
    // Camera, levels and loading of every scan; the drawing follows in passes().
    double chooseAndLoad()
    {
        const Clock::time_point start = Clock::now();
        setupCamera();
        for (const auto& scan : m_scans) {
            std::vector<VoxelRunTimeLod*> levels;
            if (m_camera->getFrustum().BoxInfrustumLazy(scan->getTransformedBounds())) {
                getVisibleUmbrellaLeafNodeAndCalculateLOD(scan.get(), 1.0f, levels);
                loadPointData(scan.get(), levels);
            }
            m_levels.push_back(std::move(levels));
        }
        return seconds(start);
    }
    // Both passes with the read-back, the reduction and the JPEG that the lighting pass ends in.
    double passesWithCapture()
    {
        const Clock::time_point start = Clock::now();
        beginDeferredUsage();
        for (std::size_t i = 0; i < m_scans.size(); ++i) {
            VoxelTreeRunTime* scan = m_scans[i].get();
            if (scan->isLidarData()) {
                renderLIDARPoints(scan, m_levels[i]);
            } else {
                renderTerrestialPoints(scan, m_levels[i]);
            }
        }
        endDeferredUsage();
        RenderPass();
        glFinish();
        return seconds(start);
    }
    // The read-back with its reduction and encoding again, from the same render target.
    double captureAgain()
    {
        m_renderTarget->bind();
        const Clock::time_point start = Clock::now();
        captureData();
        const double elapsed = seconds(start);
        m_renderTarget->unbind();
        return elapsed;
    }
    double encodeAgain()
    {
        unsigned char* output = nullptr;
        const Clock::time_point start = Clock::now();
        MemJpegFromMem(m_pixels.data(), m_width, m_height, FourByteAlign(m_width * 24), output);
        const double elapsed = seconds(start);
        std::free(output);
        return elapsed;
    }
    void release()
    {
        for (auto& levels : m_levels) {
            for (VoxelRunTimeLod* level : levels) {
                delete level;
            }
        }
        m_levels.clear();
        m_scans.clear();
    }
    int jpegSize() const { return getJPEGSize(); }

private:
    static double seconds(Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::vector<std::vector<VoxelRunTimeLod*>> m_levels;
};

// The two scans, converted once into a private folder removed at exit.
struct Samples {
    std::filesystem::path folder;
    std::wstring terrestrial;
    std::wstring lidar;
    bool ok = false;
    std::string error;

    Samples()
    {
        // A fresh private folder (mode 0700) under the system's temporary folder.
        std::error_code code;
        std::string pattern =
            (std::filesystem::temp_directory_path(code) / "tessaline-preview-bench-XXXXXX").string();
        if (code || mkdtemp(pattern.data()) == nullptr) {
            error = "no temporary folder";
            return;
        }
        folder = pattern;
        try {
            if (tessaline::bench::smallRun()) {
                tessaline::tools::SyntheticSceneOptions options;
                options.points = 20000;
                tessaline::tools::writeSyntheticScan(options, folder / "terrestrial.tsl");
                options.type = tessaline::tools::ScanType::Lidar;
                tessaline::tools::writeSyntheticScan(options, folder / "lidar.tsl");
            } else {
                tessaline::tools::LasConversionOptions options;
                options.type = tessaline::tools::ScanType::Terrestrial;
                tessaline::tools::convertLasToScan(std::filesystem::path(TESSALINE_TEST_DATA_DIR) /
                                                       "lone-star.las",
                                                   folder / "terrestrial.tsl", options);
                options.type = tessaline::tools::ScanType::Lidar;
                tessaline::tools::convertLasToScan(std::filesystem::path(TESSALINE_SAMPLE_DATA_DIR) /
                                                       "autzen_trim.las",
                                                   folder / "lidar.tsl", options);
            }
        } catch (const std::exception& e) {
            error = e.what();
            return;
        }
        terrestrial = Filesystem::fromNativePath(folder / "terrestrial.tsl");
        lidar = Filesystem::fromNativePath(folder / "lidar.tsl");
        ok = true;
    }
    ~Samples()
    {
        std::error_code code;
        std::filesystem::remove_all(folder, code);
    }
};

Samples& samples()
{
    static Samples converted;
    return converted;
}

// range(0): 0 lone-star (terrestrial), 1 autzen (lidar); range(1): 0 160 x 120 x 3, 1 640 x 480 x 2.
void BM_PreviewImage(benchmark::State& state)
{
    HeadlessGL::Context* context = previewContext();
    if (!context->ok() || !context->makeCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const Samples& scans = samples();
    if (!scans.ok) {
        state.SkipWithError(("the scans could not be converted: " + scans.error).c_str());
        return;
    }
    const bool lidar = state.range(0) == 1;
    const bool large = state.range(1) == 1;
    const int width = large ? 640 : 160;
    const int height = large ? 480 : 120;
    const int factor = large ? 2 : 3;

    BenchEngineState engine;
    auto* renderer = new ekHardwareRendererOGL(nullptr, static_cast<HGLRC>(context->nativeContext()));
    engine.installRenderer(renderer);
    if (!renderer->initialize()) {
        state.SkipWithError("the renderer did not initialise");
        return;
    }
    // The host's frame, as a host has one bound.
    GLuint host = 0;
    glGenFramebuffers(1, &host);
    GLuint colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, host);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    SteppedPreview preview;
    if (!preview.startPreviewImage(width, height, factor, &engine)) {
        state.SkipWithError("startPreviewImage failed");
        return;
    }
    const std::wstring& path = lidar ? scans.lidar : scans.terrestrial;
    // One preview outside the timing: llvmpipe makes each program variant's code at its first draw.
    preview.open(path);
    preview.chooseAndLoad();
    preview.passesWithCapture();
    preview.release();

    double opening = 0.0;
    double loading = 0.0;
    double passes = 0.0;
    double readBack = 0.0;
    double jpeg = 0.0;
    for (auto _ : state) {
        const double open = preview.open(path);
        const double load = preview.chooseAndLoad();
        const double drawn = preview.passesWithCapture();
        const double capture = preview.captureAgain();
        const double encode = preview.encodeAgain();
        preview.release();
        opening += open;
        loading += load;
        passes += drawn - capture;
        readBack += capture - encode;
        jpeg += encode;
        state.SetIterationTime(open + load + drawn);
    }
    const auto perIteration = [&state](double total) {
        return benchmark::Counter(total * 1e3 / static_cast<double>(state.iterations()));
    };
    state.counters["open_ms"] = perIteration(opening);
    state.counters["levels_load_ms"] = perIteration(loading);
    state.counters["passes_ms"] = perIteration(passes);
    state.counters["readback_shrink_ms"] = perIteration(readBack);
    state.counters["jpeg_ms"] = perIteration(jpeg);
    state.counters["jpeg_bytes"] = preview.jpegSize();
    state.SetLabel(std::string(lidar ? "autzen_trim (lidar)" : "lone-star (terrestrial)") + ", " +
                   std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(factor));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &host);
    glDeleteRenderbuffers(1, &colour);
}
BENCHMARK(BM_PreviewImage)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
