// The occlusion feedback path as a frame runs it on the headless context: acquire the feedback
// target (the same size, so after the first frame nothing is rebuilt), one pass of 100,000
// occluder triangles of one scan through the "Occlusion Shader" program, and the read-back with
// Map, at 213 x 120 and 640 x 360 (a third of 640 x 360 and of 1920 x 1080). Beside it, packing
// sixteen 1024 x 1024 occluder tiles into one 4096 x 4096 atlas.
//
// The triangles are small (a few pixels) and spread over the view, as a scan's occluders are. On
// llvmpipe these are software-rendering figures: a regression measure, not a GPU figure. The
// small CI run draws 2,000 triangles and packs sixteen 64 x 64 tiles.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include "support/TestEngineState.h"
#include <tessaline/project/OccluderTargetOGLImp.h>
#include <tessaline/project/VoxelOccluder.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <headless_gl/HeadlessGL.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr float kNearPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};

// glOrtho(0, 1, 0, 1, -10, 10).
QBProjection unitProjection()
{
    QBProjection p;
    p.submat(0, 0) = 2.0;
    p.submat(0, 3) = -1.0;
    p.submat(1, 1) = 2.0;
    p.submat(1, 3) = -1.0;
    p.submat(2, 2) = -0.1;
    return p;
}

class FeedbackFrame {
public:
    explicit FeedbackFrame(int triangles)
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        m_context = std::make_unique<HeadlessGL::Context>();
        if (!m_context->ok()) {
            return;
        }
        m_state = std::make_unique<tessaline::test::TestEngineState>();
        auto* renderer = new ekHardwareRendererOGL(nullptr, static_cast<HGLRC>(m_context->nativeContext()));
        m_state->installRenderer(renderer);
        if (!renderer->initialize()) {
            return;
        }
        m_target = std::make_unique<OccluderTargetOGLImp>(m_state.get());
        std::vector<std::uint8_t> mask(64 * 64, 255);
        if (!m_target->LoadTexture(0, 64, 64, mask.data())) {
            return;
        }
        // Triangles of about 1/200 of the view across, at random places and depths.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(0.0f, 1.0f);
        std::uniform_real_distribution<float> depth(-9.0f, -1.0f);
        for (int t = 0; t < triangles; ++t) {
            const float x = place(random);
            const float y = place(random);
            const float z = depth(random);
            const float corners[3][2] = {{0.0f, 0.0f}, {0.005f, 0.0f}, {0.0f, 0.005f}};
            for (const auto& c : corners) {
                m_positions.insert(m_positions.end(), {x + c[0], y + c[1], z});
                m_voxInfos.insert(m_voxInfos.end(), {static_cast<float>(t + 1), 1.0f});
                m_uvCoords.insert(m_uvCoords.end(), {c[0] * 200.0f, c[1] * 200.0f});
            }
        }
        m_ok = true;
    }

    ~FeedbackFrame()
    {
        m_target.reset();
        m_state.reset();
    }

    bool ok() const { return m_ok; }

    // One round trip; answers whether the pixels came back.
    bool roundTrip(int width, int height)
    {
        if (!m_target->AcquireTarget(width, height)) {
            return false;
        }
        m_target->ModelViewMatrix(QBTransform());
        m_target->ProjMatrix(unitProjection());
        m_target->Begin();
        if (m_target->SetShaderParams(0, 100.0f, 1.0f, 1.0f, kNearPlane)) {
            m_target->DrawTriangles(m_positions.data(), m_voxInfos.data(), m_uvCoords.data(),
                                    static_cast<int>(m_positions.size() / 3));
        }
        m_target->End();
        int pitch = 0;
        int reserved = 0;
        int mappedWidth = 0;
        int mappedHeight = 0;
        return m_target->Map(pitch, reserved, mappedWidth, mappedHeight) != nullptr;
    }

private:
    std::unique_ptr<HeadlessGL::Context> m_context;
    std::unique_ptr<tessaline::test::TestEngineState> m_state;
    std::unique_ptr<OccluderTargetOGLImp> m_target;
    std::vector<float> m_positions;
    std::vector<float> m_voxInfos;
    std::vector<float> m_uvCoords;
    bool m_ok = false;
};

FeedbackFrame& feedbackFrame()
{
    static FeedbackFrame frame(tessaline::bench::pick(100'000, 2'000));
    return frame;
}

void feedbackRoundTrip(benchmark::State& state)
{
    FeedbackFrame& frame = feedbackFrame();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // The first round makes the target and lets the driver compile the program's state.
    if (!frame.ok() || !frame.roundTrip(width, height)) {
        state.SkipWithError("no headless GL context, renderer, occlusion program or feedback target");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.roundTrip(width, height));
    }
    state.SetItemsProcessed(state.iterations() * tessaline::bench::pick<std::int64_t>(100'000, 2'000));
}
BENCHMARK(feedbackRoundTrip)->Args({213, 120})->Args({640, 360})->Unit(benchmark::kMillisecond);

void buildTextureAtlasOfSixteenTiles(benchmark::State& state)
{
    const int side = tessaline::bench::pick(1024, 64);
    VoxelOccluder source;
    for (int i = 0; i < 16; ++i) {
        OccluderTexture tile;
        tile.width = side;
        tile.height = side;
        tile.pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side),
                           static_cast<std::uint8_t>(i * 16));
        source.addTexture(tile);
        OccluderTriangle triangle;
        triangle.uvCoords[2] = QBVector2T<float>(1.0f, 1.0f);
        source.addTriangle(triangle, i);
    }
    QBLog::getLogFile()->setStandardErrorOutput(false);
    for (auto _ : state) {
        state.PauseTiming();
        VoxelOccluder occluder = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(occluder.buildTextureAtlas());
        state.PauseTiming();
        occluder = VoxelOccluder();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 16 * side * side);
}
BENCHMARK(buildTextureAtlasOfSixteenTiles)->Unit(benchmark::kMillisecond);

} // namespace
