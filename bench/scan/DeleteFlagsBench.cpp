// Persistent delete flags over a whole scan: updatePersistentDeleteFlags and
// clearPersistentDeleteFlags of a 10 M-point terrestrial scan (500 containers of 20,000 points)
// with 1 % of its points deleted, every container loaded; beside them, in the same run, a plain
// positioned read and write of the same point-record bytes, which is what each operation moves.
// The file lies in the page cache (it was just written), so the figures are warm-cache ones.

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;

constexpr std::uint8_t kDeleted = 61;
// One point in a hundred.
constexpr std::uint32_t kDeletedEvery = 100;

// The constructor does all the slow setup once: it writes the scan file, opens it, loads the
// containers and marks points in memory. The benchmarks check `opened` before they use the scan.
struct DeletedScan {
    DeletedScan()
    {
        const int containers = tessaline::bench::pick(500, 10);
        const int perContainer = tessaline::bench::pick(20'000, 2'000);
        ScanFileDescription description;
        for (int c = 0; c < containers; ++c) {
            ScanFileContainer container;
            // Cells lie in rows of 25, spaced 4.096 apart. Container 27 gets x = 4.096 x 2 = 8.192
            // and y = 4.096 x 1, as c / 25 is an integer division.
            container.cellMin = {4.096 * (c % 25), 4.096 * (c / 25), 0.0};
            for (int i = 0; i < perContainer; ++i) {
                ScanFilePoint p;
                // The index is split into base-97 digits, so no two points of a container share a
                // position. Point 10,000 has digits 9, 6 and 1, giving x = 37, y = 25, z = 5.
                p.x = 4u * static_cast<std::uint32_t>(i % 97) + 1;
                p.y = 4u * static_cast<std::uint32_t>((i / 97) % 97) + 1;
                p.z = 4u * static_cast<std::uint32_t>(i / (97 * 97)) + 1;
                // Red and green keep the low eight bits of the point and container index, so they
                // repeat every 256.
                p.red = static_cast<std::uint8_t>(i);
                p.green = static_cast<std::uint8_t>(c);
                p.blue = 90;
                p.alpha = 200;
                container.points.push_back(p);
            }
            description.containers.push_back(std::move(container));
        }
        const auto built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
        points = built.totalPoints;
        state.setCanDrawWorld(false);
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        opened = scan->loadFromMedium(Filesystem::fromNativePath(built.path)) == QBCodes::SUCCESS;
        scan->setRegionFlagInvalid();
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            container->setRegionFlagInvalid();
            container->loadTerrestialLODInternal(31, nullptr, true);
            // The lock is taken once the load has returned, and is held while the point buffer is
            // changed.
            const std::lock_guard<QBMutex> lock(container->getPointLock());
            std::vector<VoxelTerrestialPoint>& loaded = container->getTerrestialPoints();
            // Marking starts at index 0 in each container: 20,000 loaded points give 200 marked
            // ones (0, 100, .. 19,900), and 2,000 give 20.
            for (std::size_t i = 0; i < loaded.size(); i += kDeletedEvery) {
                loaded[i].setLayerInfo(kDeleted);
            }
        }
    }

    // Members are destroyed in reverse order, so the scan goes before the engine state it points
    // to, and the temporary directory goes last. Keep `scan` declared after both.
    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    std::unique_ptr<VoxelTreeRunTime> scan;
    std::uint64_t points = 0;
    bool opened = false;
};

// The static is built on the first call and shared by the three benchmarks, so changes one makes
// to the scan or its file are there for the next. The calls come before the timing loops, which
// keeps setup out of the figures.
DeletedScan& deletedScan()
{
    static DeletedScan scan;
    return scan;
}

// Nothing is reset between iterations, so from the second one on the update runs over a scan that
// has already been updated.
void BM_UpdatePersistentDeleteFlags(benchmark::State& state)
{
    DeletedScan& fixture = deletedScan();
    if (!fixture.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    for (auto _ : state) {
        fixture.scan->updatePersistentDeleteFlags();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixture.points));
    // A record takes 16 bytes, so the full scan counts as 160 MB per iteration. The other two
    // benchmarks use the same formula, which makes the three rates comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.points * 16));
}

void BM_ClearPersistentDeleteFlags(benchmark::State& state)
{
    DeletedScan& fixture = deletedScan();
    if (!fixture.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // This untimed update precedes each clear, so the timed call does not merely repeat a
        // clear on a scan already cleared.
        fixture.scan->updatePersistentDeleteFlags();
        state.ResumeTiming();
        fixture.scan->clearPersistentDeleteFlags();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixture.points));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.points * 16));
}

// The same point-record bytes of every container, read and written back at their place.
void BM_PlainPointRecordReadWrite(benchmark::State& state)
{
    DeletedScan& fixture = deletedScan();
    if (!fixture.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        // Opening the file is inside the timed loop, so its cost is part of the figure.
        QBMemoryMapFile file{QBString(fixture.scan->getFileName())};
        if (!file.createFileHandle(false)) {
            state.SkipWithError("the scan file did not open");
            return;
        }
        for (const VoxelContainer* container : fixture.scan->getVoxelContainerList()) {
            // The full run has 16 x 20,000 = 320,000 bytes per container, well within an int.
            const auto size = static_cast<int>(16 * container->getPointCount());
            buffer.resize(static_cast<std::size_t>(size));
            const auto offset = static_cast<long long>(container->getPointDataOffset());
            // The read moves the file position past the block, so the offset is set again before
            // writing. Without that second seek the bytes would land on whatever follows this
            // container's records. The && chain stops at the first failure, so a failed read is
            // not written back.
            if (file.setFilePointer(offset) < 0 || !file.readFile(buffer.data(), size) ||
                file.setFilePointer(offset) < 0 || !file.writeFile(buffer.data(), size)) {
                state.SkipWithError("a read or write failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixture.points));
    // The bytes are counted once, though each is both read and written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.points * 16));
}

} // namespace

// Wall-clock time is used for all three, so time spent waiting on file access counts as well as
// processor time.
BENCHMARK(BM_UpdatePersistentDeleteFlags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearPersistentDeleteFlags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPointRecordReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
