// The bookkeeping a query keeps per voxel container, over one scan of many containers (free-
// standing containers with 12 levels of 8, 16, ... points and cells of four sizes; no file).
//
// BM_ExpectedAmountOfScan: involvedTotalPointAmount of the scan, half of its containers inside and
// half intersecting (with intersection records): two map look-ups per container, the walk every
// density handle makes per scan. Items are containers.
// BM_LevelOffsets: computeOffsetToLeafNodeMap of the scan from scratch (the offsets map built,
// one log2 per container). Items are containers.
// BM_RoughAmountLevel: a RoughAmoutLODCalculater made over the scan's containers (the level
// worked out once, levels x containers counts), then asked for the level of every container as the
// rough handle does. Items are containers.

#include "query/internal/TreeStructureContainer.h"
#include "support/BenchSupport.h"
#include <tessaline/query/RoughAmoutLODCalculater.h>
#include <tessaline/scan/OctreeLeafSaveData.h>
#include <tessaline/scan/VoxelContainer.h>

#include <common/QBBox.h>
#include <common/QBTransform.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kLevels = 12;

std::vector<std::unique_ptr<VoxelContainer>> makeContainers(int count)
{
    std::vector<std::unique_ptr<VoxelContainer>> containers;
    for (int i = 0; i < count; ++i) {
        OctreeLeafSaveData record;
        const double size = static_cast<double>(1 << (i % 4));
        record.svoBound = QBBox({0.0, 0.0, 0.0}, {size, size, size});
        record.numLevels = kLevels;
        std::uint32_t total = 0;
        for (int level = 0; level < kLevels; ++level) {
            record.leafNodesPerLevel[level] = 8u << level;
            total += 8u << level;
        }
        record.numPoints = static_cast<std::int32_t>(total);
        auto container = std::make_unique<VoxelContainer>(nullptr);
        container->setFileRecord(record, i, 0, 0, 0);
        containers.push_back(std::move(container));
    }
    return containers;
}

class Bookkeeping : public TreeStructureContainer {
public:
    explicit Bookkeeping(const std::vector<std::unique_ptr<VoxelContainer>>& containers)
    {
        m_survivingVoxels.resize(1);
        for (std::size_t i = 0; i < containers.size(); ++i) {
            const VoxelContainer* c = containers[i].get();
            m_survivingVoxels[0].push_back(c);
            if (i % 2 == 0) {
                m_insideVoxelWantedLevel[c] = kLevels - 1;
            } else {
                m_intersectVoxelWantedLevel[c] = kLevels - 1;
                IntersectVoxelInfo& info = m_intersectVoxelInfo[c];
                info.levelReached = kLevels - 1;
                info.amount[kLevels - 1] = 100;
            }
        }
    }
    void forgetOffsets()
    {
        m_voxelLevelOffset.clear();
        m_offsetsComputed = false;
    }
};

int containerCount()
{
    return tessaline::bench::pick(100000, 1000);
}

void BM_ExpectedAmountOfScan(benchmark::State& state)
{
    const auto containers = makeContainers(containerCount());
    const Bookkeeping books(containers);
    for (auto _ : state) {
        benchmark::DoNotOptimize(books.involvedTotalPointAmount(0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(containers.size()));
}
BENCHMARK(BM_ExpectedAmountOfScan)->Unit(benchmark::kMillisecond);

void BM_LevelOffsets(benchmark::State& state)
{
    const auto containers = makeContainers(containerCount());
    Bookkeeping books(containers);
    for (auto _ : state) {
        books.forgetOffsets();
        books.computeOffsetToLeafNodeMap();
        benchmark::DoNotOptimize(books.getVoxelLevelOffset(containers.back().get()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(containers.size()));
}
BENCHMARK(BM_LevelOffsets)->Unit(benchmark::kMillisecond);

void BM_RoughAmountLevel(benchmark::State& state)
{
    const auto containers = makeContainers(containerCount());
    std::vector<const VoxelContainer*> list;
    for (const auto& c : containers) {
        list.push_back(c.get());
    }
    const QBTransform identity;
    for (auto _ : state) {
        const RoughAmoutLODCalculater calculator(1000, list.data(), static_cast<int>(list.size()));
        int sum = 0;
        for (const VoxelContainer* c : list) {
            sum += calculator.calcLOD(c->getSVOBound().getMin(), c->getSVOBound().getMax(), identity);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_RoughAmountLevel)->Unit(benchmark::kMillisecond);

} // namespace
