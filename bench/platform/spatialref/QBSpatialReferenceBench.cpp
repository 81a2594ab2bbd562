// Transformations through PROJ: point throughput on one thread and on several threads sharing one
// object (each thread transforms through its own copy, so they should scale), boxes, the cost of
// a thread's first call (its context and its copy are made then) and of a set-up.

#include "support/BenchSupport.h"

#include <spatialref/QBSpatialReference.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using V3 = QBVector3T<double>;

struct Pair {
    const wchar_t* source;
    const wchar_t* target;
    // A point of the source system's area.
    V3 origin;
};

// WGS 84 to ED50 in UTM zone 31 (inverse projection, Helmert datum shift, projection), and UTM to
// geographic WGS 84 (inverse projection only).
const Pair kPairs[] = {
    {L"EPSG:32631", L"EPSG:23031", V3(450000.0, 5400000.0, 10.0)},
    {L"EPSG:32610", L"EPSG:4326", V3(550000.0, 4180000.0, 10.0)},
};

const QBSpatialReference& sharedReference(int pair)
{
    static const std::vector<std::unique_ptr<QBSpatialReference>> references = [] {
        std::vector<std::unique_ptr<QBSpatialReference>> made;
        for (const Pair& p : kPairs) {
            made.push_back(QBSpatialReference::create());
            if (made.back() == nullptr ||
                made.back()->setCoordinateSystem(p.source, p.target, true) != QBSpatialReference::kSuccess) {
                made.back().reset();
            }
        }
        return made;
    }();
    return *references[static_cast<std::size_t>(pair)];
}

std::vector<V3> pointsAround(const V3& origin, int count)
{
    std::vector<V3> points;
    for (int i = 0; i < count; ++i) {
        points.emplace_back(origin.x + (i * 37 % 1000), origin.y + (i * 53 % 1000), origin.z + i % 50);
    }
    return points;
}

// Points per second through one object; with ->Threads(n) n threads share it.
void BM_TransformPoint(benchmark::State& state)
{
    const int pair = static_cast<int>(state.range(0));
    const QBSpatialReference& reference = sharedReference(pair);
    const std::vector<V3> points = pointsAround(kPairs[pair].origin, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        V3 p = points[i++ & 4095];
        benchmark::DoNotOptimize(reference.transform(p));
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformPoint)->Arg(0)->Arg(1)->ThreadRange(1, 8)->UseRealTime();

void BM_TransformBounds(benchmark::State& state)
{
    const QBSpatialReference& reference = sharedReference(0);
    const V3& o = kPairs[0].origin;
    const QBBox box(o, V3(o.x + 262.144, o.y + 262.144, o.z + 262.144));
    for (auto _ : state) {
        QBBox out;
        benchmark::DoNotOptimize(reference.transformBounds(box, out));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformBounds);

// A new thread's first transformation (it makes its PROJ context and clones the set-up), thread
// start and join included; BM_StartThread is the same without the transformation.
void BM_FirstTransformOnANewThread(benchmark::State& state)
{
    const QBSpatialReference& reference = sharedReference(0);
    for (auto _ : state) {
        std::thread thread([&] {
            V3 p = kPairs[0].origin;
            benchmark::DoNotOptimize(reference.transform(p));
        });
        thread.join();
    }
}
BENCHMARK(BM_FirstTransformOnANewThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartThread(benchmark::State& state)
{
    for (auto _ : state) {
        std::thread thread([] { benchmark::ClobberMemory(); });
        thread.join();
    }
}
BENCHMARK(BM_StartThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SetCoordinateSystem(benchmark::State& state)
{
    const std::unique_ptr<QBSpatialReference> reference = QBSpatialReference::create();
    for (auto _ : state) {
        benchmark::DoNotOptimize(reference->setCoordinateSystem(kPairs[0].source, kPairs[0].target, true));
    }
}
BENCHMARK(BM_SetCoordinateSystem)->Unit(benchmark::kMillisecond);

} // namespace
