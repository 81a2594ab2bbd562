// A point query for an amount of points on a generated terrestrial scan of 10,000,000 points
// (2,000 containers of 5,000, under a rotation and a translation, with normals, colour and
// intensity), page cache warm, beside a hand-written loop that writes the same points into the
// same buffers. One iteration is one query; items are points written. Each query reports its two
// stages apart: detect_ms (detection, the expected amounts, the level refinement and the attribute
// statuses) and output_ms (sizing the result and writing it).
//
// BM_Query/<case>/<parallel>, case:
//   0 FROM_DISK, amount 5,000,000, normals, colour and intensity;
//   1 the same under a box that leaves out about 30% of the containers and cuts through others;
//   2 FROM_MEMORY_ONLY over every container loaded to its finest level;
//   3 FROM_DISK, positions only.
// BM_HandLoop/<case>/<threads>: for the containers and amounts the query's detection chose, the
// buffers sized and then, per container, its first records read with loadRawPoints (case 2: its
// loaded points under the point lock) and decoded to world doubles with the attributes the case
// asks for; an intersecting container of case 1 reads its level and keeps the first points inside
// the box. Threads 1 or as many as the machine has, each with a file of its own over a contiguous
// run of containers.
// The small CI run uses 16 containers of 2,000 points.

#include "query/internal/GenericAmountLimitationDataHandle.h"
#include "query/internal/PointCloudLoadOperator.h"
#include "scan/internal/VoxelPointConversions.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/query/PointCloudSpatialFilter.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/AQBSpatialFilter.h>
#include <common/NormalUtils.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using Clock = std::chrono::steady_clock;

constexpr unsigned long long kAmount = 5000000;
constexpr double kCell = 4.096;

enum Case : int { kDisk = 0, kDiskBox = 1, kMemory = 2, kPositions = 3 };

// An axis-aligned box in a frame of its own: a point is tested as toBox x point. The copies a scan
// takes (transformFilter with the scan's world-to-scan transform T) test scan points through
// toBox x T^-1. Here the box is a half-space, so a cell is inside when all its corners are and
// outside when none is.
class BoxFilter : public AQBSpatialFilter {
public:
    BoxFilter(const QBVector3T<double>& lo, const QBVector3T<double>& hi, const QBTransform& toBox)
        : m_lo(lo), m_hi(hi), m_toBox(toBox)
    {
    }

    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        int inside = 0;
        for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {(corner & 1) != 0 ? max[0] : min[0], (corner & 2) != 0 ? max[1] : min[1],
                                 (corner & 4) != 0 ? max[2] : min[2]};
            inside += checkPoint(p) == FILTER_INSIDE ? 1 : 0;
        }
        if (inside == 8) {
            return FILTER_INSIDE;
        }
        return inside == 0 ? FILTER_OUTSIDE : FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* point) const override
    {
        return containsWorld(QBVector3T<double>(point[0], point[1], point[2])) ? FILTER_INSIDE
                                                                               : FILTER_OUTSIDE;
    }
    void checkPointList(const double* x, const double* y, const double* z, unsigned int count,
                        FilterResult* result) const override
    {
        for (unsigned int i = 0; i < count; ++i) {
            const double p[3] = {x[i], y[i], z[i]};
            result[i] = checkPoint(p);
        }
    }
    AQBSpatialFilter* transformFilter(const QBTransform& transform) const override
    {
        return new BoxFilter(m_lo, m_hi, m_toBox * transform.getInverse());
    }
    AQBSpatialFilter* clone() const override { return new BoxFilter(*this); }
    void free() override { delete this; }
    FilterType getType() const override { return FILTER_TYPE_VOLUME; }

    bool containsWorld(const QBVector3T<double>& p) const
    {
        const QBVector3T<double> w = m_toBox * p;
        return w.x >= m_lo.x && w.y >= m_lo.y && w.z >= m_lo.z && w.x <= m_hi.x && w.y <= m_hi.y &&
               w.z <= m_hi.z;
    }

private:
    QBVector3T<double> m_lo;
    QBVector3T<double> m_hi;
    QBTransform m_toBox;
};

// `containers` cells numbered as the writer's grid does (x, y, z bits interleaved), each of
// `points` points at distinct offsets (point i at key i x an odd constant modulo 2^36, cut into
// three 12-bit fields), so a large scan is quick to write.
tessaline::test::ScanFileDescription largeScan(int containers, int points)
{
    tessaline::test::ScanFileDescription description;
    description.translation = {12.5, -40.0, 3.25};
    description.rotation = {0.0, 0.0, 30.0};
    for (int c = 0; c < containers; ++c) {
        tessaline::test::ScanFileContainer cell;
        std::uint32_t grid[3] = {0, 0, 0};
        for (int bit = 0; bit < 30; ++bit) {
            grid[bit % 3] |= ((static_cast<std::uint32_t>(c) >> bit) & 1u) << (bit / 3);
        }
        for (int a = 0; a < 3; ++a) {
            cell.cellMin[static_cast<std::size_t>(a)] = 100.0 * (a + 1) + kCell * grid[a];
        }
        cell.cellSize = kCell;
        cell.points.reserve(static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i) {
            const std::uint64_t key =
                (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull) & ((1ull << 36) - 1);
            tessaline::test::ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(key & 4095);
            p.y = static_cast<std::uint32_t>((key >> 12) & 4095);
            p.z = static_cast<std::uint32_t>((key >> 24) & 4095);
            p.red = static_cast<std::uint8_t>(key >> 3);
            p.green = static_cast<std::uint8_t>(key >> 11);
            p.blue = static_cast<std::uint8_t>(key >> 19);
            p.alpha = static_cast<std::uint8_t>(key >> 27);
            p.normalIndex = static_cast<std::uint16_t>(key % 16384);
            cell.points.push_back(p);
        }
        description.containers.push_back(std::move(cell));
    }
    return description;
}

// Written and opened once per process: the write takes longer than every query together.
struct Scene {
    Scene()
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        containers = tessaline::bench::pick(2000, 16);
        {
            const tessaline::test::ScanFileDescription description =
                largeScan(containers, tessaline::bench::pick(5000, 2000));
            tessaline::test::BuiltScanFile built =
                tessaline::test::writeScanFile(description, dir.file("large.tsl"));
            path = Filesystem::fromNativePath(built.path);
            totalPoints = built.totalPoints;
        }
        scan = std::make_unique<VoxelTreeRunTime>(&engine);
        opened = scan->loadFromMedium(path) == 100;
        if (!opened) {
            return;
        }
        // A half-space over the lowest 65% of the cell columns (about 70% of the containers) along the scan's
        // own x, cutting through the middle of one column.
        int columns = 0;
        for (const VoxelContainer* c : scan->getVoxelContainerList()) {
            columns =
                std::max(columns, 1 + static_cast<int>((c->getSVOBound().getMin().x - 100.0) / kCell + 0.5));
        }
        const double cut = 100.0 + kCell * (static_cast<int>(0.65 * columns) + 0.5);
        box =
            std::make_unique<BoxFilter>(QBVector3T<double>(-1e9, -1e9, -1e9),
                                        QBVector3T<double>(cut, 1e9, 1e9), scan->getTransform().getInverse());
        spatial = std::make_unique<PointCloudSpatialFilter>(box.get());
    }

    void loadAll()
    {
        if (!loaded) {
            for (VoxelContainer* c : scan->getVoxelContainerList()) {
                c->loadTerrestialLODInternal(c->getLevelCount() - 1, nullptr, true);
            }
            loaded = true;
        }
    }

    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState engine;
    int containers = 0;
    std::wstring path;
    unsigned long long totalPoints = 0;
    std::unique_ptr<VoxelTreeRunTime> scan;
    std::unique_ptr<BoxFilter> box;
    std::unique_ptr<PointCloudSpatialFilter> spatial;
    bool opened = false;
    bool loaded = false;
};

Scene& scene()
{
    static Scene s;
    return s;
}

RequireType requireOf(int which)
{
    // Normals, colour and intensity; positions only for case 3.
    return which == kPositions ? RequireType() : RequireType(25);
}

std::unique_ptr<GenericAmountLimitationDataHandle> makeHandle(Scene& s, int which,
                                                              const PointCloudLoadOperator& loader)
{
    return std::make_unique<GenericAmountLimitationDataHandle>(
        std::vector<const VoxelTreeRunTime*>{s.scan.get()}, nullptr, kAmount,
        which == kDiskBox ? s.spatial.get() : nullptr, nullptr, requireOf(which),
        which == kMemory ? DataFactoryOptionTypedef::FROM_MEMORY_ONLY : DataFactoryOptionTypedef::FROM_DISK,
        nullptr, loader);
}

bool prepare(benchmark::State& state, Scene& s, int which)
{
    if (!s.opened) {
        state.SkipWithError("the scan did not open");
        return false;
    }
    if (which == kMemory) {
        s.loadAll();
    }
    return true;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_Query(benchmark::State& state)
{
    Scene& s = scene();
    const int which = static_cast<int>(state.range(0));
    if (!prepare(state, s, which)) {
        return;
    }
    const bool parallel = state.range(1) != 0;
    const PointCloudLoadOperator loader;
    unsigned long long written = 0;
    double detect = 0.0;
    double output = 0.0;
    std::size_t surviving = 0;
    std::size_t intersecting = 0;
    for (auto _ : state) {
        auto handle = makeHandle(s, which, loader);
        const Clock::time_point start = Clock::now();
        handle->implementGetPoints();
        detect += msSince(start);
        const Clock::time_point outputStart = Clock::now();
        EnginePointCloudData data;
        handle->setQueryOutputPosition(data);
        if (handle->reserveCurQueryLength() != 100) {
            state.SkipWithError("the result could not be sized");
            return;
        }
        handle->appendSurvivedRefinedPoints(parallel);
        output += msSince(outputStart);
        surviving = handle->getSurvivingVoxelList()[0].size();
        intersecting = handle->getIntersectVoxelCount();
        written = data.GetPoints().GetSize();
        benchmark::DoNotOptimize(data.GetPoints().GetData());
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * written));
    state.counters["points"] = static_cast<double>(written);
    state.counters["detect_ms"] = detect / n;
    state.counters["output_ms"] = output / n;
    state.counters["containers"] = s.containers;
    state.counters["surviving"] = static_cast<double>(surviving);
    state.counters["intersecting"] = static_cast<double>(intersecting);
}

// What the query's detection chose for one container.
struct Work {
    const VoxelContainer* container;
    unsigned long long first; // result index of its first point
    unsigned int amount;
    unsigned int levelCount; // the records of its wanted level
    bool intersecting;
};

std::vector<Work> plannedWork(Scene& s, int which, unsigned long long& total)
{
    const PointCloudLoadOperator loader;
    auto handle = makeHandle(s, which, loader);
    handle->implementGetPoints();
    std::vector<Work> work;
    total = 0;
    for (const VoxelContainer* c : handle->getSurvivingVoxelList()[0]) {
        const int amount = std::max(0, handle->getExpectationVoxelAmount(c));
        const int level = handle->getWantedLevelOfVoxel(c);
        work.push_back({c, total, static_cast<unsigned int>(amount), c->getPointsOfLevel(std::max(level, 0)),
                        handle->isIntersectVoxel(c)});
        total += static_cast<unsigned long long>(amount);
    }
    return work;
}

// The result object of the query, its buffers open to the hand loop.
class HandData : public EnginePointCloudData {
public:
    using DataHandleBase::colors;
    using DataHandleBase::intensities;
    using DataHandleBase::normals;
    using DataHandleBase::points;
};

void decodeAttributes(HandData& data, unsigned long long index, std::uint32_t normal,
                      QBVector4T<unsigned char> rgba, const QBTransform& transform)
{
    const QBVector3T<float> n = NormalUtils::normalForIndex(static_cast<int>(normal));
    data.normals()[static_cast<unsigned int>(index)] =
        transform.rotateOnly(QBVector3T<double>(n.x, n.y, n.z)).normalized();
    data.colors()[static_cast<unsigned int>(index)] = rgba;
    data.intensities()[static_cast<unsigned int>(index)] = rgba.w;
}

// Containers [begin, end) of the plan through a file of this run's own.
void handRun(Scene& s, int which, const std::vector<Work>& work, std::size_t begin, std::size_t end,
             HandData& data)
{
    const bool attributes = which != kPositions;
    const QBTransform& transform = s.scan->getTransform();
    if (which == kMemory) {
        for (std::size_t w = begin; w < end; ++w) {
            const Work& job = work[w];
            const std::lock_guard<QBMutex> lock(job.container->getPointLock());
            const ContainerPointDecoder decode(*job.container);
            const std::vector<VoxelTerrestialPoint>& points = job.container->getTerrestialPoints();
            const std::size_t n = std::min<std::size_t>(job.amount, points.size());
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned long long index = job.first + i;
                data.points()[static_cast<unsigned int>(index)] = decode(points[i]);
                const std::uint32_t word = points[i].getColor();
                decodeAttributes(data, index, points[i].getNormalIndex(),
                                 {static_cast<unsigned char>(word >> 24),
                                  static_cast<unsigned char>(word >> 16),
                                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)},
                                 transform);
            }
        }
        return;
    }
    QBMemoryMapFile file{QBString(s.path)};
    if (!file.createFileHandleOnlyRead()) {
        return;
    }
    std::vector<VoxelLeafNode> records;
    for (std::size_t w = begin; w < end; ++w) {
        const Work& job = work[w];
        const unsigned int wanted = job.intersecting ? job.levelCount : job.amount;
        if (wanted == 0) {
            continue;
        }
        job.container->loadRawPoints(static_cast<int>(wanted), &file, records);
        const QBVector3T<double>& cellMin = job.container->getSVOBound().getMin();
        unsigned long long index = job.first;
        const unsigned long long last = job.first + job.amount;
        for (const VoxelLeafNode& record : records) {
            if (index == last) {
                break;
            }
            const QBVector3T<double> world = transform * record.getPositionInCell(cellMin);
            if (job.intersecting && !s.box->containsWorld(world)) {
                continue;
            }
            data.points()[static_cast<unsigned int>(index)] = world;
            if (attributes) {
                decodeAttributes(data, index, record.getNormal(), record.getRGBA(), transform);
            }
            ++index;
        }
    }
}

void BM_HandLoop(benchmark::State& state)
{
    Scene& s = scene();
    const int which = static_cast<int>(state.range(0));
    if (!prepare(state, s, which)) {
        return;
    }
    const unsigned int threads = state.range(1) != 0 ? std::max(1u, std::thread::hardware_concurrency()) : 1u;
    unsigned long long total = 0;
    const std::vector<Work> work = plannedWork(s, which, total);
    for (auto _ : state) {
        HandData data;
        // Sized and value-initialised, as the query's sizing does.
        const auto size = static_cast<unsigned int>(total);
        data.points().Resize(size);
        if (which != kPositions) {
            data.normals().Resize(size);
            data.colors().Resize(size);
            data.intensities().Resize(size);
        }
        if (threads == 1) {
            handRun(s, which, work, 0, work.size(), data);
        } else {
            std::vector<std::thread> pool;
            const std::size_t per = (work.size() + threads - 1) / threads;
            for (std::size_t begin = 0; begin < work.size(); begin += per) {
                pool.emplace_back(
                    [&, begin] { handRun(s, which, work, begin, std::min(work.size(), begin + per), data); });
            }
            for (std::thread& t : pool) {
                t.join();
            }
        }
        benchmark::DoNotOptimize(data.GetPoints().GetData());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["points"] = static_cast<double>(total);
    state.counters["threads"] = threads;
}

void caseArgs(benchmark::internal::Benchmark* b)
{
    for (int which = kDisk; which <= kPositions; ++which) {
        b->Args({which, 0});
        b->Args({which, 1});
    }
}

// Side by side: each query beside its hand loop, in the same run.
BENCHMARK(BM_Query)
    ->Apply(caseArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(tessaline::bench::pick(1.0, 0.01));
BENCHMARK(BM_HandLoop)
    ->Apply(caseArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(tessaline::bench::pick(1.0, 0.01));

} // namespace
