// Screen picking and the point owner search:
//   - the ring search's worst case: tolerance 10 on a 1920 x 1080 deferred target with nothing
//     drawn, so all 441 probes read back their window and find nothing (ms per call);
//   - the owner search over 1,000,000 loaded terrestrial points in one container, the query inside
//     its box (every point is decoded and compared), and over a scan of 5,000 containers of 200
//     points each, the query inside one of them (the others are skipped by their boxes); both
//     report the scan's loaded points per second.
// The small CI run uses a 320 x 240 target, 20,000 points and 100 containers.
//
// On llvmpipe the read-backs are software figures: a regression measure, not a GPU figure.

#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ScreenCoordConverter.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/project/PointBelongerDectecter.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <headless_gl/HeadlessGL.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;

class BenchEngineState : public tessaline::test::TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

void BM_RingSearchWorstCase(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    const int width = tessaline::bench::pick(1920, 320);
    const int height = tessaline::bench::pick(1080, 240);
    HeadlessGL::Context context;
    if (!context.ok()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BenchEngineState engine;
    auto* renderer = new ekHardwareRendererOGL(nullptr, static_cast<HGLRC>(context.nativeContext()));
    engine.installRenderer(renderer);
    if (!renderer->initialize()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    auto viewport = std::make_unique<ekViewport>(&engine, L"Bench", ekViewport::kDeferredTargetFlag);
    engine.installViewport(viewport.get());
    if (!viewport->initialize(width, height) || !viewport->updateViewport(width, height) ||
        viewport->getDeferredRenderTarget() == nullptr) {
        state.SkipWithError("the viewport did not start");
        return;
    }
    // An empty frame: the position texture holds no hit anywhere.
    viewport->beginDeferredUsage();
    viewport->endDeferredUsage();
    glFinish();
    QBVector3T<double> world;
    for (auto _ : state) {
        const QBCode found =
            ScreenCoordConverter::convertScreenCoord2WorldCoord(width / 2, height / 2, &engine, world, 10);
        benchmark::DoNotOptimize(found);
    }
    state.counters["probes"] = 441;
    viewport.reset();
}
BENCHMARK(BM_RingSearchWorstCase)->Unit(benchmark::kMillisecond);

// A scan of `containers` cells of `points` points each (distinct offsets), loaded whole. The
// writer indexes at most 2^19 points per container; a container asked for more is loaded and then
// filled up in memory with copies of its points, which the search visits like any others.
class OwnerScan {
public:
    OwnerScan(int containers, int heldPoints)
    {
        constexpr int kWriterLimit = 1 << 19;
        const int points = heldPoints < kWriterLimit ? heldPoints : kWriterLimit;
        QBLog::getLogFile()->setStandardErrorOutput(false);
        tessaline::test::ScanFileDescription description;
        const int bits = 12;
        const std::uint64_t mask = (1ull << bits) - 1;
        for (int c = 0; c < containers; ++c) {
            tessaline::test::ScanFileContainer cell;
            cell.cellMin = {4.096 * (c % 100), 4.096 * (c / 100), 0.0};
            for (int i = 0; i < points; ++i) {
                // i x an odd constant modulo 2^36: distinct keys, cut into three 12-bit offsets.
                const std::uint64_t key =
                    (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull) & ((1ull << 36) - 1);
                tessaline::test::ScanFilePoint p;
                p.x = static_cast<std::uint32_t>(key & mask);
                p.y = static_cast<std::uint32_t>((key >> bits) & mask);
                p.z = static_cast<std::uint32_t>((key >> (2 * bits)) & mask);
                cell.points.push_back(p);
            }
            description.containers.push_back(std::move(cell));
        }
        const auto built = tessaline::test::writeScanFile(description, m_dir.file("owner.tsl"));
        auto* scan = new VoxelTreeRunTime(&m_engine);
        if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
            !m_engine.getPointCloudProject()->addScan(scan)) {
            delete scan;
            return;
        }
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            container->loadTerrestialLODInternal(31, nullptr, true);
            auto& buffer = container->getTerrestialPoints();
            const std::size_t loaded = buffer.size();
            for (std::size_t i = loaded; i < static_cast<std::size_t>(heldPoints) && loaded > 0; ++i) {
                buffer.push_back(buffer[i % loaded]);
            }
            container->updateHeldPointCounts();
            m_points += buffer.size();
        }
        // Inside the first container's box, near no particular point.
        m_query = scan->getVoxelContainerList().front()->getTransformedSVOBound().getCenter();
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    std::uint64_t points() const { return m_points; }
    QBCode search(PointBelongerDectecter::PointBelonger& owner)
    {
        return PointBelongerDectecter::detectThePointBlonger(m_query, &m_engine, owner);
    }

private:
    tessaline::test::TempDir m_dir;
    tessaline::test::TestEngineState m_engine;
    QBVector3T<double> m_query;
    std::uint64_t m_points = 0;
    bool m_ok = false;
};

void runOwnerSearch(benchmark::State& state, int containers, int points)
{
    OwnerScan scan(containers, points);
    if (!scan.ok()) {
        state.SkipWithError("the scan did not open");
        return;
    }
    PointBelongerDectecter::PointBelonger owner;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan.search(owner));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scan.points()));
    state.counters["loaded_points"] = static_cast<double>(scan.points());
}

void BM_OwnerSearchOneContainer(benchmark::State& state)
{
    runOwnerSearch(state, 1, tessaline::bench::pick(1000000, 20000));
}
BENCHMARK(BM_OwnerSearchOneContainer)->Unit(benchmark::kMillisecond);

void BM_OwnerSearchManyContainers(benchmark::State& state)
{
    runOwnerSearch(state, tessaline::bench::pick(5000, 100), 200);
}
BENCHMARK(BM_OwnerSearchManyContainers)->Unit(benchmark::kMicrosecond);

} // namespace
