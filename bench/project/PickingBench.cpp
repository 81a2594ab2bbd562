// Picking and closest-point search over points in memory, as a host asks for them after its
// point manager took the frame's points:
//   - pixel picks of 1 x 1, 5 x 5 and 64 x 64 pixels at the window's centre (nearest point per
//     pixel) and the first-hit test of a 5 x 5 rectangle, over 200,000 and 2,000,000 handed
//     points in 100 and 10,000 containers;
//   - findClosestPoint over 20,000,000 loaded points (10,000 containers of 2,000) with a 5 x 5
//     rectangle and with the whole view, beside a plain parallel loop that ranks the same points
//     by the same ray metric (no frustum, filters, regions or locks): the floor a search over
//     every point can reach;
//   - the per-point pass of that search on the calling thread alone, by the exact double rule
//     and through the float screen, over the same points with a fresh best for each container
//     (so no container is ruled out whole): the cost per point.
// The containers come from the test writer (one cell each, in a square grid seen from above by
// an orthographic 1024 x 1024 view); their points are then placed in memory at pseudo-random
// offsets, which is what a load leaves there. The small CI run uses 20,000 and 200,000 points.

#include "project/internal/CalcPointDistancesFunctor.h"
#include "project/internal/PickGeometry.h"
#include "project/internal/PickPointRules.h"
#include "project/internal/PixelPickRecords.h"
#include "scan/internal/VoxelPointConversions.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;

constexpr int kWindow = 1024;
constexpr double kCellSize = 4.096;

// A project with one terrestrial scan of `containers` cells in a square grid, each holding
// `points` placed points, and an orthographic view from above that shows the whole grid.
class PickFixture {
public:
    PickFixture(int containers, int points)
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(containers))));
        tessaline::test::ScanFileDescription description;
        description.kind = ScanKind::Terrestrial;
        for (int c = 0; c < containers; ++c) {
            tessaline::test::ScanFileContainer cell;
            cell.cellMin = {kCellSize * (c % side), kCellSize * (c / side), 0.0};
            cell.cellSize = kCellSize;
            tessaline::test::ScanFilePoint p;
            p.x = 1;
            cell.points.push_back(p);
            description.containers.push_back(cell);
        }
        const auto built = tessaline::test::writeScanFile(description, m_dir.file("pick.tsl"));
        auto* scan = new VoxelTreeRunTime(&m_state);
        PointCloudProject& project = *m_state.getPointCloudProject();
        if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 || !project.addScan(scan)) {
            delete scan;
            return;
        }
        project.setLightWeight(true);
        std::uint64_t random = 0x9E3779B97F4A7C15ull;
        const auto next = [&random] {
            random = random * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<std::uint32_t>(random >> 33);
        };
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            std::vector<VoxelTerrestialPoint> records(static_cast<std::size_t>(points));
            for (VoxelTerrestialPoint& record : records) {
                record.setWorldCoord(next() % 4096, next() % 4096, next() % 4096);
                record.setNormalIndex(next() % 16000);
            }
            const std::lock_guard<QBMutex> lock(container->getPointLock());
            container->getTerrestialPoints() = std::move(records);
            container->updateHeldPointCounts();
        }
        const double extent = kCellSize * side;
        QBProjection projection;
        projection.submat(0, 0) = 2.0 / extent;
        projection.submat(0, 3) = -1.0;
        projection.submat(1, 1) = 2.0 / extent;
        projection.submat(1, 3) = -1.0;
        projection.submat(2, 2) = -2.0 / 100.0;
        projection.submat(2, 3) = -1.0;
        QBTransform worldToEye;
        worldToEye.setTranslation({0.0, 0.0, -10.0});
        m_view = std::make_unique<ekCameraView>(worldToEye, projection, kWindow, kWindow, 1.0f);
        project.addView(*m_view);
        for (int c = 0; c < scan->getAmountOfVoxelContainers(); ++c) {
            ScanContainerID id(0, c, 0, 1);
            id.lods[0].level = 1;
            id.lods[0].pointCount = static_cast<std::uint32_t>(points);
            id.lods[0].handedCount = static_cast<std::uint32_t>(points);
            m_ids.push_back(id);
        }
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    const ekCameraView& view() const { return *m_view; }
    const std::vector<ScanContainerID>& ids() const { return m_ids; }

    // The plain parallel loop: every point of every container ranked by the ray metric.
    std::pair<double, QBVector3T<double>> plainClosest() const
    {
        const QBTransform eyeToWorld = m_view->getModelviewMatrix().getInverse();
        const QBVector3T<double> a = eyeToWorld * QBVector3T<double>(0.0, 0.0, 0.0);
        const QBVector3T<double> b = eyeToWorld * QBVector3T<double>(0.0, 0.0, 100.0);
        const std::vector<VoxelContainer*>& containers =
            m_state.getPointCloudProject()->getScanAt(0)->getVoxelContainerList();
        std::pair<double, QBVector3T<double>> best(std::numeric_limits<double>::max(), {});
        QBMutex bestLock;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, containers.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              double local = std::numeric_limits<double>::max();
                              QBVector3T<double> localWorld;
                              for (std::size_t c = range.begin(); c != range.end(); ++c) {
                                  const VoxelContainer& container = *containers[c];
                                  for (const VoxelTerrestialPoint& record : container.getTerrestialPoints()) {
                                      const QBVector3T<double> world =
                                          decodeTerrestrialPointWorld(container, record);
                                      const double d = internal::rayPointDistanceMetric(a, b, world);
                                      if (d < local) {
                                          local = d;
                                          localWorld = world;
                                      }
                                  }
                              }
                              const std::lock_guard<QBMutex> lock(bestLock);
                              if (local < best.first) {
                                  best = {local, localWorld};
                              }
                          });
        return best;
    }

private:
    tessaline::test::TempDir m_dir;
    tessaline::test::TestEngineState m_state;
    std::unique_ptr<ekCameraView> m_view;
    std::vector<ScanContainerID> m_ids;
    bool m_ok = false;
};

// One fixture at a time: a new shape replaces the previous one.
PickFixture& fixtureFor(int containers, int points)
{
    static std::unique_ptr<PickFixture> fixture;
    static std::pair<int, int> shape;
    if (fixture == nullptr || shape != std::make_pair(containers, points)) {
        fixture.reset();
        fixture = std::make_unique<PickFixture>(containers, points);
        shape = {containers, points};
    }
    return *fixture;
}

int totalPoints(const benchmark::State& state)
{
    return tessaline::bench::smallRun() ? 20'000 : static_cast<int>(state.range(0));
}

void pickNearest(benchmark::State& state)
{
    const int containers = static_cast<int>(state.range(1));
    const int side = static_cast<int>(state.range(2));
    PickFixture& fixture = fixtureFor(containers, totalPoints(state) / containers);
    if (!fixture.ok()) {
        state.SkipWithError("the scan did not open");
        return;
    }
    std::vector<IntersectionPixelInformation> out;
    const int corner = kWindow / 2 - side / 2;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(fixture.project().getIntersection(fixture.view(), corner, corner, side, side,
                                                                   fixture.ids(), &out, true));
    }
    state.counters["records"] = static_cast<double>(out.size());
    state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
}

void firstHit(benchmark::State& state)
{
    const int containers = static_cast<int>(state.range(1));
    PickFixture& fixture = fixtureFor(containers, totalPoints(state) / containers);
    if (!fixture.ok()) {
        state.SkipWithError("the scan did not open");
        return;
    }
    bool hit = false;
    const int corner = kWindow / 2 - 2;
    for (auto _ : state) {
        hit = fixture.project().getIntersection(fixture.view(), corner, corner, 5, 5, fixture.ids(), nullptr,
                                                true);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = hit ? 1.0 : 0.0;
}

// Arguments: handed points, containers, rectangle side.
void pickShapes(benchmark::internal::Benchmark* b)
{
    for (const int points : {200'000, 2'000'000}) {
        for (const int containers : {100, 10'000}) {
            for (const int side : {1, 5, 64}) {
                b->Args({points, containers, side});
            }
        }
    }
}

void firstHitShapes(benchmark::internal::Benchmark* b)
{
    for (const int points : {200'000, 2'000'000}) {
        for (const int containers : {100, 10'000}) {
            b->Args({points, containers});
        }
    }
}

BENCHMARK(pickNearest)->Apply(pickShapes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(firstHit)->Apply(firstHitShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Closest point over 20,000,000 loaded points: argument 5 for a 5 x 5 rectangle, 0 for the
// whole view.
constexpr int kClosestContainers = 10'000;

PickFixture& closestFixture()
{
    const int points = tessaline::bench::pick(20'000'000, 200'000);
    return fixtureFor(kClosestContainers, points / kClosestContainers);
}

void closestPoint(benchmark::State& state)
{
    PickFixture& fixture = closestFixture();
    if (!fixture.ok()) {
        state.SkipWithError("the scan did not open");
        return;
    }
    const int side = static_cast<int>(state.range(0));
    const QBBox2D rect = side == 0 ? QBBox2D({0.0, 0.0}, {kWindow, kWindow})
                                   : QBBox2D({kWindow / 2.0 - side / 2.0, kWindow / 2.0 - side / 2.0},
                                             {kWindow / 2.0 + side / 2.0, kWindow / 2.0 + side / 2.0});
    QBVector3T<double> out;
    bool found = false;
    for (auto _ : state) {
        found = fixture.project().findClosestPoint(fixture.view(), fixture.ids(), rect, &out);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1.0 : 0.0;
    state.counters["x"] = out.x;
    state.counters["y"] = out.y;
    state.counters["z"] = out.z;
    state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
}

void plainParallelClosestPoint(benchmark::State& state)
{
    PickFixture& fixture = closestFixture();
    if (!fixture.ok()) {
        state.SkipWithError("the scan did not open");
        return;
    }
    std::pair<double, QBVector3T<double>> best;
    for (auto _ : state) {
        best = fixture.plainClosest();
        benchmark::DoNotOptimize(best);
    }
    // Where the best point lies, to compare with the search's answer.
    state.counters["x"] = best.second.x;
    state.counters["y"] = best.second.y;
    state.counters["z"] = best.second.z;
}

// The point pass over every container of the whole view on this thread: argument 0 for the exact
// rule, 1 for the float screen. Each container starts from no best, as the first containers of a
// search do, so no buffer is ruled out whole.
void closestPointPass(benchmark::State& state)
{
    PickFixture& fixture = closestFixture();
    if (!fixture.ok()) {
        state.SkipWithError("the scan did not open");
        return;
    }
    const bool screened = state.range(0) != 0;
    CameraViewParams params;
    fixture.view().getCameraParameters(params);
    ekFrustum frustum;
    frustum.setFrustum(params.projection, params.view);
    const QBTransform eyeToWorld = params.view.getInverse();
    const internal::RayDistanceCalculator byRay(eyeToWorld * QBVector3T<double>(0.0, 0.0, 0.0),
                                                eyeToWorld * QBVector3T<double>(0.0, 0.0, 100.0));
    const internal::PickRegionRule regionRule(nullptr, true);
    const std::vector<const AQBSpatialFilter*> noFilters;
    const std::vector<VoxelContainer*>& containers = fixture.project().getScanAt(0)->getVoxelContainerList();
    double smallest = 0.0;
    std::size_t points = 0;
    for (auto _ : state) {
        smallest = std::numeric_limits<double>::max();
        points = 0;
        for (std::size_t c = 0; c < containers.size(); ++c) {
            const VoxelContainer& container = *containers[c];
            const internal::ContainerPointRule rule(regionRule, container);
            const std::vector<VoxelTerrestialPoint>& records = container.getTerrestialPoints();
            internal::ClosestPoint best;
            QBMutex bestLock;
            internal::PointLoopControl control;
            const internal::CalcPointDistancesFunctor<VoxelTerrestialPoint, internal::RayDistanceCalculator>
                functor(container, records.data(), rule, frustum, noFilters, byRay,
                        internal::pickOrderKey(c, true, 0), best, bestLock, control, false);
            const internal::PointRange range(0, records.size());
            if (screened) {
                functor.searchScreened(range);
            } else {
                functor.searchExactly(range);
            }
            smallest = std::min(smallest, best.distance);
            points += records.size();
        }
        benchmark::DoNotOptimize(smallest);
    }
    state.counters["distance"] = smallest;
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(points) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(closestPoint)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(closestPointPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plainParallelClosestPoint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
