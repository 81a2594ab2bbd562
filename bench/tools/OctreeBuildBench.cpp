// The octree builder's whole job as a converter runs it: a LAS file (already in the page cache)
// read and decoded in parallel, its points binned into 4.095-unit containers, every container
// built in parallel (one builder per task) and its temporary files written. Points per second
// over all input points, and the peak resident memory of the run. Beside it, the build alone of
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

#include "las/LasReader.h"
#include "scanwriter/ScanFileWriter.h"
#include "scanwriter/SyntheticScene.h"
#include "tools/LasTestFile.h"
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <unistd.h>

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
using tessaline::tools::LasHeader;
using tessaline::tools::LasPoint;
using tessaline::tools::LasReader;
using Creator = VoxelOctreeCreator<BasicOctreeImportPoint>;
using Summary = OctreeIntermediateNode<BasicOctreeImportPoint>;

constexpr double kCellEdge = tessaline::tools::kMaxContainerEdge;
constexpr std::size_t kPointsPerChunk = 1 << 18;

// The peak resident size since the last reset, from the kernel's high-water mark.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

// A private folder for the generated LAS file and the temporary files, removed at exit.
class BenchFolder {
public:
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

// The synthetic terrain written as LAS 1.2, format 2 (colour, no time), in 0.001-unit integers,
// batch by batch through the tests' writer (a header of the first batch, patched with the total
// count and bounds, then every batch's records).
std::filesystem::path syntheticLas()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path out = Filesystem::toNativePath(benchFolder().path()) / "synthetic.las";
        tessaline::tools::SyntheticSceneOptions options;
        // TESSALINE_OCTREE_BENCH_POINTS sets another size for runs by hand.
        const char* size = std::getenv("TESSALINE_OCTREE_BENCH_POINTS");
        options.points = size != nullptr ? std::strtoull(size, nullptr, 10)
                                         : tessaline::bench::pick<std::uint64_t>(100'000'000, 200'000);
        std::vector<tessaline::tools::ScanPoint> scene = tessaline::tools::makeSyntheticScene(options);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        std::array<double, 3> low = scene.front().position;
        std::array<double, 3> high = low;
        std::size_t headerSize = 0;
        constexpr std::size_t kBatch = 1'000'000;
        for (std::size_t start = 0; start < scene.size(); start += kBatch) {
            lastest::TestLasFile las;
            las.pointFormat = 2;
            las.scale = {0.001, 0.001, 0.001};
            const std::size_t end = std::min(scene.size(), start + kBatch);
            for (std::size_t i = start; i < end; ++i) {
                const auto& p = scene[i];
                lastest::TestPoint t;
                t.x = static_cast<std::int32_t>(std::llround(p.position[0] * 1000.0));
                t.y = static_cast<std::int32_t>(std::llround(p.position[1] * 1000.0));
                t.z = static_cast<std::int32_t>(std::llround(p.position[2] * 1000.0));
                t.intensity = p.intensity;
                t.red = static_cast<std::uint16_t>(p.red * 256);
                t.green = static_cast<std::uint16_t>(p.green * 256);
                t.blue = static_cast<std::uint16_t>(p.blue * 256);
                las.points.push_back(t);
                for (int a = 0; a < 3; ++a) {
                    low[a] = std::min(low[a], p.position[a]);
                    high[a] = std::max(high[a], p.position[a]);
                }
            }
            std::vector<unsigned char> bytes = las.bytes();
            if (start == 0) {
                headerSize = bytes.size() - las.points.size() * 26;
                file.write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
            } else {
                file.write(reinterpret_cast<const char*>(bytes.data() + headerSize),
                           static_cast<std::streamsize>(bytes.size() - headerSize));
            }
        }
        // The header of the first batch speaks for the whole file: its count and bounds.
        std::vector<unsigned char> patch(48);
        lastest::put32(patch, 0, static_cast<std::uint32_t>(scene.size()));
        file.seekp(107);
        file.write(reinterpret_cast<const char*>(patch.data()), 4);
        for (int a = 0; a < 3; ++a) {
            lastest::putF64(patch, 0, high[static_cast<std::size_t>(a)]);
            lastest::putF64(patch, 8, low[static_cast<std::size_t>(a)]);
            file.seekp(179 + 16 * a);
            file.write(reinterpret_cast<const char*>(patch.data()), 16);
        }
        if (!file) {
            throw std::runtime_error("the synthetic LAS file could not be written");
        }
        return out;
    }();
    return path;
}

// Reads the file once so that the timed runs find it in the page cache.
void warmPageCache(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 22);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

struct JobFigures {
    std::uint64_t inputPoints = 0;
    std::uint64_t keptPoints = 0;
    std::uint64_t containers = 0;
    bool ok = true;
};

// Reads the point records of one chunk with one positioned read.
bool readChunk(int fd, const LasHeader& header, std::uint64_t first, std::uint64_t count,
               std::vector<unsigned char>& buffer)
{
    const std::uint64_t size = count * header.recordLength;
    buffer.resize(size);
    std::uint64_t done = 0;
    const auto base = static_cast<off_t>(header.pointDataOffset + first * header.recordLength);
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer.data() + done, size - done, base + static_cast<off_t>(done));
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

BasicOctreeImportPoint importPoint(const LasPoint& p, bool colour16)
{
    BasicOctreeImportPoint point;
    point.x = p.x;
    point.y = p.y;
    point.z = p.z;
    const int shift = colour16 ? 8 : 0;
    point.rgba[0] = static_cast<std::uint8_t>(p.red >> shift);
    point.rgba[1] = static_cast<std::uint8_t>(p.green >> shift);
    point.rgba[2] = static_cast<std::uint8_t>(p.blue >> shift);
    point.rgba[3] = static_cast<std::uint8_t>(std::min<int>(p.intensity, 255));
    point.intensity = static_cast<float>(point.rgba[3] / 255.0);
    point.lidarClassification = p.classification;
    return point;
}

// The whole job on one LAS file; the temporary files go to `folder` (ending with '/').
JobFigures runWholeJob(const std::filesystem::path& lasPath, const std::wstring& folder)
{
    JobFigures figures;
    const LasReader reader(lasPath);
    const LasHeader header = reader.header();
    const std::uint64_t count = header.pointCount;
    figures.inputPoints = count;
    const int fd = ::open(lasPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        figures.ok = false;
        return figures;
    }
    // The grid: cells of kCellEdge from the header's minimum rounded down to whole units.
    std::array<double, 3> origin{};
    std::array<std::uint64_t, 3> cells{};
    for (int a = 0; a < 3; ++a) {
        origin[a] = std::floor(header.minimum[a]);
        const long long units = std::llround((header.maximum[a] - origin[a]) * 1000.0);
        cells[a] = static_cast<std::uint64_t>(std::max(0LL, units) / std::llround(kCellEdge * 1000.0)) + 1;
    }
    const std::uint64_t cellCount = cells[0] * cells[1] * cells[2];
    // In whole 0.001 units, as the scan writer cuts its grid, so points on a cell's edge land in
    // the same cell whatever the rounding of a division.
    const auto cellUnits = static_cast<long long>(std::llround(kCellEdge * 1000.0));
    const auto cellOf = [&](const LasPoint& p) {
        std::uint64_t index[3];
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            const long long units = std::llround((v[a] - origin[a]) * 1000.0);
            const long long i = units > 0 ? units / cellUnits : 0;
            index[a] = std::min<std::uint64_t>(static_cast<std::uint64_t>(i), cells[a] - 1);
        }
        return index[0] + cells[0] * (index[1] + cells[1] * index[2]);
    };
    const std::uint64_t chunks = (count + kPointsPerChunk - 1) / kPointsPerChunk;
    const auto chunkRange = [&](std::uint64_t c) {
        const std::uint64_t first = c * kPointsPerChunk;
        return std::make_pair(first, std::min<std::uint64_t>(kPointsPerChunk, count - first));
    };
    // RGB of the formats that have it; 16-bit values unless every value fits a byte is not known
    // before reading, so the bench takes the high byte as the LAS standard asks.
    const bool colour16 = header.hasRgb();
    std::atomic<bool> readFailed{false};

    // Pass 1: the points of every chunk per cell.
    std::vector<std::vector<std::uint32_t>> chunkCounts(chunks);
    tbb::parallel_for(std::uint64_t{0}, chunks, [&](std::uint64_t c) {
        thread_local std::vector<unsigned char> buffer;
        const auto [first, n] = chunkRange(c);
        std::vector<std::uint32_t>& counts = chunkCounts[c];
        counts.assign(cellCount, 0);
        if (!readChunk(fd, header, first, n, buffer)) {
            readFailed = true;
            return;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            ++counts[cellOf(LasReader::decodePoint(buffer.data() + i * header.recordLength, header))];
        }
    });
    // Each non-empty cell's points, and where each chunk's share of them starts.
    std::vector<std::uint32_t> cellSlot(cellCount, UINT32_MAX);
    std::vector<std::uint64_t> containerCell;
    std::vector<std::uint64_t> containerSize;
    for (std::uint64_t cell = 0; cell < cellCount; ++cell) {
        std::uint64_t total = 0;
        for (std::uint64_t c = 0; c < chunks; ++c) {
            const std::uint32_t n = chunkCounts[c][cell];
            chunkCounts[c][cell] = static_cast<std::uint32_t>(total);
            total += n;
        }
        if (total > 0) {
            cellSlot[cell] = static_cast<std::uint32_t>(containerCell.size());
            containerCell.push_back(cell);
            containerSize.push_back(total);
        }
    }
    // The containers' buffers are made (and first touched) in parallel, not by one thread.
    std::vector<std::vector<BasicOctreeImportPoint>> containerPoints(containerCell.size());
    tbb::parallel_for(std::size_t{0}, containerPoints.size(),
                      [&](std::size_t i) { containerPoints[i].resize(containerSize[i]); });
    // Pass 2: every point into its container.
    tbb::parallel_for(std::uint64_t{0}, chunks, [&](std::uint64_t c) {
        thread_local std::vector<unsigned char> buffer;
        const auto [first, n] = chunkRange(c);
        std::vector<std::uint32_t>& next = chunkCounts[c];
        if (!readChunk(fd, header, first, n, buffer)) {
            readFailed = true;
            return;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            const LasPoint p = LasReader::decodePoint(buffer.data() + i * header.recordLength, header);
            const std::uint64_t cell = cellOf(p);
            containerPoints[cellSlot[cell]][next[cell]++] = importPoint(p, colour16);
        }
        std::vector<std::uint32_t>().swap(next);
    });
    ::close(fd);
    figures.ok = !readFailed;
    figures.containers = containerPoints.size();

    // Every container built and written by a task of its own.
    std::atomic<std::uint64_t> kept{0};
    std::atomic<bool> buildFailed{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, containerPoints.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) {
                              std::vector<BasicOctreeImportPoint>& points = containerPoints[i];
                              const std::uint64_t cell = containerCell[i];
                              const QBVector3T<double> minimum(
                                  origin[0] + kCellEdge * static_cast<double>(cell % cells[0]),
                                  origin[1] + kCellEdge * static_cast<double>((cell / cells[0]) % cells[1]),
                                  origin[2] + kCellEdge * static_cast<double>(cell / (cells[0] * cells[1])));
                              const QBBox box(minimum,
                                              minimum + QBVector3T<double>(kCellEdge, kCellEdge, kCellEdge));
                              Summary summary;
                              {
                                  Creator creator(
                                      &points, L"bench_" + std::to_wstring(i), folder, box,
                                      [] { return false; }, 0.001, 0.002);
                                  creator.setKeepStoredNormals(true);
                                  bool ok = creator.createOctree();
                                  for (const BasicOctreeImportPoint& point : points) {
                                      summary.addPoint(point);
                                  }
                                  summary.cellBox = box;
                                  ok = ok && creator.writeTempFiles(summary);
                                  if (!ok) {
                                      buildFailed = true;
                                  }
                              }
                              kept += summary.pointCount;
                              std::vector<BasicOctreeImportPoint>().swap(points);
                          }
                      });
    figures.keptPoints = kept;
    figures.ok = figures.ok && !buildFailed;
    return figures;
}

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
        path = input();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (!std::filesystem::exists(path) || benchFolder().path().empty()) {
        state.SkipWithError("the input or the temporary folder is missing");
        return;
    }
    warmPageCache(path);
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(threads));
    Math::seedRandom(1);
    JobFigures figures;
    double peak = 0.0;
    for (auto _ : state) {
        resetPeakMemory();
        figures = runWholeJob(path, benchFolder().path());
        peak = std::max(peak, peakMemoryMiB());
        state.PauseTiming();
        removeTempFiles(benchFolder().path());
        state.ResumeTiming();
        if (!figures.ok) {
            state.SkipWithError("the job failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * figures.inputPoints));
    state.counters["points"] = static_cast<double>(figures.inputPoints);
    state.counters["kept"] = static_cast<double>(figures.keptPoints);
    state.counters["containers"] = static_cast<double>(figures.containers);
    state.counters["threads"] = threads;
    state.counters["peak_MiB"] = peak;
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
        std::vector<BasicOctreeImportPoint> points = input;
        state.ResumeTiming();
        Summary summary;
        Creator creator(
            &points, L"cell", benchFolder().path(), box, [] { return false; }, 0.001, 0.002);
        creator.setKeepStoredNormals(true);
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

const bool registered = (registerBenchmarks(), true);

} // namespace
