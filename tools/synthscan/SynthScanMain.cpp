// tessaline-synthscan: writes a synthetic terrain as a scan file (see cli/CommandLine.h).

#include "cli/CommandLine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Exit status is 0 for a written scan or for help, 1 when making or writing the scan fails, and 2
// for a command line that cannot be parsed.
int main(int argc, char** argv)
{
    using namespace tessaline::tools;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    SynthScanCommand command;
    try {
        command = parseSynthScanCommand(arguments);
    } catch (const CommandLineError& error) {
        std::fprintf(stderr, "tessaline-synthscan: %s\n%s", error.what(), kSynthScanUsage);
        return 2;
    }
    // Requested help is normal output, so it goes to stdout, and no scan is written.
    if (command.help) {
        std::fputs(kSynthScanUsage, stdout);
        return 0;
    }
    try {
        // The time covers generating the points as well as writing them; steady_clock is not
        // affected by changes to the system clock.
        const auto start = std::chrono::steady_clock::now();
        const ScanWriteSummary s = writeSyntheticScan(command.options, command.output);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The casts match %llu exactly, since 64-bit integer types are unsigned long on some
        // platforms.
        std::printf("%s: %s scan, %llu points in %llu containers (largest %llu), %llu bytes, id %s, %.2f s\n",
                    command.output.string().c_str(),
                    command.options.type == ScanType::Lidar ? "lidar" : "terrestrial",
                    static_cast<unsigned long long>(s.storedPoints),
                    static_cast<unsigned long long>(s.containers),
                    static_cast<unsigned long long>(s.largestContainer),
                    static_cast<unsigned long long>(s.fileSize), s.id.c_str(), seconds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaline-synthscan: error: %s\n", error.what());
        return 1;
    }
}
