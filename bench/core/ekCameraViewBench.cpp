#include "support/BenchSupport.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekView.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ekCameraView;
using Marvane::Tessaline::SDK::Engine::ekView;
using V3 = QBVector3T<double>;

// The project asks every registered view for the level of every voxel container (a sphere) of
// every visible scan, and of every scan's bounds (a box), each frame.
struct Sphere {
    V3 centre;
    double radius;
};

std::size_t volumeCount()
{
    return tessaline::bench::pick<std::size_t>(1'000'000, 10'000);
}

// A 1920 x 1080 window, 45 degrees vertical field of view, near 0.1, far 5000, standing at
// (20, -300, 40) and looking along +y, tilted a little down; about a third of the volumes below
// fall in its frustum.
ekCameraView benchView()
{
    const double zNear = 0.1;
    const double zFar = 5000.0;
    const double top = zNear * std::tan(22.5 * std::acos(-1.0) / 180.0);
    const double right = top * 1920.0 / 1080.0;
    QBProjection projection;
    projection.submat(0, 0) = zNear / right;
    projection.submat(1, 1) = zNear / top;
    projection.submat(2, 2) = -(zFar + zNear) / (zFar - zNear);
    projection.submat(2, 3) = -2.0 * zFar * zNear / (zFar - zNear);
    projection.submat(3, 2) = -1.0;
    projection.submat(3, 3) = 0.0;
    // World +y ahead, +z up: eye x = world x, eye y = world z, eye -z = world y; then 10 degrees
    // down.
    const QBRotationMatrix level = QBRotationMatrix::fromRows(V3(1, 0, 0), V3(0, 0, 1), V3(0, -1, 0));
    const QBRotationMatrix linear = QBRotationMatrix::rotX(10.0 * std::acos(-1.0) / 180.0) * level;
    const V3 eye(20, -300, 40);
    return ekCameraView(QBTransform(linear, -(linear * eye)), projection, 1920, 1080, 1.5f);
}

std::vector<Sphere> randomSpheres(std::size_t count)
{
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
    std::uniform_real_distribution<double> logRadius(std::log(0.05), std::log(40.0));
    std::vector<Sphere> spheres(count);
    for (Sphere& s : spheres) {
        s.centre = V3(coordinate(engine), coordinate(engine), coordinate(engine) * 0.2);
        s.radius = std::exp(logRadius(engine));
    }
    return spheres;
}

std::vector<QBBox> randomBoxes(std::size_t count)
{
    std::vector<QBBox> boxes;
    boxes.reserve(count);
    for (const Sphere& s : randomSpheres(count)) {
        boxes.emplace_back(s.centre - V3(s.radius, s.radius, s.radius),
                           s.centre + V3(s.radius, s.radius, s.radius));
    }
    return boxes;
}

void reportPerCall(benchmark::State& state, std::size_t count, std::int64_t levelSum)
{
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    state.counters["per_calcLOD"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["mean_level"] = static_cast<double>(levelSum) / static_cast<double>(count);
}

void sphereLevels(benchmark::State& state, bool nativeOrtho)
{
    ekCameraView view = benchView();
    view.setK2NativeOrtho(nativeOrtho);
    const ekView& asked = view; // the project calls through the interface
    const std::vector<Sphere> spheres = randomSpheres(volumeCount());
    std::int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const Sphere& s : spheres) {
            sum += asked.calcLOD(s.centre, s.radius);
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerCall(state, spheres.size(), sum);
}

void BM_CalcLODSphere(benchmark::State& state)
{
    sphereLevels(state, false);
}
BENCHMARK(BM_CalcLODSphere)->Unit(benchmark::kMillisecond);

void BM_CalcLODSphereNativeOrtho(benchmark::State& state)
{
    sphereLevels(state, true);
}
BENCHMARK(BM_CalcLODSphereNativeOrtho)->Unit(benchmark::kMillisecond);

void BM_CalcLODBox(benchmark::State& state)
{
    const ekCameraView view = benchView();
    const ekView& asked = view;
    const std::vector<QBBox> boxes = randomBoxes(volumeCount());
    std::int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const QBBox& b : boxes) {
            sum += asked.calcLOD(b);
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerCall(state, boxes.size(), sum);
}
BENCHMARK(BM_CalcLODBox)->Unit(benchmark::kMillisecond);

// The cost of building the snapshot itself, once per registered view per frame.
void BM_ConstructCameraView(benchmark::State& state)
{
    for (auto _ : state) {
        ekCameraView view = benchView();
        benchmark::DoNotOptimize(view.getPixelSize());
    }
}
BENCHMARK(BM_ConstructCameraView);

} // namespace
