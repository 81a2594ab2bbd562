// The loader's passes over generated scans: points per second that passes load (terrestrial and
// lidar, with the selection and clip effects and without them, as a lightweight project loads),
// next to a plain positioned read of the same bytes in the same run; the time of an eviction with
// 10,000 and 100,000 loaded containers; and the lidar case in which the working set is larger
// than the memory budget, so that every pass evicts and reads again what it evicted.
//
// The scans come from the independent test writer (tests/support) and are read once before
// timing, so every figure is a warm page-cache figure. A timed pass is what the host's frame
// asks for: SetWorkingSet, Start, and here Join; between passes the points are dropped with the
// project's freeAllCache, so each pass loads every container from nothing into new storage.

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
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kNotLoaded = 0xFFFFFFFFu;

// `count` points at distinct offsets (key i x an odd constant modulo 2^(3 x bits), a bijection cut
// into three bit fields), with colours and normals from the key.
std::vector<tessaline::test::ScanFilePoint> distinctPoints(int count, int bitsPerAxis, std::uint64_t salt)
{
    const std::uint64_t mask = (1ull << bitsPerAxis) - 1;
    const std::uint64_t keyMask = (1ull << (3 * bitsPerAxis)) - 1;
    std::vector<tessaline::test::ScanFilePoint> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t key = (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + salt) & keyMask;
        tessaline::test::ScanFilePoint& p = points[static_cast<std::size_t>(i)];
        p.x = static_cast<std::uint32_t>(key & mask);
        p.y = static_cast<std::uint32_t>((key >> bitsPerAxis) & mask);
        p.z = static_cast<std::uint32_t>((key >> (2 * bitsPerAxis)) & mask);
        p.red = static_cast<std::uint8_t>(key >> 7);
        p.green = static_cast<std::uint8_t>(key >> 17);
        p.blue = static_cast<std::uint8_t>(key >> 27);
        p.alpha = static_cast<std::uint8_t>(key >> 33);
        p.normalIndex = static_cast<std::uint16_t>(key % 16384);
        p.lidarClassification = static_cast<std::uint8_t>(i % 19);
    }
    return points;
}

// A project with one scan of `containers` cells of `points` points each (or `copies` scans opened
// from that one file side by side), the loader installed.
struct LoadedScan {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    PointCloudRequests* loader = nullptr;
    std::string nativePath;
    // Every container at its finest level, for one view.
    std::vector<ScanContainerID> finest;
    std::uint64_t points = 0;

    PointCloudProject& project() { return *state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *project().getScanAt(0); }
};

std::unique_ptr<LoadedScan> makeScan(ScanKind kind, int containers, int points, int copies = 1)
{
    auto made = std::make_unique<LoadedScan>();
    const bool lidar = kind == ScanKind::Lidar;
    {
        tessaline::test::ScanFileDescription description;
        description.kind = kind;
        for (int c = 0; c < containers; ++c) {
            tessaline::test::ScanFileContainer cell;
            cell.cellSize = lidar ? 262.144 : 4.096;
            cell.cellMin = {cell.cellSize * (c % 64), cell.cellSize * (c / 64 % 64),
                            cell.cellSize * (c / 4096)};
            cell.points = distinctPoints(points, lidar ? 18 : 12, 977ull * static_cast<std::uint64_t>(c) + 1);
            description.containers.push_back(std::move(cell));
        }
        made->nativePath =
            tessaline::test::writeScanFile(description, made->dir.file("bench.tsl")).path.string();
    }
    for (int copy = 0; copy < copies; ++copy) {
        auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
        if (scan->loadFromMedium(Filesystem::fromNativePath(made->nativePath)) != 100) {
            throw std::runtime_error("the generated scan did not open");
        }
        scan->setId(L"{bench-copy-" + std::to_wstring(copy) + L"}");
        if (!made->project().addScan(scan.get())) {
            throw std::runtime_error("the project refused the generated scan");
        }
        VoxelTreeRunTime& added = *scan.release();
        for (int c = 0; c < added.getAmountOfVoxelContainers(); ++c) {
            const VoxelContainer& container = *added.getVoxelContainerList()[static_cast<std::size_t>(c)];
            ScanContainerID id;
            id.scanIndex = copy;
            id.containerIndex = c;
            id.filterResult = 0;
            LodRecord record;
            record.level = static_cast<std::uint8_t>(container.getLevelCount() - 1);
            id.lods.push_back(record);
            made->finest.push_back(id);
            made->points += container.getPointsOfLevel(container.getLevelCount() - 1);
        }
    }
    made->loader = new PointCloudRequests(&made->state);
    made->state.installLoader(made->loader);
    return made;
}

// One pass, as a frame starts it.
void runPass(LoadedScan& scan, const std::vector<ScanContainerID>& ids)
{
    scan.loader->SetWorkingSet(ids);
    if (!scan.loader->Start()) {
        throw std::runtime_error("the pass did not start");
    }
    scan.loader->Join();
}

// One pread per container of the point records a load of its finest level reads; answers the
// seconds taken, or -1.
double plainRead(LoadedScan& scan, std::vector<unsigned char>& buffer)
{
    const int fd = ::open(scan.nativePath.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1.0;
    }
    const Clock::time_point start = Clock::now();
    for (const VoxelContainer* container : scan.scan().getVoxelContainerList()) {
        const std::size_t bytes = 16ull * container->getPointsOfLevel(container->getLevelCount() - 1);
        buffer.resize(std::max(buffer.size(), bytes));
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t got = ::pread(fd, buffer.data() + done, bytes - done,
                                        static_cast<off_t>(container->getPointDataOffset() + done));
            if (got <= 0) {
                ::close(fd);
                return -1.0;
            }
            done += static_cast<std::size_t>(got);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return seconds;
}

// One scan per kind and size, made on first use; the previous one is dropped first, so only one
// sits in memory and in the page cache at a time.
LoadedScan& scanOf(ScanKind kind, int containers, int points, int copies = 1)
{
    static std::unique_ptr<LoadedScan> current;
    static ScanKind currentKind = ScanKind::Terrestrial;
    static int currentContainers = 0;
    static int currentPoints = 0;
    static int currentCopies = 0;
    if (!current || currentKind != kind || currentContainers != containers || currentPoints != points ||
        currentCopies != copies) {
        current.reset();
        current = makeScan(kind, containers, points, copies);
        currentKind = kind;
        currentContainers = containers;
        currentPoints = points;
        currentCopies = copies;
    }
    return *current;
}

// What drops the points between timed passes.
enum class Drop {
    // The project's freeAllCache, which releases the storage as eviction does: each pass loads
    // into new memory (allocation and first-touch page faults included).
    ReleaseStorage,
    // The scan's clearCache, which keeps the buffers' capacity: the read and the conversion alone.
    KeepCapacity,
};

void BM_LoaderPass(benchmark::State& state, ScanKind kind, bool effects, Drop drop)
{
    LoadedScan& scan = scanOf(kind, tessaline::bench::pick(100, 10), tessaline::bench::pick(100'000, 5'000));
    scan.project().setLightWeight(!effects);
    std::vector<unsigned char> buffer;
    // Warm the page cache.
    if (plainRead(scan, buffer) < 0.0) {
        state.SkipWithError("the plain read failed");
        return;
    }
    double readSeconds = 0.0;
    double passSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (drop == Drop::ReleaseStorage) {
            scan.project().freeAllCache(false);
        } else {
            scan.scan().clearCache();
        }
        const double seconds = plainRead(scan, buffer);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        runPass(scan, scan.finest);
        passSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds < 0.0 || !scan.loader->ViewComplete()) {
            state.SkipWithError("the plain read or the pass failed");
            break;
        }
        readSeconds += seconds;
    }
    scan.project().setLightWeight(false);
    const double points = static_cast<double>(scan.points) * static_cast<double>(state.iterations());
    const double bytes = 16.0 * points;
    state.counters["points_per_s"] = passSeconds > 0.0 ? points / passSeconds : 0.0;
    state.counters["pass_MB_per_s"] = passSeconds > 0.0 ? bytes / 1e6 / passSeconds : 0.0;
    state.counters["plain_read_MB_per_s"] = readSeconds > 0.0 ? bytes / 1e6 / readSeconds : 0.0;
    state.counters["pass_over_read"] = readSeconds > 0.0 ? passSeconds / readSeconds : 0.0;
    state.counters["points"] = static_cast<double>(scan.points);
}

// Eviction of a third of what is loaded, or of everything, from `containers` loaded containers of
// 64 points each, their last-visible times shuffled. A million containers are ten scans of 100,000
// opened from one file.
void BM_Eviction(benchmark::State& state)
{
    const int containers = static_cast<int>(state.range(0));
    const bool everything = state.range(1) != 0;
    const int copies = containers > 100'000 ? containers / 100'000 : 1;
    LoadedScan& scan = scanOf(ScanKind::Terrestrial, containers / copies, 64, copies);
    PointCloudProject& project = scan.project();
    std::mt19937_64 random(7);
    std::uint64_t evicted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        project.setMaximumMemory(1ull << 40);
        runPass(scan, scan.finest);
        for (const VoxelTreeRunTime* each : project.getAllScans()) {
            for (VoxelContainer* container : each->getVoxelContainerList()) {
                container->setLastVisibleTime(static_cast<double>(random() % 1'000'000));
            }
        }
        const unsigned long long allocated = project.getAllocatedMemory();
        project.setMaximumMemory(allocated - 1);
        project.setAmountOfMemoryToBeFreed(everything ? 1ull << 20 : std::max(1ull, (allocated / 3) >> 20));
        state.ResumeTiming();
        benchmark::DoNotOptimize(project.freeLRUCache());
        state.PauseTiming();
        for (const VoxelTreeRunTime* each : project.getAllScans()) {
            for (const VoxelContainer* container : each->getVoxelContainerList()) {
                evicted += container->getLoadedLevel() < 0 ? 1 : 0;
            }
        }
        state.ResumeTiming();
    }
    state.counters["containers"] = containers;
    state.counters["evicted_per_pass"] =
        state.iterations() > 0 ? static_cast<double>(evicted) / static_cast<double>(state.iterations()) : 0.0;
    project.setMaximumMemory(1'258'291'200ull);
    project.setAmountOfMemoryToBeFreed(400);
}

// The default budgets scaled down by ten: a working set of 7.5 million lidar points (the default
// point-load limit of 75 million / 10) against a memory limit of 120 MiB (1200 MiB / 10) with
// 40 MiB freed per eviction (400 MiB / 10). The points need 143 MiB, so from the second pass on
// every pass evicts at least 40 MiB and loads it again: the bytes re-read per pass. All containers
// carry the same last-visible time, as culling stamps everything a view sees in one frame.
void BM_LidarWorkingSetOverTheBudget(benchmark::State& state)
{
    const int scale = tessaline::bench::pick(10, 1000);
    const int points = 100'000 / (scale / 10);
    const int containers = 75;
    LoadedScan& scan = scanOf(ScanKind::Lidar, containers, points);
    PointCloudProject& project = scan.project();
    project.setMaximumMemory(1'258'291'200ull / static_cast<unsigned>(scale));
    project.setAmountOfMemoryToBeFreed(std::max(1u, 400u / static_cast<unsigned>(scale)));
    std::vector<unsigned char> buffer;
    plainRead(scan, buffer);
    project.freeAllCache(false);
    runPass(scan, scan.finest);

    double frame = 1.0;
    std::uint64_t reread = 0;
    double passSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (VoxelContainer* container : scan.scan().getVoxelContainerList()) {
            container->setLastVisibleTime(frame);
            // A load writes where it starts before it reads: what keeps the mark was not loaded.
            container->setFirstNewPoint(kNotLoaded);
        }
        frame += 1.0;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        runPass(scan, scan.finest);
        passSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        for (const VoxelContainer* container : scan.scan().getVoxelContainerList()) {
            if (container->getFirstNewPoint() != kNotLoaded) {
                const std::uint32_t finest = container->getPointsOfLevel(container->getLevelCount() - 1);
                reread += 16ull * (finest - container->getFirstNewPoint());
            }
        }
        const bool whole = project.getAllocatedMemory() == 20ull * scan.points;
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the pass did not load the whole working set");
            break;
        }
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["reread_MB_per_pass"] = passes > 0 ? static_cast<double>(reread) / 1e6 / passes : 0.0;
    state.counters["pass_ms"] = passes > 0 ? passSeconds * 1e3 / passes : 0.0;
    state.counters["working_set_MiB"] = 20.0 * static_cast<double>(scan.points) / (1 << 20);
    state.counters["budget_MiB"] = static_cast<double>(project.getMaximumMemory()) / (1 << 20);
    project.setMaximumMemory(1'258'291'200ull);
    project.setAmountOfMemoryToBeFreed(400);
}

// Grouped by scan, so each scan is written once.
BENCHMARK_CAPTURE(BM_LoaderPass, TerrestrialEffects, ScanKind::Terrestrial, true, Drop::ReleaseStorage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPass, TerrestrialNoEffects, ScanKind::Terrestrial, false, Drop::ReleaseStorage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPass, TerrestrialEffectsKeptCapacity, ScanKind::Terrestrial, true,
                  Drop::KeepCapacity)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPass, LidarEffects, ScanKind::Lidar, true, Drop::ReleaseStorage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPass, LidarNoEffects, ScanKind::Lidar, false, Drop::ReleaseStorage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPass, LidarEffectsKeptCapacity, ScanKind::Lidar, true, Drop::KeepCapacity)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LidarWorkingSetOverTheBudget)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Eviction)
    ->Args({tessaline::bench::pick(10'000, 1'000), 0})
    ->Args({tessaline::bench::pick(10'000, 1'000), 1})
    ->Args({tessaline::bench::pick(100'000, 2'000), 0})
    ->Args({tessaline::bench::pick(100'000, 2'000), 1})
    ->Args({tessaline::bench::pick(1'000'000, 4'000), 0})
    ->Args({tessaline::bench::pick(1'000'000, 4'000), 1})
    // Each iteration first loads every container again, untimed.
    ->Iterations(tessaline::bench::pick(20, 2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
