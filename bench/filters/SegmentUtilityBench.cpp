// The segment point gathering on a generated terrestrial scan of 10,000,000 points (1,000
// containers of 10,000) in 10 segments (every tenth point of a container in segment 0). The
// writer gives segment s the box s .. s + 1 on every axis, so the containers' cells are all placed
// over the unit box at the origin: every container meets segment 0's box and is read, as a segment
// spread over the whole scan would be.
//
// BM_PointsInSegmentForAWantedCount: getPointsInSegment for 100,000 wanted points of segment 0
// (the level at which the containers hold more than 200,000 points, then every container's
// records and ids at it). BM_SegmentFromId: getSegmentFromId of segment 0 (every record and id at
// the finest level). Items are the records read; the counters give the points returned. The small
// CI run uses 20 containers of 2,000 points and 1,000 wanted points.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/SegmentUtility.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

struct SegmentScene {
    SegmentScene()
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        const int containers = tessaline::bench::pick(1000, 20);
        const auto points = static_cast<std::uint32_t>(tessaline::bench::pick(10000, 2000));
        tessaline::test::ScanFileDescription d;
        d.segments = true;
        d.segmentCount = 10;
        for (int c = 0; c < containers; ++c) {
            tessaline::test::ScanFileContainer cell;
            // Cells of 4.096 from about -3: each holds the unit box of segment 0.
            cell.cellMin = {-3.0 + 0.001 * c, -3.0, -3.0};
            for (std::uint32_t k = 0; k < points; ++k) {
                tessaline::test::ScanFilePoint p;
                p.x = (k % 64) * 64;
                p.y = ((k / 64) % 64) * 64;
                p.z = (k / 4096) * 64 + 7;
                p.segmentId = static_cast<std::uint16_t>(k % 10);
                p.normalIndex = static_cast<std::uint16_t>(k % 16384);
                cell.points.push_back(p);
            }
            d.containers.push_back(std::move(cell));
        }
        const auto built = tessaline::test::writeScanFile(d, dir.file("segments.tsl"));
        scan = std::make_unique<VoxelTreeRunTime>(&engine);
        opened = scan->loadFromMedium(Filesystem::fromNativePath(built.path)) == 100;
    }

    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState engine;
    std::unique_ptr<VoxelTreeRunTime> scan;
    bool opened = false;
};

SegmentScene& scene()
{
    static SegmentScene shared;
    return shared;
}

void BM_PointsInSegmentForAWantedCount(benchmark::State& state)
{
    SegmentScene& s = scene();
    if (!s.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    const int wanted = tessaline::bench::pick(100000, 1000);
    std::vector<int> indices;
    SegmentUtility::calculateIntersectedVoxels(s.scan.get(), 0, indices);
    const int level = SegmentUtility::calculateDesiredLOD(s.scan.get(), indices, wanted);
    double recordsRead = 0.0;
    for (const int index : indices) {
        recordsRead +=
            s.scan->getVoxelContainerList()[static_cast<std::size_t>(index)]->getPointsOfLevel(level);
    }
    unsigned int returned = 0;
    for (auto _ : state) {
        PointSetResult result;
        SegmentUtility::getPointsInSegment(s.scan.get(), 0, wanted, RequireType(RequireType::kNormal),
                                           result);
        returned = result.positions.GetSize();
        benchmark::DoNotOptimize(result.positions.GetData());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * recordsRead));
    state.counters["points"] = returned;
    state.counters["containers"] = static_cast<double>(indices.size());
    state.counters["level"] = level;
}
BENCHMARK(BM_PointsInSegmentForAWantedCount)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SegmentFromId(benchmark::State& state)
{
    SegmentScene& s = scene();
    if (!s.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    double recordsRead = 0.0;
    for (const VoxelContainer* c : s.scan->getVoxelContainerList()) {
        recordsRead += c->getPointsOfLevel(c->getLevelCount() - 1);
    }
    std::size_t returned = 0;
    for (auto _ : state) {
        const auto positions = SegmentUtility::getSegmentFromId(s.scan.get(), 0);
        returned = positions.size();
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * recordsRead));
    state.counters["points"] = static_cast<double>(returned);
}
BENCHMARK(BM_SegmentFromId)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
