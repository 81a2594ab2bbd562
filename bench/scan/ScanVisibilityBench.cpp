// A scan's own culling and its filter tests.
//
// BM_GetVisibleNodes: one call of getVisibleNodes over a scan of 100,000 containers (the test
// writer's grid, two points each) seen whole by a perspective camera above it, so every container
// passes the clip, region and frustum tests and gets its level.
//
// BM_TestPointOnFilters: 10,000,000 points per iteration, shared out between the threads, each
// tested with testPointOnFilters against 1 to 3 box filters of the scan (every call takes the
// scan's filter lock for reading). With one and with eight threads, so the cost of the shared lock
// under contention shows. BM_TestPointOnFilterListUnlocked runs the same points through the
// static list test without the lock, for comparison.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

int containerCount()
{
    return tessaline::bench::pick(100'000, 2'000);
}

std::int64_t pointsPerIteration()
{
    return tessaline::bench::pick<std::int64_t>(10'000'000, 100'000);
}

struct GridScan {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    VoxelTreeRunTime scan{&state};
    QBProjection projection;
    QBTransform view;
};

// A camera above the grid's centre looking down -z, with a 45-degree half angle: from a height
// equal to the grid's larger half extent (plus a margin) the view takes in the whole grid.
std::unique_ptr<GridScan> makeGridScan()
{
    auto made = std::make_unique<GridScan>();
    const auto description = tessaline::test::ScanFileDescription::grid(
        tessaline::test::ScanKind::Terrestrial, containerCount(), 2);
    const auto built = tessaline::test::writeScanFile(description, made->dir.file("grid.tsl"));
    if (made->scan.loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
        made->scan.getAmountOfVoxelContainers() != containerCount()) {
        throw std::runtime_error("the grid scan did not open");
    }
    const QBBox bounds = made->scan.getTransformedBounds();
    const QBVector3T<double> centre = bounds.getCenter();
    const QBVector3T<double> size = bounds.getSize();
    const double height = 0.5 * std::max(size.x, size.y) * 1.1 + size.z;
    const QBVector3T<double> eye(centre.x, centre.y, bounds.getMax().z + height);
    made->view = QBTransform::makeTranslation(QBVector3T<double>(-eye.x, -eye.y, -eye.z));
    // The standard perspective matrix for the near rectangle [-n, n]^2 (45 degrees from the
    // axis to each edge), near n = 0.1 and far f = 4 x height.
    const double n = 0.1;
    const double f = 4.0 * (height + size.z);
    made->projection.submat(0, 0) = 1.0;
    made->projection.submat(1, 1) = 1.0;
    made->projection.submat(2, 2) = -(f + n) / (f - n);
    made->projection.submat(2, 3) = -2.0 * f * n / (f - n);
    made->projection.submat(3, 2) = -1.0;
    made->projection.submat(3, 3) = 0.0;
    return made;
}

GridScan& gridScan()
{
    static const std::unique_ptr<GridScan> made = makeGridScan();
    return *made;
}

void BM_GetVisibleNodes(benchmark::State& state)
{
    GridScan& grid = gridScan();
    std::size_t visible = 0;
    for (auto _ : state) {
        const std::vector<VoxelRunTimeLod> nodes =
            grid.scan.getVisibleNodes(grid.projection, grid.view, 1920, 1080, 2.0f);
        visible = nodes.size();
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["containers"] = static_cast<double>(containerCount());
    state.counters["visible"] = static_cast<double>(visible);
    state.SetItemsProcessed(state.iterations() * containerCount());
}
BENCHMARK(BM_GetVisibleNodes)->Unit(benchmark::kMillisecond);

// An axis-aligned box: inside, outside, or (for boxes) straddling.
class BoxFilter : public AQBSpatialFilter {
public:
    BoxFilter(const std::array<double, 3>& min, const std::array<double, 3>& max) : m_min(min), m_max(max) {}

    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            const auto i = static_cast<std::size_t>(a);
            if (max[a] < m_min[i] || min[a] > m_max[i]) {
                return FILTER_OUTSIDE;
            }
            inside = inside && min[a] >= m_min[i] && max[a] <= m_max[i];
        }
        return inside ? FILTER_INSIDE : FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* p) const override
    {
        for (int a = 0; a < 3; ++a) {
            const auto i = static_cast<std::size_t>(a);
            if (p[a] < m_min[i] || p[a] > m_max[i]) {
                return FILTER_OUTSIDE;
            }
        }
        return FILTER_INSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform&) const override
    {
        return new BoxFilter(m_min, m_max);
    }
    AQBSpatialFilter* clone() const override { return new BoxFilter(m_min, m_max); }
    void free() override { delete this; }

private:
    std::array<double, 3> m_min;
    std::array<double, 3> m_max;
};

// 2^20 points spread over [0, 1)^3, cycled through; three boxes that each keep most of them, so
// the list is usually walked to its end.
struct FilterScans {
    tessaline::test::TestEngineState state;
    std::array<std::unique_ptr<VoxelTreeRunTime>, 3> scans;
    std::vector<BoxFilter> filters;
    std::vector<std::array<double, 3>> points;
};

std::unique_ptr<FilterScans> makeFilterScans()
{
    auto made = std::make_unique<FilterScans>();
    made->filters.emplace_back(std::array<double, 3>{0.05, 0.0, 0.0}, std::array<double, 3>{1.0, 1.0, 1.0});
    made->filters.emplace_back(std::array<double, 3>{0.0, 0.05, 0.0}, std::array<double, 3>{1.0, 1.0, 1.0});
    made->filters.emplace_back(std::array<double, 3>{0.0, 0.0, 0.05}, std::array<double, 3>{1.0, 1.0, 1.0});
    for (std::size_t count = 1; count <= 3; ++count) {
        auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
        for (std::size_t f = 0; f < count; ++f) {
            scan->addSpatialFilter(&made->filters[f]);
        }
        made->scans[count - 1] = std::move(scan);
    }
    made->points.resize(std::size_t{1} << 20);
    std::uint64_t key = 0x9E3779B97F4A7C15ull;
    for (auto& p : made->points) {
        for (double& c : p) {
            key = key * 6364136223846793005ull + 1442695040888963407ull;
            c = static_cast<double>(key >> 11) * 0x1.0p-53;
        }
    }
    return made;
}

FilterScans& filterScans()
{
    static const std::unique_ptr<FilterScans> made = makeFilterScans();
    return *made;
}

void BM_TestPointOnFilters(benchmark::State& state)
{
    FilterScans& fixture = filterScans();
    const VoxelTreeRunTime& scan = *fixture.scans[static_cast<std::size_t>(state.range(0) - 1)];
    const std::int64_t share = pointsPerIteration() / state.threads();
    const std::size_t mask = fixture.points.size() - 1;
    // Each thread starts elsewhere in the points.
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 131071u;
    std::int64_t outside = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < share; ++i) {
            outside += scan.testPointOnFilters(fixture.points[next & mask].data());
            ++next;
        }
    }
    benchmark::DoNotOptimize(outside);
    state.SetItemsProcessed(state.iterations() * share);
}
BENCHMARK(BM_TestPointOnFilters)
    ->ArgName("filters")
    ->DenseRange(1, 3)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same points through the static list test, with no lock: what the scan's read lock costs.
void BM_TestPointOnFilterListUnlocked(benchmark::State& state)
{
    FilterScans& fixture = filterScans();
    const std::vector<const AQBSpatialFilter*> filters =
        fixture.scans[static_cast<std::size_t>(state.range(0) - 1)]->getSpatialFilters();
    const std::int64_t share = pointsPerIteration() / state.threads();
    const std::size_t mask = fixture.points.size() - 1;
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 131071u;
    std::int64_t outside = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < share; ++i) {
            outside += VoxelTreeRunTime::testPointOnFilterList(filters, fixture.points[next & mask].data());
            ++next;
        }
    }
    benchmark::DoNotOptimize(outside);
    state.SetItemsProcessed(state.iterations() * share);
}
BENCHMARK(BM_TestPointOnFilterListUnlocked)
    ->ArgName("filters")
    ->DenseRange(1, 3)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
