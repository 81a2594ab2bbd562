// The hand-over of loaded points and the shrink of a scan file.
//
// fillPointCloudBuffer over a working set of 100,000 entries, one per container of a lidar scan
// with every container loaded, to a manager that takes what it is offered and copies nothing: the
// time per entry of the walk, the point locks, the two lists and the offers. Beside it, in the
// same run, the same walk reading each entry's count with no lock and no manager: what the locks
// and the offers add.
//
// shrinkDeletedPoints of one 10 M-point terrestrial scan (500 containers of 20,000 points) with
// 1 % and 50 % of the points of every container deleted (every container is rebuilt), from the
// rewrite to the fresh start; beside it, in the same run, Filesystem::copyFile of the same file:
// what a rewrite that only copies costs at least. MB/s of the old file's size. The file lies in
// the page cache (it was just copied).

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekView.h>
#include <tessaline/filters/OperationTree.h>
#include <tessaline/filters/PointDeletionManager.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/filters/ekRectanglePointSelect.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointManager.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;

constexpr std::uint8_t kDeleted = 61;
constexpr int kWholeContainer = VoxelContainer::kMaxLevels - 1;

// A view that wants every container at one level.
class FixedLevelView : public ekView {
public:
    int calcLOD(const QBVector3T<double>&, double) const override { return 4; }
    int calcLOD(const QBBox&) const override { return 4; }
};

// Takes what it is offered and copies nothing.
class CountingManager : public PointManager {
public:
    virtual ~CountingManager() = default;
    void beginPoints(unsigned int lidar, unsigned int terrestrial) override { begun += lidar + terrestrial; }
    void addLidarPoints(const VoxelContainer*, int& count, int, int) override { taken += count; }
    void addTerrestrialPoints(const VoxelContainer*, int& count, int, int) override { taken += count; }
    std::uint64_t begun = 0;
    std::uint64_t taken = 0;
};

// ---- Hand-over ----

struct HandOverProject {
    HandOverProject()
    {
        const int containers = tessaline::bench::pick(100'000, 2'000);
        constexpr int kPoints = 8;
        ScanFileDescription description;
        description.kind = tessaline::test::ScanKind::Lidar;
        for (int c = 0; c < containers; ++c) {
            ScanFileContainer cell;
            cell.cellSize = 262.144;
            cell.cellMin = {262.144 * (c % 400), 262.144 * (c / 400), 0.0};
            for (int i = 0; i < kPoints; ++i) {
                ScanFilePoint p;
                p.x = static_cast<std::uint32_t>(1000 * i + 1);
                p.y = static_cast<std::uint32_t>(700 * i + 3);
                p.z = static_cast<std::uint32_t>(300 * i + 5);
                cell.points.push_back(p);
            }
            description.containers.push_back(std::move(cell));
        }
        const auto built = tessaline::test::writeScanFile(description, dir.file("handover.tsl"));
        state.setCanDrawWorld(false);
        auto scan = std::make_unique<VoxelTreeRunTime>(&state);
        if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != QBCodes::SUCCESS) {
            return;
        }
        PointCloudProject& project = *state.getPointCloudProject();
        project.addView(view);
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            container->loadLidarLODInternal(kWholeContainer, nullptr, true);
        }
        VoxelTreeRunTime* added = scan.get();
        if (!project.addScan(scan.release())) {
            delete added;
            return;
        }
        for (int c = 0; c < added->getAmountOfVoxelContainers(); ++c) {
            ScanContainerID entry(0, c, 0, 1);
            entry.lods[0].level = 4;
            entry.lods[0].pointCount = kPoints;
            ids.push_back(entry);
        }
        ready = true;
    }

    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    FixedLevelView view;
    std::vector<ScanContainerID> ids;
    bool ready = false;
};

HandOverProject& handOverProject()
{
    static HandOverProject project;
    return project;
}

void BM_FillPointCloudBuffer(benchmark::State& state)
{
    HandOverProject& fixture = handOverProject();
    if (!fixture.ready) {
        state.SkipWithError("the scan did not open");
        return;
    }
    PointCloudProject& project = *fixture.state.getPointCloudProject();
    CountingManager manager;
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.fillPointCloudBuffer(fixture.view, fixture.ids, manager));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixture.ids.size()));
    state.counters["entries"] = static_cast<double>(fixture.ids.size());
    state.counters["time_per_entry"] =
        benchmark::Counter(static_cast<double>(state.iterations() * fixture.ids.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (manager.taken == 0) {
        state.SkipWithError("nothing was handed over");
    }
}

// The baseline: the same entries walked last to first, each count read and summed, with no lock,
// no lists and no manager.
void BM_WalkEntriesWithoutLocks(benchmark::State& state)
{
    HandOverProject& fixture = handOverProject();
    if (!fixture.ready) {
        state.SkipWithError("the scan did not open");
        return;
    }
    const PointCloudProject& project = *fixture.state.getPointCloudProject();
    const int viewIndex = project.getViewIndex(fixture.view);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (auto it = fixture.ids.rbegin(); it != fixture.ids.rend(); ++it) {
            const VoxelTreeRunTime* scan = project.getAllScans()[static_cast<std::size_t>(it->scanIndex)];
            const VoxelContainer* container =
                scan->getVoxelContainerList()[static_cast<std::size_t>(it->containerIndex)];
            benchmark::DoNotOptimize(container);
            sum += it->getLodRecord(viewIndex).pointCount;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixture.ids.size()));
    state.counters["time_per_entry"] =
        benchmark::Counter(static_cast<double>(state.iterations() * fixture.ids.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Shrink ----

// The scan as written, kept aside; each shrink works on a fresh copy of it.
struct PristineScan {
    PristineScan()
    {
        const int containers = tessaline::bench::pick(500, 10);
        const int perContainer = tessaline::bench::pick(20'000, 2'000);
        ScanFileDescription description;
        for (int c = 0; c < containers; ++c) {
            ScanFileContainer container;
            container.cellMin = {4.096 * (c % 25), 4.096 * (c / 25), 0.0};
            for (int i = 0; i < perContainer; ++i) {
                ScanFilePoint p;
                // One point per 2 mm cell, so a rebuild keeps every point it is given.
                p.x = 4u * static_cast<std::uint32_t>(i % 97) + 1;
                p.y = 4u * static_cast<std::uint32_t>((i / 97) % 97) + 1;
                p.z = 4u * static_cast<std::uint32_t>(i / (97 * 97)) + 1;
                p.red = static_cast<std::uint8_t>(i);
                p.green = static_cast<std::uint8_t>(c);
                p.blue = 90;
                p.alpha = 200;
                container.points.push_back(p);
            }
            description.containers.push_back(std::move(container));
        }
        const auto built = tessaline::test::writeScanFile(description, dir.file("pristine.tsl"));
        pristine = built.path;
        points = built.totalPoints;
        working = dir.file("scan.tsl");
        bytes = std::filesystem::file_size(pristine);
    }

    tessaline::test::TempDir dir;
    std::filesystem::path pristine;
    std::filesystem::path working;
    std::uint64_t points = 0;
    std::uint64_t bytes = 0;
};

PristineScan& pristineScan()
{
    static PristineScan scan;
    return scan;
}

// A project holding a fresh copy of the scan, every container loaded whole with one point in
// `every` deleted, and the deletion's tree holding a selection.
struct MarkedProject {
    explicit MarkedProject(std::size_t every)
    {
        PristineScan& source = pristineScan();
        std::filesystem::copy_file(source.pristine, source.working,
                                   std::filesystem::copy_options::overwrite_existing);
        // On the disk before the timing, so its write-back does not share the disk with the
        // rewrite's.
        const int fd = ::open(source.working.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        auto scan = std::make_unique<VoxelTreeRunTime>(&state);
        if (scan->loadFromMedium(Filesystem::fromNativePath(source.working)) != QBCodes::SUCCESS) {
            return;
        }
        // The words say nothing once the points are loaded, so the points' own regions decide.
        scan->setRegionFlagInvalid();
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            container->loadTerrestialLODInternal(kWholeContainer, nullptr, true);
            container->setRegionFlagInvalid();
            const std::lock_guard<QBMutex> lock(container->getPointLock());
            std::vector<VoxelTerrestialPoint>& loaded = container->getTerrestialPoints();
            for (std::size_t i = 0; i < loaded.size(); i += every) {
                loaded[i].setLayerInfo(kDeleted);
            }
        }
        state.openFileStream(scan->getId(), scan->getFileName());
        VoxelTreeRunTime* added = scan.get();
        if (!state.getPointCloudProject()->addScan(scan.release())) {
            delete added;
            return;
        }
        const ekRectanglePointSelect deleted;
        OperationTree selection;
        selection.setRootNode(deleted);
        state.getPointSelectionManager()->getPointDeleteRegionManager()->mergeSelectionNode(
            selection, OperationTreeNode::OPERATION_UNION);
        ready = true;
    }

    tessaline::test::TestEngineState state;
    bool ready = false;
};

void BM_ShrinkDeletedPoints(benchmark::State& state, std::size_t every)
{
    PristineScan& source = pristineScan();
    for (auto _ : state) {
        state.PauseTiming();
        auto marked = std::make_unique<MarkedProject>(every);
        if (!marked->ready) {
            state.SkipWithError("the scan did not open");
            return;
        }
        state.ResumeTiming();
        const bool shrunk = marked->state.getPointCloudProject()->shrinkDeletedPoints(false);
        state.PauseTiming();
        // The scan was reloaded from a file that lacks the deleted points.
        std::uint64_t left = 0;
        for (const VoxelContainer* container :
             marked->state.getPointCloudProject()->getScanAt(0)->getVoxelContainerList()) {
            left += container->getPointsOfLevel(kWholeContainer);
        }
        if (left != source.points - (source.points + every - 1) / every) {
            state.SkipWithError("the shrink did not remove the deleted points");
            return;
        }
        marked.reset();
        state.ResumeTiming();
        if (!shrunk) {
            state.SkipWithError("the shrink failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.points));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.bytes));
    state.counters["file_MiB"] = static_cast<double>(source.bytes) / (1024.0 * 1024.0);
}

void BM_CopyFile(benchmark::State& state)
{
    PristineScan& source = pristineScan();
    const std::wstring from = Filesystem::fromNativePath(source.pristine);
    const std::wstring to = Filesystem::fromNativePath(source.dir.file("copy.tsl"));
    for (auto _ : state) {
        if (!Filesystem::copyFile(from, to, true)) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.points));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.bytes));
}

} // namespace

BENCHMARK(BM_FillPointCloudBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkEntriesWithoutLocks)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ShrinkDeletedPoints, one_percent_deleted, 100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_ShrinkDeletedPoints, half_deleted, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
