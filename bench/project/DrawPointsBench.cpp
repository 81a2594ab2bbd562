// One frame of point drawing as a host makes it (PointCloudProject::drawPoints between the
// viewport's begin and end calls for its deferred target) on the headless context:
//   - 200,000 and 2,000,000 loaded points, terrestrial and lidar, in containers of 2,000, into a
//     64 x 64 target (what a frame costs beside its pixels: per container and per vertex) and a
//     1280 x 720 target;
//   - the CPU side alone at 10,000 containers: a point budget of 0 makes every container's n 0,
//     so each container costs its try-lock, its region uniforms and its offset, and no draw.
// Scans come from the test writer (a grid of cells), loaded whole with the container loaders.
// The small CI run draws 20,000 points and walks 100 containers.
//
// On llvmpipe these are software-rendering figures: a regression measure, not a GPU figure. Time
// is wall-clock time per frame, glFinish included.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <headless_gl/HeadlessGL.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;

constexpr int kPointsPerContainer = 2000;

// The host's engine state.
class BenchEngineState : public tessaline::test::TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

QBProjection orthographic(double width, double height)
{
    QBProjection p;
    p.submat(0, 0) = 2.0 / width;
    p.submat(0, 3) = -1.0;
    p.submat(1, 1) = 2.0 / height;
    p.submat(1, 3) = -1.0;
    p.submat(2, 2) = -2.0 / 2000.0;
    return p;
}

// A headless context, an engine state with its renderer and a viewport of the given size, and a
// project with one scan of `containers` containers of `points` points, loaded whole. The view
// looks down on the whole grid.
class Frame {
public:
    Frame(ScanKind kind, int containers, int points, int width, int height)
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        m_context = std::make_unique<HeadlessGL::Context>();
        if (!m_context->ok()) {
            return;
        }
        m_state = std::make_unique<BenchEngineState>();
        auto* renderer = new ekHardwareRendererOGL(nullptr, static_cast<HGLRC>(m_context->nativeContext()));
        m_state->installRenderer(renderer);
        if (!renderer->initialize()) {
            return;
        }
        m_renderer = renderer;
        m_viewport = std::make_unique<ekViewport>(m_state.get(), L"Bench", ekViewport::kDeferredTargetFlag);
        m_state->installViewport(m_viewport.get());
        if (!m_viewport->initialize(width, height)) {
            return;
        }
        m_viewport->setPointCloudDisplayType(2);
        PointCloudProject& project = *m_state->getPointCloudProject();
        project.setLightWeight(true);

        const auto description = tessaline::test::ScanFileDescription::grid(kind, containers, points);
        const auto built = tessaline::test::writeScanFile(description, m_dir.file("bench.tsl"));
        auto* scan = new VoxelTreeRunTime(m_state.get());
        if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 || !project.addScan(scan)) {
            delete scan;
            return;
        }
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            if (kind == ScanKind::Lidar) {
                container->loadLidarLODInternal(31, nullptr, true);
            } else {
                container->loadTerrestialLODInternal(31, nullptr, true);
            }
        }
        // The limit box holds the grid, so nothing is cut away.
        QBBox bounds = scan->getTransformedBounds();
        bounds.expand(1.0);
        m_state->getActiveLimitBox()->fromBounds(bounds);

        const QBVector3T<double> size = bounds.getMax() - bounds.getMin();
        QBTransform toView;
        toView.setTranslation(
            QBVector3T<double>(-bounds.getMin().x, -bounds.getMin().y, -bounds.getMax().z - 1.0));
        m_view = std::make_unique<ekCameraView>(toView, orthographic(size.x, size.y), width, height, 1.0f);
        project.addView(*m_view);
        for (int c = 0; c < scan->getAmountOfVoxelContainers(); ++c) {
            ScanContainerID id;
            id.scanIndex = 0;
            id.containerIndex = c;
            id.filterResult = 0;
            LodRecord record;
            record.level = 1;
            record.pointCount = static_cast<std::uint32_t>(points);
            id.lods.push_back(record);
            m_ids.push_back(id);
        }
        m_ok = true;
    }

    ~Frame()
    {
        m_viewport.reset();
        m_state.reset();
    }

    bool ok() const { return m_ok; }
    ekViewport& viewport() { return *m_viewport; }

    unsigned long long draw()
    {
        m_viewport->beginDeferredUsage();
        m_renderer->setMatrix(m_view->getProjectionMatrix(), 0);
        m_renderer->setMatrix(QBProjection(m_view->getModelviewMatrix()), 1);
        const unsigned long long drawn = m_state->getPointCloudProject()->drawPoints(*m_view, m_ids);
        m_viewport->endDeferredUsage();
        glFinish();
        return drawn;
    }

private:
    tessaline::test::TempDir m_dir;
    std::unique_ptr<HeadlessGL::Context> m_context;
    std::unique_ptr<BenchEngineState> m_state;
    ekHardwareRendererOGL* m_renderer = nullptr;
    std::unique_ptr<ekViewport> m_viewport;
    std::unique_ptr<ekCameraView> m_view;
    std::vector<ScanContainerID> m_ids;
    bool m_ok = false;
};

// One frame object at a time: a new shape replaces the previous one, context and all.
Frame& frameFor(ScanKind kind, int containers, int points, int width, int height)
{
    static std::unique_ptr<Frame> frame;
    static std::tuple<ScanKind, int, int, int, int> shape;
    const auto wanted = std::make_tuple(kind, containers, points, width, height);
    if (frame == nullptr || shape != wanted) {
        frame.reset();
        frame = std::make_unique<Frame>(kind, containers, points, width, height);
        shape = wanted;
    }
    return *frame;
}

void drawFrame(benchmark::State& state, ScanKind kind)
{
    const int pointCount = tessaline::bench::smallRun() ? 20'000 : static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    const int width = side == 64 ? 64 : tessaline::bench::pick(1280, 128);
    const int height = side == 64 ? 64 : tessaline::bench::pick(720, 72);
    Frame& frame = frameFor(kind, pointCount / kPointsPerContainer, kPointsPerContainer, width, height);
    if (!frame.ok()) {
        state.SkipWithError("no headless GL context, renderer, viewport or scan");
        return;
    }
    // The driver compiles its code for the program's state on the first draw: not measured.
    unsigned long long drawn = frame.draw();
    for (auto _ : state) {
        drawn = frame.draw();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * drawn));
    state.counters["points"] = static_cast<double>(drawn);
}

// Arguments: points, then 64 (a 64 x 64 target) or 720 (1280 x 720).
void frameShapes(benchmark::internal::Benchmark* b)
{
    for (const int points : {200'000, 2'000'000}) {
        for (const int side : {64, 720}) {
            b->Args({points, side});
        }
    }
}

void BM_DrawPointsTerrestrial(benchmark::State& state)
{
    drawFrame(state, ScanKind::Terrestrial);
}
BENCHMARK(BM_DrawPointsTerrestrial)->Apply(frameShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawPointsLidar(benchmark::State& state)
{
    drawFrame(state, ScanKind::Lidar);
}
BENCHMARK(BM_DrawPointsLidar)->Apply(frameShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every container wanted and none drawn: a point budget of 0 makes each n 0.
void BM_DrawPointsPerContainerOverhead(benchmark::State& state)
{
    const int containers = tessaline::bench::pick(10'000, 100);
    Frame& frame = frameFor(ScanKind::Terrestrial, containers, 8, 64, 64);
    if (!frame.ok()) {
        state.SkipWithError("no headless GL context, renderer, viewport or scan");
        return;
    }
    frame.viewport().setMaxDisplayPointsAdaptive(0);
    frame.draw();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.draw());
    }
    frame.viewport().setMaxDisplayPointsAdaptive(2'000'000);
    state.SetItemsProcessed(state.iterations() * containers);
    state.counters["containers"] = containers;
}
BENCHMARK(BM_DrawPointsPerContainerOverhead)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
