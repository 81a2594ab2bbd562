/*
 * Measures how fast directions are coded to normal indices, and how fast indices are decoded and
 * carried through a transform. Both benchmarks prepare their input from fixed seeds before the
 * timed loop, so runs are repeatable, and add the results into a sum that is kept alive so the
 * work can't be optimised away.
 */
#include "support/BenchSupport.h"

#include <common/NormalUtils.h>
#include <common/QBTransform.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<QBVector3T<float>> randomDirections(std::size_t count)
{
    std::mt19937 engine(3);
    std::normal_distribution<float> gaussian;
    std::vector<QBVector3T<float>> directions(count);
    for (auto& d : directions) {
        // Three independent normal deviates favour no direction, so the sphere is covered evenly.
        // The lengths vary and are not brought to 1.
        d = QBVector3T<float>(gaussian(engine), gaussian(engine), gaussian(engine));
    }
    return directions;
}

// The octree builder codes one normal per point it rewrites.
void BM_IndexForNormal(benchmark::State& state)
{
    const auto directions = randomDirections(tessaline::bench::pick<std::size_t>(1 << 20, 1 << 12));
    for (auto _ : state) {
        int sum = 0;
        for (const auto& d : directions) {
            sum += NormalUtils::indexForNormal(d);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(directions.size()));
}
BENCHMARK(BM_IndexForNormal);

// Queries decode one normal and transform one position per point handed out.
void BM_DecodeAndTransform(benchmark::State& state)
{
    const std::size_t count = tessaline::bench::pick<std::size_t>(1 << 20, 1 << 12);
    std::vector<int> indices(count);
    std::mt19937 engine(4);
    for (auto& i : indices) {
        // The remainder keeps each index in the range 0 to kCodeCount - 1.
        i = static_cast<int>(engine() % NormalUtils::kCodeCount);
    }
    const QBTransform transform(QBRotationMatrix({10, 20, 30}, {1, 1, 1}), {1000, 2000, 30});
    for (auto _ : state) {
        QBVector3T<double> sum;
        for (int i : indices) {
            const QBVector3T<double> n(NormalUtils::normalForIndex(i));
            sum += transform.rotateOnly(n) + transform * n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_DecodeAndTransform);

} // namespace
