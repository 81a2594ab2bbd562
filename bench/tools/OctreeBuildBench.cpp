// The octree builder's whole job as a converter runs it (OctreeWholeJob.h): points per second over
// all input points, and the peak resident memory of the run. Beside it, the build alone of
// 500,000 points in one cell, uniform in the cell or on a plane.
//
// Inputs: the real samples of tests/data and samples/data, and a synthetic terrain of tools/scanwriter
// written once per process as a LAS file with the tests' LAS writer (100 M points; 200,000 in CI).

#include "support/BenchSupport.h"
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/VoxelOctreeCreator.h>

#include <common/Math.h>
#include <utility/Filesystem.h>

#include "OctreeWholeJob.h"
#include "scanwriter/ScanFileWriter.h"
#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Creator = VoxelOctreeCreator<BasicOctreeImportPoint>;
using Summary = OctreeIntermediateNode<BasicOctreeImportPoint>;

// Shared by oneCell, which draws coordinates up to this edge, and BM_BuildOneCell, which passes it
// as the creator's box; the two must agree or points would fall outside the box.
constexpr double kCellEdge = tessaline::tools::kMaxContainerEdge;

// A private folder for the generated LAS file and the temporary files, removed at exit.
class BenchFolder {
public:
    // An empty m_path stands for having no folder: the destructor then removes nothing, and
    // BM_WholeJob skips.
    BenchFolder() { Filesystem::createTempDirectory(m_path, L"Marvane\\LUMENO"); }
    ~BenchFolder()
    {
        if (!m_path.empty()) {
            Filesystem::removeAll(m_path);
        }
    }
    const std::wstring& path() const { return m_path; }

private:
    std::wstring m_path;
};

BenchFolder& benchFolder()
{
    // Built on the first call, so a run that needs no folder creates none, and destroyed at normal
    // program exit.
    static BenchFolder folder;
    return folder;
}

std::filesystem::path testData(const char* name)
{
    return std::filesystem::path(TESSALINE_TEST_DATA_DIR) / name;
}

std::filesystem::path sampleData(const char* name)
{
    return std::filesystem::path(TESSALINE_SAMPLE_DATA_DIR) / name;
}

// The synthetic terrain, written once per process.
std::filesystem::path syntheticLas()
{
    // The lambda runs on the first call only. If it throws, the static stays uninitialised and the
    // next call tries again; BM_WholeJob turns the exception into a skipped benchmark.
    static const std::filesystem::path path = [] {
        const std::filesystem::path out = Filesystem::toNativePath(benchFolder().path()) / "synthetic.las";
        // TESSALINE_OCTREE_BENCH_POINTS sets another size for runs by hand.
        const char* size = std::getenv("TESSALINE_OCTREE_BENCH_POINTS");
        // The environment variable also overrides the small run's size. Text that does not start
        // with a number is read as 0 points.
        tessaline::bench::writeSyntheticLas(size != nullptr
                                                ? std::strtoull(size, nullptr, 10)
                                                : tessaline::bench::pick<std::uint64_t>(100'000'000, 200'000),
                                            out);
        return out;
    }();
    return path;
}

// Clears what a job left behind but spares .las files: the synthetic input lies in this same
// folder, and syntheticLas would hand out its remembered path without writing the file again.
// Errors from opening the folder or removing an entry are ignored.
void removeTempFiles(const std::wstring& folder)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Filesystem::toNativePath(folder), ignored)) {
        if (entry.path().extension() != ".las") {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

void BM_WholeJob(benchmark::State& state, std::filesystem::path (*input)(), int threads)
{
    std::filesystem::path path;
    try {
        // The input arrives as a function, so a generated file is written only when its benchmark
        // runs, and before the timed loop.
        path = input();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (!std::filesystem::exists(path) || benchFolder().path().empty()) {
        state.SkipWithError("the input or the temporary folder is missing");
        return;
    }
    tessaline::bench::warmPageCache(path);
    // The limit holds only while this object lives, so it has to stay in scope for the whole loop;
    // it ends when the function returns.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(threads));
    Math::seedRandom(1);
    tessaline::bench::WholeJobFigures figures;
    double peak = 0.0;
    for (auto _ : state) {
        // Reset before every job so that the peak read afterwards belongs to this job and not to
        // the input's generation or an earlier benchmark.
        tessaline::bench::resetPeakMemory();
        figures = tessaline::bench::runOctreeWholeJob(path, benchFolder().path());
        peak = std::max(peak, tessaline::bench::peakMemoryMiB());
        state.PauseTiming();
        // Done before the result is checked, so a failed job leaves no files for the next
        // benchmark either.
        removeTempFiles(benchFolder().path());
        state.ResumeTiming();
        if (!figures.ok) {
            state.SkipWithError("the job failed");
            return;
        }
    }
    // The rate counts input points, not kept ones. It multiplies the last iteration's figure,
    // which relies on every iteration reading the same file.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * figures.inputPoints));
    state.counters["points"] = static_cast<double>(figures.inputPoints);
    state.counters["kept"] = static_cast<double>(figures.keptPoints);
    state.counters["containers"] = static_cast<double>(figures.containers);
    state.counters["threads"] = threads;
    state.counters["peak_MiB"] = peak;
    state.counters["bin_s"] =
        figures.phases.countSeconds + figures.phases.allocateSeconds + figures.phases.binSeconds;
    state.counters["builds_s"] = figures.phases.buildsSeconds;
}

std::filesystem::path loneStar()
{
    return testData("lone-star.las");
}
std::filesystem::path autzen()
{
    return sampleData("autzen_trim.las");
}

// 500,000 points in one 4.095 m cell: uniform in the cell, or on a tilted plane through it.
std::vector<BasicOctreeImportPoint> oneCell(bool planar)
{
    const std::size_t count = tessaline::bench::pick<std::size_t>(500'000, 20'000);
    Math::Random random(5);
    std::vector<BasicOctreeImportPoint> points(count);
    for (BasicOctreeImportPoint& p : points) {
        p.x = random.uniform(0.0, kCellEdge);
        p.y = random.uniform(0.0, kCellEdge);
        // The plane stays inside the cell: z runs from 0.5 at the origin to 0.5 + 0.6 * 4.095 =
        // 2.957 at the far corner.
        p.z = planar ? 0.5 + 0.4 * p.x + 0.2 * p.y : random.uniform(0.0, kCellEdge);
        p.rgba[0] = 200;
        p.rgba[3] = 255;
    }
    return points;
}

void BM_BuildOneCell(benchmark::State& state, bool planar)
{
    const std::vector<BasicOctreeImportPoint> input = oneCell(planar);
    const QBBox box({0, 0, 0}, {kCellEdge, kCellEdge, kCellEdge});
    std::uint32_t kept = 0;
    std::uint32_t levels = 0;
    Math::seedRandom(3);
    for (auto _ : state) {
        state.PauseTiming();
        // The creator gets a pointer to non-const points, so each build starts from its own copy
        // and the input stays as drawn. Copying is untimed, but the copy's destruction at the end
        // of the iteration is timed.
        std::vector<BasicOctreeImportPoint> points = input;
        state.ResumeTiming();
        Summary summary;
        Creator creator(
            &points, L"cell", benchFolder().path(), box, [] { return false; }, 0.001, 0.002);
        creator.setKeepStoredNormals(true);
        // The files are written only if the octree was created, and the summary is read only after
        // both succeed. Both steps are timed.
        if (!creator.createOctree() || !creator.writeTempFiles(summary)) {
            state.SkipWithError("the build failed");
            return;
        }
        kept = summary.pointCount;
        levels = summary.levelCount;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["kept"] = kept;
    state.counters["levels"] = levels;
}

void registerBenchmarks()
{
    // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at least one
    // thread.
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int many = tessaline::bench::smallRun() ? std::min(all, 2) : all;
    struct Input {
        const char* name;
        std::filesystem::path (*path)();
    };
    const std::vector<Input> inputs = {
        {"lone-star.las", loneStar}, {"autzen_trim.las", autzen}, {"synthetic.las", syntheticLas}};
    for (const Input& input : inputs) {
        for (int threads : {1, many}) {
            // The thread count in the name is plain text, as in
            // BM_WholeJob/autzen_trim.las/threads:1. The benchmark function itself runs on one
            // thread and limits TBB to that count, so real time is used to cover work done on
            // TBB's workers. Each job runs once per measurement.
            benchmark::RegisterBenchmark(
                (std::string("BM_WholeJob/") + input.name + "/threads:" + std::to_string(threads)).c_str(),
                BM_WholeJob, input.path, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
    }
    benchmark::RegisterBenchmark("BM_BuildOneCell/uniform", BM_BuildOneCell, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildOneCell/planar", BM_BuildOneCell, true)
        ->Unit(benchmark::kMillisecond);
}

// Initialising this constant registers the benchmarks before main runs; the comma operator drops
// the void result and yields true. Registration only stores functions and arguments, so no folder
// or input file is created here.
const bool registered = (registerBenchmarks(), true);

} // namespace
