// checkPoint per point from per-scan solid bodies against the exact rules, and the rebuild time.
//
// BM_ClipStackCheckPoint/<mode>: a clip stack of 3 nodes x 20 rectangle volumes (4 m square
// prisms), tested point by point with a container of the one affected scan, in options modes 0
// (one volume at a time), 1 (exact body containment) and 2 (accelerated containment). Node 1
// keeps the inside of 20 squares in a row, node 2 clips the inside of 20 smaller squares within
// them, node 3 keeps the inside of 20 overlapping larger squares. 200,000 random points over the
// row (2,000 in the CI run).
// BM_ClipStackRebuild/<mode>: the per-scan bodies of that stack built once (modes 1 and 2).
// BM_TreeCheckPoint/<solid>: a tree of 20 rectangle selections (union, every fifth one
// subtracted) with one scan record, tested with a container of that scan, solid-body mode off
// (0, the node rule) and on (1).
// BM_TreeRebuild: a fresh copy of that tree (its selections out of date too) building its bodies.

#include "filters/SelectionVolumeTestSupport.h"
#include "solid/QBSolidBodyManager.h"
#include "support/BenchSupport.h"
#include "support/TestEngineState.h"
#include <tessaline/core/QBPointCloudFilterOptions.h>
#include <tessaline/filters/EngineMultiSpatialFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/RectangleSelectFilter.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::prism;

constexpr int kVolumesPerNode = 20;
constexpr int kSelections = 20;

std::vector<ekTriangleSelectionVolume> squareVolumes(double x0, double y0, double x1, double y1)
{
    const QBVector3T<double> down(0, 0, -4);
    return {prism({x0, y0, 2}, {x1, y0, 2}, {x0, y1, 2}, down),
            prism({x1, y0, 2}, {x1, y1, 2}, {x0, y1, 2}, down)};
}

std::vector<QBPlane> boxPlanes(double lo, double hi)
{
    return {QBPlane(1, 0, 0, -hi), QBPlane(-1, 0, 0, lo), QBPlane(0, 1, 0, -hi),
            QBPlane(0, -1, 0, lo), QBPlane(0, 0, 1, -hi), QBPlane(0, 0, -1, lo)};
}

struct Scene {
    tessaline::test::TestEngineState state;
    VoxelTreeRunTime scan{&state};
    VoxelContainer container{&scan};
    std::vector<QBVector3T<double>> points;

    Scene()
    {
        scan.setId(L"S");
        scan.setVisible(true);
        points.resize(tessaline::bench::pick<std::size_t>(200000, 2000));
        std::mt19937_64 random(62);
        std::uniform_real_distribution<double> along(0.0, 5.0 * kVolumesPerNode);
        std::uniform_real_distribution<double> across(-0.5, 4.5);
        std::uniform_real_distribution<double> depth(-1.0, 1.0);
        for (QBVector3T<double>& p : points) {
            p = QBVector3T<double>(along(random), across(random), depth(random));
        }
    }
};

// Node `kind` of the stack: 0 the row of squares kept, 1 smaller squares clipped, 2 larger
// overlapping squares kept.
PointClipNode stackNode(int kind, const VoxelTreeRunTime* scan)
{
    std::vector<std::unique_ptr<RectangleSelectFilter>> volumes;
    std::vector<std::unique_ptr<MultiPlaneFilter>> limitBoxes;
    std::vector<const GeometryVolumeFilter*> volumePointers;
    std::vector<const MultiPlaneFilter*> limitPointers;
    for (int i = 0; i < kVolumesPerNode; ++i) {
        const double x = 5.0 * i;
        const auto square = kind == 0   ? squareVolumes(x, 0, x + 4, 4)
                            : kind == 1 ? squareVolumes(x + 1, 1, x + 2, 2)
                                        : squareVolumes(x - 1.5, -0.3, x + 5.5, 4.3);
        volumes.push_back(
            std::make_unique<RectangleSelectFilter>(square.data(), GeometryVolumeFilter::GEO_VOLUME_ADD));
        limitBoxes.push_back(
            std::make_unique<MultiPlaneFilter>(boxPlanes(-200, 200), GeometryVolumeFilter::GEO_VOLUME_ADD));
        volumePointers.push_back(volumes.back().get());
        limitPointers.push_back(limitBoxes.back().get());
    }
    const VoxelTreeRunTime* scans[] = {scan};
    return PointClipNode(volumePointers.data(), limitPointers.data(), volumePointers.size(), kind != 1, scans,
                         1, QBTransform());
}

void fillStack(EngineMultiSpatialFilter& stack, const Scene& scene, int mode)
{
    for (int kind = 0; kind < 3; ++kind) {
        stack.addFilter(stackNode(kind, &scene.scan));
    }
    stack.setPointCloudFilterOptions(
        QBPointCloudFilterOptions().setMode(static_cast<QBPointCloudFilterOptions::Mode>(mode)));
}

void BM_ClipStackCheckPoint(benchmark::State& state)
{
    Scene scene;
    EngineMultiSpatialFilter stack(EngineMultiSpatialFilter::OPERATION_INTERSECT);
    fillStack(stack, scene, static_cast<int>(state.range(0)));
    stack.updateSolidBody();
    std::uint64_t kept = 0;
    for (auto _ : state) {
        for (const QBVector3T<double>& p : scene.points) {
            kept += stack.checkPoint(p, &scene.container) == EngineSpatialFilter::FILTER_INSIDE ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scene.points.size()));
    state.counters["kept_share"] =
        static_cast<double>(kept) / static_cast<double>(state.iterations() * scene.points.size());
}

void BM_ClipStackRebuild(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        auto stack =
            std::make_unique<EngineMultiSpatialFilter>(EngineMultiSpatialFilter::OPERATION_INTERSECT);
        fillStack(*stack, scene, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        stack->updateSolidBody();
        benchmark::DoNotOptimize(stack->getSolidBodyManager().getBodies().size());
        state.PauseTiming();
        stack.reset();
        state.ResumeTiming();
    }
}

OperationTree treeOfSelections(VoxelTreeRunTime* scan)
{
    OperationTree tree;
    for (int i = 0; i < kSelections; ++i) {
        ekRectanglePointSelect selection;
        const double x = 5.0 * i;
        const bool cut = i % 5 == 4;
        selection.setRectangleVolumes(cut ? squareVolumes(x - 4, 1, x + 1, 2)
                                          : squareVolumes(x, 0, x + 4, 4));
        selection.setLimitBoxPlanes(boxPlanes(-200, 200));
        selection.addTree(scan);
        tree.addNode(selection,
                     cut ? OperationTreeNode::OPERATION_SUBTRACT : OperationTreeNode::OPERATION_UNION);
    }
    return tree;
}

void BM_TreeCheckPoint(benchmark::State& state)
{
    Scene scene;
    OperationTree tree = treeOfSelections(&scene.scan);
    tree.setUseSolidBody(state.range(0) != 0);
    tree.getSolidBodyManager();
    std::uint64_t inside = 0;
    for (auto _ : state) {
        for (const QBVector3T<double>& p : scene.points) {
            inside += tree.checkPoint(p, &scene.container) == EngineSpatialFilter::FILTER_INSIDE ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scene.points.size()));
    state.counters["inside_share"] =
        static_cast<double>(inside) / static_cast<double>(state.iterations() * scene.points.size());
}

void BM_TreeRebuild(benchmark::State& state)
{
    Scene scene;
    const OperationTree tree = treeOfSelections(&scene.scan);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<OperationTree>(tree);
        state.ResumeTiming();
        benchmark::DoNotOptimize(copy->getSolidBodyManager().getBodies().size());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ClipStackCheckPoint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipStackRebuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeCheckPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRebuild)->Unit(benchmark::kMillisecond);
