// The scan-file tools: LAS reading, LAS conversion of the real samples, and synthetic scenes of a
// chosen size. The conversions write into a private temporary folder.

#include "support/BenchSupport.h"

#include "las/LasReader.h"
#include "scanwriter/LasConversion.h"
#include "scanwriter/SyntheticScene.h"
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tessaline::tools;

// A fresh private folder for the outputs, removed at exit.
class OutputFolder {
public:
    OutputFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessaline-tools-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~OutputFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

OutputFolder& outputFolder()
{
    static OutputFolder folder;
    return folder;
}

// The real samples of the repository: tests/data, and the sample host's bundled scan.
std::filesystem::path realSample(const char* name)
{
    const std::filesystem::path testData = std::filesystem::path(TESSALINE_TEST_DATA_DIR) / name;
    return std::filesystem::exists(testData) ? testData
                                             : std::filesystem::path(TESSALINE_SAMPLE_DATA_DIR) / name;
}

// Decoding a LAS file, points per second.
void BM_ReadLas(benchmark::State& state, const char* name)
{
    const std::filesystem::path path = realSample(name);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("the real sample is missing");
        return;
    }
    std::uint64_t points = 0;
    for (auto _ : state) {
        const std::vector<LasPoint> read = readLasFile(path);
        points += read.size();
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

// A whole conversion, LAS file to scan file, as tessaline-las2scan runs it.
void BM_ConvertLas(benchmark::State& state, const char* name)
{
    const std::filesystem::path path = realSample(name);
    if (!std::filesystem::exists(path) || outputFolder().path().empty()) {
        state.SkipWithError("the real sample or the output folder is missing");
        return;
    }
    std::uint64_t points = 0;
    for (auto _ : state) {
        const LasConversionSummary summary =
            convertLasToScan(path, outputFolder().path() / "converted.tsl", {});
        points += summary.scan.storedPoints;
        state.counters["containers"] = static_cast<double>(summary.scan.containers);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

// A synthetic terrain of 5 million points (a benchmark project's scan), 20,000 in CI.
void BM_WriteSyntheticScan(benchmark::State& state)
{
    if (outputFolder().path().empty()) {
        state.SkipWithError("no output folder");
        return;
    }
    SyntheticSceneOptions options;
    options.points = tessaline::bench::pick<std::uint64_t>(5'000'000, 20'000);
    options.type = state.range(0) != 0 ? ScanType::Lidar : ScanType::Terrestrial;
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeSyntheticScan(options, outputFolder().path() / "synthetic.tsl"));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(options.points));
}

void registerBenchmarks()
{
    // CI converts the smallest sample only.
    std::vector<const char*> samples = {"autzen_trim.las"};
    if (!tessaline::bench::smallRun()) {
        samples.insert(samples.end(),
                       {"autzen_trim_7.las", "lone-star.las", "las_extra_bytes_every34th.las"});
    }
    for (const char* sample : samples) {
        benchmark::RegisterBenchmark((std::string("BM_ReadLas/") + sample).c_str(), BM_ReadLas, sample)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_ConvertLas/") + sample).c_str(), BM_ConvertLas, sample)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = (registerBenchmarks(), true);

} // namespace

BENCHMARK(BM_WriteSyntheticScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
