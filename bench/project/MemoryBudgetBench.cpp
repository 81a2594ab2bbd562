// How closely the memory budget follows what the process holds, and whether it holds over a run of
// loader passes. Resident memory (RSS, /proc/self/statm) is read before and after the loads and
// set beside the bytes the allocator has handed out (mallinfo2) and the project's figures: the budget's
// figure (getBudgetMemory, what eviction compares with the maximum) and the narrower count of held points
// (getAllocatedMemory, 12 and 20 bytes a point). A build whose project has no getBudgetMemory reports its
// count in both columns, so the same file measures an older engine side by side.
//
// - BM_BudgetAgainstRss: every container of a scan loaded once into fresh storage.
// - BM_SlidingWindowAgainstTheLimit: a 16 MiB limit with 8 MiB freed per eviction, every pass
//   bringing in about 11.4 MiB of containers not loaded before (the older ones stamped as seen
//   earlier), 24 passes. After each pass's eviction the budget's figure should be at or below the
//   limit; the peak RSS growth says what that promise is worth to the host.
//
// The scans come from the independent test writer (tests/support) and are read once before
// measuring, so the page cache (which RSS does not count) holds them. Render targets are not
// involved: no GL context is made.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;

constexpr double kMiB = 1024.0 * 1024.0;

std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The bytes the allocator has handed out and not had back (all arenas, mapped blocks included):
// what RSS shows of the engine's buffers once the allocator's own keeping of freed memory is left
// out.
std::uint64_t heapInUseBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The figure eviction compares with the maximum: the held bytes with the pool where the project
// has them, else its count of held points.
template <typename Project>
std::uint64_t budgetFigure(const Project& project)
{
    if constexpr (requires { project.getBudgetMemory(); }) {
        return project.getBudgetMemory();
    } else {
        return project.getAllocatedMemory();
    }
}

// A scan of `containers` cells of `points` distinct points each (lidar with rising time stamps
// when asked), opened into a project with the loader installed.
struct BudgetScan {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    PointCloudRequests* loader = nullptr;
    std::vector<ScanContainerID> finest;

    PointCloudProject& project() { return *state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *project().getScanAt(0); }
};

std::unique_ptr<BudgetScan> makeScan(ScanKind kind, bool timeStamps, int containers, int points)
{
    auto made = std::make_unique<BudgetScan>();
    const bool lidar = kind == ScanKind::Lidar;
    const int bits = lidar ? 18 : 12;
    std::string path;
    {
        tessaline::test::ScanFileDescription description;
        description.kind = kind;
        description.timeStamps = timeStamps;
        const std::uint64_t mask = (1ull << bits) - 1;
        const std::uint64_t keyMask = (1ull << (3 * bits)) - 1;
        std::uint64_t stamp = 1;
        for (int c = 0; c < containers; ++c) {
            tessaline::test::ScanFileContainer cell;
            cell.cellSize = lidar ? 262.144 : 4.096;
            cell.cellMin = {cell.cellSize * (c % 64), cell.cellSize * (c / 64 % 64),
                            cell.cellSize * (c / 4096)};
            cell.points.resize(static_cast<std::size_t>(points));
            for (int i = 0; i < points; ++i) {
                const std::uint64_t key = (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull +
                                           977ull * static_cast<std::uint64_t>(c)) &
                                          keyMask;
                tessaline::test::ScanFilePoint& p = cell.points[static_cast<std::size_t>(i)];
                p.x = static_cast<std::uint32_t>(key & mask);
                p.y = static_cast<std::uint32_t>((key >> bits) & mask);
                p.z = static_cast<std::uint32_t>((key >> (2 * bits)) & mask);
                p.red = static_cast<std::uint8_t>(key >> 7);
                p.normalIndex = static_cast<std::uint16_t>(key % 16384);
                p.timeStamp = stamp++;
            }
            description.containers.push_back(std::move(cell));
        }
        path = tessaline::test::writeScanFile(description, made->dir.file("budget.tsl")).path.string();
    }
    auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
    if (scan->loadFromMedium(Filesystem::fromNativePath(path)) != 100 ||
        !made->project().addScan(scan.get())) {
        throw std::runtime_error("the generated scan did not open");
    }
    VoxelTreeRunTime& added = *scan.release();
    for (int c = 0; c < added.getAmountOfVoxelContainers(); ++c) {
        ScanContainerID id;
        id.scanIndex = 0;
        id.containerIndex = c;
        id.filterResult = 0;
        LodRecord record;
        record.level = static_cast<std::uint8_t>(
            added.getVoxelContainerList()[static_cast<std::size_t>(c)]->getLevelCount() - 1);
        id.lods.push_back(record);
        made->finest.push_back(id);
    }
    made->loader = new PointCloudRequests(&made->state);
    made->state.installLoader(made->loader);
    // Read the whole file once so that the loads find it in the page cache.
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }
    return made;
}

void runPass(BudgetScan& scan, const std::vector<ScanContainerID>& ids)
{
    scan.loader->SetWorkingSet(ids);
    if (!scan.loader->Start()) {
        throw std::runtime_error("the pass did not start");
    }
    scan.loader->Join();
}

// No points, an empty pool, and the freed heap given back, so that RSS starts from what the
// process holds without points.
void dropEverything(PointCloudProject& project)
{
    const unsigned long long maximum = project.getMaximumMemory();
    project.setMaximumMemory(0);
    project.freeAllCache(false);
    project.setMaximumMemory(maximum);
    ::malloc_trim(0);
}

void BM_BudgetAgainstRss(benchmark::State& state, ScanKind kind, bool timeStamps)
{
    auto scan =
        makeScan(kind, timeStamps, tessaline::bench::pick(100, 10), tessaline::bench::pick(20'000, 2'000));
    PointCloudProject& project = scan->project();
    project.setMaximumMemory(1ull << 40);
    double growth = 0.0;
    double heapGrowth = 0.0;
    double budget = 0.0;
    double allocated = 0.0;
    double left = 0.0;
    double firstGrowth = -1.0;
    double firstBudget = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        dropEverything(project);
        const double budgetBefore = static_cast<double>(budgetFigure(project));
        const double allocatedBefore = static_cast<double>(project.getAllocatedMemory());
        left += budgetBefore;
        const std::uint64_t before = residentBytes();
        const std::uint64_t heapBefore = heapInUseBytes();
        state.ResumeTiming();
        runPass(*scan, scan->finest);
        state.PauseTiming();
        if (!scan->loader->ViewComplete()) {
            state.SkipWithError("the pass did not load the scan");
            break;
        }
        const double grown = static_cast<double>(residentBytes()) - static_cast<double>(before);
        if (firstGrowth < 0.0) {
            firstGrowth = grown;
            firstBudget = static_cast<double>(budgetFigure(project)) - budgetBefore;
        }
        growth += grown;
        heapGrowth += static_cast<double>(heapInUseBytes()) - static_cast<double>(heapBefore);
        budget += static_cast<double>(budgetFigure(project)) - budgetBefore;
        allocated += static_cast<double>(project.getAllocatedMemory()) - allocatedBefore;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // What the drop left counted (terrestrial side buffers stay with freeAllCache).
    state.counters["budget_left_MiB"] = left / n / kMiB;
    // The first load goes into pages the process never had; later ones partly into pages the
    // allocator kept from the earlier loads, which RSS does not show as growth.
    state.counters["first_rss_growth_MiB"] = firstGrowth / kMiB;
    state.counters["first_rss_over_budget"] = firstBudget > 0.0 ? firstGrowth / firstBudget : 0.0;
    state.counters["rss_growth_MiB"] = growth / n / kMiB;
    state.counters["heap_growth_MiB"] = heapGrowth / n / kMiB;
    state.counters["budget_growth_MiB"] = budget / n / kMiB;
    state.counters["allocated_growth_MiB"] = allocated / n / kMiB;
    state.counters["rss_over_budget"] = budget > 0.0 ? growth / budget : 0.0;
    state.counters["rss_over_allocated"] = allocated > 0.0 ? growth / allocated : 0.0;
    state.counters["heap_over_budget"] = budget > 0.0 ? heapGrowth / budget : 0.0;
    state.counters["heap_over_allocated"] = allocated > 0.0 ? heapGrowth / allocated : 0.0;
}

void BM_SlidingWindowAgainstTheLimit(benchmark::State& state, ScanKind kind, bool timeStamps)
{
    // 14 bytes a terrestrial point (12 and a side entry), 28 a lidar point with its time stamp:
    // containers of 20,000 points hold 273 KiB and 547 KiB, so a pass of 43 or 21 of them brings
    // in about 11.4 MiB. The limit and the amount shrink with the CI size.
    const bool small = tessaline::bench::smallRun();
    const int points = small ? 2'000 : 20'000;
    const int perPass = kind == ScanKind::Lidar ? 21 : 43;
    const int passes = small ? 4 : 24;
    auto scan = makeScan(kind, timeStamps, perPass * 8, points);
    PointCloudProject& project = scan->project();
    const unsigned long long limit = (small ? 2ull : 16ull) << 20;
    project.setAmountOfMemoryToBeFreed(small ? 1 : 8);
    std::vector<VoxelContainer*> containers = scan->scan().getVoxelContainerList();
    double maxAfterEviction = 0.0;
    double maxAfterPass = 0.0;
    double peakGrowth = 0.0;
    double lastGrowth = 0.0;
    double trimmedGrowth = 0.0;
    double lastBudget = 0.0;
    double lastAllocated = 0.0;
    double lastHeapGrowth = 0.0;
    double peakHeapGrowth = 0.0;
    int overLimit = 0;
    for (auto _ : state) {
        project.setMaximumMemory(limit);
        dropEverything(project);
        const std::uint64_t before = residentBytes();
        const std::uint64_t heapBefore = heapInUseBytes();
        maxAfterEviction = maxAfterPass = peakGrowth = peakHeapGrowth = 0.0;
        overLimit = 0;
        for (int pass = 0; pass < passes; ++pass) {
            // This pass's window: containers not loaded before (the window slides round the scan),
            // stamped newer than everything the earlier passes saw.
            const std::size_t first = static_cast<std::size_t>(pass % 8) * static_cast<std::size_t>(perPass);
            const std::vector<ScanContainerID> window(
                scan->finest.begin() + static_cast<std::ptrdiff_t>(first),
                scan->finest.begin() + static_cast<std::ptrdiff_t>(first + perPass));
            for (std::size_t c = first; c < first + static_cast<std::size_t>(perPass); ++c) {
                containers[c]->setLastVisibleTime(static_cast<double>(pass + 1));
            }
            // The pass evicts first; evicting here shows the figure it leaves, and the pass's own
            // eviction then finds nothing more to do.
            project.freeLRUCache();
            const double afterEviction = static_cast<double>(budgetFigure(project));
            maxAfterEviction = std::max(maxAfterEviction, afterEviction);
            overLimit += afterEviction > static_cast<double>(limit) ? 1 : 0;
            runPass(*scan, window);
            maxAfterPass = std::max(maxAfterPass, static_cast<double>(budgetFigure(project)));
            lastGrowth = static_cast<double>(residentBytes()) - static_cast<double>(before);
            peakGrowth = std::max(peakGrowth, lastGrowth);
            lastHeapGrowth = static_cast<double>(heapInUseBytes()) - static_cast<double>(heapBefore);
            peakHeapGrowth = std::max(peakHeapGrowth, lastHeapGrowth);
        }
        lastBudget = static_cast<double>(budgetFigure(project));
        lastAllocated = static_cast<double>(project.getAllocatedMemory());
        ::malloc_trim(0);
        trimmedGrowth = static_cast<double>(residentBytes()) - static_cast<double>(before);
    }
    state.counters["limit_MiB"] = static_cast<double>(limit) / kMiB;
    state.counters["max_after_eviction_MiB"] = maxAfterEviction / kMiB;
    state.counters["passes_over_limit"] = overLimit;
    state.counters["max_after_pass_MiB"] = maxAfterPass / kMiB;
    state.counters["last_budget_MiB"] = lastBudget / kMiB;
    state.counters["last_allocated_MiB"] = lastAllocated / kMiB;
    state.counters["last_rss_growth_MiB"] = lastGrowth / kMiB;
    state.counters["peak_rss_growth_MiB"] = peakGrowth / kMiB;
    state.counters["trimmed_rss_growth_MiB"] = trimmedGrowth / kMiB;
    state.counters["last_heap_growth_MiB"] = lastHeapGrowth / kMiB;
    state.counters["peak_heap_growth_MiB"] = peakHeapGrowth / kMiB;
    state.counters["heap_over_budget"] = lastBudget > 0.0 ? lastHeapGrowth / lastBudget : 0.0;
    project.setMaximumMemory(1'258'291'200ull);
    project.setAmountOfMemoryToBeFreed(400);
}

} // namespace

BENCHMARK_CAPTURE(BM_BudgetAgainstRss, Terrestrial, ScanKind::Terrestrial, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_BudgetAgainstRss, LidarTimeStamps, ScanKind::Lidar, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SlidingWindowAgainstTheLimit, Terrestrial, ScanKind::Terrestrial, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SlidingWindowAgainstTheLimit, LidarTimeStamps, ScanKind::Lidar, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
