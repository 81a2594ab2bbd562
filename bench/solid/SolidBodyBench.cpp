// The solid-body layer: point containment in both modes, the tree build, box tests and polygon
// selections (triangle volumes) welded into outline prisms.
//
// BM_AcceleratedContains/case/threads: mode-1 contains on the results of the boolean cases (A: the
// cube united with its turned copy, B: the box minus 50 hexagonal prisms, C: the union of 20
// stars), uniform random points in the result's box; every thread tests the same 100,000 points per
// iteration. items_per_second sums the threads.
// BM_ExactContains/case/threads: the same with mode 0 (the modeler's classification under the
// body's mutex), 2,000 points per iteration.
// BM_TreeBuild/triangles: updateAccelerationStructure's build (tree and directions) over the
// triangles of a random height field.
// BM_IntersectsBox: 100,000 container boxes (a 100 x 100 x 10 grid over case B's box) tested
// against case B's result.
// BM_LassoWeld/triangles and BM_LassoBody/triangles: a star-shaped lasso of that many triangles
// (a fan about its centre), extruded straight: the weld and boundary walk alone, and the whole
// createFromTriangleVolumes (weld, prism, repair, validation).

#include "solid/OutlinePrisms.h"
#include "solid/QBBoundingVolumeTree.h"
#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Random.h"
#include "support/BenchSupport.h"
#include "support/BodyBuilder.h"
#include "support/BooleanCases.h"

#include <common/QBPlane.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::buildBoundingVolumeTree;
using Marvane::Orvalis::SolidModeling::makeRayDirections;
using Marvane::Orvalis::SolidModeling::outlineRingsFromTriangles;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeTree;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Impl = QBSolidBody::Impl;
using P3 = QBVector3T<double>;

QBSolidBody solidOf(const BodyShape& shape)
{
    QBSolidBody solid;
    Polyvar::Body body;
    buildBody(body, shape);
    solid.getImpl().addNewBody(body);
    return solid;
}

QBSolidBody buildCase(int which)
{
    Polyvar::reseedRandomForTesting(61);
    switch (which) {
    case 0: {
        QBSolidBody body = solidOf(caseACube());
        body.getImpl().unite(solidOf(caseATurnedCube()).getImpl());
        return body;
    }
    case 1: {
        QBSolidBody body = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {100, 100, 20}));
        for (const BodyShape& prism : prismsThroughBox(10, 5, 3.0, 1)) {
            body.getImpl().subtract(solidOf(prism).getImpl());
        }
        return body;
    }
    default: {
        const std::vector<BodyShape> stars = caseCStars(3);
        QBSolidBody body = solidOf(stars.front());
        for (std::size_t i = 1; i < stars.size(); ++i) {
            body.getImpl().unite(solidOf(stars[i]).getImpl());
        }
        return body;
    }
    }
}

struct PreparedCase {
    QBSolidBody exact;
    QBSolidBody accelerated;
    std::vector<P3> points;
    QBBox bounds;
    std::size_t triangles = 0;
};

const PreparedCase& preparedCase(int which)
{
    static const std::array<std::unique_ptr<PreparedCase>, 3> cases = [] {
        std::array<std::unique_ptr<PreparedCase>, 3> made;
        for (int i = 0; i < 3; ++i) {
            auto c = std::make_unique<PreparedCase>();
            c->exact = buildCase(i);
            c->accelerated = c->exact;
            c->accelerated.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
            c->accelerated.getImpl().updateAccelerationStructure();
            c->bounds = c->accelerated.getImpl().getAccelerationStructure().bounds;
            c->triangles = c->exact.getTriangles().size();
            std::mt19937 random(100 + static_cast<unsigned>(i));
            const P3 low = c->bounds.getMin();
            const P3 high = c->bounds.getMax();
            std::uniform_real_distribution<double> x(low.x, high.x);
            std::uniform_real_distribution<double> y(low.y, high.y);
            std::uniform_real_distribution<double> z(low.z, high.z);
            for (int k = 0; k < 100000; ++k) {
                c->points.push_back({x(random), y(random), z(random)});
            }
            made[static_cast<std::size_t>(i)] = std::move(c);
        }
        return made;
    }();
    return *cases[static_cast<std::size_t>(which)];
}

// getTriangles copies the bodies without the body's mutex (an owner's operation), so the triangle
// count comes from the preparation, not from the testing threads.
template <typename Contains>
void containsLoop(benchmark::State& state, const Contains& contains, const PreparedCase& prepared,
                  std::size_t count)
{
    std::size_t inside = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            inside += contains(prepared.points[i]) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    // Per-thread values, averaged over the threads (counters are summed otherwise).
    state.counters["insideShare"] =
        benchmark::Counter(static_cast<double>(inside) / static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kAvgThreads);
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(prepared.triangles), benchmark::Counter::kAvgThreads);
    state.counters["perThread"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// Volumes the first ray of a point meets below a node (what the node walk's countHits visits):
// sphere tests and triangle tests.
void countVisits(const Marvane::Orvalis::SolidModeling::QBBoundingVolumeNode* node, const QBRay& ray,
                 double& spheres, double& triangles)
{
    if (node == nullptr || node->volume == nullptr) {
        return;
    }
    (node->isLeaf() ? triangles : spheres) += 1;
    if (node->isLeaf() || node->volume->intersect(ray) != 1) {
        return;
    }
    countVisits(node->left.get(), ray, spheres, triangles);
    countVisits(node->right.get(), ray, spheres, triangles);
}

void BM_AcceleratedContains(benchmark::State& state)
{
    const PreparedCase& c = preparedCase(static_cast<int>(state.range(0)));
    if (state.thread_index() == 0) {
        const QBBoundingVolumeTree& tree = c.accelerated.getImpl().getAccelerationStructure();
        double spheres = 0;
        double triangles = 0;
        const std::size_t sample = 1000;
        for (std::size_t i = 0; i < sample; ++i) {
            const P3 away = c.points[i] - tree.bounds.getCenter();
            countVisits(tree.root.get(), QBRay(c.points[i], away.normalized()), spheres, triangles);
        }
        state.counters["spheresPerPoint"] = spheres / sample;
        state.counters["trianglesPerPoint"] = triangles / sample;
        // The same rays through the flat layout, which also skips nodes by their plane bounds.
        double nodes = 0;
        double tested = 0;
        if (const auto* flat = tree.flatWalk()) {
            for (std::size_t i = 0; i < sample; ++i) {
                const P3 away = c.points[i] - tree.bounds.getCenter();
                const auto visits = flat->countVisits(c.points[i], away.normalized());
                nodes += static_cast<double>(visits.nodes);
                tested += static_cast<double>(visits.triangles);
            }
            state.counters["planeNodes"] = static_cast<double>(flat->planeNodeCount());
        }
        state.counters["flatNodesPerPoint"] = nodes / sample;
        state.counters["flatTrianglesPerPoint"] = tested / sample;
    }
    const Impl& impl = c.accelerated.getImpl();
    containsLoop(
        state, [&impl](const P3& p) { return impl.contains(p); }, c,
        tessaline::bench::pick<std::size_t>(100000, 1000));
}
BENCHMARK(BM_AcceleratedContains)
    ->ArgName("case")
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(8)
    ->Threads(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same points through the node walk of the same tree (what mode 1 ran before the flat
// layout), for the figures side by side in one run.
void BM_AcceleratedContainsByNodes(benchmark::State& state)
{
    const PreparedCase& c = preparedCase(static_cast<int>(state.range(0)));
    const QBBoundingVolumeTree& tree = c.accelerated.getImpl().getAccelerationStructure();
    containsLoop(
        state, [&tree](const P3& p) { return tree.containsByNodes(p); }, c,
        tessaline::bench::pick<std::size_t>(100000, 1000));
}
BENCHMARK(BM_AcceleratedContainsByNodes)
    ->ArgName("case")
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(8)
    ->Threads(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ExactContains(benchmark::State& state)
{
    const PreparedCase& c = preparedCase(static_cast<int>(state.range(0)));
    const Impl& impl = c.exact.getImpl();
    containsLoop(
        state, [&impl](const P3& p) { return impl.contains(p); }, c,
        tessaline::bench::pick<std::size_t>(2000, 50));
}
BENCHMARK(BM_ExactContains)
    ->ArgName("case")
    ->DenseRange(0, 2)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Two triangles per cell of a k x k height field of random heights.
std::vector<QBTriangle> heightField(int triangles)
{
    const int k = std::max(1, static_cast<int>(std::sqrt(triangles / 2.0)));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> height(0.0, 1.0);
    std::vector<double> h(static_cast<std::size_t>((k + 1) * (k + 1)));
    for (double& v : h) {
        v = height(random);
    }
    auto at = [&](int i, int j) { return P3(i, j, h[static_cast<std::size_t>(j * (k + 1) + i)]); };
    std::vector<QBTriangle> out;
    for (int j = 0; j < k; ++j) {
        for (int i = 0; i < k; ++i) {
            out.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            out.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    return out;
}

int depthOf(const Marvane::Orvalis::SolidModeling::QBBoundingVolumeNode* node)
{
    return node == nullptr ? 0 : 1 + std::max(depthOf(node->left.get()), depthOf(node->right.get()));
}

void BM_TreeBuild(benchmark::State& state)
{
    const std::vector<QBTriangle> triangles = heightField(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QBBoundingVolumeTree tree;
        buildBoundingVolumeTree(tree, triangles);
        makeRayDirections(tree);
        benchmark::DoNotOptimize(tree.root.get());
    }
    QBBoundingVolumeTree tree;
    buildBoundingVolumeTree(tree, triangles);
    state.counters["triangles"] = static_cast<double>(triangles.size());
    state.counters["depth"] = static_cast<double>(depthOf(tree.root.get()));
}
BENCHMARK(BM_TreeBuild)
    ->Arg(tessaline::bench::pick(2000, 200))
    ->Arg(tessaline::bench::pick(20000, 400))
    ->Arg(tessaline::bench::pick(50000, 800))
    ->Unit(benchmark::kMillisecond);

void BM_IntersectsBox(benchmark::State& state)
{
    const PreparedCase& c = preparedCase(1);
    const int columns = tessaline::bench::pick(100, 10);
    const int layers = tessaline::bench::pick(10, 2);
    const P3 low = c.bounds.getMin();
    const P3 size = c.bounds.getMax() - low;
    std::vector<QBBox> boxes;
    for (int l = 0; l < layers; ++l) {
        for (int j = 0; j < columns; ++j) {
            for (int i = 0; i < columns; ++i) {
                const P3 corner(low.x + size.x * i / columns, low.y + size.y * j / columns,
                                low.z + size.z * l / layers);
                boxes.emplace_back(corner, corner + P3(size.x / columns, size.y / columns, size.z / layers));
            }
        }
    }
    std::array<int, 3> answers{};
    for (auto _ : state) {
        answers = {};
        for (const QBBox& box : boxes) {
            ++answers[static_cast<std::size_t>(c.exact.getImpl().intersectsBox(box))];
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * boxes.size()));
    state.counters["outside"] = answers[0];
    state.counters["inside"] = answers[1];
    state.counters["partly"] = answers[2];
}
BENCHMARK(BM_IntersectsBox)->Unit(benchmark::kMillisecond);

// A star-shaped lasso of n fan triangles about the origin, as triangle volumes from z 0 to 10.
std::vector<std::vector<QBPlane>> lassoVolumes(int n, std::vector<P3>& allA, std::vector<P3>& allB)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> radius(50.0, 100.0);
    std::vector<P3> rim;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double r = radius(random);
        rim.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    std::vector<std::vector<QBPlane>> volumes;
    const P3 up(0, 0, 10);
    for (int i = 0; i < n; ++i) {
        const P3 corners[3] = {P3(0, 0, 0), rim[static_cast<std::size_t>(i)],
                               rim[static_cast<std::size_t>((i + 1) % n)]};
        std::vector<QBPlane> planes = {QBPlane(P3(0, 0, -1), corners[0]),
                                       QBPlane(P3(0, 0, 1), corners[0] + up)};
        for (int k = 0; k < 3; ++k) {
            planes.emplace_back(corners[k], corners[(k + 1) % 3], corners[k] + up);
            allA.push_back(corners[k]);
            allB.push_back(corners[k] + up);
        }
        volumes.push_back(std::move(planes));
    }
    return volumes;
}

void BM_LassoWeld(benchmark::State& state)
{
    std::vector<P3> allA;
    std::vector<P3> allB;
    lassoVolumes(static_cast<int>(state.range(0)), allA, allB);
    std::size_t outlinePoints = 0;
    for (auto _ : state) {
        const auto outlines = outlineRingsFromTriangles(allA, allB);
        outlinePoints = outlines.empty() ? 0 : outlines.front().ringA.size();
    }
    state.counters["outlinePoints"] = static_cast<double>(outlinePoints);
}
BENCHMARK(BM_LassoWeld)
    ->Arg(tessaline::bench::pick(1000, 100))
    ->Arg(tessaline::bench::pick(5000, 200))
    ->Arg(tessaline::bench::pick(20000, 400))
    ->Unit(benchmark::kMillisecond);

void BM_LassoBody(benchmark::State& state)
{
    std::vector<P3> allA;
    std::vector<P3> allB;
    const std::vector<std::vector<QBPlane>> volumes =
        lassoVolumes(static_cast<int>(state.range(0)), allA, allB);
    std::size_t bodies = 0;
    for (auto _ : state) {
        const QBSolidBody body = QBSolidBody::createFromTriangleVolumes(volumes);
        bodies = body.getImpl().getBodies().size();
    }
    state.counters["bodies"] = static_cast<double>(bodies);
}
BENCHMARK(BM_LassoBody)
    ->Arg(tessaline::bench::pick(1000, 100))
    ->Arg(tessaline::bench::pick(5000, 200))
    ->Arg(tessaline::bench::pick(20000, 400))
    ->Unit(benchmark::kMillisecond);

} // namespace
