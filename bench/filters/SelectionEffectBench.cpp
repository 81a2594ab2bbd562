// The selection effect applied to a project, the loader's incremental effect, and loader passes
// that apply the selection and clip effects to what they load.
//
// BM_SelectionEffect*: ekPointSelectionManager::applySelectionEffect(project) over every loaded
// point of a generated project (one terrestrial scan of 400 containers, 20 x 20 cells, of 100,000
// loaded points each: 40 M points), on one thread and on all cores, beside a hand-written loop over
// the same points in the same run that decodes each point (cell minimum + 0.001 x offset, then
// the scan's transform), tests it against the same volumes and writes its region bits (and its
// temporary-selection bit where there is a temporary selection). Three set-ups:
// - Box: one layer, a rectangle selection whose box top cuts every container through its middle,
//   so every container is split and every point tested (the worst case);
// - Star: one layer, a 12-vertex star lasso (10 prisms from above through the whole scan) over the
//   middle of the scan: containers along its border are split, the others decided by their boxes;
// - Five: five layers (slabs along x, each a rectangle selection), a sphere deletion in the middle
//   and a temporary selection over a quarter of the scan, applied with the deletion flag.
// Each iteration re-applies the effect to a project it was applied to before (the host's case
// after a tree changed): split words stay split, so no push-down runs. Points per second count
// every loaded point; "decided_share" is the share of containers decided by their box. The CI run
// uses 16 containers of 2,000 points.
//
// BM_SelectionRefine: refineSelectionEffectOnVoxelContainer on the last 4,096 points of a split
// container (box layer).
//
// BM_LoaderPassSelection*: loader passes (SetWorkingSet, Start, Join) over a written scan of 100
// containers x 100,000 points, every container wanted at its finest level, with a layer, a
// deletion and a clip node that straddle every container, and without selections or clip nodes;
// points dropped between passes.

#include "filters/SelectionVolumeTestSupport.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/MultiPlaneFilter.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/PointClipNode.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/PointTempSelectionManger.h>
#include <tessaline/filters/ekLassoPointSelect.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/filters/ekSphereSelect.h>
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

constexpr double kCell = 4.096;

std::vector<QBPlane> boxPlanes(const QBBox& box)
{
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    return {QBPlane(1, 0, 0, -hi.x), QBPlane(-1, 0, 0, lo.x), QBPlane(0, 1, 0, -hi.y),
            QBPlane(0, -1, 0, lo.y), QBPlane(0, 0, 1, -hi.z), QBPlane(0, 0, -1, lo.z)};
}

// A project of one terrestrial scan whose containers hold generated points.
struct EffectProject {
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    std::uint64_t points = 0;

    PointCloudProject& project() { return *state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *project().getScanAt(0); }
    ekPointSelectionManager& manager() { return *state.getPointSelectionManager(); }
    QBBox cells()
    {
        QBBox box;
        for (const VoxelContainer* container : scan().getVoxelContainerList()) {
            box.updateBounds(container->getTransformedSVOBound());
        }
        return box;
    }
};

std::unique_ptr<EffectProject> makeEffectProject(int side, int perContainer)
{
    auto made = std::make_unique<EffectProject>();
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
    const auto built = tessaline::test::writeScanFile(description, made->dir.file("effect.tsl"));
    auto scan = std::make_unique<VoxelTreeRunTime>(&made->state);
    if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
        !made->project().addScan(scan.get())) {
        throw std::runtime_error("the generated scan did not open");
    }
    scan.release();
    std::mt19937_64 random(52);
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

EffectProject& effectProject()
{
    static std::unique_ptr<EffectProject> project =
        makeEffectProject(tessaline::bench::pick(20, 4), tessaline::bench::pick(100'000, 2'000));
    return *project;
}

// A star of six tips (radius r) and six inner corners (0.45 r) about the centre, from above: the six
// tip triangles and the inner hexagon as a fan of four, each a prism from z = top down to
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

std::vector<ekTriangleSelectionVolume> boxPrisms(const QBBox& box)
{
    return {tessaline::test::prism({box.getMin().x, box.getMin().y, box.getMax().z},
                                   {box.getMax().x, box.getMin().y, box.getMax().z},
                                   {box.getMin().x, box.getMax().y, box.getMax().z},
                                   {0, 0, box.getMin().z - box.getMax().z}),
            tessaline::test::prism({box.getMax().x, box.getMin().y, box.getMax().z},
                                   {box.getMax().x, box.getMax().y, box.getMax().z},
                                   {box.getMin().x, box.getMax().y, box.getMax().z},
                                   {0, 0, box.getMin().z - box.getMax().z})};
}

enum class Setup { Box, Star, Five };
enum class Threads { One, All };

std::optional<tbb::global_control> threadLimit(Threads threads)
{
    if (threads == Threads::One) {
        return std::optional<tbb::global_control>(std::in_place, tbb::global_control::max_allowed_parallelism,
                                                  1);
    }
    return std::nullopt;
}

// The volumes of each set-up, as boxes and prisms both the manager and the hand loop use.
struct Volumes {
    std::vector<QBBox> layerBoxes;               // Box and Five
    std::vector<ekTriangleSelectionVolume> star; // Star
    QBVector3T<double> sphereCentre;             // Five
    double sphereRadius = 0.0;                   // Five
    QBBox tempBox;                               // Five
};

Volumes volumesOf(EffectProject& project, Setup setup)
{
    const QBBox cells = project.cells();
    const QBVector3T<double> size = cells.getSize();
    Volumes v;
    if (setup == Setup::Box) {
        v.layerBoxes.push_back(QBBox(cells.getMin() - QBVector3T<double>(1, 1, 1),
                                     QBVector3T<double>(cells.getMax().x + 1, cells.getMax().y + 1,
                                                        0.5 * (cells.getMin().z + cells.getMax().z))));
    } else if (setup == Setup::Star) {
        v.star = starPrisms(cells.getCenter(), 0.45 * std::min(size.x, size.y), cells.getMax().z + 1.0,
                            cells.getMin().z - 1.0);
    } else {
        for (int k = 0; k < 5; ++k) {
            const double x0 = cells.getMin().x + size.x * (0.05 + 0.18 * k);
            v.layerBoxes.push_back(
                QBBox(QBVector3T<double>(x0, cells.getMin().y - 1, cells.getMin().z - 1),
                      QBVector3T<double>(x0 + 0.2 * size.x, cells.getMax().y + 1, cells.getMax().z + 1)));
        }
        v.sphereCentre = cells.getCenter();
        v.sphereRadius = 0.2 * std::min(size.x, size.y);
        v.tempBox = QBBox(cells.getMin() - QBVector3T<double>(1, 1, 1),
                          QBVector3T<double>(cells.getMin().x + 0.5 * size.x, cells.getMin().y + 0.5 * size.y,
                                             cells.getMax().z + 1));
    }
    return v;
}

void installSelections(EffectProject& project, const Volumes& v)
{
    ekPointSelectionManager& manager = project.manager();
    manager.clearAllSelectionsAndLayers(true);
    PointRegionManager& regions = *manager.getPointRegionManager();
    const auto addLayer = [&](const ekPointSelect& selection) {
        auto* layer = new ekLayer();
        layer->setLayerIndex(regions.getNumLayers() + 1);
        layer->getOperationTree().setRootNode(selection);
        regions.addLayer(layer);
    };
    for (const QBBox& box : v.layerBoxes) {
        ekRectanglePointSelect selection;
        selection.setRectangleVolumes(boxPrisms(box));
        selection.addTree(&project.scan());
        addLayer(selection);
    }
    if (!v.star.empty()) {
        ekLassoPointSelect lasso;
        lasso.setVolumes(v.star);
        lasso.addTree(&project.scan());
        addLayer(lasso);
    }
    if (v.sphereRadius > 0.0) {
        ekSphereSelect sphere;
        sphere.setSphereVolumes({{v.sphereCentre, v.sphereRadius}});
        sphere.addTree(&project.scan());
        manager.getPointDeleteRegionManager()->getImpOperationTree().setRootNode(sphere);
        ekRectanglePointSelect temp;
        temp.setRectangleVolumes(boxPrisms(v.tempBox));
        temp.addTree(&project.scan());
        manager.getPointTempSelectionManager()->addSelectionNode(temp, OperationTreeNode::OPERATION_UNION);
    }
}

void BM_SelectionEffect(benchmark::State& state, Setup setup, Threads threads)
{
    EffectProject& project = effectProject();
    const auto limit = threadLimit(threads);
    const Volumes v = volumesOf(project, setup);
    installSelections(project, v);
    const bool deletion = setup == Setup::Five;
    // The first application splits the words; the iterations re-apply.
    project.manager().applySelectionEffect(project.project(), nullptr, nullptr, deletion);
    for (auto _ : state) {
        project.manager().applySelectionEffect(project.project(), nullptr, nullptr, deletion);
    }
    int decided = 0;
    const std::vector<VoxelContainer*>& containers = project.scan().getVoxelContainerList();
    for (const VoxelContainer* container : containers) {
        decided += container->isInheritRegionFlagValid() ? 1 : 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * project.points));
    state.counters["decided_share"] = static_cast<double>(decided) / static_cast<double>(containers.size());
    project.manager().clearAllSelectionsAndLayers(true);
}

// Whether the point is behind every plane (within the tolerance), without a branch per plane.
bool behind(const ekTriangleSelectionVolume& volume, const QBVector3T<double>& p, double tolerance)
{
    bool outside = false;
    for (const QBPlane& plane : volume.planes) {
        const QBVector3T<double>& n = plane.getNormal();
        outside |= n.x * p.x + n.y * p.y + n.z * p.z + plane.getDistance() > tolerance;
    }
    return !outside;
}

bool inBox(const QBBox& box, const QBVector3T<double>& p)
{
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    return (p.x >= lo.x) & (p.x <= hi.x) & (p.y >= lo.y) & (p.y <= hi.y) & (p.z >= lo.z) & (p.z <= hi.z);
}

void BM_SelectionHandLoop(benchmark::State& state, Setup setup, Threads threads)
{
    EffectProject& project = effectProject();
    const auto limit = threadLimit(threads);
    const Volumes v = volumesOf(project, setup);
    const QBTransform transform = project.scan().getTransform();
    const std::vector<VoxelContainer*>& containers = project.scan().getVoxelContainerList();
    const double radiusSquared = v.sphereRadius * v.sphereRadius;
    const auto regionOf = [&](const QBVector3T<double>& p) -> std::uint8_t {
        if (setup == Setup::Star) {
            for (const ekTriangleSelectionVolume& prism : v.star) {
                if (behind(prism, p, 0.0001)) {
                    return 1;
                }
            }
            return 0;
        }
        if (setup == Setup::Five && (p - v.sphereCentre).squaredLength() <= radiusSquared) {
            return 61;
        }
        for (std::size_t k = 0; k < v.layerBoxes.size(); ++k) {
            if (inBox(v.layerBoxes[k], p)) {
                return static_cast<std::uint8_t>(k + 1);
            }
        }
        return 0;
    };
    const auto writeContainer = [&](VoxelContainer& container) {
        const QBVector3T<double>& cell = container.getSVOBound().getMin();
        for (VoxelTerrestialPoint& point : container.getTerrestialPoints()) {
            int x = 0;
            int y = 0;
            int z = 0;
            point.getWorldCoord(x, y, z);
            const QBVector3T<double> p =
                transform * QBVector3T<double>(cell.x + 0.001 * x, cell.y + 0.001 * y, cell.z + 0.001 * z);
            point.setLayerInfo(regionOf(p));
            if (setup == Setup::Five) {
                point.setInTempSelection(inBox(v.tempBox, p));
            }
        }
    };
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, containers.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  writeContainer(*containers[i]);
                              }
                          });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * project.points));
}

void BM_SelectionRefine(benchmark::State& state)
{
    EffectProject& project = effectProject();
    installSelections(project, volumesOf(project, Setup::Box));
    project.manager().applySelectionEffect(project.project(), nullptr, nullptr, false);
    VoxelContainer& container = *project.scan().getVoxelContainerList()[0];
    const std::size_t count = container.getTerrestialPoints().size();
    const std::size_t batch = std::min<std::size_t>(4096, count);
    for (auto _ : state) {
        project.manager().refineSelectionEffectOnVoxelContainer(&container, count - batch);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    project.manager().clearAllSelectionsAndLayers(true);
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

void BM_LoaderPassSelection(benchmark::State& state, bool withSelections)
{
    LoaderScan& scan = loaderScan();
    ekPointSelectionManager& manager = *scan.state.getPointSelectionManager();
    PointClipManager& clip = *manager.getPointClipManager();
    clip.popAllClipNodes();
    manager.clearAllSelectionsAndLayers(true);
    QBBox cells;
    for (const VoxelContainer* container : scan.scan().getVoxelContainerList()) {
        cells.updateBounds(container->getTransformedSVOBound());
    }
    const double low = cells.getMin().z;
    const double high = cells.getMax().z;
    // Boxes over the whole scan sideways whose tops cut every container at different heights.
    const auto slab = [&](double top) {
        return QBBox(
            cells.getMin() - QBVector3T<double>(1, 1, 1),
            QBVector3T<double>(cells.getMax().x + 1, cells.getMax().y + 1, low + top * (high - low)));
    };
    if (withSelections) {
        ekRectanglePointSelect layerSelection;
        layerSelection.setRectangleVolumes(boxPrisms(slab(0.6)));
        layerSelection.addTree(&scan.scan());
        auto* layer = new ekLayer();
        layer->setLayerIndex(1);
        layer->getOperationTree().setRootNode(layerSelection);
        manager.getPointRegionManager()->addLayer(layer);
        ekRectanglePointSelect deleted;
        deleted.setRectangleVolumes(boxPrisms(slab(0.3)));
        deleted.addTree(&scan.scan());
        manager.getPointDeleteRegionManager()->getImpOperationTree().setRootNode(deleted);

        const MultiPlaneFilter volume(boxPlanes(slab(0.8)), GeometryVolumeFilter::GEO_VOLUME_ADD);
        QBBox around = cells;
        around.expand(1.0);
        const MultiPlaneFilter limitBox(boxPlanes(around), GeometryVolumeFilter::GEO_VOLUME_ADD);
        const GeometryVolumeFilter* volumes[1] = {&volume};
        const MultiPlaneFilter* limitBoxes[1] = {&limitBox};
        clip.addClipNode(PointClipNode(volumes, limitBoxes, 1, true, nullptr, 0, QBTransform()));
    }
    // Split words (as the layer, the deletion and the node leave every container), and warm files.
    clip.applyClipNodeListEffect(scan.project());
    manager.applySelectionEffect(scan.project(), nullptr, nullptr, true);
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
    std::uint64_t deletedPoints = 0;
    int split = 0;
    for (const VoxelContainer* container : scan.scan().getVoxelContainerList()) {
        for (const VoxelTerrestialPoint& point : container->getTerrestialPoints()) {
            deletedPoints += point.isDeleted(container) ? 1 : 0;
        }
        split += container->isInheritRegionFlagValid() ? 0 : 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scan.points));
    state.counters["deleted_share"] = static_cast<double>(deletedPoints) / static_cast<double>(scan.points);
    state.counters["split_containers"] = split;
    clip.popAllClipNodes();
    manager.clearAllSelectionsAndLayers(true);
}

} // namespace

BENCHMARK_CAPTURE(BM_SelectionEffect, BoxOneThread, Setup::Box, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionHandLoop, BoxOneThread, Setup::Box, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionEffect, BoxAllCores, Setup::Box, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionHandLoop, BoxAllCores, Setup::Box, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionEffect, StarOneThread, Setup::Star, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionHandLoop, StarOneThread, Setup::Star, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionEffect, StarAllCores, Setup::Star, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionHandLoop, StarAllCores, Setup::Star, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionEffect, FiveOneThread, Setup::Five, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionHandLoop, FiveOneThread, Setup::Five, Threads::One)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionEffect, FiveAllCores, Setup::Five, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionHandLoop, FiveAllCores, Setup::Five, Threads::All)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SelectionRefine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPassSelection, LayerDeletionClip, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoaderPassSelection, NoSelections, false)->Unit(benchmark::kMillisecond)->UseRealTime();
