// The boolean engine's preparation, pair sweep and face-pair intersection alone (no
// classification or assembly), on the inputs of the booleans' case B: the box
// [0, 100] x [0, 100] x [0, 20] against each of 50 hexagonal prisms (circumradius 3, z -5 to 25,
// a jittered 10 x 5 grid, random angles, fixed seed).
//
// BM_BooleanPairPhaseCaseB: one iteration runs the phase once per prism, each time on fresh
// copies of the box and the prism (made with the timer paused). Counters: pairs tested by the
// sweep per second, and the fractions of them rejected by the straddle test and by the key-extent
// tests.

#include "solid/modeler/BooleanWork.h"

#include "solid/modeler/Body.h"
#include "support/BenchSupport.h"
#include "support/BodyBuilder.h"
#include "support/BooleanCases.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Polyvar;

void BM_BooleanPairPhaseCaseB(benchmark::State& state)
{
    Body box;
    Body::box(box, {0, 0, 0}, {100, 100, 20});
    std::vector<std::unique_ptr<Body>> prisms;
    for (const solidtest::BodyShape& shape : solidtest::prismsThroughBox(10, 5, 3.0, 1)) {
        prisms.push_back(std::make_unique<Body>());
        solidtest::buildBody(*prisms.back(), shape);
    }
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    std::vector<Body> boxes(count);
    std::vector<Body> tools(count);
    BooleanWork work;
    std::size_t tested = 0;
    std::size_t straddling = 0;
    std::size_t intersected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < count; ++i) {
            box.copyInto(boxes[i]);
            prisms[i]->copyInto(tools[i]);
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < count; ++i) {
            work.runSweepForTesting(boxes[i], tools[i]);
            tested += work.pairsTested;
            straddling += work.pairsStraddling;
            intersected += work.pairsIntersected;
            state.PauseTiming();
            work.discardTakenEntities();
            state.ResumeTiming();
        }
    }
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(tested), benchmark::Counter::kIsRate);
    state.counters["straddleRejected"] = 1.0 - static_cast<double>(straddling) / static_cast<double>(tested);
    state.counters["keyRejected"] =
        static_cast<double>(straddling - intersected) / static_cast<double>(tested);
    state.counters["pairsPerOp"] =
        static_cast<double>(tested) / static_cast<double>(state.iterations() * count);
}
BENCHMARK(BM_BooleanPairPhaseCaseB)->Arg(tessaline::bench::pick(50, 5))->Unit(benchmark::kMicrosecond);

} // namespace
