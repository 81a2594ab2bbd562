// checkPoint of an operation tree of 100 rectangle selections appended by union, one point at a
// time, over 1,000,000 points on one thread. Best case: the newest operand holds every point, so
// the tree asks one leaf. Worst case: no operand holds any point, so every leaf is asked (the
// whole left spine). Each selection is a 4 m square prism with a limit box around the scene and no
// scan records (points are tested without a container). Points per second; the small CI run uses
// 10,000 points.

#include "filters/SelectionVolumeTestSupport.h"
#include "support/BenchSupport.h"
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/ekRectanglePointSelect.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::prism;

constexpr int kSelections = 100;

// The square [x0, x0 + 4] x [0, 4] from z = 2 down to z = -2.
ekRectanglePointSelect squareAt(double x0)
{
    ekRectanglePointSelect selection;
    const QBVector3T<double> down(0, 0, -4);
    selection.setRectangleVolumes({prism({x0, 0, 2}, {x0 + 4, 0, 2}, {x0, 4, 2}, down),
                                   prism({x0 + 4, 0, 2}, {x0 + 4, 4, 2}, {x0, 4, 2}, down)});
    selection.setLimitBoxPlanes({QBPlane(0, 0, -1, -100), QBPlane(0, 0, 1, -100), QBPlane(-1, 0, 0, -1000),
                                 QBPlane(1, 0, 0, -1000), QBPlane(0, -1, 0, -100), QBPlane(0, 1, 0, -100)});
    return selection;
}

// Selection i covers x in [10 i, 10 i + 4]; the newest is the last.
OperationTree treeOfSquares()
{
    OperationTree tree;
    for (int i = 0; i < kSelections; ++i) {
        tree.addNode(squareAt(10.0 * i), OperationTreeNode::OPERATION_UNION);
    }
    return tree;
}

// Points in [x0, x0 + 4] x [0, 4] x [-1, 1].
std::vector<QBVector3T<double>> pointsAt(double x0)
{
    const std::size_t count = tessaline::bench::pick<std::size_t>(1000000, 10000);
    std::vector<QBVector3T<double>> points(count);
    std::mt19937_64 random(49);
    std::uniform_real_distribution<double> across(0.0, 4.0);
    std::uniform_real_distribution<double> depth(-1.0, 1.0);
    for (QBVector3T<double>& p : points) {
        p = QBVector3T<double>(x0 + across(random), across(random), depth(random));
    }
    return points;
}

void run(benchmark::State& state, const std::vector<QBVector3T<double>>& points, int expected)
{
    const OperationTree tree = treeOfSquares();
    std::uint64_t matching = 0;
    for (auto _ : state) {
        for (const QBVector3T<double>& p : points) {
            matching += tree.checkPoint(p, nullptr) == expected ? 1 : 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
    state.counters["expected_share"] =
        static_cast<double>(matching) / static_cast<double>(state.iterations() * points.size());
}

void BM_OperationTreeBestCase(benchmark::State& state)
{
    run(state, pointsAt(10.0 * (kSelections - 1)), 0);
}

void BM_OperationTreeWorstCase(benchmark::State& state)
{
    // Between the squares: x in [10 i + 5, 10 i + 9] holds no selection.
    run(state, pointsAt(10.0 * (kSelections / 2) + 5.0), 1);
}

} // namespace

BENCHMARK(BM_OperationTreeBestCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperationTreeWorstCase)->Unit(benchmark::kMillisecond);
