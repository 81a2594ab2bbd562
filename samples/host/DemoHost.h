#pragma once

// The sample host: what a host application does with the engine, headless. Start-up: it makes an
// OpenGL context, derives its engine state, installs the renderer, a viewport, a colour ramp with
// its texture and the project path, opens the scans, installs the loader and frames the
// viewport's orbit camera on the project. Each frame: it snapshots the camera into a fresh view
// registered with the project, culls, hands the working set to the loader when no pass runs, and
// draws inside the viewport's deferred target. The loop ends when the loader has brought in
// everything the view wants (or after a fixed number of frames); the last frame is captured and
// the host reports what it measured.
//
// Every failure a host can meet ends the run with a one-line message naming the cause and exit
// code 1: no context, a renderer that does not start, a viewport without a usable render target
// (a size above the context's limits among others), a scan that does not open, a ramp texture
// that cannot be made, a frame that draws nothing, a capture or a write that fails. No picture is
// written then.

#include "DemoOptions.h"

#include <cstdint>
#include <string>

namespace tessaline::demo {

struct DemoReport {
    int scans = 0;
    std::uint64_t points = 0;     // in the scan files
    std::uint64_t containers = 0; // voxel containers of all scans
    DemoColouring colouring = DemoColouring::Rgb;
    int frames = 0;
    double orbitDegreesPerFrame = 0.0;
    double lastFrameYawDegrees = 0.0; // where the camera looked from in the last frame
    // Frames after the first whose registered view (as the project holds it) differed from the
    // frame before.
    int viewChanges = 0;
    std::uint64_t pointsDrawn = 0;  // in the last frame
    std::uint64_t pointsLoaded = 0; // held in memory at the end
    int loaderPasses = 0;
    // From each successful Start until the host saw the pass ended, summed.
    double loaderPassSeconds = 0.0;
    bool loadingFinished = false;
    // From the first frame until the frame at which the loader first reported its view complete
    // with the whole working set loaded.
    double viewCompleteSeconds = 0.0;
    double drawMillisecondsPerFrame = 0.0; // from beginDeferredUsage to endDeferredUsage
    double cullMillisecondsPerFrame = 0.0;
    std::uint64_t peakAllocatedBytes = 0; // the project's own count of point memory
    std::uint64_t peakResidentBytes = 0;  // the process's peak resident set
    std::string jpegPath;
    std::string bmpPath;
};

// Runs the sample host. Returns the process exit code: 0 on success, 1 on any failure (the reason
// on standard error).
int runDemo(const DemoOptions& options, DemoReport& report);

void printReport(const DemoReport& report);

} // namespace tessaline::demo
