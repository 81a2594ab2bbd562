#pragma once

// The octree builder's whole job as a converter runs it, shared by the benchmark program and the
// job program (which runs it as a process of its own, so that it can be timed from outside): a
// LAS file (already in the page cache) read and decoded in parallel, its points binned into
// 4.095-unit containers, every container built in parallel (one builder per task) and its
// temporary files written.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessaline::bench {

// Wall-clock seconds of each phase of the job, and the builders' thread time split between the
// build and the writing of the files.
struct WholeJobPhases {
    double headerSeconds = 0.0;
    double countSeconds = 0.0;
    double allocateSeconds = 0.0;
    double binSeconds = 0.0;
    double buildsSeconds = 0.0;
    // Summed over the tasks (thread seconds, not wall-clock).
    double buildThreadSeconds = 0.0;
    double writeThreadSeconds = 0.0;
};

struct WholeJobFigures {
    std::uint64_t inputPoints = 0;
    std::uint64_t keptPoints = 0;
    std::uint64_t containers = 0;
    bool ok = true;
    WholeJobPhases phases;
};

struct WholeJobOptions {
    // Seeds the shuffles of container i with seed + i, so that two runs write the same bytes
    // whatever thread builds which container (for comparing builds of the builder).
    bool seedEachContainer = false;
    std::uint64_t seed = 1;
};

// The whole job on one LAS file; the temporary files go to `folder` (ending with '/'). Uses the
// parallelism that the caller allows TBB.
WholeJobFigures runOctreeWholeJob(const std::filesystem::path& lasPath, const std::wstring& folder,
                                  const WholeJobOptions& options = {});

// The synthetic terrain of tools/scanwriter (`points` points) written as LAS 1.2, format 2
// (colour, no time), in 0.001-unit integers, with the tests' LAS writer. Throws on failure.
void writeSyntheticLas(std::uint64_t points, const std::filesystem::path& out);

// Reads the file once so that a timed run finds it in the page cache.
void warmPageCache(const std::filesystem::path& path);

// The process's resident high-water mark, and its reset.
void resetPeakMemory();
double peakMemoryMiB();

} // namespace tessaline::bench
