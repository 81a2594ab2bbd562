// The segment under a world point (SegmentIdCalc::calculateSegmentIdFromWorldCoord) on a
// generated terrestrial scan of 10,000,000 points (1,000 containers of 10,000) in 50 segments,
// every container loaded whole. Each search opens the scan file, visits the containers whose
// boxes meet the search box, reads their segment ids and decodes their points. The queries sit on
// loaded points spread over the scan. The small CI run uses 20 containers of 5,000 points.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/SegmentIdCalc.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

void BM_SegmentIdUnderAPoint(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    const int containers = tessaline::bench::pick(1000, 20);
    const int points = tessaline::bench::pick(10000, 5000);
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState engine;
    auto description = tessaline::test::ScanFileDescription::grid(tessaline::test::ScanKind::Terrestrial,
                                                                  containers, points);
    description.segments = true;
    description.segmentCount = 50;
    const auto built = tessaline::test::writeScanFile(description, dir.file("segments.tsl"));
    auto* scan = new VoxelTreeRunTime(&engine);
    if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
        !engine.getPointCloudProject()->addScan(scan)) {
        delete scan;
        state.SkipWithError("the scan did not open");
        return;
    }
    std::uint64_t loaded = 0;
    std::vector<QBVector3T<double>> queries;
    for (VoxelContainer* container : scan->getVoxelContainerList()) {
        container->loadTerrestialLODInternal(31, nullptr, true);
        loaded += container->getTerrestialPoints().size();
        // One query per container, on its middle point.
        const auto& buffer = container->getTerrestialPoints();
        if (!buffer.empty() && queries.size() < 64) {
            int x = 0;
            int y = 0;
            int z = 0;
            buffer[buffer.size() / 2].getWorldCoord(x, y, z);
            const QBVector3T<double> local =
                container->getSVOBound().getMin() + QBVector3T<double>(x, y, z) * 0.001;
            queries.push_back(scan->getTransform() * local);
        }
    }
    // The ids a search reads: count(current level) of every container it visits.
    double idsRead = 0.0;
    for (const QBVector3T<double>& query : queries) {
        double radius = 0.0;
        const QBBox box = SegmentIdCalc::initSearchBox(*scan, query, radius);
        for (const VoxelContainer* container : scan->getVoxelContainerList()) {
            if (container->getTransformedSVOBound().intersect(box)) {
                idsRead += container->getPointsOfLevel(container->getDrawnLevel());
            }
        }
    }
    idsRead /= static_cast<double>(queries.size());

    std::size_t next = 0;
    int found = 0;
    for (auto _ : state) {
        int id = -1;
        found += SegmentIdCalc::calculateSegmentIdFromWorldCoord(scan, queries[next], id);
        benchmark::DoNotOptimize(id);
        next = (next + 1) % queries.size();
    }
    state.counters["loaded_points"] = static_cast<double>(loaded);
    state.counters["ids_read_per_search"] = idsRead;
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SegmentIdUnderAPoint)->Unit(benchmark::kMicrosecond);

} // namespace
