#include "OctreeWholeJob.h"

#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>
#include <tessaline/scan/VoxelOctreeCreator.h>

#include <common/Math.h>
#include <common/QBBox.h>

#include "las/LasReader.h"
#include "scanwriter/ScanFileWriter.h"
#include "scanwriter/SyntheticScene.h"
#include "tools/LasTestFile.h"
#include <fcntl.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::bench {

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::tools::LasHeader;
using tessaline::tools::LasPoint;
using tessaline::tools::LasReader;
using Creator = VoxelOctreeCreator<BasicOctreeImportPoint>;
using Summary = OctreeIntermediateNode<BasicOctreeImportPoint>;

constexpr double kCellEdge = tessaline::tools::kMaxContainerEdge;
constexpr std::size_t kPointsPerChunk = 1 << 18;

// Seconds since the last lap.
class Stopwatch {
public:
    double lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        m_start = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Thread seconds added up by the tasks, in nanoseconds.
std::uint64_t nanosecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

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

// std::llround, without the library call for the values the grid meets (each is exact: below
// 2^52 the fraction x - trunc(x) is a double).
long long roundHalfAway(double x)
{
    if (!(std::abs(x) < 4.0e15)) {
        return std::llround(x);
    }
    auto whole = static_cast<long long>(x);
    const double fraction = x - static_cast<double>(whole);
    if (fraction >= 0.5) {
        ++whole;
    } else if (fraction <= -0.5) {
        --whole;
    }
    return whole;
}

// A record's position with the LAS reader's own arithmetic (integer x scale + offset), for the
// count pass, which needs nothing else of the record.
std::array<double, 3> recordPosition(const unsigned char* r, const LasHeader& header)
{
    std::array<double, 3> v{};
    for (std::size_t a = 0; a < 3; ++a) {
        const unsigned char* b = r + 4 * a;
        const auto raw = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        v[a] = raw * header.scale[a] + header.offset[a];
    }
    return v;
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

} // namespace

WholeJobFigures runOctreeWholeJob(const std::filesystem::path& lasPath, const std::wstring& folder,
                                  const WholeJobOptions& options)
{
    WholeJobFigures figures;
    Stopwatch phase;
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
    const auto cellOf = [&](const std::array<double, 3>& v) {
        std::uint64_t index[3];
        for (std::size_t a = 0; a < 3; ++a) {
            const long long units = roundHalfAway((v[a] - origin[a]) * 1000.0);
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
    figures.phases.headerSeconds = phase.lap();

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
            ++counts[cellOf(recordPosition(buffer.data() + i * header.recordLength, header))];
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
    figures.phases.countSeconds = phase.lap();
    // The containers' buffers are made (and first touched) in parallel, not by one thread.
    std::vector<std::vector<BasicOctreeImportPoint>> containerPoints(containerCell.size());
    tbb::parallel_for(std::size_t{0}, containerPoints.size(),
                      [&](std::size_t i) { containerPoints[i].resize(containerSize[i]); });
    figures.phases.allocateSeconds = phase.lap();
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
            const std::uint64_t cell = cellOf({p.x, p.y, p.z});
            containerPoints[cellSlot[cell]][next[cell]++] = importPoint(p, colour16);
        }
        std::vector<std::uint32_t>().swap(next);
    });
    ::close(fd);
    figures.ok = !readFailed;
    figures.containers = containerPoints.size();
    figures.phases.binSeconds = phase.lap();

    // Every container built and written by a task of its own.
    std::atomic<std::uint64_t> kept{0};
    std::atomic<bool> buildFailed{false};
    std::atomic<std::uint64_t> buildNanoseconds{0};
    std::atomic<std::uint64_t> writeNanoseconds{0};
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
                              if (options.seedEachContainer) {
                                  Math::seedRandom(options.seed + i);
                              }
                              {
                                  Creator creator(
                                      &points, L"bench_" + std::to_wstring(i), folder, box,
                                      [] { return false; }, 0.001, 0.002);
                                  creator.setKeepStoredNormals(true);
                                  const auto buildStart = std::chrono::steady_clock::now();
                                  bool ok = creator.createOctree();
                                  for (const BasicOctreeImportPoint& point : points) {
                                      summary.addPoint(point);
                                  }
                                  summary.cellBox = box;
                                  const auto writeStart = std::chrono::steady_clock::now();
                                  buildNanoseconds += nanosecondsSince(buildStart);
                                  ok = ok && creator.writeTempFiles(summary);
                                  writeNanoseconds += nanosecondsSince(writeStart);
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
    figures.phases.buildsSeconds = phase.lap();
    figures.phases.buildThreadSeconds = static_cast<double>(buildNanoseconds) * 1e-9;
    figures.phases.writeThreadSeconds = static_cast<double>(writeNanoseconds) * 1e-9;
    return figures;
}

// Batch by batch through the tests' writer: a header of the first batch, patched with the total
// count and bounds, then every batch's records.
void writeSyntheticLas(std::uint64_t points, const std::filesystem::path& out)
{
    tessaline::tools::SyntheticSceneOptions options;
    options.points = points;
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
}

// Reads the file once so that the timed runs find it in the page cache.
void warmPageCache(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 22);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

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

} // namespace tessaline::bench
