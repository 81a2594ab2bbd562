// The crop of scans by the project's spatial filters: the crop itself over a scan of 100,000
// containers with 1 and 5 box filters (the scan straddles them, so every container is tested),
// and a loader pass over the working set that culling makes after a crop with 1 and 5 filters
// (a third of the containers partly clipped, the rest kept whole), beside the same pass without
// filters in the same run: points per second loaded, warm page cache.
//
// The filters are plain world boxes carried through the scans' transforms, so the figures are
// those of the crop's own walk and of the pass, not of a volume filter's geometry.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekView.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBBox.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;
using Clock = std::chrono::steady_clock;
using V3 = QBVector3T<double>;

constexpr double kCell = 4.096;

// A world box; a copy's frame takes points to the world through fromCopyFrame.
class WorldBoxFilter : public AQBSpatialFilter {
public:
    explicit WorldBoxFilter(const QBBox& box, const QBTransform& fromCopyFrame = QBTransform())
        : m_box(box), m_fromCopyFrame(fromCopyFrame)
    {
    }
    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        const QBBox world =
            QBBox(V3(min[0], min[1], min[2]), V3(max[0], max[1], max[2])).getTransformed(m_fromCopyFrame);
        if (m_box.contains(world)) {
            return FILTER_INSIDE;
        }
        return m_box.intersect(world) ? FILTER_PARTIAL : FILTER_OUTSIDE;
    }
    FilterResult checkPoint(const double* point) const override
    {
        return m_box.pointInBox(m_fromCopyFrame * V3(point[0], point[1], point[2])) ? FILTER_INSIDE
                                                                                    : FILTER_OUTSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override
    {
        return new WorldBoxFilter(m_box, m_fromCopyFrame * transform.getInverse());
    }
    AQBSpatialFilter* clone() const override { return new WorldBoxFilter(m_box, m_fromCopyFrame); }
    void free() override { delete this; }

private:
    QBBox m_box;
    QBTransform m_fromCopyFrame;
};

// Wants every container at its finest level.
class FinestView : public ekView {
public:
    int calcLOD(const QBVector3T<double>&, double) const override { return 31; }
    int calcLOD(const QBBox&) const override { return 31; }
};

// One terrestrial scan of containers on a grid: rows of `columns` cells along x, `columns` rows
// along y to a layer, layers along z; `points` points each at distinct offsets.
struct GridScan {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    PointCloudRequests* loader = nullptr;
    FinestView view;

    PointCloudProject& project() { return *state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *project().getScanAt(0); }
};

std::unique_ptr<GridScan> makeGridScan(int containers, int columns, int points)
{
    auto made = std::make_unique<GridScan>();
    tessaline::test::ScanFileDescription description;
    description.kind = ScanKind::Terrestrial;
    for (int c = 0; c < containers; ++c) {
        tessaline::test::ScanFileContainer cell;
        cell.cellSize = kCell;
        cell.cellMin = {kCell * (c % columns), kCell * (c / columns % columns),
                        kCell * (c / (columns * columns))};
        for (int i = 0; i < points; ++i) {
            const std::uint64_t key =
                (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + 977ull * c) & 0xFFFFFFFFFull;
            tessaline::test::ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(key & 0xFFF);
            p.y = static_cast<std::uint32_t>((key >> 12) & 0xFFF);
            p.z = static_cast<std::uint32_t>((key >> 24) & 0xFFF);
            p.red = static_cast<std::uint8_t>(key >> 5);
            p.normalIndex = static_cast<std::uint16_t>(key % 16384);
            cell.points.push_back(p);
        }
        description.containers.push_back(std::move(cell));
    }
    const std::string path =
        tessaline::test::writeScanFile(description, made->dir.file("crop.tsl")).path.string();
    auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
    if (scan->loadFromMedium(Filesystem::fromNativePath(path)) != 100 ||
        !made->project().addScan(scan.get())) {
        throw std::runtime_error("the generated scan did not open");
    }
    scan.release();
    made->project().addView(made->view);
    made->loader = new PointCloudRequests(&made->state);
    made->state.installLoader(made->loader);
    return made;
}

// `count` filters, each holding the world box [low, high]; the others reach further on every side,
// so each container is tested against all of them and the first decides.
std::vector<std::unique_ptr<WorldBoxFilter>> nestedFilters(int count, const V3& low, const V3& high)
{
    std::vector<std::unique_ptr<WorldBoxFilter>> filters;
    for (int f = 0; f < count; ++f) {
        const double margin = 1000.0 * f;
        filters.push_back(std::make_unique<WorldBoxFilter>(
            QBBox(low - V3(margin, margin, margin), high + V3(margin, margin, margin))));
    }
    return filters;
}

// The crop of a scan of 100,000 one-point containers (64 x 64 cells a layer) straddling the
// filters: half of the grid inside, one column of cells cut, the rest outside.
void BM_Crop(benchmark::State& state)
{
    const int filterCount = static_cast<int>(state.range(0));
    static std::unique_ptr<GridScan> scan = makeGridScan(tessaline::bench::pick(100'000, 5'000), 64, 1);
    PointCloudProject& project = scan->project();
    const auto filters = nestedFilters(filterCount, V3(-1, -1, -1), V3(31.5 * kCell, 1e6, 1e6));
    for (const auto& filter : filters) {
        project.addSpatialFilter(filter.get());
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        project.doCropFilterInScanAndVoxelLevel();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::uint64_t kept = 0;
    std::uint64_t partial = 0;
    for (const VoxelContainer* container : scan->scan().getVoxelContainerList()) {
        kept += container->isClipFlag(CLIP_FLAG_KEPT) ? 1 : 0;
        partial += container->isClipFlag(CLIP_FLAG_PARTIAL) ? 1 : 0;
    }
    const double containers = scan->scan().getAmountOfVoxelContainers();
    state.counters["containers"] = containers;
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["partly"] = static_cast<double>(partial);
    const double tested = containers * static_cast<double>(state.iterations());
    state.counters["ns_per_container"] = tested > 0.0 ? seconds * 1e9 / tested : 0.0;
    for (const auto& filter : filters) {
        project.removeSpatialFilter(filter.get());
    }
    project.resetExternalClipFlag(&scan->scan(), CLIP_FLAG_KEPT);
}

// A loader pass over the frame's working set after the crop: 96 containers of 100,000 points in
// three rows of 32 along y; with filters, the third row is cut by them (partly clipped) and the
// two before it lie inside, so the same containers load with and without filters.
void BM_CroppedLoaderPass(benchmark::State& state)
{
    const int filterCount = static_cast<int>(state.range(0));
    static std::unique_ptr<GridScan> scan = makeGridScan(96, 32, tessaline::bench::pick(100'000, 2'000));
    PointCloudProject& project = scan->project();
    const auto filters = nestedFilters(filterCount, V3(-1, -1, -1), V3(1e6, 2.5 * kCell, 1e6));
    for (const auto& filter : filters) {
        project.addSpatialFilter(filter.get());
    }
    project.doCropFilterInScanAndVoxelLevel();

    std::vector<ScanContainerID> ids;
    project.doFrustumCullingAndLODDetermination(ids);
    std::uint64_t points = 0;
    std::uint64_t partial = 0;
    for (const ScanContainerID& id : ids) {
        const VoxelContainer& container =
            *scan->scan().getVoxelContainerList()[static_cast<std::size_t>(id.containerIndex)];
        points += container.getPointsOfLevel(container.getLevelCount() - 1);
        partial += id.filterResult == AQBSpatialFilter::FILTER_PARTIAL ? 1 : 0;
    }
    if (ids.size() != 96 || partial != (filterCount > 0 ? 32u : 0u)) {
        state.SkipWithError("the crop did not leave a third of the containers partly clipped");
        for (const auto& filter : filters) {
            project.removeSpatialFilter(filter.get());
        }
        project.resetExternalClipFlag(&scan->scan(), CLIP_FLAG_KEPT);
        return;
    }
    // Warm the page cache and the storage.
    scan->loader->SetWorkingSet(ids);
    scan->loader->Start();
    scan->loader->Join();

    double passSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        scan->scan().clearCache();
        scan->loader->SetWorkingSet(ids);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        if (!scan->loader->Start()) {
            state.SkipWithError("the pass did not start");
            break;
        }
        scan->loader->Join();
        passSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!scan->loader->ViewComplete()) {
            state.SkipWithError("the pass did not complete");
            break;
        }
    }
    const double loaded = static_cast<double>(points) * static_cast<double>(state.iterations());
    state.counters["points_per_s"] = passSeconds > 0.0 ? loaded / passSeconds : 0.0;
    state.counters["entries"] = static_cast<double>(ids.size());
    state.counters["partly"] = static_cast<double>(partial);
    state.counters["points"] = static_cast<double>(points);
    for (const auto& filter : filters) {
        project.removeSpatialFilter(filter.get());
    }
    project.resetExternalClipFlag(&scan->scan(), CLIP_FLAG_KEPT);
    scan->scan().clearCache();
}

BENCHMARK(BM_Crop)->ArgName("filters")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CroppedLoaderPass)
    ->ArgName("filters")
    ->Arg(0)
    ->Arg(1)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
