// A scan's placement and its coordinate transformation at scale: updateAll over every container
// (the project calls it after each move, each geo-reference and global-transform change), and
// the containers' centres re-projected through PROJ, which culling asks for every container of a
// reprojected scan.
//
// The scan comes from the independent test writer (tests/support): a lidar grid of 8 points per
// container, written once per run into a private temporary folder.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBWorldCoordInfo.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

struct OpenedGrid {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    std::unique_ptr<VoxelTreeRunTime> scan;
};

// 100,000 containers for a real run, 1,000 in CI; in UTM zone 31 through the geo reference.
OpenedGrid& openedGrid()
{
    static const std::unique_ptr<OpenedGrid> grid = [] {
        auto made = std::make_unique<OpenedGrid>();
        const int containers = tessaline::bench::pick(100'000, 1'000);
        tessaline::test::ScanFileDescription description =
            tessaline::test::ScanFileDescription::grid(tessaline::test::ScanKind::Lidar, containers, 8, 5);
        description.coordinateSystem = "EPSG:32631";
        description.rotation = {0.0, 0.0, 30.0};
        const tessaline::test::BuiltScanFile built =
            tessaline::test::writeScanFile(description, made->dir.file("grid.tsl"));
        made->state.getWorldCoordInfo()->setGeoReference(QBVector3T<double>(450000.0, 5400000.0, 10.0));
        made->scan = std::make_unique<VoxelTreeRunTime>(&made->state);
        if (made->scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != QBCodes::SUCCESS) {
            made->scan.reset();
        }
        return made;
    }();
    return *grid;
}

void BM_UpdateAll(benchmark::State& state)
{
    OpenedGrid& grid = openedGrid();
    if (grid.scan == nullptr) {
        state.SkipWithError("the generated scan did not open");
        return;
    }
    VoxelTreeRunTime& scan = *grid.scan;
    double x = 0.0;
    for (auto _ : state) {
        // A move each time, as the project makes one before it updates.
        x = x == 0.0 ? 1.0 : 0.0;
        scan.setPosition(QBVector3T<double>(x, 0.0, 0.0));
        scan.updateAll();
        benchmark::DoNotOptimize(scan.getVoxelContainerAt(0)->getTransformedNodeRadius());
    }
    state.counters["containers"] = scan.getAmountOfVoxelContainers();
    state.SetItemsProcessed(state.iterations() * scan.getAmountOfVoxelContainers());
}
BENCHMARK(BM_UpdateAll)->Unit(benchmark::kMillisecond);

// Every container's centre, re-projected (world frame, PROJ, back), as culling reads it.
void BM_ReprojectedCentres(benchmark::State& state)
{
    OpenedGrid& grid = openedGrid();
    if (grid.scan == nullptr ||
        (grid.scan->getCorventTransformation() == nullptr &&
         grid.scan->setTargetCoordinateSystem(L"EPSG:23031", true) != QBCodes::SUCCESS)) {
        state.SkipWithError("the generated scan did not take its target system");
        return;
    }
    const VoxelTreeRunTime& scan = *grid.scan;
    for (auto _ : state) {
        double sum = 0.0;
        for (const VoxelContainer* container : scan.getVoxelContainerList()) {
            sum += container->getTransformedCenter().x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["containers"] = scan.getAmountOfVoxelContainers();
    state.SetItemsProcessed(state.iterations() * scan.getAmountOfVoxelContainers());
}
BENCHMARK(BM_ReprojectedCentres)->Unit(benchmark::kMillisecond);

} // namespace
