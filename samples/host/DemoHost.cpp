#include "DemoHost.h"

#include <tessaline/RenderHandles.h>
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/effects/Screenshot.h>
#include <tessaline/effects/ekColorRamp.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/project/PointCloudRequests.h>
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBQuaternion.h>
#include <common/QBVector3T.h>
#include <headless_gl/HeadlessGL.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaline::demo {

namespace Engine = Marvane::Tessaline::SDK::Engine;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr double kDegreesToRadians = M_PI / 180.0;

// Scan results that mean the scan opened (100003: an older minor version that still loads).
constexpr int kScanOpened = 100;
constexpr int kScanOpenedOlderVersion = 100003;

// The viewport's point-cloud display types the host offers.
constexpr int kDisplayHeight = 0;
constexpr int kDisplayIntensity = 1;
constexpr int kDisplayOwnColour = 2;

// The camera: the field of view measured from the axis to the top edge (45 degrees top to
// bottom), looking down at 45 degrees; the scans fill this much of the picture on its tighter
// axis.
constexpr double kFieldOfViewDegrees = 22.5;
constexpr double kTiltDegrees = 45.0;
constexpr double kFramingFill = 0.9;

// Without a display to wait for, frames that find little to draw would follow each other in
// microseconds while the loader's first pass runs: the loop keeps at least this long between frame
// starts (the measured cull and drawing times leave the wait out).
constexpr std::chrono::milliseconds kMinFramePeriod{2};

void fail(const std::string& message)
{
    std::fprintf(stderr, "tessaline-demo: %s\n", message.c_str());
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string undrawableTargetMessage(int width, int height)
{
    return "the viewport's deferred render target at " + sizeText(width, height) +
           " cannot be drawn into: the renderer could not make its textures (is the size above the OpenGL "
           "context's limits? The engine's log says which step failed)";
}

// The host's engine state: the engine state leaves the renderer, the viewport, the colour ramp
// with its texture, the project path and the loader to its host. It deletes the renderer, the
// ramp texture and the loader itself, while the viewport, the ramp and the limit box stay the
// host's.
class DemoEngineState : public Engine::QBEngineState {
public:
    ~DemoEngineState() override
    {
        cancelPointLoading();
        delete getActiveLimitBox();
    }
    void installRenderer(Engine::ekHardwareRenderer* renderer) { m_hardwareRenderer = renderer; }
    void installViewport(Engine::ekViewport* viewport) { m_activeViewport = viewport; }
    void installColorRamp(Engine::ekColorRamp* ramp) { m_activeColorRamp = ramp; }
    void installColorRampTexture(Engine::ekHardwareTexture* texture)
    {
        delete m_activeColorRampTexture;
        m_activeColorRampTexture = texture;
    }
    void setProjectFile(const std::wstring& path) { m_projectFile = path; }
    void installLoader(Engine::PointCloudRequests* loader) { m_pointCloudRequests = loader; }
};

// Everything a run holds, torn down in the order the engine needs: the loader stopped before
// anything it reads goes, the views unregistered before they go, the viewport's targets before
// the renderer (the engine state's) and every OpenGL object before the context.
struct DemoSession {
    HeadlessGL::Context context;
    std::unique_ptr<Engine::ekColorRamp> ramp;
    std::unique_ptr<DemoEngineState> state;
    std::unique_ptr<Engine::ekViewport> viewport;
    std::unique_ptr<Engine::ekCameraView> view;

    ~DemoSession()
    {
        if (state != nullptr) {
            state->cancelPointLoading();
            if (view != nullptr) {
                state->getPointCloudProject()->removeView(*view);
            }
        }
        view.reset();
        viewport.reset();
        state.reset();
        ramp.reset();
    }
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
    const std::vector<Engine::VoxelTreeRunTime*>& scans = project.getAllScans();
    for (const Engine::ScanContainerID& id : ids) {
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

// Writes next to the path and renames, so a reader never finds half a picture and a failed write
// leaves no file behind.
bool writeFile(const std::filesystem::path& path, const unsigned char* data, int size)
{
    if (data == nullptr || size <= 0) {
        return false;
    }
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), size);
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

// True when some pixel of the 24-bit bottom-up BMP file image is not black.
bool bmpHasLitPixel(const unsigned char* bmp, int size)
{
    constexpr int kPixelOffset = 54;
    if (bmp == nullptr || size <= kPixelOffset) {
        return false;
    }
    return std::any_of(bmp + kPixelOffset, bmp + size, [](unsigned char byte) { return byte != 0; });
}

// The camera's orientation when it looks from `yawDegrees` (0: from the south, 90: from the east)
// down at kTiltDegrees. The camera transform is R (p - centre) - (0, 0, distance) with R the
// orientation's rotation: R turns the world about the vertical by -yaw, so the eye's side of the
// scans faces the viewer, then tilts it about the screen's x axis so the vertical leans away.
QBQuaternion orbitOrientation(double yawDegrees)
{
    const QBQuaternion turn =
        QBQuaternion::fromAxisAngle(QBVector3T<double>(0.0, 0.0, 1.0), -yawDegrees * kDegreesToRadians);
    const QBQuaternion tilt =
        QBQuaternion::fromAxisAngle(QBVector3T<double>(1.0, 0.0, 0.0), -kTiltDegrees * kDegreesToRadians);
    return tilt * turn;
}

struct Framing {
    double distance = 0.0;
    double nearPlane = 0.0;
    double farPlane = 0.0;
};

// The orbit distance at which every corner of the box lies within kFramingFill of the picture's
// edges from every yaw the run will look from, and the depth range that holds the box then. A
// corner at eye offset (x, y, z) from the centre (z towards the eye) lies at depth D - z and
// projects to x / ((D - z) tan(h)) across, so it fits when D >= z + |x| / (fill tan(h)), and the
// same for y with the vertical half angle.
Framing frameBox(const QBBox& box, double aspect, const std::vector<double>& yawsDegrees)
{
    // A box of no extent (one point) still gets a usable camera.
    constexpr double kMinHalfExtent = 5e-4;
    const QBVector3T<double> half(std::max(0.5 * (box.getMax().x - box.getMin().x), kMinHalfExtent),
                                  std::max(0.5 * (box.getMax().y - box.getMin().y), kMinHalfExtent),
                                  std::max(0.5 * (box.getMax().z - box.getMin().z), kMinHalfExtent));
    const double tanVertical = std::tan(kFieldOfViewDegrees * kDegreesToRadians);
    const double tanHorizontal = tanVertical * aspect;
    std::vector<QBVector3T<double>> offsets;
    double distance = 0.0;
    for (const double yaw : yawsDegrees) {
        const QBQuaternion orientation = orbitOrientation(yaw);
        for (int corner = 0; corner < 8; ++corner) {
            const QBVector3T<double> offset((corner & 1) != 0 ? half.x : -half.x,
                                            (corner & 2) != 0 ? half.y : -half.y,
                                            (corner & 4) != 0 ? half.z : -half.z);
            const QBVector3T<double> eye = orientation.rotate(offset);
            distance = std::max({distance, eye.z + std::fabs(eye.x) / (kFramingFill * tanHorizontal),
                                 eye.z + std::fabs(eye.y) / (kFramingFill * tanVertical)});
            offsets.push_back(eye);
        }
    }
    double nearest = distance;
    double farthest = 0.0;
    for (const QBVector3T<double>& eye : offsets) {
        nearest = std::min(nearest, distance - eye.z);
        farthest = std::max(farthest, distance - eye.z);
    }
    Framing framing;
    framing.distance = distance;
    // Margins around the box, and never a near plane at the eye.
    framing.nearPlane = std::max(0.9 * nearest, 1e-3 * distance);
    framing.farPlane = std::max(1.1 * farthest, 2.0 * framing.nearPlane);
    return framing;
}

// The orbit camera's clip planes; each setter refuses a plane on the wrong side of the other, so
// the order depends on where they move.
bool setClipPlanes(Engine::ekKeppaCamera& camera, double nearPlane, double farPlane)
{
    if (nearPlane < camera.getCameraFarPlane()) {
        camera.setCameraNearPlane(nearPlane);
        camera.setCameraFarPlane(farPlane);
    } else {
        camera.setCameraFarPlane(farPlane);
        camera.setCameraNearPlane(nearPlane);
    }
    return camera.getCameraNearPlane() == nearPlane && camera.getCameraFarPlane() == farPlane;
}

bool sameMatrix(const QBProjection& a, const QBProjection& b)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (a.submat(row, column) != b.submat(row, column)) {
                return false;
            }
        }
    }
    return true;
}

DemoColouring resolveColouring(DemoColouring asked, const Engine::PointCloudProject& project)
{
    if (asked != DemoColouring::Automatic) {
        return asked;
    }
    const std::vector<Engine::VoxelTreeRunTime*>& scans = project.getAllScans();
    const auto all = [&](auto has) { return std::all_of(scans.begin(), scans.end(), has); };
    if (all([](const Engine::VoxelTreeRunTime* scan) { return scan->hasRGB(); })) {
        return DemoColouring::Rgb;
    }
    if (all([](const Engine::VoxelTreeRunTime* scan) { return scan->hasIntensity(); })) {
        return DemoColouring::Intensity;
    }
    return DemoColouring::Height;
}

int displayTypeOf(DemoColouring colouring)
{
    switch (colouring) {
    case DemoColouring::Height:
        return kDisplayHeight;
    case DemoColouring::Intensity:
        return kDisplayIntensity;
    case DemoColouring::Rgb:
    case DemoColouring::Automatic:
        break;
    }
    return kDisplayOwnColour;
}

// The ramp's colour nodes, lowest value first. A node at position p colours the texel (1 - p) of
// the way through the range, so the lowest colour sits at position 1; the nodes go in ascending
// position.
void addRampNodes(Engine::ekColorRamp& ramp, const std::vector<RampColour>& colours)
{
    const std::size_t last = colours.size() - 1;
    for (std::size_t k = 0; k <= last; ++k) {
        const RampColour& colour = colours[last - k];
        ramp.addColorNode(colour.red, colour.green, colour.blue, false,
                          static_cast<float>(k) / static_cast<float>(last));
    }
}

// Bakes the ramp over the project's heights (geo-global, as the ramp's range is kept) or over the
// whole intensity range, and makes its texture: one row of RGB texels, which the point programs
// sample as a 1-D texture. Null when the renderer cannot make the texture.
Engine::ekHardwareTexture* bakeRampTexture(Engine::ekColorRamp& ramp, DemoEngineState& state,
                                           DemoColouring colouring)
{
    const QBBox heights = state.globalToGeoGlobal(state.getPointCloudProject()->getBoundingBox());
    ramp.setRangeMinMax(heights.getMin().z, heights.getMax().z);
    ramp.setIsElevationMode(colouring != DemoColouring::Intensity);
    ramp.update();
    const int texels = ramp.getRampWidth();
    Engine::ekImage image;
    unsigned char* pixels = image.create(3, texels, 1, 1, 1, 1);
    const unsigned char* baked = ramp.getTextureData();
    if (pixels == nullptr || baked == nullptr) {
        return nullptr;
    }
    std::memcpy(pixels, baked, static_cast<std::size_t>(texels) * 3);
    image.setName(L"Demo Colour Ramp");
    Engine::ekHardwareRenderer& renderer = *state.getHardwareRenderer();
    const Engine::ekRenderConstants& constants = renderer.getRenderConstants();
    Engine::ekSamplerState sampler;
    sampler.minFilter = constants.filterLinear;
    sampler.magFilter = constants.filterLinear;
    sampler.wrapS = constants.wrapClampToEdge;
    sampler.wrapT = constants.wrapClampToEdge;
    sampler.wrapR = constants.wrapClampToEdge;
    return renderer.createTexture(&image, sampler, false);
}

void printProgress(const DemoReport& report, const Engine::PointCloudProject& project, bool inPlace)
{
    std::fprintf(stderr, "%sloading: frame %d, %llu points drawn, %.1f MiB held%s", inPlace ? "\r" : "",
                 report.frames, static_cast<unsigned long long>(report.pointsDrawn),
                 static_cast<double>(project.getAllocatedMemory()) / (1024.0 * 1024.0), inPlace ? "" : "\n");
    std::fflush(stderr);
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
    const int width = options.width;
    const int height = options.height;

    DemoSession session;
    if (!session.context.ok()) {
        fail("no OpenGL context: " + session.context.error());
        return 1;
    }

    // Start-up, in the order the engine needs: renderer, viewport (its targets come from the
    // renderer), colour ramp and project path, scans, loader.
    session.state = std::make_unique<DemoEngineState>();
    DemoEngineState& state = *session.state;
    auto* renderer = new Engine::ekHardwareRendererOGL(
        nullptr, static_cast<Engine::HGLRC>(session.context.nativeContext()));
    state.installRenderer(renderer); // the engine state deletes it
    if (!renderer->initialize()) {
        fail("the renderer could not start on " + session.context.glRenderer() +
             " (the engine's log says why)");
        return 1;
    }
    session.viewport =
        std::make_unique<Engine::ekViewport>(&state, L"Demo View", Engine::ekViewport::kDeferredTargetFlag);
    Engine::ekViewport& viewport = *session.viewport;
    state.installViewport(&viewport);
    if (!viewport.initialize(width, height)) {
        fail("the viewport refused the window size " + sizeText(width, height));
        return 1;
    }
    // initialize answers true even when a target failed: the target itself tells.
    if (viewport.getDeferredRenderTarget() == nullptr) {
        fail("the renderer could not make the viewport's deferred render target at " +
             sizeText(width, height) + " (the engine's log says why)");
        return 1;
    }
    // A target whose textures could not all be made (a size above the context's limits, for one)
    // stays in place but refuses to be bound: find out before any scan is opened.
    if (!viewport.beginDeferredUsage()) {
        fail(undrawableTargetMessage(width, height));
        return 1;
    }
    viewport.endDeferredUsage();
    auto* camera = dynamic_cast<Engine::ekKeppaCamera*>(viewport.getCamera());
    if (camera == nullptr) {
        fail("the viewport has no orbit camera");
        return 1;
    }
    session.ramp = std::make_unique<Engine::ekColorRamp>(L"Demo Colour Ramp");
    if (options.rampColours.size() < 2) {
        fail("the colour ramp needs at least two colours");
        return 1;
    }
    addRampNodes(*session.ramp, options.rampColours);
    state.installColorRamp(session.ramp.get());
    // Where this host would save its project; the scans keep their file names relative to it.
    state.setProjectFile(
        std::filesystem::absolute(options.outputDirectory / "tessaline-demo.qbproj").wstring());

    Engine::PointCloudProject& project = *state.getPointCloudProject();
    for (const std::filesystem::path& path : options.scans) {
        if (!std::filesystem::is_regular_file(path)) {
            fail("no scan file at " + path.string());
            return 1;
        }
        auto scan = std::make_unique<Engine::VoxelTreeRunTime>(&state);
        const int code = scan->loadFromMedium(path.wstring());
        if (code != kScanOpened && code != kScanOpenedOlderVersion) {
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
    const QBBox bounds = project.getBoundingBox();
    if (bounds.isEmpty()) {
        fail("the scans hold no points to show");
        return 1;
    }

    report.colouring = resolveColouring(options.colouring, project);
    viewport.setPointCloudDisplayType(displayTypeOf(report.colouring));
    Engine::ekHardwareTexture* rampTexture = bakeRampTexture(*session.ramp, state, report.colouring);
    if (rampTexture == nullptr) {
        fail("the renderer could not make the colour ramp's texture (the engine's log says why)");
        return 1;
    }
    state.installColorRampTexture(rampTexture); // the engine state deletes it

    // The loader comes after the first scans (see addScan's wait on it); the state deletes it.
    auto* loader = new Engine::PointCloudRequests(&state);
    state.installLoader(loader);

    // The orbit camera frames the project: centre on the box, the distance that fits it from
    // every side the run looks from, clip planes around it; updateViewport then builds the
    // camera's projection and transform from those.
    const double aspect = static_cast<double>(width) / height;
    std::vector<double> yaws = {0.0};
    if (options.orbitDegreesPerFrame != 0.0) {
        yaws.clear();
        for (int degree = 0; degree < 360; ++degree) {
            yaws.push_back(degree);
        }
    }
    const Framing framing = frameBox(bounds, aspect, yaws);
    camera->zoomExtents(bounds);
    camera->setDistance(framing.distance);
    camera->setCameraFieldOfView(kFieldOfViewDegrees);
    if (!setClipPlanes(*camera, framing.nearPlane, framing.farPlane)) {
        fail("the camera refused the clip planes " + std::to_string(framing.nearPlane) + " to " +
             std::to_string(framing.farPlane) + " for the scans' extent");
        return 1;
    }

    const bool showProgress = !options.quiet;
    const bool progressInPlace = showProgress && isatty(STDERR_FILENO) == 1;
    const int frameLimit = options.frames > 0 ? options.frames : options.maxFrames;
    Engine::Screenshot screenshot;
    bool captured = false;
    double cullSeconds = 0.0;
    double drawSeconds = 0.0;
    bool passRunning = false;
    bool passSinceHandOver = false;
    Clock::time_point passStart;
    QBProjection previousView;
    std::vector<Engine::ScanContainerID> ids;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;

    // A pass is timed from its Start until the host first sees it ended.
    const auto notePassEnd = [&] {
        if (passRunning && !loader->IsRunning()) {
            report.loaderPassSeconds += secondsSince(passStart);
            passRunning = false;
        }
    };

    while (report.frames < frameLimit) {
        const Clock::time_point frameStart = Clock::now();
        // 1. The view: turn the orbit camera, rebuild it, snapshot it into a fresh view that
        // replaces the registered one.
        report.lastFrameYawDegrees = options.orbitDegreesPerFrame * report.frames;
        camera->setOrientation(orbitOrientation(report.lastFrameYawDegrees));
        if (!viewport.updateViewport(width, height)) {
            fail("the viewport refused its update at " + sizeText(width, height));
            return 1;
        }
        auto view = std::make_unique<Engine::ekCameraView>(camera->getCameraTransform(),
                                                           camera->getProjectionMatrix(), width, height,
                                                           viewport.getPointSize());
        if (session.view == nullptr) {
            project.addView(*view);
        } else {
            project.updateView(project.getViewIndex(*session.view), *view);
        }
        session.view = std::move(view);
        const auto* registered = project.getViews().empty()
                                     ? nullptr
                                     : dynamic_cast<const Engine::ekCameraView*>(project.getViews()[0]);
        if (registered == nullptr) {
            fail("the project holds no camera view after registering one");
            return 1;
        }
        if (report.frames > 0 && !sameMatrix(registered->getCombinedMatrix(), previousView)) {
            ++report.viewChanges;
        }
        previousView = registered->getCombinedMatrix();

        // 2. Cull.
        ids.clear();
        const Clock::time_point cullStart = Clock::now();
        project.doFrustumCullingAndLODDetermination(ids);
        cullSeconds += secondsSince(cullStart);

        // 3. Hand the working set to the loader when no pass runs.
        notePassEnd();
        bool loadedNow = false;
        if (!loader->IsRunning()) {
            report.peakAllocatedBytes =
                std::max<std::uint64_t>(report.peakAllocatedBytes, project.getAllocatedMemory());
            loadedNow = passSinceHandOver && loader->ViewComplete() && workingSetLoaded(project, ids);
            if (loadedNow && !report.loadingFinished) {
                report.loadingFinished = true;
                report.viewCompleteSeconds = secondsSince(start);
            }
            if (!loadedNow) {
                loader->SetWorkingSet(ids);
                passSinceHandOver = loader->Start();
                if (passSinceHandOver) {
                    passRunning = true;
                    passStart = Clock::now();
                    ++report.loaderPasses;
                }
            }
        }
        const bool lastFrame = options.frames > 0 ? report.frames + 1 == options.frames
                                                  : loadedNow || report.frames + 1 == frameLimit;

        // 4. Draw inside the deferred target; the last frame is captured from it while bound.
        const Clock::time_point drawStart = Clock::now();
        if (!viewport.beginDeferredUsage()) {
            fail(undrawableTargetMessage(width, height));
            return 1;
        }
        renderer->beginFrame();
        report.pointsDrawn = project.drawPoints(*session.view, ids);
        renderer->endFrame();
        if (lastFrame) {
            drawSeconds += secondsSince(drawStart);
            captured = screenshot.capture(width, height);
        }
        if (!viewport.endDeferredUsage()) {
            fail("the viewport's deferred render target could not be released");
            return 1;
        }
        if (!lastFrame) {
            drawSeconds += secondsSince(drawStart);
        }
        notePassEnd();
        ++report.frames;
        if (lastFrame) {
            break;
        }
        if (showProgress && secondsSince(lastProgress) >= 0.5) {
            lastProgress = Clock::now();
            printProgress(report, project, progressInPlace);
        }
        std::this_thread::sleep_until(frameStart + kMinFramePeriod);
    }
    if (progressInPlace) {
        std::fputc('\n', stderr);
    }
    // A pass still running at the end is waited for and counted.
    state.finishPointLoading();
    notePassEnd();
    report.orbitDegreesPerFrame = options.orbitDegreesPerFrame;
    report.cullMillisecondsPerFrame = 1000.0 * cullSeconds / report.frames;
    report.drawMillisecondsPerFrame = 1000.0 * drawSeconds / report.frames;
    report.pointsLoaded = pointsHeld(project);
    report.peakAllocatedBytes =
        std::max<std::uint64_t>(report.peakAllocatedBytes, project.getAllocatedMemory());

    // No black picture is passed off as a result.
    if (report.pointsDrawn == 0) {
        fail("the last frame drew no points (nothing of the scans was loaded and in view)");
        return 1;
    }
    if (!captured || screenshot.getBMPSize() <= 0 || screenshot.getJPEGSize() <= 0) {
        fail("the screenshot of the last frame could not be made");
        return 1;
    }
    if (!bmpHasLitPixel(screenshot.getBMPData(), screenshot.getBMPSize())) {
        fail("the last frame's picture is all background although it drew " +
             std::to_string(report.pointsDrawn) + " points");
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
    return 0;
}

void printReport(const DemoReport& r)
{
    const double mib = 1024.0 * 1024.0;
    std::printf("scans: %d\n", r.scans);
    std::printf("points: %llu\n", static_cast<unsigned long long>(r.points));
    std::printf("containers: %llu\n", static_cast<unsigned long long>(r.containers));
    std::printf("colours: %s\n", colouringName(r.colouring));
    std::printf("frames: %d (%s)\n", r.frames,
                r.loadingFinished ? "loading finished" : "loading not finished");
    if (r.orbitDegreesPerFrame != 0.0) {
        std::printf("orbit: %g degrees per frame, the last frame seen from %g degrees; the registered view "
                    "changed in %d of %d frames\n",
                    r.orbitDegreesPerFrame, std::fmod(r.lastFrameYawDegrees, 360.0), r.viewChanges,
                    r.frames - 1);
    }
    std::printf("points drawn in the last frame: %llu\n", static_cast<unsigned long long>(r.pointsDrawn));
    std::printf("points loaded: %llu in %d loader %s of %.3f s in all (%.2f million points per second)\n",
                static_cast<unsigned long long>(r.pointsLoaded), r.loaderPasses,
                r.loaderPasses == 1 ? "pass" : "passes", r.loaderPassSeconds,
                r.loaderPassSeconds > 0.0 ? static_cast<double>(r.pointsLoaded) / r.loaderPassSeconds / 1e6
                                          : 0.0);
    if (r.loadingFinished) {
        std::printf("view complete: %.3f s after the first frame\n", r.viewCompleteSeconds);
    } else {
        std::printf("view complete: not within %d frames\n", r.frames);
    }
    std::printf("drawing: %.3f ms per frame\n", r.drawMillisecondsPerFrame);
    std::printf("cull: %.3f ms per frame\n", r.cullMillisecondsPerFrame);
    std::printf("peak memory: %.1f MiB of points (engine count), %.1f MiB resident\n",
                static_cast<double>(r.peakAllocatedBytes) / mib,
                static_cast<double>(r.peakResidentBytes) / mib);
    std::printf("screenshots: %s, %s\n", r.jpegPath.c_str(), r.bmpPath.c_str());
}

} // namespace tessaline::demo
