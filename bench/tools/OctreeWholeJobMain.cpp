// The octree builder's whole job as a process of its own, so that it can be timed from outside
// (wall clock, CPU and peak memory of the whole process, as /usr/bin/time -v gives them):
//
//   octree_whole_job synthetic <points> <out.las>   writes the synthetic terrain as LAS once
//   octree_whole_job run <in.las> [threads] [--seed] [--keep <folder>] [--no-warm]
//                                                   the job, with the phases on standard output
//
// `run` reads the input once first, so the job finds it in the page cache (--no-warm: the caller
// has made sure of that, and the process is the job alone), and removes its temporary files at
// the end (outside the timed job; --keep leaves them, as a converter leaves them for the rewrite). --seed
// seeds each container's shuffles from its index, so two builds of the builder can be compared file by file;
// --keep writes the temporary files into an existing folder and leaves them there.

#include <utility/Filesystem.h>

#include "OctreeWholeJob.h"
#include <oneapi/tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: octree_whole_job synthetic <points> <out.las>\n"
                         "       octree_whole_job run <in.las> [threads] [--seed] [--keep <folder>] "
                         "[--no-warm]\n");
    return 2;
}

int run(const std::filesystem::path& input, std::size_t threads,
        const tessaline::bench::WholeJobOptions& options, const std::string& keep, bool warm)
{
    std::wstring folder;
    if (!keep.empty()) {
        folder = Filesystem::fromNativePath(keep) + L"/";
    } else if (!Filesystem::createTempDirectory(folder, L"Marvane\\LUMENO")) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const auto warmStart = std::chrono::steady_clock::now();
    if (warm) {
        tessaline::bench::warmPageCache(input);
    }
    const double warmSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - warmStart).count();
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    tessaline::bench::resetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    const tessaline::bench::WholeJobFigures figures =
        tessaline::bench::runOctreeWholeJob(input, folder, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = tessaline::bench::peakMemoryMiB();
    const auto cleanupStart = std::chrono::steady_clock::now();
    if (keep.empty()) {
        Filesystem::removeAll(folder);
    }
    const double cleanupSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cleanupStart).count();
    const auto& phases = figures.phases;
    std::printf("points %llu kept %llu containers %llu threads %zu\n",
                static_cast<unsigned long long>(figures.inputPoints),
                static_cast<unsigned long long>(figures.keptPoints),
                static_cast<unsigned long long>(figures.containers), threads);
    std::printf("job %.3f s, %.2f M points/s, peak %.0f MiB\n", seconds,
                static_cast<double>(figures.inputPoints) / seconds * 1e-6, peak);
    std::printf("phases (s): header %.3f count %.3f allocate %.3f bin %.3f builds %.3f\n",
                phases.headerSeconds, phases.countSeconds, phases.allocateSeconds, phases.binSeconds,
                phases.buildsSeconds);
    std::printf("builder thread seconds: build %.3f write %.3f\n", phases.buildThreadSeconds,
                phases.writeThreadSeconds);
    // Outside the job, inside the process.
    std::printf("outside the job (s): page-cache read %.3f, removing the files %.3f\n", warmSeconds,
                cleanupSeconds);
    return figures.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string verb = argc > 1 ? argv[1] : "";
        if (verb == "synthetic" && argc == 4) {
            const unsigned long long points = std::strtoull(argv[2], nullptr, 10);
            if (points == 0) {
                return usage();
            }
            tessaline::bench::writeSyntheticLas(points, argv[3]);
            return 0;
        }
        if (verb == "run" && argc >= 3) {
            unsigned long threads = std::thread::hardware_concurrency();
            tessaline::bench::WholeJobOptions options;
            std::string keep;
            bool warm = true;
            for (int a = 3; a < argc; ++a) {
                const std::string arg = argv[a];
                if (arg == "--seed") {
                    options.seedEachContainer = true;
                } else if (arg == "--no-warm") {
                    warm = false;
                } else if (arg == "--keep" && a + 1 < argc) {
                    keep = argv[++a];
                } else {
                    threads = std::strtoul(argv[a], nullptr, 10);
                }
            }
            if (threads == 0) {
                return usage();
            }
            return run(argv[2], threads, options, keep, warm);
        }
        return usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
