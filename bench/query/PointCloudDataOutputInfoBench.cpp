// The query output on a generated terrestrial scan of 2,000,000 points (200 containers of 10,000,
// under a rotation and a translation, with normals, colour, intensity and segment ids), every
// attribute asked for, each container at its finest level. One iteration is one handle's
// detection, sizing and output; items are points written.
//
// BM_OutputFromDisk/parallel: every container inside, so each is one block read of its records.
// BM_OutputFromDiskIntersecting/parallel: an attribute filter passing two records of three, so
// every container intersects: the intersection pass reads and tests its records first, the output
// reads them again for the attributes and takes the positions from the pass.
// BM_OutputFromMemory/parallel: every container loaded by the loaders, written from its points
// under its point lock (segment ids still come from the file).
// BM_SizingOnly: detection and the sizing of the result (every buffer value-initialised) without
// the output, the serial part of every run above.
// The argument is 0 for the serial loop, 1 for the parallel one. The small CI run uses 8
// containers of 2,000 points.

#include "query/internal/GenericDataHandle.h"
#include "query/internal/PointCloudLoadOperator.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/filters/IAttributeFilter.h>
#include <tessaline/query/EnginePointCloudData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelNodes.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;

class BenchHandle : public GenericDataHandle {
public:
    BenchHandle(const VoxelTreeRunTime* scan, const IAttributeFilter* attribute, PointSourceType source,
                const PointCloudLoadOperator& loader)
        : GenericDataHandle({scan}, nullptr, nullptr, attribute, RequireType(RequireType::kAllAttributes),
                            source, nullptr, loader)
    {
    }
    void refineTreeLODLevel(unsigned long long) override {}
    void computeTreeMaxPointNumberExpectationList() override {}
};

// Passes the records whose normal index is not a multiple of 3.
class TwoOfThree : public IAttributeFilter {
public:
    FilterResult checkPoint(const VoxelLeafNode& point) const override
    {
        return point.getNormal() % 3 != 0 ? FILTER_PASS : FILTER_FAIL;
    }
    IAttributeFilter* clone() const override { return new TwoOfThree; }
    void free() override { delete this; }
    IAttributeFilter* transformFilter(const QBTransform&) const override { return new TwoOfThree; }
};

struct Scene {
    Scene()
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        auto description = tessaline::test::ScanFileDescription::grid(tessaline::test::ScanKind::Terrestrial,
                                                                      tessaline::bench::pick(200, 8),
                                                                      tessaline::bench::pick(10000, 2000));
        description.segments = true;
        description.translation = {12.5, -40.0, 3.25};
        description.rotation = {20.0, -35.0, 110.0};
        built = tessaline::test::writeScanFile(description, dir.file("output.tsl"));
        scan = std::make_unique<VoxelTreeRunTime>(&engine);
        opened = scan->loadFromMedium(Filesystem::fromNativePath(built.path)) == 100;
    }
    void loadAll()
    {
        for (VoxelContainer* c : scan->getVoxelContainerList()) {
            c->loadTerrestialLODInternal(c->getLevelCount() - 1, nullptr, true);
        }
    }

    tessaline::test::TempDir dir;
    tessaline::test::TestEngineState engine;
    tessaline::test::BuiltScanFile built;
    std::unique_ptr<VoxelTreeRunTime> scan;
    bool opened = false;
};

void runOutput(benchmark::State& state, bool intersecting, DataFactoryOptionTypedef::PointSourceType source,
               bool write = true)
{
    Scene scene;
    if (!scene.opened) {
        state.SkipWithError("the scan did not open");
        return;
    }
    if (source == DataFactoryOptionTypedef::FROM_MEMORY_ONLY) {
        scene.loadAll();
    }
    const bool parallel = state.range(0) != 0;
    const PointCloudLoadOperator loader;
    const TwoOfThree filter;
    unsigned long long written = 0;
    for (auto _ : state) {
        BenchHandle handle(scene.scan.get(), intersecting ? &filter : nullptr, source, loader);
        handle.detectSurvivingVoxelContainersAndComputeLODLevel();
        EnginePointCloudData data;
        handle.setQueryOutputPosition(data);
        if (handle.reserveCurQueryLength() != 100) {
            state.SkipWithError("the result could not be sized");
            return;
        }
        if (write) {
            handle.appendSurvivedRefinedPoints(parallel);
        }
        written = data.GetPoints().GetSize();
        benchmark::DoNotOptimize(data.GetPoints().GetData());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * written));
    state.counters["points"] = static_cast<double>(written);
}

void BM_OutputFromDisk(benchmark::State& state)
{
    runOutput(state, false, DataFactoryOptionTypedef::FROM_DISK);
}
BENCHMARK(BM_OutputFromDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutputFromDiskIntersecting(benchmark::State& state)
{
    runOutput(state, true, DataFactoryOptionTypedef::FROM_DISK);
}
BENCHMARK(BM_OutputFromDiskIntersecting)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutputFromMemory(benchmark::State& state)
{
    runOutput(state, false, DataFactoryOptionTypedef::FROM_MEMORY_ONLY);
}
BENCHMARK(BM_OutputFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SizingOnly(benchmark::State& state)
{
    runOutput(state, false, DataFactoryOptionTypedef::FROM_DISK, false);
}
BENCHMARK(BM_SizingOnly)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
