// tessaline-las2scan: converts a LAS file into a scan file (see cli/CommandLine.h).

#include "cli/CommandLine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace tessaline::tools;

// Anything other than Lidar is named terrestrial, so a third ScanType value would need its own
// case here.
const char* typeName(ScanType type)
{
    return type == ScanType::Lidar ? "lidar" : "terrestrial";
}

} // namespace

// The exit status tells scripts what happened: 0 for a finished conversion or a help request, 1
// for a conversion that failed, 2 for a command line that could not be parsed.
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Las2ScanCommand command;
    try {
        command = parseLas2ScanCommand(arguments);
    } catch (const CommandLineError& error) {
        std::fprintf(stderr, "tessaline-las2scan: %s\n%s", error.what(), kLas2ScanUsage);
        return 2;
    }
    // Requested help goes to stdout with status 0, while the same text after a parse error goes to
    // stderr.
    if (command.help) {
        std::fputs(kLas2ScanUsage, stdout);
        return 0;
    }
    try {
        // The steady clock is not moved by changes to the system time. The span covers reading,
        // converting and writing.
        const auto start = std::chrono::steady_clock::now();
        const LasConversionSummary s = convertLasToScan(command.input, command.output, command.options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: LAS %u.%u, point format %u (%u-byte records), %llu points\n",
                    command.input.string().c_str(), s.las.versionMajor, s.las.versionMinor, s.las.pointFormat,
                    s.las.recordLength, static_cast<unsigned long long>(s.las.pointCount));
        if (s.las.geoKeyEpsg != 0) {
            std::printf(
                "  GeoTIFF keys name EPSG:%u (the scan records a coordinate system only with --crs)\n",
                s.las.geoKeyEpsg);
        }
        // The largest intensity is the LAS file's own value before scaling, so it can read 4095
        // although the stored bytes end at 255.
        std::printf("  %s scan%s; colour %s, intensity %s (largest %u), time stamps %s\n", typeName(s.type),
                    s.typeFromContent ? " (by content)" : "",
                    s.mapping.hasRgb ? (s.mapping.rgbFrom16Bits ? "16-bit high bytes" : "8-bit") : "none",
                    s.mapping.hasIntensity ? "yes" : "none", s.mapping.maxIntensity,
                    s.mapping.hasTimeStamps ? "GPS time" : "none");
        // Stored and merged points add up to the number handed to the writer.
        std::printf("%s: %llu points (%llu merged at 0.001 units) in %llu containers (largest %llu), "
                    "origin (%.3f, %.3f, %.3f), %llu bytes, id %s, %.2f s\n",
                    command.output.string().c_str(), static_cast<unsigned long long>(s.scan.storedPoints),
                    static_cast<unsigned long long>(s.scan.mergedPoints),
                    static_cast<unsigned long long>(s.scan.containers),
                    static_cast<unsigned long long>(s.scan.largestContainer), s.scan.origin[0],
                    s.scan.origin[1], s.scan.origin[2], static_cast<unsigned long long>(s.scan.fileSize),
                    s.scan.id.c_str(), seconds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaline-las2scan: error: %s\n", error.what());
        return 1;
    }
}
