// Opening a scan file: header, voxel table checks, one container per record, side chunks and the
// first update. The file comes from the independent test writer (tests/support), written once per
// run into a private temporary folder; the page cache holds it, so the figures are warm-cache
// figures.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when it cannot be read.
long long statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::stoll(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

// Restarts the peak resident size (VmHWM) at the current one.
bool resetPeakResidentSize()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.close();
    return static_cast<bool>(clearRefs);
}

struct GeneratedScan {
    tessaline::test::TempDir dir;
    std::wstring path;
    std::uint64_t fileBytes = 0;
    std::uint64_t points = 0;
};

// 100,000 containers of 8 points for a real run (a 55 MB file), 1,000 in CI.
const GeneratedScan& generatedScan()
{
    static const std::unique_ptr<GeneratedScan> scan = [] {
        auto generated = std::make_unique<GeneratedScan>();
        const int containers = tessaline::bench::pick(100'000, 1'000);
        tessaline::test::ScanFileDescription description = tessaline::test::ScanFileDescription::grid(
            tessaline::test::ScanKind::Terrestrial, containers, 8, 11);
        description.segments = true;
        const tessaline::test::BuiltScanFile built =
            tessaline::test::writeScanFile(description, generated->dir.file("generated.tsl"));
        generated->path = Filesystem::fromNativePath(built.path);
        generated->fileBytes = built.bytes.size();
        generated->points = built.totalPoints;
        return generated;
    }();
    return *scan;
}

void BM_OpenScan(benchmark::State& state)
{
    const GeneratedScan& scan = generatedScan();
    tessaline::test::TestEngineState engineState;
    long long peakAboveStart = 0;
    long long heldAboveStart = 0;
    int containers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Free heap pages go back to the system first, so the peak counts what the open itself
        // touches rather than pages an earlier allocation left resident.
        malloc_trim(0);
        const long long before = statusBytes("VmRSS");
        const bool peakReset = resetPeakResidentSize();
        state.ResumeTiming();
        {
            VoxelTreeRunTime opened(&engineState);
            if (opened.loadFromMedium(scan.path) != QBCodes::SUCCESS) {
                state.SkipWithError("the generated scan did not open");
                break;
            }
            containers = opened.getAmountOfVoxelContainers();
            state.PauseTiming();
            if (peakReset) {
                peakAboveStart = std::max(peakAboveStart, statusBytes("VmHWM") - before);
            }
            heldAboveStart = std::max(heldAboveStart, statusBytes("VmRSS") - before);
            state.ResumeTiming();
        }
    }
    state.counters["containers"] = containers;
    state.counters["file_MB"] = static_cast<double>(scan.fileBytes) / 1e6;
    // The most the process grew above its resident size at the start of an open, up to the
    // point where the scan is open (its containers still held).
    state.counters["peak_open_MB"] = static_cast<double>(peakAboveStart) / 1e6;
    // What the open scan keeps resident.
    state.counters["held_MB"] = static_cast<double>(heldAboveStart) / 1e6;
}
BENCHMARK(BM_OpenScan)->Unit(benchmark::kMillisecond);

} // namespace
