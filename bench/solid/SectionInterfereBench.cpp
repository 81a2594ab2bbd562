// Interference and triangulation of the modeler.
//
// BM_InterfereVoxelBoxes: Body::interfere(body, box) of a prism with 998 sides (1,000 faces,
// radius 10, height 10) against voxel-sized boxes (edge 0.5) at random positions in the prism's
// box grown by 10 % (4,096 boxes built up front, used in turn); one call per iteration. Counters:
// the fractions of answers 0 (box within the body), 1 (apart) and 2 (crossing).
// BM_TriangulateCap: Body::triangulate of the top face of a prism with 5,000 vertices on its cap,
// with the diagonals paired; the cap is convex (a regular 5,000-gon) or a star of 2,500 points
// (radii 10 and 7, 2,500 reflex corners). One triangulation of a fresh copy per iteration.

#include "solid/modeler/Body.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Random.h"
#include "support/BenchSupport.h"
#include "support/BodyBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

void BM_InterfereVoxelBoxes(benchmark::State& state)
{
    Body body;
    buildBody(body, prismShape(regularPolygon(tessaline::bench::pick(998, 98), 10.0), 0, 10));
    std::mt19937 random(3);
    std::uniform_real_distribution<double> across(-11.0, 11.0);
    std::uniform_real_distribution<double> up(-1.0, 11.0);
    std::vector<Body> boxes(4096);
    for (Body& box : boxes) {
        Body::box(box, {across(random), across(random), up(random)}, {0.5, 0.5, 0.5});
    }
    reseedRandomForTesting(1);
    std::size_t next = 0;
    std::int64_t answers[3] = {0, 0, 0};
    for (auto _ : state) {
        const int answer = Body::interfere(body, boxes[next]);
        ++answers[answer];
        next = (next + 1) % boxes.size();
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["within"] = static_cast<double>(answers[0]) / calls;
    state.counters["apart"] = static_cast<double>(answers[1]) / calls;
    state.counters["crossing"] = static_cast<double>(answers[2]) / calls;
    state.counters["faces"] = body.faceCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterfereVoxelBoxes)->Unit(benchmark::kMicrosecond);

void BM_TriangulateCap(benchmark::State& state)
{
    const int vertices = tessaline::bench::pick(5000, 500);
    const bool star = state.range(0) != 0;
    std::vector<Vector2> cap;
    for (int i = 0; i < vertices; ++i) {
        const double radius = star && i % 2 == 1 ? 7.0 : 10.0;
        const double a = 2.0 * std::numbers::pi * i / vertices;
        cap.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    Body prism;
    buildBody(prism, prismShape(cap, 0, 1));
    unsigned faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Body copy;
        prism.copyInto(copy);
        // The prism's faces are bottom, top, then the sides: the top is the second.
        Face* top = copy.faces->next;
        state.ResumeTiming();
        copy.triangulate(top);
        state.PauseTiming();
        faces = copy.faceCount();
        copy.clear(true);
        state.ResumeTiming();
    }
    state.counters["faces"] = faces;
}
BENCHMARK(BM_TriangulateCap)->ArgName("star")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
