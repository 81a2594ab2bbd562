// The rewrite of a scan without its deleted points (VoxelTreeRunTime::removeDeletedPoints) on a
// 20 M-point terrestrial scan of 2,000 containers: (a) points deleted in one container of a
// hundred, the others copied block by block; (b) one point deleted in every container, every
// container rebuilt (in parallel). Beside them, in the same run, Filesystem::copyFile of the same
// file: what a rewrite that only copies costs at least. Wall time, and the peak resident memory of
// the timed part above the resident memory at its start; the file lies in the page cache.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;

constexpr std::uint8_t kDeleted = 61;

// Free heap pages go back to the system first, so the resident size at the start is what lives.
void resetPeakMemory()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A field of /proc/self/status in MiB (VmHWM: the peak since the last reset, VmRSS: now).
double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(key.size())) / 1024.0;
        }
    }
    return 0.0;
}

// The scan as written, kept aside; each rewrite works on a fresh copy of it.
struct PristineScan {
    PristineScan()
    {
        const int containers = tessaline::bench::pick(2000, 20);
        const int perContainer = tessaline::bench::pick(10'000, 500);
        ScanFileDescription description;
        description.segments = true;
        for (int c = 0; c < containers; ++c) {
            ScanFileContainer container;
            container.cellMin = {4.096 * (c % 50), 4.096 * (c / 50), 0.0};
            for (int i = 0; i < perContainer; ++i) {
                ScanFilePoint p;
                // One point per 2 mm cell, so a rebuild keeps every point it is given.
                p.x = 4u * static_cast<std::uint32_t>(i % 97) + 1;
                p.y = 4u * static_cast<std::uint32_t>((i / 97) % 97) + 1;
                p.z = 4u * static_cast<std::uint32_t>(i / (97 * 97)) + 1;
                p.red = static_cast<std::uint8_t>(i);
                p.green = static_cast<std::uint8_t>(c);
                p.blue = 120;
                p.alpha = 255;
                p.segmentId = static_cast<std::uint16_t>(i % 4);
                container.points.push_back(p);
            }
            description.containers.push_back(std::move(container));
        }
        const auto built = tessaline::test::writeScanFile(description, dir.file("pristine.tsl"));
        pristine = built.path;
        points = built.totalPoints;
        working = dir.file("scan.tsl");
    }

    tessaline::test::TempDir dir;
    std::filesystem::path pristine;
    std::filesystem::path working;
    std::uint64_t points = 0;
};

PristineScan& pristineScan()
{
    static PristineScan scan;
    return scan;
}

// A fresh copy of the scan opened, with one point (at stored position 0) deleted in every
// container whose index is a multiple of `every`.
struct MarkedScan {
    explicit MarkedScan(int every)
    {
        PristineScan& source = pristineScan();
        std::filesystem::copy_file(source.pristine, source.working,
                                   std::filesystem::copy_options::overwrite_existing);
        // On the disk before the timing, so its write-back does not share the disk with the
        // rewrite's.
        const int fd = ::open(source.working.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        opened = scan->loadFromMedium(Filesystem::fromNativePath(source.working)) == QBCodes::SUCCESS;
        scan->setRegionFlagInvalid();
        for (int i = 0; i < scan->getAmountOfVoxelContainers(); i += every) {
            VoxelContainer& container = *scan->getVoxelOrignalVoxelContainerAt(i);
            container.loadTerrestialLODInternal(31, nullptr, true);
            container.setRegionFlagInvalid();
            const std::lock_guard<QBMutex> lock(container.getPointLock());
            container.getTerrestialPoints().at(0).setLayerInfo(kDeleted);
        }
    }

    tessaline::test::TestEngineState state;
    std::unique_ptr<VoxelTreeRunTime> scan;
    bool opened = false;
};

void BM_RemoveDeletedPoints(benchmark::State& state, int every)
{
    PristineScan& source = pristineScan();
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto marked = std::make_unique<MarkedScan>(every);
        if (!marked->opened) {
            state.SkipWithError("the scan did not open");
            return;
        }
        resetPeakMemory();
        const double start = statusMiB("VmRSS");
        state.ResumeTiming();
        bool wholeScanDeleted = false;
        const QBCode code = marked->scan->removeDeletedPoints(wholeScanDeleted, false);
        state.PauseTiming();
        peak = std::max(peak, statusMiB("VmHWM") - start);
        marked.reset();
        state.ResumeTiming();
        if (code != QBCodes::SUCCESS) {
            state.SkipWithError("the rewrite failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.points));
    state.counters["file_MiB"] =
        static_cast<double>(std::filesystem::file_size(source.pristine)) / (1024.0 * 1024.0);
    state.counters["peak_above_start_MiB"] = peak;
}

void BM_CopyFile(benchmark::State& state)
{
    PristineScan& source = pristineScan();
    const std::wstring from = Filesystem::fromNativePath(source.pristine);
    const std::wstring to = Filesystem::fromNativePath(source.dir.file("copy.tsl"));
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakMemory();
        const double start = statusMiB("VmRSS");
        state.ResumeTiming();
        if (!Filesystem::copyFile(from, to, true)) {
            state.SkipWithError("the copy failed");
            return;
        }
        state.PauseTiming();
        peak = std::max(peak, statusMiB("VmHWM") - start);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.points));
    state.counters["peak_above_start_MiB"] = peak;
}

} // namespace

BENCHMARK_CAPTURE(BM_RemoveDeletedPoints, one_container_in_a_hundred, 100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RemoveDeletedPoints, one_point_in_every_container, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
