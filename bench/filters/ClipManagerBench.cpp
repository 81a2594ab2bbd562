// The clip stack applied to a project, and loader passes that clip what they load.
//
// BM_ClipProject*: PointClipManager::applyClipNodeListEffect(project) over every loaded point of a
// generated project (one terrestrial scan of 400 containers, 20 x 20 cells, of 100,000 loaded
// points each: 40 M points), with one clip node, on one thread and on all cores, beside a
// hand-written loop over the same points in the same run that decodes each point (cell minimum +
// 0.001 x offset, then the scan's transform), tests it against the same volume and limit box and
// writes its clip bit. Two nodes:
// - a box whose top cuts every container through its middle, so every container is partly
//   clipped and every point is tested (the manager's worst case);
// - a 12-vertex star lasso (10 prisms from above through the whole scan) over the middle of the
//   scan: the containers along its border are partly clipped, the others are decided by their
//   boxes.
// Points per second count every loaded point. The CI run uses 16 containers of 2,000 points.
//
// BM_LoaderPassClip*: loader passes (SetWorkingSet, Start, Join) over a written scan of 100
// containers x 100,000 points, every container wanted at its finest level, with the box node that
// straddles every container and without clip nodes; points dropped between passes.

#include "filters/SelectionVolumeTestSupport.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/FenceSelectFilter.h>
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanKind;

constexpr double kCell = 4.096;

std::vector<QBPlane> boxPlanes(const QBBox& box)
{
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    return {QBPlane(1, 0, 0, -hi.x), QBPlane(-1, 0, 0, lo.x), QBPlane(0, 1, 0, -hi.y),
            QBPlane(0, -1, 0, lo.y), QBPlane(0, 0, 1, -hi.z), QBPlane(0, 0, -1, lo.z)};
}

// A project of one terrestrial scan whose containers hold generated points.
struct ClipProject {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    std::uint64_t points = 0;
    int side = 0;

    PointCloudProject& project() { return *state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *project().getScanAt(0); }
    PointClipManager& clip() { return *state.getPointSelectionManager()->getPointClipManager(); }
    // The world box of the scan's cells.
    QBBox cells()
    {
        QBBox box;
        for (const VoxelContainer* container : scan().getVoxelContainerList()) {
            box.updateBounds(container->getTransformedSVOBound());
        }
        return box;
    }
};

// A scan file of side x side cells with a few points each, opened and moved off the origin; then
// every container's buffer is filled with `perContainer` random points.
std::unique_ptr<ClipProject> makeClipProject(int side, int perContainer)
{
    auto made = std::make_unique<ClipProject>();
    made->side = side;
    tessaline::test::ScanFileDescription description;
    description.translation = {1000.0, 2000.0, 50.0};
    for (int c = 0; c < side * side; ++c) {
        tessaline::test::ScanFileContainer cell;
        cell.cellMin = {kCell * (c % side), kCell * (c / side), 0.0};
        for (std::uint32_t i = 0; i < 8; ++i) {
            tessaline::test::ScanFilePoint p;
            p.x = 100 + 500 * i;
            p.y = 200 + 400 * i;
            p.z = 300 + 300 * i;
            cell.points.push_back(p);
        }
        description.containers.push_back(std::move(cell));
    }
    const auto built = tessaline::test::writeScanFile(description, made->dir.file("clip.tsl"));
    auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
    if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
        !made->project().addScan(scan.get())) {
        throw std::runtime_error("the generated scan did not open");
    }
    scan.release();
    std::mt19937_64 random(46);
    std::uniform_int_distribution<std::uint32_t> offset(0, 4095);
    for (VoxelContainer* container : made->scan().getVoxelContainerList()) {
        std::vector<VoxelTerrestialPoint>& points = container->getTerrestialPoints();
        points.resize(static_cast<std::size_t>(perContainer));
        for (VoxelTerrestialPoint& point : points) {
            point.setWorldCoord(offset(random), offset(random), offset(random));
            point.setColor(static_cast<std::uint32_t>(random()));
        }
        container->updateHeldPointCounts();
        made->points += points.size();
    }
    return made;
}

ClipProject& clipProject()
{
    static std::unique_ptr<ClipProject> project =
        makeClipProject(tessaline::bench::pick(20, 4), tessaline::bench::pick(100'000, 2'000));
    return *project;
}

// The box node: the scan's cells grown by a metre sideways, its top through the middle of every
// cell.
QBBox straddlingBox(ClipProject& project)
{
    const QBBox cells = project.cells();
    return QBBox(cells.getMin() - QBVector3T<double>(1, 1, 1),
                 QBVector3T<double>(cells.getMax().x + 1, cells.getMax().y + 1,
                                    0.5 * (cells.getMin().z + cells.getMax().z)));
}

// The limit box of both nodes: the scan's cells grown by a metre.
QBBox limitBoxOf(ClipProject& project)
{
    QBBox box = project.cells();
    box.expand(1.0);
    return box;
}

// A star of six tips (radius r) and six inner corners (0.45 r) about the centre, from above: the
// six tip triangles and the inner hexagon as a fan of four, each a prism from z = top down to
// z = bottom, wound so that its normals face out.
std::vector<ekTriangleSelectionVolume> starPrisms(const QBVector3T<double>& centre, double r, double top,
                                                  double bottom)
{
    const auto prismOf = [&](std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c) {
        if ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]) < 0.0) {
            std::swap(b, c);
        }
        return tessaline::test::prism({centre.x + a[0], centre.y + a[1], top},
                                      {centre.x + b[0], centre.y + b[1], top},
                                      {centre.x + c[0], centre.y + c[1], top}, {0, 0, bottom - top});
    };
    const auto inner = [&](int k) {
        const double a = std::numbers::pi / 3.0 * k;
        return std::array<double, 2>{0.45 * r * std::cos(a), 0.45 * r * std::sin(a)};
    };
    std::vector<ekTriangleSelectionVolume> volumes;
    for (int k = 0; k < 6; ++k) {
        const double a = std::numbers::pi / 3.0 * (k + 0.5);
        volumes.push_back(prismOf(inner(k), {r * std::cos(a), r * std::sin(a)}, inner(k + 1)));
    }
    for (int k = 1; k < 5; ++k) {
        volumes.push_back(prismOf(inner(0), inner(k), inner(k + 1)));
    }
    return volumes;
}

std::vector<ekTriangleSelectionVolume> starOver(ClipProject& project)
{
    const QBBox cells = project.cells();
    const QBVector3T<double> size = cells.getSize();
    return starPrisms(cells.getCenter(), 0.45 * std::min(size.x, size.y), cells.getMax().z + 1.0,
                      cells.getMin().z - 1.0);
}

enum class Shape { Box, Star };
enum class Threads { One, All };

std::optional<tbb::global_control> threadLimit(Threads threads)
{
    if (threads == Threads::One) {
        return std::optional<tbb::global_control>(std::in_place, tbb::global_control::max_allowed_parallelism,
                                                  1);
    }
    return std::nullopt;
}

void report(benchmark::State& state, ClipProject& project, std::uint64_t clipped)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * project.points));
    state.counters["clipped_share"] =
        static_cast<double>(clipped) / static_cast<double>(std::max<std::uint64_t>(1, project.points));
}

// What the pass left: every point of a container clipped whole, and the points carrying the bit.
std::uint64_t clippedPoints(ClipProject& project)
{
    std::uint64_t clipped = 0;
    for (const VoxelContainer* container : project.scan().getVoxelContainerList()) {
        for (const VoxelTerrestialPoint& point : container->getTerrestialPoints()) {
            clipped += container->isClipFlag(CLIP_FLAG_CLIPPED) || point.isClipped() ? 1 : 0;
        }
    }
    return clipped;
}

void BM_ClipProjectManager(benchmark::State& state, Shape shape, Threads threads)
{
    ClipProject& project = clipProject();
    const auto limit = threadLimit(threads);
    const MultiPlaneFilter limitBox(boxPlanes(limitBoxOf(project)), GeometryVolumeFilter::GEO_VOLUME_ADD);
    std::unique_ptr<GeometryVolumeFilter> volume;
    if (shape == Shape::Box) {
        volume = std::make_unique<MultiPlaneFilter>(boxPlanes(straddlingBox(project)),
                                                    GeometryVolumeFilter::GEO_VOLUME_ADD);
    } else {
        const auto star = starOver(project);
        volume = std::make_unique<FenceSelectFilter>(star.data(), static_cast<int>(star.size()),
                                                     GeometryVolumeFilter::GEO_VOLUME_ADD);
    }
    const GeometryVolumeFilter* volumes[1] = {volume.get()};
    const MultiPlaneFilter* limitBoxes[1] = {&limitBox};
    PointClipManager& clip = project.clip();
    clip.popAllClipNodes();
    clip.addClipNode(PointClipNode(volumes, limitBoxes, 1, true, nullptr, 0, QBTransform()));
    for (auto _ : state) {
        // From a clean project each time: the first application of a node.
        state.PauseTiming();
        project.scan().setInternalClipFlag(CLIP_FLAG_KEPT);
        for (VoxelContainer* container : project.scan().getVoxelContainerList()) {
            container->setInternalClipFlag(CLIP_FLAG_KEPT);
            for (VoxelTerrestialPoint& point : container->getTerrestialPoints()) {
                point.setClipped(false);
            }
        }
        state.ResumeTiming();
        clip.applyClipNodeListEffect(project.project());
    }
    report(state, project, clippedPoints(project));
    clip.popAllClipNodes();
}

// Whether the point is behind every plane (within the tolerance), without a branch per plane.
bool behind(const std::vector<QBPlane>& planes, const QBVector3T<double>& p, double tolerance)
{
    bool outside = false;
    for (const QBPlane& plane : planes) {
        const QBVector3T<double>& n = plane.getNormal();
        outside |= n.x * p.x + n.y * p.y + n.z * p.z + plane.getDistance() > tolerance;
    }
    return !outside;
}

// How the hand loop tests the box node.
enum class BoxForm {
    // The twelve planes of the volume and its limit box, every one evaluated (as the filters hold
    // the node), without a branch.
    Planes,
    // The box cut by its limit box is itself a box: six comparisons with the common part.
    Compare,
};

// The star node keeps the points of some prism (within 0.0001 of its five planes) that lie inside
// the limit box.
void BM_ClipProjectHandLoop(benchmark::State& state, Shape shape, Threads threads, BoxForm form)
{
    ClipProject& project = clipProject();
    const auto limit = threadLimit(threads);
    const std::vector<QBPlane> limitBox = boxPlanes(limitBoxOf(project));
    const std::vector<QBPlane> volume = boxPlanes(straddlingBox(project));
    QBBox common;
    limitBoxOf(project).intersect(straddlingBox(project), common);
    const QBVector3T<double> lo = common.getMin();
    const QBVector3T<double> hi = common.getMax();
    std::vector<std::vector<QBPlane>> star;
    for (const ekTriangleSelectionVolume& volume : starOver(project)) {
        star.emplace_back(volume.planes.begin(), volume.planes.end());
    }
    const QBTransform transform = project.scan().getTransform();
    const std::vector<VoxelContainer*>& containers = project.scan().getVoxelContainerList();
    const auto inStar = [&](const QBVector3T<double>& p) {
        for (const std::vector<QBPlane>& prism : star) {
            if (behind(prism, p, 0.0001)) {
                return behind(limitBox, p, 0.0);
            }
        }
        return false;
    };
    const auto clipContainer = [&](VoxelContainer& container) {
        const QBVector3T<double>& cell = container.getSVOBound().getMin();
        for (VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
            int x = 0;
            int y = 0;
            int z = 0;
            point.getWorldCoord(x, y, z);
            const QBVector3T<double> p =
                transform * QBVector3T<double>(cell.x + 0.001 * x, cell.y + 0.001 * y, cell.z + 0.001 * z);
            bool kept = false;
            if (shape == Shape::Star) {
                kept = inStar(p);
            } else if (form == BoxForm::Compare) {
                kept = (p.x >= lo.x) & (p.x <= hi.x) & (p.y >= lo.y) & (p.y <= hi.y) & (p.z >= lo.z) &
                       (p.z <= hi.z);
            } else {
                kept = behind(volume, p, 0.0) & behind(limitBox, p, 0.0);
            }
            point.setClipped(!kept);
        }
    };
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, containers.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  clipContainer(*containers[i]);
                              }
                          });
    }
    std::uint64_t clipped = 0;
    for (const VoxelContainer* container : containers) {
        for (const VoxelTerrestialPoint& point : container->getTerrestialPoints()) {
            clipped += point.isClipped() ? 1 : 0;
        }
    }
    report(state, project, clipped);
}

// A written scan of containers x points, loaded by the project's loader.
struct LoaderScan {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    PointCloudRequests* loader = nullptr;
    std::vector<ScanContainerID> finest;
    std::uint64_t points = 0;

    PointCloudProject& project() { return *state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *project().getScanAt(0); }
};

std::unique_ptr<LoaderScan> makeLoaderScan(int containers, int points)
{
    auto made = std::make_unique<LoaderScan>();
    tessaline::test::ScanFileDescription description;
    for (int c = 0; c < containers; ++c) {
        tessaline::test::ScanFileContainer cell;
        cell.cellMin = {kCell * (c % 10), kCell * (c / 10), 0.0};
        const std::uint64_t keyMask = (1ull << 36) - 1;
        for (int i = 0; i < points; ++i) {
            const std::uint64_t key = (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull +
                                       977ull * static_cast<std::uint64_t>(c)) &
                                      keyMask;
            tessaline::test::ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(key & 4095);
            p.y = static_cast<std::uint32_t>((key >> 12) & 4095);
            p.z = static_cast<std::uint32_t>((key >> 24) & 4095);
            p.red = static_cast<std::uint8_t>(key >> 5);
            cell.points.push_back(p);
        }
        description.containers.push_back(std::move(cell));
    }
    const auto built = tessaline::test::writeScanFile(description, made->dir.file("loader.tsl"));
    auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
    if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
        !made->project().addScan(scan.get())) {
        throw std::runtime_error("the generated scan did not open");
    }
    scan.release();
    for (int c = 0; c < made->scan().getAmountOfVoxelContainers(); ++c) {
        const VoxelContainer& container = *made->scan().getVoxelContainerList()[static_cast<std::size_t>(c)];
        ScanContainerID id;
        id.scanIndex = 0;
        id.containerIndex = c;
        id.filterResult = 0;
        LodRecord record;
        record.level = static_cast<std::uint8_t>(container.getLevelCount() - 1);
        id.lods.push_back(record);
        made->finest.push_back(id);
        made->points += container.getPointsOfLevel(container.getLevelCount() - 1);
    }
    made->loader = new PointCloudRequests(&made->state);
    made->state.installLoader(made->loader);
    return made;
}

LoaderScan& loaderScan()
{
    static std::unique_ptr<LoaderScan> scan =
        makeLoaderScan(tessaline::bench::pick(100, 10), tessaline::bench::pick(100'000, 5'000));
    return *scan;
}

void BM_LoaderPassClip(benchmark::State& state, bool withNode)
{
    LoaderScan& scan = loaderScan();
    PointClipManager& clip = *scan.state.getPointSelectionManager()->getPointClipManager();
    clip.popAllClipNodes();
    QBBox cells;
    for (const VoxelContainer* container : scan.scan().getVoxelContainerList()) {
        cells.updateBounds(container->getTransformedSVOBound());
    }
    if (withNode) {
        const QBBox kept(cells.getMin() - QBVector3T<double>(1, 1, 1),
                         QBVector3T<double>(cells.getMax().x + 1, cells.getMax().y + 1,
                                            0.5 * (cells.getMin().z + cells.getMax().z)));
        const MultiPlaneFilter volume(boxPlanes(kept), GeometryVolumeFilter::GEO_VOLUME_ADD);
        QBBox around = cells;
        around.expand(1.0);
        const MultiPlaneFilter limitBox(boxPlanes(around), GeometryVolumeFilter::GEO_VOLUME_ADD);
        const GeometryVolumeFilter* volumes[1] = {&volume};
        const MultiPlaneFilter* limitBoxes[1] = {&limitBox};
        clip.addClipNode(PointClipNode(volumes, limitBoxes, 1, true, nullptr, 0, QBTransform()));
    }
    // Containers partly clipped (as the node leaves every one), and warm files.
    clip.applyClipNodeListEffect(scan.project());
    scan.loader->SetWorkingSet(scan.finest);
    scan.loader->Start();
    scan.loader->Join();
    for (auto _ : state) {
        state.PauseTiming();
        scan.project().freeAllCache(false);
        state.ResumeTiming();
        scan.loader->SetWorkingSet(scan.finest);
        if (!scan.loader->Start()) {
            state.SkipWithError("the pass did not start");
            break;
        }
        scan.loader->Join();
    }
    std::uint64_t clipped = 0;
    int partial = 0;
    for (const VoxelContainer* container : scan.scan().getVoxelContainerList()) {
        for (const VoxelTerrestialPoint& point : container->getTerrestialPoints()) {
            clipped += point.isClipped() ? 1 : 0;
        }
        partial += container->isInternalClipFlag(CLIP_FLAG_PARTIAL) ? 1 : 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scan.points));
    state.counters["clipped_share"] = static_cast<double>(clipped) / static_cast<double>(scan.points);
    state.counters["partial_containers"] = partial;
    clip.popAllClipNodes();
}

} // namespace

BENCHMARK_CAPTURE(BM_ClipProjectManager, BoxOneThread, Shape::Box, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectHandLoop, BoxOneThreadPlanes, Shape::Box, Threads::One, BoxForm::Planes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectHandLoop, BoxOneThreadCompare, Shape::Box, Threads::One, BoxForm::Compare)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectManager, BoxAllCores, Shape::Box, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectHandLoop, BoxAllCoresPlanes, Shape::Box, Threads::All, BoxForm::Planes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectHandLoop, BoxAllCoresCompare, Shape::Box, Threads::All, BoxForm::Compare)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectManager, StarOneThread, Shape::Star, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectHandLoop, StarOneThread, Shape::Star, Threads::One, BoxForm::Planes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectManager, StarAllCores, Shape::Star, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClipProjectHandLoop, StarAllCores, Shape::Star, Threads::All, BoxForm::Planes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPassClip, StraddlingNode, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPassClip, NoClipNodes, false)->Unit(benchmark::kMillisecond)->UseRealTime();
