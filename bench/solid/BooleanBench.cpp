// The modeler's booleans on the four benchmark cases, each operation on fresh copies of its
// operands (made with the timer paused).
//
// BM_BooleanCaseA: a 10-unit cube at the origin and its copy turned 30 degrees about z, then 20
// about x, moved by (3, 2, 1); one union, difference or intersection per iteration.
// BM_BooleanCaseB: the box [0, 100] x [0, 100] x [0, 20] minus 50 disjoint hexagonal prisms
// (circumradius 3, z -5 to 25, jittered 10 x 5 grid, random angles, fixed seed), one at a time;
// one iteration is the whole sequence.
// BM_BooleanCaseC: the union of 20 extruded 10-point stars (radii 10 and 5, centres on a circle of
// radius 12, random phases, bases at z 0 to 3, heights 5 to 15), one at a time.
// BM_BooleanCaseD: the box minus 500 prisms (circumradius 1.2, 25 x 20 grid), one at a time.
// Counters: the result's faces (and, for the sequences, the time per operation).

#include "solid/modeler/Body.h"
#include "solid/modeler/Random.h"
#include "support/BenchSupport.h"
#include "support/BodyBuilder.h"
#include "support/BooleanCases.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

std::vector<std::unique_ptr<Body>> bodiesOf(const std::vector<BodyShape>& shapes)
{
    std::vector<std::unique_ptr<Body>> bodies;
    for (const BodyShape& shape : shapes) {
        bodies.push_back(std::make_unique<Body>());
        buildBody(*bodies.back(), shape);
    }
    return bodies;
}

void BM_BooleanCaseA(benchmark::State& state)
{
    const auto operation = static_cast<BooleanOperation>(state.range(0));
    Body cube;
    Body turned;
    buildBody(cube, caseACube());
    buildBody(turned, caseATurnedCube());
    reseedRandomForTesting(1);
    unsigned faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Body a;
        Body b;
        cube.copyInto(a);
        turned.copyInto(b);
        Body result;
        state.ResumeTiming();
        Body::boolean(a, result, b, operation);
        state.PauseTiming();
        faces = result.faceCount();
        result.clear(true);
        state.ResumeTiming();
    }
    state.counters["faces"] = faces;
}
BENCHMARK(BM_BooleanCaseA)->ArgName("op")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The sequence `first` op tools[0], then op tools[1], ..., on fresh copies each iteration.
void runSequence(benchmark::State& state, Body& first, const std::vector<std::unique_ptr<Body>>& tools,
                 BooleanOperation operation)
{
    reseedRandomForTesting(1);
    unsigned faces = 0;
    std::vector<Body> copies(tools.size());
    for (auto _ : state) {
        state.PauseTiming();
        Body body;
        first.copyInto(body);
        for (std::size_t i = 0; i < tools.size(); ++i) {
            tools[i]->copyInto(copies[i]);
        }
        state.ResumeTiming();
        for (Body& tool : copies) {
            Body result;
            Body::boolean(body, result, tool, operation);
            body = std::move(result);
        }
        state.PauseTiming();
        faces = body.faceCount();
        body.clear(true);
        state.ResumeTiming();
    }
    state.counters["faces"] = faces;
    state.counters["perOperation"] =
        benchmark::Counter(static_cast<double>(tools.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BooleanCaseB(benchmark::State& state)
{
    Body box;
    Body::box(box, {0, 0, 0}, {100, 100, 20});
    runSequence(state, box, bodiesOf(prismsThroughBox(10, 5, 3.0, 1)), BooleanOperation::Subtract);
}
BENCHMARK(BM_BooleanCaseB)->Unit(benchmark::kMillisecond);

void BM_BooleanCaseC(benchmark::State& state)
{
    std::vector<std::unique_ptr<Body>> stars = bodiesOf(caseCStars(3));
    std::unique_ptr<Body> first = std::move(stars.front());
    stars.erase(stars.begin());
    runSequence(state, *first, stars, BooleanOperation::Union);
}
BENCHMARK(BM_BooleanCaseC)->Unit(benchmark::kMillisecond);

void BM_BooleanCaseD(benchmark::State& state)
{
    Body box;
    Body::box(box, {0, 0, 0}, {100, 100, 20});
    const int columns = tessaline::bench::pick(25, 5);
    runSequence(state, box, bodiesOf(prismsThroughBox(columns, 20, 1.2, 2)), BooleanOperation::Subtract);
}
BENCHMARK(BM_BooleanCaseD)->Unit(benchmark::kMillisecond);

} // namespace
