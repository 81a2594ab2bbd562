#include "DemoHost.h"

#include <tessaline/RenderHandles.h>
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/effects/Screenshot.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>
#include <headless_gl/HeadlessGL.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

namespace tessaline::demo {

namespace Engine = Marvane::Tessaline::SDK::Engine;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host's engine state: the engine state leaves the renderer, the viewport and the loader to
// its host, which installs them; it deletes the renderer and the loader itself, while the viewport
// and the limit box stay the host's.
class DemoEngineState : public Engine::QBEngineState {
public:
    ~DemoEngineState() override
    {
        cancelPointLoading();
        delete getActiveLimitBox();
    }
    void installRenderer(Engine::ekHardwareRenderer* renderer) { m_hardwareRenderer = renderer; }
    void installViewport(Engine::ekViewport* viewport) { m_activeViewport = viewport; }
    void installLoader(Engine::PointCloudRequests* loader) { m_pointCloudRequests = loader; }
};

std::uint64_t peakResidentBytes()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u; // ru_maxrss is in KiB
}

// Points held in memory by every container (their atomic held counts).
std::uint64_t pointsHeld(const Engine::PointCloudProject& project)
{
    std::uint64_t held = 0;
    for (const Engine::VoxelTreeRunTime* scan : project.getAllScans()) {
        for (int i = 0; i < scan->getAmountOfVoxelContainers(); ++i) {
            const Engine::VoxelContainer* container = scan->getVoxelContainerAt(i);
            if (container == nullptr) {
                continue;
            }
            held += scan->isLidarData() ? container->getHeldLidarPointCount()
                                        : container->getHeldTerrestrialPointCount();
        }
    }
    return held;
}

// True when every container of the working set holds the highest level a view wants of it.
bool workingSetLoaded(const Engine::PointCloudProject& project,
                      const std::vector<Engine::ScanContainerID>& ids)
{
    for (const Engine::ScanContainerID& id : ids) {
        const std::vector<Engine::VoxelTreeRunTime*>& scans = project.getAllScans();
        if (id.scanIndex < 0 || static_cast<std::size_t>(id.scanIndex) >= scans.size()) {
            continue; // names no scan: nothing to wait for
        }
        const Engine::VoxelTreeRunTime* scan = scans[static_cast<std::size_t>(id.scanIndex)];
        const Engine::VoxelContainer* container =
            scan != nullptr && id.containerIndex >= 0 &&
                    id.containerIndex < scan->getAmountOfVoxelContainers()
                ? scan->getVoxelContainerAt(id.containerIndex)
                : nullptr;
        if (container == nullptr) {
            continue;
        }
        for (const Engine::LodRecord& record : id.lods) {
            if (container->getLoadedLevel() < static_cast<int>(record.level)) {
                return false;
            }
        }
    }
    return true;
}

bool writeFile(const std::filesystem::path& path, const unsigned char* data, int size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), size);
    return static_cast<bool>(out);
}

void fail(const std::string& message)
{
    std::fprintf(stderr, "tessaline-demo: %s\n", message.c_str());
}

// Places the camera so that the whole box is in sight, looking down on it from the south at 45
// degrees: the distance is the one at which the box's bounding sphere fills the vertical field of
// view.
void frameCamera(Engine::ekCamera& camera, const QBBox& box, int width, int height)
{
    // The camera's field of view is the angle from the axis to the top edge.
    constexpr double kFieldOfViewDegrees = 22.5;
    const QBVector3T<double> centre = box.getCenter();
    const double radius = std::max(0.5 * box.getSize().length(), 1e-3);
    const double halfAngle = kFieldOfViewDegrees * M_PI / 180.0;
    const double distance = radius / std::sin(halfAngle);
    const QBVector3T<double> direction(0.0, -std::sqrt(0.5), std::sqrt(0.5));
    const QBVector3T<double> eye = centre + direction * distance;
    camera.lookAt(eye, centre, QBVector3T<double>(0.0, 0.0, 1.0));
    camera.look();
    camera.setPerspective(kFieldOfViewDegrees, static_cast<double>(width) / height,
                          std::max(distance - radius, distance * 1e-3), distance + radius);
}

} // namespace

int runDemo(const DemoOptions& options, DemoReport& report)
{
    std::error_code error;
    std::filesystem::create_directories(options.outputDirectory, error);
    if (error) {
        fail("cannot make the folder " + options.outputDirectory.string() + ": " + error.message());
        return 1;
    }
    HeadlessGL::Context context;
    if (!context.ok()) {
        fail("no OpenGL context: " + context.error());
        return 1;
    }

    auto state = std::make_unique<DemoEngineState>();
    auto* renderer =
        new Engine::ekHardwareRendererOGL(nullptr, static_cast<Engine::HGLRC>(context.nativeContext()));
    state->installRenderer(renderer); // the engine state deletes it
    if (!renderer->initialize()) {
        fail("the renderer could not start on " + context.glRenderer());
        return 1;
    }
    auto viewport = std::make_unique<Engine::ekViewport>(state.get(), L"Demo View", 1);
    state->installViewport(viewport.get());
    viewport->initialize(options.width, options.height);

    Engine::PointCloudProject& project = *state->getPointCloudProject();
    for (const std::filesystem::path& path : options.scans) {
        if (!std::filesystem::is_regular_file(path)) {
            fail("no scan file at " + path.string());
            return 1;
        }
        auto scan = std::make_unique<Engine::VoxelTreeRunTime>(state.get());
        const int code = scan->loadFromMedium(path.wstring());
        if (code != 100 && code != 100003) {
            fail("cannot open the scan " + path.string() + " (code " + std::to_string(code) +
                 "; the engine's log says why)");
            return 1;
        }
        if (!project.addScan(scan.get())) {
            fail("the scan " + path.string() + " is already open (same identifier)");
            return 1;
        }
        report.points += scan->getHeaderPointCount();
        report.containers += static_cast<std::uint64_t>(scan->getAmountOfVoxelContainers());
        scan.release(); // the project owns it now
    }
    report.scans = project.getAmountOfScans();

    // The loader comes after the first scans (see addScan's wait on it); the state deletes it.
    auto* loader = new Engine::PointCloudRequests(state.get());
    state->installLoader(loader);

    Engine::ekCamera& camera = *viewport->getCamera();
    frameCamera(camera, project.getBoundingBox(), options.width, options.height);
    Engine::ekCameraView view(camera.getCameraTransform(), camera.getProjectionMatrix(), options.width,
                              options.height, 1.0f);
    project.addView(view);

    const bool showProgress = !options.quiet;
    const bool progressInPlace = showProgress && isatty(STDERR_FILENO) == 1;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;
    double cullSeconds = 0.0;
    std::vector<Engine::ScanContainerID> ids;
    bool passSinceChange = false;
    while (report.frames < options.maxFrames) {
        ids.clear();
        const Clock::time_point cullStart = Clock::now();
        project.doFrustumCullingAndLODDetermination(ids);
        cullSeconds += secondsSince(cullStart);

        if (!loader->IsRunning()) {
            report.peakAllocatedBytes =
                std::max<std::uint64_t>(report.peakAllocatedBytes, project.getAllocatedMemory());
            if (passSinceChange && loader->ViewComplete() && workingSetLoaded(project, ids)) {
                report.loadingFinished = true;
            } else {
                loader->SetWorkingSet(ids);
                passSinceChange = loader->Start();
            }
        }
        viewport->beginDeferredUsage();
        report.pointsDrawn = project.drawPoints(view, ids);
        viewport->endDeferredUsage();
        ++report.frames;
        if (report.loadingFinished) {
            break;
        }
        if (showProgress && secondsSince(lastProgress) >= 0.5) {
            lastProgress = Clock::now();
            std::fprintf(stderr, "%sloading: frame %d, %llu points drawn, %.1f MiB held%s",
                         progressInPlace ? "\r" : "", report.frames,
                         static_cast<unsigned long long>(report.pointsDrawn),
                         static_cast<double>(project.getAllocatedMemory()) / (1024.0 * 1024.0),
                         progressInPlace ? "" : "\n");
            std::fflush(stderr);
        }
    }
    report.loadSeconds = secondsSince(start);
    if (progressInPlace) {
        std::fputc('\n', stderr);
    }
    state->finishPointLoading();
    report.cullMillisecondsPerFrame = report.frames > 0 ? 1000.0 * cullSeconds / report.frames : 0.0;
    report.pointsLoaded = pointsHeld(project);
    report.peakAllocatedBytes =
        std::max<std::uint64_t>(report.peakAllocatedBytes, project.getAllocatedMemory());

    // The last frame again, captured from the viewport's colour target while it is bound.
    Engine::Screenshot screenshot;
    viewport->beginDeferredUsage();
    report.pointsDrawn = project.drawPoints(view, ids);
    const bool captured = screenshot.capture(options.width, options.height);
    viewport->endDeferredUsage();
    if (!captured || screenshot.getBMPSize() == 0) {
        fail("the screenshot could not be made");
        return 1;
    }
    const std::filesystem::path jpeg = options.outputDirectory / "tessaline-demo.jpg";
    const std::filesystem::path bmp = options.outputDirectory / "tessaline-demo.bmp";
    if (!writeFile(jpeg, screenshot.getJPEGData(), screenshot.getJPEGSize()) ||
        !writeFile(bmp, screenshot.getBMPData(), screenshot.getBMPSize())) {
        fail("cannot write the screenshots into " + options.outputDirectory.string());
        return 1;
    }
    report.jpegPath = jpeg.string();
    report.bmpPath = bmp.string();
    report.peakResidentBytes = peakResidentBytes();

    project.removeView(view);
    viewport.reset(); // its targets go while the renderer and the context still exist
    state.reset();
    return 0;
}

void printReport(const DemoReport& r)
{
    const double mib = 1024.0 * 1024.0;
    std::printf("scans: %d\n", r.scans);
    std::printf("points: %llu\n", static_cast<unsigned long long>(r.points));
    std::printf("containers: %llu\n", static_cast<unsigned long long>(r.containers));
    std::printf("frames: %d (%s)\n", r.frames,
                r.loadingFinished ? "loading finished" : "frame limit reached");
    std::printf("points drawn in the last frame: %llu\n", static_cast<unsigned long long>(r.pointsDrawn));
    std::printf("points loaded: %llu in %.3f s (%.2f million points per second)\n",
                static_cast<unsigned long long>(r.pointsLoaded), r.loadSeconds,
                r.loadSeconds > 0.0 ? static_cast<double>(r.pointsLoaded) / r.loadSeconds / 1e6 : 0.0);
    std::printf("cull: %.3f ms per frame\n", r.cullMillisecondsPerFrame);
    std::printf("peak memory: %.1f MiB of points (engine count), %.1f MiB resident\n",
                static_cast<double>(r.peakAllocatedBytes) / mib,
                static_cast<double>(r.peakResidentBytes) / mib);
    std::printf("screenshots: %s, %s\n", r.jpegPath.c_str(), r.bmpPath.c_str());
}

} // namespace tessaline::demo
