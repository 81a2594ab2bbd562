// Legacy octree files, with files from the independent test writer:
//   - slice loads per second: the five slices of a full tree of depth 6 (299,593 nodes, slices
//     filled with nodes but for the last) made resident through the tree's cache and dropped
//     again, raw (851,955 bytes read each) and zlib-compressed (read and inflated), page cache
//     warm;
//   - preLoadNodes on a tree of about 10^7 nodes (a full tree of depth 7 whose 2,097,152 deepest
//     interior nodes have four leaf children each: 10,788,873 nodes in 165 slices), cut at block
//     depths 5 and 6, with the process's resident peak and the most slices resident at once.
// The small CI run uses trees of depth 3.

#include "support/BenchSupport.h"
#include "support/LegacyOctreeFileWriter.h"
#include "support/TempDir.h"
#include <tessaline/scan/ekSvoTree.h>

#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <memory>
#include <string>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LegacyNode;
using tessaline::test::LegacyOctreeDescription;

// A full tree of `depth` whose deepest interior level has `lastChildren` leaf children per node
// (octants 0 .. lastChildren - 1).
LegacyOctreeDescription benchTree(int depth, int lastChildren)
{
    LegacyOctreeDescription d = tessaline::test::fullLegacyTree(depth, 4.0);
    const std::size_t leavesStart = d.nodes.size() - (std::size_t(1) << (3 * depth));
    const std::size_t leaves = d.nodes.size() - leavesStart;
    d.nodes.reserve(d.nodes.size() + leaves * static_cast<std::size_t>(lastChildren));
    for (std::size_t i = leavesStart; i < leavesStart + leaves; ++i) {
        LegacyNode& node = d.nodes[i];
        node.leaf = false;
        node.childMask = static_cast<std::uint8_t>((1u << lastChildren) - 1u);
        node.firstChild = static_cast<std::uint32_t>(d.nodes.size());
        for (int c = 0; c < lastChildren; ++c) {
            LegacyNode leaf;
            leaf.leaf = true;
            leaf.rgba = {static_cast<std::uint8_t>(c), 1, 2, 255};
            d.nodes.push_back(leaf);
        }
    }
    d.leafVoxels = static_cast<std::int64_t>(leaves) * lastChildren;
    return d;
}

struct LegacyFile {
    tessaline::test::TempDir dir;
    tessaline::test::LegacyOctreeFile file;
    std::wstring path;
    std::size_t nodes = 0;
};

const LegacyFile& sliceFile(bool compressed)
{
    static std::unique_ptr<LegacyFile> files[2];
    std::unique_ptr<LegacyFile>& slot = files[compressed ? 1 : 0];
    if (slot == nullptr) {
        slot = std::make_unique<LegacyFile>();
        LegacyOctreeDescription d = tessaline::test::fullLegacyTree(tessaline::bench::pick(6, 3), 4.0);
        d.compressed = compressed;
        d.slotsPerSlice = tessaline::bench::pick(65535, 200);
        slot->file = writeLegacyOctreeFile(d, slot->dir.file("slices.svo"));
        slot->path = Filesystem::fromNativePath(slot->file.path);
        slot->nodes = d.nodes.size();
    }
    return *slot;
}

void sliceLoads(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    const bool compressed = state.range(0) != 0;
    const LegacyFile& file = sliceFile(compressed);
    ekSvoTree tree;
    if (!tree.loadFromMedium(file.path)) {
        state.SkipWithError("the legacy file did not load");
        return;
    }
    const int slices = tree.getNumSlices();
    for (auto _ : state) {
        for (int i = 0; i < slices; ++i) {
            benchmark::DoNotOptimize(tree.loadSlice(i));
        }
        tree.unLoadAllSlices();
    }
    state.SetItemsProcessed(state.iterations() * slices);
    state.SetBytesProcessed(state.iterations() * slices * ekRunTimeSlice::kSliceBytes);
    state.counters["slices"] = static_cast<double>(slices);
}
BENCHMARK(sliceLoads)->Arg(0)->Arg(1)->ArgName("compressed")->Unit(benchmark::kMillisecond);

const LegacyFile& largeTree()
{
    static std::unique_ptr<LegacyFile> file;
    if (file == nullptr) {
        file = std::make_unique<LegacyFile>();
        const LegacyOctreeDescription d =
            tessaline::bench::smallRun() ? tessaline::test::fullLegacyTree(3, 4.0) : benchTree(7, 4);
        file->file = writeLegacyOctreeFile(d, file->dir.file("large.svo"));
        file->path = Filesystem::fromNativePath(file->file.path);
        file->nodes = d.nodes.size();
    }
    return *file;
}

// Bytes the heap has handed out and not taken back, in MiB (glibc's mallinfo2): unlike the
// resident set, it grows by what a call keeps even when the heap reuses memory freed earlier.
double heapInUseMegabytes()
{
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void preLoadNodesOfALargeTree(benchmark::State& state)
{
    QBLog::getLogFile()->setStandardErrorOutput(false);
    const LegacyFile& file = largeTree();
    const int blockDepth = tessaline::bench::smallRun() ? 2 : static_cast<int>(state.range(0));
    int blocks = 0;
    int peakSlices = 0;
    double heldByBlocks = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<ekSvoTree>();
        if (!tree->loadFromMedium(file.path)) {
            state.SkipWithError("the legacy file did not load");
            return;
        }
        tree->resetPeakLoadedSlices();
        const double before = heapInUseMegabytes();
        state.ResumeTiming();
        tree->preLoadNodes(0.0f, blockDepth);
        state.PauseTiming();
        heldByBlocks = heapInUseMegabytes() - before;
        blocks = tree->getNumRenderLeafNodes();
        peakSlices = tree->getPeakLoadedSlices();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["nodes_in_file"] = static_cast<double>(file.nodes);
    state.counters["blocks"] = blocks;
    state.counters["peak_resident_slices"] = peakSlices;
    // What the cut keeps on the heap (its blocks; the walk's queue and slices are gone by then),
    // and the process's resident peak, which the file writer sets.
    state.counters["held_by_blocks_MiB"] = heldByBlocks;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["process_peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(preLoadNodesOfALargeTree)->Arg(5)->Arg(6)->ArgName("block_depth")->Unit(benchmark::kMillisecond);

} // namespace
