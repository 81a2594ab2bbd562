#pragma once

// The sample host: what a host application does with the engine, headless. It makes an OpenGL
// context, derives its engine state, installs the renderer, a viewport and the loader, opens the
// scans, frames the camera on the project, and runs the frame loop (snapshot the camera, cull,
// hand the working set to the loader, draw inside the viewport's target) until the loader has
// brought in everything the view wants. Then it captures the picture and reports.

#include "DemoOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessaline::demo {

struct DemoReport {
    int scans = 0;
    std::uint64_t points = 0;     // in the scan files
    std::uint64_t containers = 0; // voxel containers of all scans
    int frames = 0;
    std::uint64_t pointsDrawn = 0;  // in the last frame
    std::uint64_t pointsLoaded = 0; // held in memory at the end
    double loadSeconds = 0.0;       // from the first frame until loading finished
    double cullMillisecondsPerFrame = 0.0;
    std::uint64_t peakAllocatedBytes = 0; // the project's own count of point memory
    std::uint64_t peakResidentBytes = 0;  // the process's peak resident set
    bool loadingFinished = false;
    std::string jpegPath;
    std::string bmpPath;
};

// Runs the sample host. Returns the process exit code: 0 on success, 1 when a scan cannot be
// opened or the picture cannot be made (the reason on standard error).
int runDemo(const DemoOptions& options, DemoReport& report);

void printReport(const DemoReport& report);

} // namespace tessaline::demo
