// The occlusion culling of the point cloud project:
//   - processFeedbackImage of one 640 x 360 image in which 10,000 distinct containers show (a
//     100 x 100 pattern of blocks of about 6 x 4 pixels), with the containers' neighbour lists
//     built, into a kept list emptied before each image (as a host reuses its list);
//   - buildNeighbourList over one scan of 20,000 covered containers packed in a block;
//   - a frame of a scene with heavy occlusion: twenty walls of 10 x 10 covered containers of
//     2,000 loaded points, one behind the other with gaps between them, the camera square in front
//     of the first wall, which fills its 1280 x 720 view. A frame is the frame's culling into the
//     host's list (frustum culling, or occlusion culling with its feedback pass at 426 x 240 and
//     read-back) and drawPoints with the static budget (50 million points, so nothing is cut)
//     through the viewport's deferred target, glFinish included. The counters give the entries of
//     the working set, the points they ask the loader for at their levels and the points drawn.
// Scans come from the independent test writer. The small CI run shrinks every input.
//
// On llvmpipe the drawing figures are software-rendering figures: a regression measure, not a GPU
// figure.

#include "project/internal/OcclusionSeam.h"
#include "render/gl/GL.h"
#include "support/BenchSupport.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/project/FeedbackPixel.h>
#include <tessaline/project/OccluderTargetOGLImp.h>
#include <tessaline/project/OccluderTexture.h>
#include <tessaline/project/OccluderTriangle.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/VoxelOccluder.h>
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <headless_gl/HeadlessGL.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::ScanFileContainer;
using tessaline::test::ScanFileDescription;
using tessaline::test::ScanFilePoint;
using tessaline::test::ScanKind;

class BenchEngineState : public tessaline::test::TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

// A view that wants every container at one level.
class LevelView : public ekView {
public:
    int calcLOD(const QBVector3T<double>&, double) const override { return 4; }
    int calcLOD(const QBBox&) const override { return 4; }
};

// Opens the written scan and adds it to the project; null when it does not open.
VoxelTreeRunTime* openScan(BenchEngineState& state, const ScanFileDescription& description,
                           tessaline::test::TempDir& dir, const std::string& name)
{
    const tessaline::test::BuiltScanFile built = tessaline::test::writeScanFile(description, dir.file(name));
    auto scan = std::make_unique<VoxelTreeRunTime>(&state);
    if (scan->loadFromMedium(Filesystem::fromNativePath(built.path)) != 100 ||
        !state.getPointCloudProject()->addScan(scan.get())) {
        return nullptr;
    }
    return scan.release();
}

// ---- processFeedbackImage and buildNeighbourList ----

// A project of one scan of `containers` covered containers packed in a block, neighbour lists
// built.
class CoveredScan {
public:
    explicit CoveredScan(int containers)
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        m_scan = openScan(m_state, ScanFileDescription::grid(ScanKind::Terrestrial, containers, 1), m_dir,
                          "covered.tsl");
        if (m_scan == nullptr) {
            return;
        }
        m_scan->setOccluderData(std::make_unique<VoxelOccluderData>());
        m_scan->setNonOccluderStartIndex(containers);
        project().addView(m_view);
        project().buildNeighbourList();
    }
    bool ok() const { return m_scan != nullptr; }
    PointCloudProject& project() { return *m_state.getPointCloudProject(); }
    VoxelTreeRunTime& scan() { return *m_scan; }

private:
    tessaline::test::TempDir m_dir;
    BenchEngineState m_state;
    LevelView m_view;
    VoxelTreeRunTime* m_scan = nullptr;
};

void BM_ProcessFeedbackImage(benchmark::State& state)
{
    const int side = tessaline::bench::pick(100, 20);
    const int width = tessaline::bench::pick(640, 128);
    const int height = tessaline::bench::pick(360, 72);
    CoveredScan covered(side * side);
    if (!covered.ok()) {
        state.SkipWithError("the generated scan did not open");
        return;
    }
    // Block (i, j) of the pattern shows container j x side + i at a size of 20 to 83 pixels.
    std::vector<unsigned char> image(static_cast<std::size_t>(width) * height * FeedbackPixel::kBytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int container = (y * side / height) * side + x * side / width;
            const int voxelId = container + 1;
            FeedbackPixel pixel;
            pixel.scan = 1;
            pixel.idLow = static_cast<std::uint16_t>(voxelId % 65535);
            pixel.idHigh = static_cast<std::uint16_t>(voxelId / 65535);
            pixel.size = static_cast<std::uint16_t>(20 + container % 64);
            pixel.write(image.data() + (static_cast<std::size_t>(y) * width + x) * FeedbackPixel::kBytes);
        }
    }
    std::vector<ScanContainerID> ids;
    for (auto _ : state) {
        state.PauseTiming();
        covered.scan().clearAllViewIds();
        ids.clear();
        state.ResumeTiming();
        covered.project().processFeedbackImage(image.data(), width, height, width * FeedbackPixel::kBytes,
                                               2.0f, 0, ids);
    }
    state.counters["entries"] = static_cast<double>(ids.size());
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ProcessFeedbackImage)->Unit(benchmark::kMillisecond);

void BM_BuildNeighbourList(benchmark::State& state)
{
    const int containers = tessaline::bench::pick(20'000, 1'000);
    CoveredScan covered(containers);
    if (!covered.ok()) {
        state.SkipWithError("the generated scan did not open");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(covered.project().buildNeighbourList());
    }
    state.counters["containers"] = containers;
    state.counters["neighbours"] =
        static_cast<double>(covered.scan().getVoxelContainerList()[0]->getNeighbours().size());
    state.SetItemsProcessed(state.iterations() * containers);
}
BENCHMARK(BM_BuildNeighbourList)->Unit(benchmark::kMillisecond);

// ---- A frame of heavy occlusion ----

constexpr double kCell = 4.096;
constexpr double kWallGap = 2.0;
constexpr double kFirstWallDistance = 30.0;
constexpr int kWallSide = 10;

// glFrustum looking down -z, halfWidth x near wide at the near plane, the height by the aspect.
QBProjection perspective(double halfWidth, double aspect, double zNear, double zFar)
{
    QBProjection p;
    p.submat(0, 0) = 1.0 / halfWidth;
    p.submat(1, 1) = aspect / halfWidth;
    p.submat(2, 2) = -(zFar + zNear) / (zFar - zNear);
    p.submat(2, 3) = -2.0 * zFar * zNear / (zFar - zNear);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    return p;
}

class WallsFrame {
public:
    WallsFrame(int walls, int pointsPerContainer, int width, int height)
    {
        QBLog::getLogFile()->setStandardErrorOutput(false);
        m_context = std::make_unique<HeadlessGL::Context>();
        if (!m_context->ok()) {
            return;
        }
        m_state = std::make_unique<BenchEngineState>();
        auto* renderer = new ekHardwareRendererOGL(nullptr, static_cast<HGLRC>(m_context->nativeContext()));
        m_state->installRenderer(renderer);
        if (!renderer->initialize()) {
            return;
        }
        m_renderer = renderer;
        m_viewport = std::make_unique<ekViewport>(m_state.get(), L"Bench", ekViewport::kDeferredTargetFlag);
        m_state->installViewport(m_viewport.get());
        if (!m_viewport->initialize(width, height)) {
            return;
        }
        m_viewport->setPointCloudDisplayType(2);
        PointCloudProject& project = *m_state->getPointCloudProject();
        project.setLightWeight(true);
        project.setUseReduction(false);

        // Wall k: 10 x 10 cells with their front faces at z = -(30 + k x (cell + gap)).
        ScanFileDescription description;
        description.kind = ScanKind::Terrestrial;
        for (int k = 0; k < walls; ++k) {
            for (int j = 0; j < kWallSide; ++j) {
                for (int i = 0; i < kWallSide; ++i) {
                    ScanFileContainer cell;
                    cell.cellSize = kCell;
                    cell.cellMin = {-kWallSide * kCell / 2 + kCell * i, -kWallSide * kCell / 2 + kCell * j,
                                    -kFirstWallDistance - kCell - k * (kCell + kWallGap)};
                    for (int p = 0; p < pointsPerContainer; ++p) {
                        // Distinct offsets spread over the cell (a bijection of 36 bits cut in three).
                        const std::uint64_t key =
                            (static_cast<std::uint64_t>(p) * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFull;
                        ScanFilePoint point;
                        point.x = static_cast<std::uint32_t>(key & 0xFFF);
                        point.y = static_cast<std::uint32_t>((key >> 12) & 0xFFF);
                        point.z = static_cast<std::uint32_t>((key >> 24) & 0xFFF);
                        point.red = static_cast<std::uint8_t>(key);
                        cell.points.push_back(point);
                    }
                    description.containers.push_back(std::move(cell));
                }
            }
        }
        VoxelTreeRunTime* scan = openScan(*m_state, description, m_dir, "walls.tsl");
        if (scan == nullptr) {
            return;
        }
        for (VoxelContainer* container : scan->getVoxelContainerList()) {
            container->loadTerrestialLODInternal(31, nullptr, true);
        }
        QBBox bounds = scan->getTransformedBounds();
        bounds.expand(1.0);
        m_state->getActiveLimitBox()->fromBounds(bounds);

        // Every container is covered: its front face, open over all of it, stands for it.
        VoxelOccluder occluder;
        OccluderTexture open;
        open.width = 2;
        open.height = 2;
        open.pixels.assign(4, 255);
        occluder.addTexture(open);
        const std::vector<VoxelContainer*>& containers = scan->getVoxelContainerList();
        for (std::size_t c = 0; c < containers.size(); ++c) {
            const QBBox& cell = containers[c]->getSVOBound();
            const float x0 = static_cast<float>(cell.getMin().x);
            const float y0 = static_cast<float>(cell.getMin().y);
            const float x1 = static_cast<float>(cell.getMax().x);
            const float y1 = static_cast<float>(cell.getMax().y);
            const float z = static_cast<float>(cell.getMax().z);
            const float corners[2][3][4] = {{{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}},
                                            {{x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}}};
            for (const auto& corner : corners) {
                OccluderTriangle triangle;
                for (int k = 0; k < 3; ++k) {
                    triangle.positions[k] = QBVector3T<float>(corner[k][0], corner[k][1], z);
                    triangle.uvCoords[k] = QBVector2T<float>(corner[k][2], corner[k][3]);
                }
                triangle.voxelId = static_cast<float>(c + 1);
                triangle.voxelRadius = static_cast<float>(containers[c]->getTransformedNodeRadius());
                occluder.addTriangle(triangle, 0);
            }
        }
        if (!occluder.buildTextureAtlas()) {
            return;
        }
        scan->setOccluderData(std::make_unique<VoxelOccluderData>(occluder, scan->getTransform()));
        scan->setNonOccluderStartIndex(static_cast<int>(containers.size()));
        project.buildNeighbourList();
        auto* target = new OccluderTargetOGLImp(m_state.get());
        const VoxelOccluderData& data = *scan->getOccluderData();
        if (!target->LoadTexture(0, data.getTextureWidth(), data.getTextureHeight(), data.getTextureData())) {
            target->Delete();
            return;
        }
        internal::OcclusionSeam::setOccluderTarget(project, target);

        // The first wall fills the view: 18 units each side of the centre at its distance.
        const double aspect = static_cast<double>(width) / height;
        m_view = std::make_unique<ekCameraView>(QBTransform(), perspective(0.6, aspect, 1.0, 1000.0), width,
                                                height, 1.0f);
        project.addView(*m_view);
        m_ok = true;
    }

    ~WallsFrame()
    {
        if (m_state != nullptr) {
            internal::OcclusionSeam::setOccluderTarget(*m_state->getPointCloudProject(), nullptr);
        }
        m_viewport.reset();
        m_state.reset();
    }

    bool ok() const { return m_ok; }

    // One frame: the culling by `method` into the kept list, then drawing it. Answers the points
    // drawn.
    unsigned long long frame(PointCloudProject::POINTCLOUD_CULL_METHOD method)
    {
        PointCloudProject& project = *m_state->getPointCloudProject();
        project.setCullMethod(method);
        m_ids.clear();
        project.doFrustumCullingAndLODDetermination(m_ids);
        m_viewport->beginDeferredUsage();
        m_renderer->setMatrix(m_view->getProjectionMatrix(), 0);
        m_renderer->setMatrix(QBProjection(m_view->getModelviewMatrix()), 1);
        const unsigned long long drawn = project.drawPoints(*m_view, m_ids);
        m_viewport->endDeferredUsage();
        glFinish();
        return drawn;
    }

    // The culling alone.
    std::size_t cull(PointCloudProject::POINTCLOUD_CULL_METHOD method)
    {
        PointCloudProject& project = *m_state->getPointCloudProject();
        project.setCullMethod(method);
        m_ids.clear();
        project.doFrustumCullingAndLODDetermination(m_ids);
        return m_ids.size();
    }

    std::size_t entries() const { return m_ids.size(); }
    // What the entries ask of the loader: the points of their wanted levels.
    unsigned int wantedPoints() const
    {
        return m_state->getPointCloudProject()->getTotalPointCount(*m_view, m_ids);
    }

private:
    tessaline::test::TempDir m_dir;
    std::unique_ptr<HeadlessGL::Context> m_context;
    std::unique_ptr<BenchEngineState> m_state;
    ekHardwareRendererOGL* m_renderer = nullptr;
    std::unique_ptr<ekViewport> m_viewport;
    std::unique_ptr<ekCameraView> m_view;
    std::vector<ScanContainerID> m_ids;
    bool m_ok = false;
};

WallsFrame& wallsFrame()
{
    static WallsFrame frame(tessaline::bench::pick(20, 3), tessaline::bench::pick(2'000, 50),
                            tessaline::bench::pick(1280, 128), tessaline::bench::pick(720, 72));
    return frame;
}

// Argument: the cull method (0 frustum, 1 occlusion).
void BM_HeavyOcclusionFrame(benchmark::State& state)
{
    WallsFrame& frame = wallsFrame();
    if (!frame.ok()) {
        state.SkipWithError("no headless GL context, renderer, viewport, scan or occluder target");
        return;
    }
    const auto method = static_cast<PointCloudProject::POINTCLOUD_CULL_METHOD>(state.range(0));
    // The first frame builds the feedback target and lets the driver compile its programs' state.
    unsigned long long drawn = frame.frame(method);
    for (auto _ : state) {
        drawn = frame.frame(method);
    }
    state.SetLabel(method == PointCloudProject::POINTCLOUD_CULL_FRUSTUM ? "frustum" : "occlusion");
    state.counters["entries"] = static_cast<double>(frame.entries());
    state.counters["loads"] = static_cast<double>(frame.wantedPoints());
    state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_HeavyOcclusionFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The culling of the same frame alone, feedback pass and read-back included for occlusion.
void BM_HeavyOcclusionCull(benchmark::State& state)
{
    WallsFrame& frame = wallsFrame();
    if (!frame.ok()) {
        state.SkipWithError("no headless GL context, renderer, viewport, scan or occluder target");
        return;
    }
    const auto method = static_cast<PointCloudProject::POINTCLOUD_CULL_METHOD>(state.range(0));
    frame.cull(method);
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.cull(method));
    }
    glFinish();
    state.SetLabel(method == PointCloudProject::POINTCLOUD_CULL_FRUSTUM ? "frustum" : "occlusion");
    state.counters["entries"] = static_cast<double>(frame.entries());
}
BENCHMARK(BM_HeavyOcclusionCull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
