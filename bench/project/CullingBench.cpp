// The frame's culling and level-of-detail choice over open scans (doFrustumCullingAndLODDetermination
// into an empty list, as a host calls it each frame), and the trim of a working set whose wanted
// total is ten times the point-load limit.
//
// Scenes: terrestrial grids from the independent test writer (8 points per container, cells of
// 4.096 units packed in a block), written once per run into a private temporary folder. 10,000
// and 100,000 containers are one scan each; 1,000,000 are ten scans opened from the 100,000 file
// side by side. The views look straight down on the scene from above its centre with a
// perspective projection, wide enough to see every container, or narrowed until the cull keeps a
// tenth of them (the counter `visible` gives the fraction kept); with several views the eyes stand
// a little apart.

#include "project/internal/CullingLevels.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using V3 = QBVector3T<double>;

struct GeneratedScan {
    tessaline::test::TempDir dir;
    std::wstring path;
};

// One scan file of `containers` containers, written once per run.
const GeneratedScan& generatedScan(int containers)
{
    static std::map<int, std::unique_ptr<GeneratedScan>> files;
    std::unique_ptr<GeneratedScan>& slot = files[containers];
    if (!slot) {
        slot = std::make_unique<GeneratedScan>();
        const tessaline::test::ScanFileDescription description = tessaline::test::ScanFileDescription::grid(
            tessaline::test::ScanKind::Terrestrial, containers, 8, 23);
        const tessaline::test::BuiltScanFile built =
            tessaline::test::writeScanFile(description, slot->dir.file("grid.tsl"));
        slot->path = Filesystem::fromNativePath(built.path);
    }
    return *slot;
}

// glFrustum of a symmetric view with half-width `halfTangent` x near at the near plane.
QBProjection perspective(double halfTangent, double zNear, double zFar)
{
    QBProjection p;
    p.submat(0, 0) = 1.0 / halfTangent;
    p.submat(1, 1) = 1.0 / halfTangent;
    p.submat(2, 2) = -(zFar + zNear) / (zFar - zNear);
    p.submat(2, 3) = -2.0 * zFar * zNear / (zFar - zNear);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    return p;
}

// A project with its scans open, and the views over them.
class CullScene {
public:
    // scans x containersPerScan containers; views looking down at the scene, keeping all its
    // containers or `visibleFraction` of them.
    CullScene(int scans, int containersPerScan, int viewCount, double visibleFraction)
    {
        const GeneratedScan& file = generatedScan(containersPerScan);
        PointCloudProject& project = *m_state.getPointCloudProject();
        QBBox scene;
        for (int s = 0; s < scans; ++s) {
            auto scan = std::make_unique<VoxelTreeRunTime>(&m_state);
            if (scan->loadFromMedium(file.path) != QBCodes::SUCCESS) {
                m_error = "the generated scan did not open";
                return;
            }
            // The same file side by side: each copy moved along x by its own extent.
            const QBBox bounds = scan->getTransformedBounds();
            const double step = bounds.getSize().x * 1.05;
            scan->setId(L"{bench-scan-" + std::to_wstring(s) + L"}");
            scan->setPosition(V3(step * s, 0.0, 0.0));
            scan->updateAll();
            scene.updateBounds(scan->getTransformedBounds());
            if (!project.addScan(scan.get())) {
                m_error = "the project refused a scan";
                return;
            }
            scan.release(); // the project owns its scans
        }
        m_containers = scans * containersPerScan;

        m_scene = scene;
        m_viewCount = viewCount;
        // From above the scene's centre, looking down (-z). The frustum's half-width at the top of
        // the scene is the scene's larger side for all of it; for a fraction the width is found by
        // bisection until the cull keeps that fraction of the containers (within a hundredth).
        const double sceneSide = std::max(scene.getSize().x, scene.getSize().y);
        if (visibleFraction >= 1.0) {
            setViews(sceneSide);
            return;
        }
        double low = 0.0;
        double high = sceneSide;
        for (int step = 0; step < 30; ++step) {
            const double middle = 0.5 * (low + high);
            setViews(middle);
            const double seen = static_cast<double>(cull()) / m_containers;
            if (std::abs(seen - visibleFraction) < 0.01) {
                return;
            }
            (seen < visibleFraction ? low : high) = middle;
        }
    }

    // The number of entries of one frame's cull.
    std::size_t cull()
    {
        std::vector<ScanContainerID> ids;
        project().doFrustumCullingAndLODDetermination(ids);
        return ids.size();
    }

    PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    const std::string& error() const { return m_error; }
    int containers() const { return m_containers; }

private:
    // Views whose frustum is `halfWidth` wide (half of it) at the top of the scene, the eyes
    // 1.2 scene sides above it and a hundredth of the scene apart along x.
    void setViews(double halfWidth)
    {
        PointCloudProject& p = project();
        for (const std::unique_ptr<ekCameraView>& view : m_views) {
            p.removeView(*view);
        }
        m_views.clear();
        const V3 centre = m_scene.getCenter();
        const V3 size = m_scene.getSize();
        const double height = std::max(size.x, size.y) * 1.2;
        const QBProjection projection = perspective(halfWidth / height, 0.5, height + size.z * 2.0);
        for (int v = 0; v < m_viewCount; ++v) {
            const V3 eye(centre.x + 0.01 * size.x * v, centre.y, m_scene.getMax().z + height);
            const QBTransform view(QBRotationMatrix(), V3(-eye.x, -eye.y, -eye.z));
            m_views.push_back(std::make_unique<ekCameraView>(view, projection, 1920, 1080, 1.5f));
            p.addView(*m_views.back());
        }
    }

    tessaline::test::TestEngineState m_state;
    std::vector<std::unique_ptr<ekCameraView>> m_views;
    QBBox m_scene;
    int m_viewCount = 0;
    std::string m_error;
    int m_containers = 0;
};

// Arguments: total containers (10k, 100k, 1M), views, percent of the scene's area seen.
void BM_CullFrame(benchmark::State& state)
{
    const auto total = static_cast<int>(state.range(0));
    const int scans = total > 100'000 ? total / 100'000 : 1;
    CullScene scene(scans, total / scans, static_cast<int>(state.range(1)),
                    static_cast<double>(state.range(2)) / 100.0);
    if (!scene.error().empty()) {
        state.SkipWithError(scene.error().c_str());
        return;
    }
    std::size_t appended = 0;
    // The host keeps one list and empties it before each frame (outside the timing): the list's
    // storage stays, the entries' records go back to the allocator and come again from it.
    std::vector<ScanContainerID> ids;
    for (auto _ : state) {
        state.PauseTiming();
        ids.clear();
        state.ResumeTiming();
        scene.project().doFrustumCullingAndLODDetermination(ids);
        appended = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["containers"] = scene.containers();
    state.counters["visible"] = static_cast<double>(appended) / scene.containers();
    // The threads a frame of this size culls with: the worker pool's, from the size on which the
    // project shares the containers out.
    state.counters["threads"] =
        static_cast<std::size_t>(scene.containers()) >= PointCloudProject::kParallelCullingMinContainers
            ? oneapi::tbb::this_task_arena::max_concurrency()
            : 1;
}

// One view, every container kept, and a new list each frame (the last frame's list released
// outside the timing): the entries' storage and records then come from memory the allocator has to
// find, and for large lists from pages the system has to map.
void BM_CullFrameNewList(benchmark::State& state)
{
    const auto total = static_cast<int>(state.range(0));
    const int scans = total > 100'000 ? total / 100'000 : 1;
    CullScene scene(scans, total / scans, 1, 1.0);
    if (!scene.error().empty()) {
        state.SkipWithError(scene.error().c_str());
        return;
    }
    std::size_t appended = 0;
    for (auto _ : state) {
        auto ids = std::make_unique<std::vector<ScanContainerID>>();
        scene.project().doFrustumCullingAndLODDetermination(*ids);
        appended = ids->size();
        benchmark::DoNotOptimize(ids->data());
        state.PauseTiming();
        ids.reset();
        state.ResumeTiming();
    }
    state.counters["containers"] = scene.containers();
    state.counters["visible"] = static_cast<double>(appended) / scene.containers();
}

void cullArguments(benchmark::internal::Benchmark* b)
{
    const std::vector<long long> sizes = tessaline::bench::smallRun()
                                             ? std::vector<long long>{2'000}
                                             : std::vector<long long>{10'000, 100'000, 1'000'000};
    for (long long size : sizes) {
        for (long long views : {1, 2, 4}) {
            for (long long percent : {100, 10}) {
                b->Args({size, views, percent});
            }
        }
    }
}
BENCHMARK(BM_CullFrame)
    ->Apply(cullArguments)
    ->ArgNames({"containers", "views", "seen%"})
    ->Unit(benchmark::kMillisecond);

void newListArguments(benchmark::internal::Benchmark* b)
{
    if (tessaline::bench::smallRun()) {
        b->Arg(2'000);
        return;
    }
    for (long long size : {10'000, 100'000, 1'000'000}) {
        b->Arg(size);
    }
}
BENCHMARK(BM_CullFrameNewList)->Apply(newListArguments)->ArgName("containers")->Unit(benchmark::kMillisecond);

// A container whose count table is count(d) = 4^d up to level 8 (65,536 points), built from a
// voxel record without a file: the trim reads nothing but the count table and the loaded level.
std::unique_ptr<VoxelContainer> countedContainer()
{
    OctreeLeafSaveData record;
    record.svoBound = QBBox(V3(0, 0, 0), V3(1, 1, 1));
    record.pointsBound = record.svoBound;
    record.numLevels = 9;
    // count(d) = interior(d) + leaves up to d: every level's nodes are interior but the last's.
    for (int d = 0; d < 8; ++d) {
        record.interiorNodesPerLevel[d] = 1u << (2 * d);
    }
    record.leafNodesPerLevel[8] = 1u << 16;
    record.numPoints = 1 << 16;
    auto container = std::make_unique<VoxelContainer>(nullptr);
    container->setFileRecord(record, 0, 0, 0, 0);
    container->setLoadedLevel(4);
    return container;
}

// Arguments: working-set entries. Every entry wants level 6 (4,096 points) of one view; the limit
// is a tenth of that total, which takes two sweeps (levels 5 and 4).
void BM_TrimToLimit(benchmark::State& state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    const std::unique_ptr<VoxelContainer> container = countedContainer();
    const std::vector<const VoxelContainer*> named(entries, container.get());
    std::vector<ScanContainerID> wanted(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        wanted[i].scanIndex = 0;
        wanted[i].containerIndex = static_cast<int>(i);
        wanted[i].filterResult = 0;
        wanted[i].lods.resize(1);
        wanted[i].lods[0].level = 6;
    }
    const std::uint64_t limit = wantedPointTotal(wanted, named, 0) / 10;
    std::vector<ScanContainerID> ids;
    std::uint64_t trimmed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ids = wanted;
        state.ResumeTiming();
        const std::uint64_t total = wantedPointTotal(ids, named, 0);
        trimmed = total > limit ? reduceWantedLevels(ids, named, 0, limit) : total;
        benchmark::DoNotOptimize(trimmed);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["limit_M"] = static_cast<double>(limit) / 1e6;
    state.counters["trimmed_M"] = static_cast<double>(trimmed) / 1e6;
}

void trimArguments(benchmark::internal::Benchmark* b)
{
    if (tessaline::bench::smallRun()) {
        b->Arg(2'000);
        return;
    }
    for (long long size : {10'000, 100'000, 1'000'000}) {
        b->Arg(size);
    }
}
BENCHMARK(BM_TrimToLimit)->Apply(trimArguments)->Unit(benchmark::kMillisecond);

} // namespace
