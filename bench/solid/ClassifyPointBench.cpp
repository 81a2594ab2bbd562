// Point classification and body validation of the modeler.
//
// BM_ClassifyPointBox, BM_ClassifyPointPrism: points per second on one thread, classified against
// a six-face box body and against a prism with 2,000 side faces (radius 1, height 1). The points
// are drawn once, uniformly in the body's box grown by the given percentage of its size on each
// side. With 0 every point lies in the box and casts rays through every face (79 % of them fall
// inside the prism); with 25, 30 % fall inside the box body and 23 % inside the prism, and the
// points outside the body's box are answered without a ray.
//
// BM_CheckNewBodyPrism: one checkNewBody of a prism with 2,500 side faces (5,000 vertices, 15,000
// edges) per iteration. The same body is checked each time; every check recomputes the box, the
// coplanar marks, the face planes and the self-intersection tests of the two 2,500-gon caps.

#include "solid/modeler/Body.h"
#include "solid/modeler/Random.h"
#include "support/BenchSupport.h"
#include "support/BodyBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

std::vector<Vector3> pointsAround(Body& body, std::size_t count, double margin)
{
    const double* box = body.boundingBox(1e-5);
    std::mt19937 random(7);
    std::vector<Vector3> points;
    std::uniform_real_distribution<double> unit(-margin, 1.0 + margin);
    for (std::size_t i = 0; i < count; ++i) {
        Vector3 p;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            p[axis] = box[axis] + unit(random) * (box[axis + 3] - box[axis]);
        }
        points.push_back(p);
    }
    return points;
}

void classifyPoints(benchmark::State& state, Body& body, std::int64_t marginPercent)
{
    const std::vector<Vector3> points = pointsAround(body, 4096, static_cast<double>(marginPercent) / 100.0);
    reseedRandomForTesting(1);
    std::size_t next = 0;
    std::int64_t inside = 0;
    for (auto _ : state) {
        Entity* entity = nullptr;
        const int answer = body.classifyPoint(points[next], entity);
        inside += answer == 4 ? 1 : 0;
        benchmark::DoNotOptimize(entity);
        next = (next + 1) % points.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["inside"] =
        benchmark::Counter(static_cast<double>(inside) / static_cast<double>(state.iterations()));
}

void BM_ClassifyPointBox(benchmark::State& state)
{
    Body body;
    Body::box(body, {0, 0, 0}, {2, 3, 1});
    classifyPoints(state, body, state.range(0));
}
BENCHMARK(BM_ClassifyPointBox)->ArgName("margin%")->Arg(0)->Arg(25);

void BM_ClassifyPointPrism(benchmark::State& state)
{
    Body body;
    buildBody(body, prismShape(regularPolygon(static_cast<int>(state.range(0)), 1.0), 0, 1));
    classifyPoints(state, body, state.range(1));
}
BENCHMARK(BM_ClassifyPointPrism)
    ->ArgNames({"sides", "margin%"})
    ->Args({tessaline::bench::pick(2000, 200), 0})
    ->Args({tessaline::bench::pick(2000, 200), 25});

void BM_CheckNewBodyPrism(benchmark::State& state)
{
    Body body;
    buildBody(body, prismShape(regularPolygon(static_cast<int>(state.range(0)), 10.0), 0, 1));
    if (!body.checkNewBody()) {
        throw std::runtime_error("the benchmark prism must be valid");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(body.checkNewBody());
    }
    state.counters["vertices"] = static_cast<double>(body.vertexCount());
}
BENCHMARK(BM_CheckNewBodyPrism)->Arg(tessaline::bench::pick(2500, 250))->Unit(benchmark::kMillisecond);

} // namespace
