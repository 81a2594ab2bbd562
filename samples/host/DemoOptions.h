#pragma once

// The sample host's command line.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaline::demo {

struct DemoOptions {
    std::vector<std::filesystem::path> scans;
    std::filesystem::path outputDirectory = ".";
    int width = 1280;
    int height = 720;
    // The frame loop gives up after this many frames even when loading has not finished.
    int maxFrames = 2000;
    bool quiet = false;
    bool help = false;
};

class DemoOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const char* const kDemoUsage;

// Throws DemoOptionsError for an unknown option, a missing or malformed value, or a size outside
// 16 to 8192 pixels. With no scan named, `defaultScans` are used.
DemoOptions parseDemoOptions(const std::vector<std::string>& arguments,
                             const std::vector<std::filesystem::path>& defaultScans);

} // namespace tessaline::demo
