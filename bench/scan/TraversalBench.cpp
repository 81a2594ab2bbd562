// The scan traversal over a generated 20 M-point terrestrial scan (1,000 containers of 20,000
// points): batches of 1 M points at the finest level with positions, colours, intensities and
// normals, each batch released once it arrives, as a host that streams the points out does.
// Beside it, in the same run, the containers' incremental loads alone (each container's finest
// level loaded through one open file and dropped again), which is the reading the walk cannot
// avoid. The file was just written, so it lies in the page cache: warm-cache figures.
//
// Memory: held_MiB is the most the walk holds at the end of a batch: the batch's buffers by
// capacity and the points loaded in the containers. (The process's resident set says little here:
// the allocator hands the walk storage the scan's generation freed.)

#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/query/RequireType.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <baseapi/QBIPointCloudData.h>
#include <common/QBMemoryMapFile.h>
#include <common/QBString.h>
#include <utility/Filesystem.h>
#include <utility/QBMutex.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;

constexpr int kFinestLevel = 31;

unsigned int batchSize()
{
    return tessaline::bench::pick(1'000'000u, 10'000u);
}

struct GeneratedScan {
    GeneratedScan()
    {
        const int containers = tessaline::bench::pick(1000, 10);
        const int perContainer = tessaline::bench::pick(20'000, 2'000);
        std::wstring path;
        {
            // The description and the writer's record of it are large: they go before the runs.
            ScanFileDescription description;
            for (int c = 0; c < containers; ++c) {
                ScanFileContainer container;
                container.cellMin = {4.096 * (c % 40), 4.096 * (c / 40), 0.0};
                for (int i = 0; i < perContainer; ++i) {
                    ScanFilePoint p;
                    // Distinct offsets on a lattice of 97 per axis.
                    p.x = 4u * static_cast<std::uint32_t>(i % 97) + 1;
                    p.y = 4u * static_cast<std::uint32_t>((i / 97) % 97) + 1;
                    p.z = 4u * static_cast<std::uint32_t>(i / (97 * 97)) + 1;
                    p.red = static_cast<std::uint8_t>(i);
                    p.green = static_cast<std::uint8_t>(c);
                    p.blue = static_cast<std::uint8_t>(i >> 8);
                    p.alpha = static_cast<std::uint8_t>(i * 7);
                    p.normalIndex = static_cast<std::uint16_t>((i * 157 + c) % 16129);
                    container.points.push_back(p);
                }
                description.containers.push_back(std::move(container));
            }
            const auto built = tessaline::test::writeScanFile(description, dir.file("scan.tsl"));
            points = built.totalPoints;
            path = Filesystem::fromNativePath(built.path);
        }
        scan = std::make_unique<VoxelTreeRunTime>(&state);
        opened = scan->loadFromMedium(path) == QBCodes::SUCCESS;
    }

    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState state;
    std::unique_ptr<VoxelTreeRunTime> scan;
    std::uint64_t points = 0;
    bool opened = false;
};

GeneratedScan& generatedScan()
{
    static GeneratedScan scan;
    return scan;
}

// The bytes a batch's buffers hold, by capacity.
std::uint64_t capacityBytes(const QBIPointCloudData& data)
{
    return std::uint64_t{data.GetPoints().GetCapacity()} * sizeof(QBVector3T<double>) +
           std::uint64_t{data.GetNormals().GetCapacity()} * sizeof(QBVector3T<double>) +
           std::uint64_t{data.GetColors().GetCapacity()} * sizeof(QBVector4T<unsigned char>) +
           std::uint64_t{data.GetIntensity().GetCapacity()} +
           std::uint64_t{data.GetLidarClassifications().GetCapacity()} +
           std::uint64_t{data.GetSegmentInfo().GetCapacity()} * sizeof(unsigned short);
}

void BM_TraversalWalk(benchmark::State& state)
{
    GeneratedScan& fixture = generatedScan();
    if (!fixture.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    const RequireType required(RequireType::kColor | RequireType::kIntensity | RequireType::kNormal);
    std::uint64_t walked = 0;
    std::uint64_t heldBytes = 0;
    for (auto _ : state) {
        fixture.scan->beginPointDataTraversal(required, nullptr);
        for (;;) {
            QBIPointCloudData* data = nullptr;
            unsigned int count = 0;
            if (fixture.scan->getPointDataTraversal(data, batchSize(), count, kFinestLevel) !=
                QBCodes::SUCCESS) {
                state.SkipWithError("a batch failed");
                break;
            }
            heldBytes =
                std::max<std::uint64_t>(heldBytes, capacityBytes(*data) + fixture.scan->getAllocatedMemory());
            delete data;
            walked += count;
            if (count == 0) {
                break;
            }
        }
        fixture.scan->endPointDataTraversal();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(walked));
    state.counters["points"] = static_cast<double>(fixture.points);
    state.counters["held_MiB"] = static_cast<double>(heldBytes) / (1024.0 * 1024.0);
}

void BM_ContainerIncrementalLoads(benchmark::State& state)
{
    GeneratedScan& fixture = generatedScan();
    if (!fixture.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    std::uint64_t loaded = 0;
    for (auto _ : state) {
        QBMemoryMapFile file{QBString(fixture.scan->getFileName())};
        if (!file.createFileHandleOnlyRead()) {
            state.SkipWithError("the scan file did not open");
            break;
        }
        for (VoxelContainer* container : fixture.scan->getVoxelContainerList()) {
            container->loadTerrestialLODInternal(std::min(container->getLevelCount(), kFinestLevel), &file,
                                                 true);
            const std::lock_guard<QBMutex> lock(container->getPointLock());
            loaded += container->getTerrestialPoints().size();
            std::vector<VoxelTerrestialPoint>().swap(container->getTerrestialPoints());
            std::vector<std::uint16_t>().swap(container->getSideBuffer());
            container->setLoadedLevel(-1);
            container->updateHeldPointCounts();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(loaded));
}

} // namespace

BENCHMARK(BM_TraversalWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContainerIncrementalLoads)->Unit(benchmark::kMillisecond)->UseRealTime();
