// Loading voxel containers the loader's way: each container's finest level read through one open
// scan file under the file lock and converted under the point lock, with the (empty) selection
// and clip effects, for terrestrial and lidar records. Next to it, in the same run, a plain
// positioned read of the same bytes: the page-cache limit the load is measured against. And the
// time a load holds the point lock, which is what drawing finds busy.
//
// The test writer (tests/support) writes one container of distinct points; its block (node words
// and point records) is repeated to make a file of many containers, and the containers are made
// from its voxel record with those offsets. The file is read once before timing, so the figures
// are warm-cache figures.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;
using Clock = std::chrono::steady_clock;

int containerCount()
{
    return tessaline::bench::pick(1000, 10);
}

int pointsPerContainer()
{
    return tessaline::bench::pick(100'000, 10'000);
}

// `count` distinct offsets spread over the cell: point i is key i x an odd constant modulo
// 2^(3 x bits), a bijection, cut into its three bit fields.
std::vector<tessaline::test::ScanFilePoint> distinctPoints(int count, int bitsPerAxis)
{
    const std::uint64_t mask = (1ull << bitsPerAxis) - 1;
    const std::uint64_t keyMask = (1ull << (3 * bitsPerAxis)) - 1;
    std::vector<tessaline::test::ScanFilePoint> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t key = (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + 12345) & keyMask;
        tessaline::test::ScanFilePoint& p = points[static_cast<std::size_t>(i)];
        p.x = static_cast<std::uint32_t>(key & mask);
        p.y = static_cast<std::uint32_t>((key >> bitsPerAxis) & mask);
        p.z = static_cast<std::uint32_t>((key >> (2 * bitsPerAxis)) & mask);
        p.red = static_cast<std::uint8_t>(key >> 7);
        p.green = static_cast<std::uint8_t>(key >> 17);
        p.blue = static_cast<std::uint8_t>(key >> 27);
        p.alpha = static_cast<std::uint8_t>(key >> 37);
        p.normalIndex = static_cast<std::uint16_t>(key % 16384);
        p.lidarClassification = static_cast<std::uint8_t>(i % 19);
    }
    return points;
}

// A file of many copies of one container's block, and the containers over it.
struct ContainerFile {
    tessaline::test::TempDir dir;
    std::wstring path;
    std::filesystem::path nativePath;
    tessaline::test::TestEngineState state;
    std::unique_ptr<VoxelTreeRunTime> owner;
    std::vector<std::unique_ptr<VoxelContainer>> containers;
    std::uint64_t pointBytesPerContainer = 0;
    int finestLevel = 0;
    std::uint32_t pointsPerContainer = 0;
};

std::unique_ptr<ContainerFile> makeContainerFile(ScanKind kind)
{
    auto made = std::make_unique<ContainerFile>();
    const bool lidar = kind == ScanKind::Lidar;
    tessaline::test::ScanFileDescription description;
    description.kind = kind;
    tessaline::test::ScanFileContainer cell;
    cell.cellSize = lidar ? 262.144 : 4.096;
    cell.points = distinctPoints(pointsPerContainer(), lidar ? 18 : 12);
    description.containers.push_back(std::move(cell));
    const tessaline::test::BuiltScanFile built =
        tessaline::test::writeScanFile(description, made->dir.file("one.tsl"));

    // Its voxel record, as a scan reads it.
    VoxelTreeRunTime single(&made->state);
    if (single.loadFromMedium(Filesystem::fromNativePath(built.path)) != QBCodes::SUCCESS) {
        throw std::runtime_error("the written container did not open");
    }
    QBMemoryMapFile singleFile{QBString(Filesystem::fromNativePath(built.path))};
    std::vector<OctreeLeafSaveData> records;
    if (!singleFile.createFileHandleOnlyRead() || !single.readVoxelTable(singleFile, records) ||
        records.size() != 1) {
        throw std::runtime_error("the written voxel table did not read");
    }

    const tessaline::test::BuiltContainer& stored = built.containers[0];
    const std::uint64_t nodeBytes = stored.pointDataOffset - stored.nodeDataOffset;
    const std::uint64_t blockBytes = nodeBytes + 16ull * stored.storedPoints.size();
    const auto* block = reinterpret_cast<const char*>(built.bytes.data() + stored.nodeDataOffset);
    made->nativePath = made->dir.file("many.blocks");
    {
        std::ofstream out(made->nativePath, std::ios::binary | std::ios::trunc);
        for (int c = 0; c < containerCount(); ++c) {
            out.write(block, static_cast<std::streamsize>(blockBytes));
        }
        if (!out) {
            throw std::runtime_error("the container file could not be written");
        }
    }
    made->path = Filesystem::fromNativePath(made->nativePath);
    made->owner = std::make_unique<VoxelTreeRunTime>(&made->state);
    for (int c = 0; c < containerCount(); ++c) {
        auto container = std::make_unique<VoxelContainer>(made->owner.get());
        const std::uint64_t base = blockBytes * static_cast<std::uint64_t>(c);
        container->setFileRecord(records[0], c, base, base + nodeBytes, 0);
        made->containers.push_back(std::move(container));
    }
    made->pointBytesPerContainer = 16ull * stored.storedPoints.size();
    made->finestLevel = stored.numLevels - 1;
    made->pointsPerContainer = static_cast<std::uint32_t>(stored.storedPoints.size());
    return made;
}

// One of each kind, made on first use; the other kind's file and points are dropped first, so
// only one set of points and one file sit in memory and in the page cache at a time.
ContainerFile& containerFile(ScanKind kind)
{
    static std::unique_ptr<ContainerFile> current;
    static ScanKind currentKind = ScanKind::Terrestrial;
    if (!current || currentKind != kind) {
        current.reset();
        current = makeContainerFile(kind);
        currentKind = kind;
    }
    return *current;
}

void load(VoxelContainer& container, ScanKind kind, int level, QBMemoryMapFile& file)
{
    if (kind == ScanKind::Lidar) {
        container.loadLidarLODInternal(level, &file, true);
    } else {
        container.loadTerrestialLODInternal(level, &file, true);
    }
}

// The eviction of clearCache: the buffers emptied (their capacity kept), nothing loaded.
void evict(VoxelContainer& container)
{
    const std::lock_guard<QBMutex> pointLock(container.getPointLock());
    container.getTerrestialPoints().clear();
    container.getLidarPoints().clear();
    container.setLoadedLevel(-1);
    container.setDrawnLevel(-1);
}

// One pread per container of the same bytes a load reads; answers the seconds taken.
double plainRead(const ContainerFile& source, std::vector<unsigned char>& buffer)
{
    const int fd = ::open(source.nativePath.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1.0;
    }
    buffer.resize(source.pointBytesPerContainer);
    const Clock::time_point start = Clock::now();
    for (const auto& container : source.containers) {
        std::uint64_t done = 0;
        while (done < buffer.size()) {
            const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                        static_cast<off_t>(container->getPointDataOffset() + done));
            if (got <= 0) {
                ::close(fd);
                return -1.0;
            }
            done += static_cast<std::uint64_t>(got);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return seconds;
}

void BM_LoadContainers(benchmark::State& state, ScanKind kind)
{
    ContainerFile& source = containerFile(kind);
    QBMemoryMapFile file{QBString(source.path)};
    if (!file.createFileHandleOnlyRead()) {
        state.SkipWithError("the container file did not open");
        return;
    }
    std::vector<unsigned char> buffer;
    // Warm the page cache and the point buffers' capacity.
    plainRead(source, buffer);
    for (const auto& container : source.containers) {
        load(*container, kind, source.finestLevel, file);
        evict(*container);
    }
    double readSeconds = 0.0;
    std::uint64_t loadedPoints = 0;
    for (auto _ : state) {
        for (const auto& container : source.containers) {
            load(*container, kind, source.finestLevel, file);
            loadedPoints += kind == ScanKind::Lidar ? container->getLidarPoints().size()
                                                    : container->getTerrestialPoints().size();
        }
        state.PauseTiming();
        for (const auto& container : source.containers) {
            evict(*container);
        }
        const double seconds = plainRead(source, buffer);
        if (seconds < 0.0) {
            state.SkipWithError("the plain read failed");
            break;
        }
        readSeconds += seconds;
        state.ResumeTiming();
    }
    const double bytes = static_cast<double>(source.pointBytesPerContainer) *
                         static_cast<double>(source.containers.size()) *
                         static_cast<double>(state.iterations());
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(loadedPoints), benchmark::Counter::kIsRate);
    state.counters["load_MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["plain_read_MB_per_s"] = readSeconds > 0.0 ? bytes / 1e6 / readSeconds : 0.0;
    state.counters["containers"] = static_cast<double>(source.containers.size());
    state.counters["points_per_container"] = source.pointsPerContainer;
}

// The point lock's busy time per load, as a thread that tries it (as drawing does) sees it: a
// probe spins on tryLock of the container being loaded and adds up the spans in which it failed.
void BM_PointLockHoldPerLoad(benchmark::State& state, ScanKind kind)
{
    ContainerFile& source = containerFile(kind);
    QBMemoryMapFile file{QBString(source.path)};
    if (!file.createFileHandleOnlyRead()) {
        state.SkipWithError("the container file did not open");
        return;
    }
    std::atomic<VoxelContainer*> watched{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<long long> busyNanoseconds{0};
    std::atomic<long long> longestNanoseconds{0};
    std::thread probe([&] {
        VoxelContainer* busyOn = nullptr;
        Clock::time_point busySince;
        while (!stop.load(std::memory_order_relaxed)) {
            VoxelContainer* container = watched.load();
            if (container == nullptr) {
                continue;
            }
            if (container->getPointLock().tryLock()) {
                container->getPointLock().unlock();
                if (busyOn != nullptr) {
                    const long long span =
                        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - busySince)
                            .count();
                    busyNanoseconds += span;
                    longestNanoseconds = std::max(longestNanoseconds.load(), span);
                    busyOn = nullptr;
                }
            } else if (busyOn != container) {
                busyOn = container;
                busySince = Clock::now();
            }
        }
    });
    long long loads = 0;
    for (auto _ : state) {
        for (const auto& container : source.containers) {
            watched = container.get();
            load(*container, kind, source.finestLevel, file);
            ++loads;
            // Let the probe see the lock free again before it moves on.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        state.PauseTiming();
        watched = nullptr;
        for (const auto& container : source.containers) {
            evict(*container);
        }
        state.ResumeTiming();
    }
    stop = true;
    probe.join();
    state.counters["hold_us_per_load"] =
        loads > 0 ? static_cast<double>(busyNanoseconds.load()) / 1e3 / loads : 0.0;
    state.counters["longest_hold_us"] = static_cast<double>(longestNanoseconds.load()) / 1e3;
    state.counters["points_per_container"] = source.pointsPerContainer;
}

// Grouped by kind, so each kind's file is made once.
BENCHMARK_CAPTURE(BM_LoadContainers, Terrestrial, ScanKind::Terrestrial)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PointLockHoldPerLoad, Terrestrial, ScanKind::Terrestrial)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadContainers, Lidar, ScanKind::Lidar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PointLockHoldPerLoad, Lidar, ScanKind::Lidar)->Unit(benchmark::kMillisecond);

} // namespace
