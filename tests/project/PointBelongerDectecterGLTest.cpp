// Screen picking end to end on the headless context: a small terrestrial scan drawn by
// drawPoints into a viewport's deferred target, the ring search at a drawn point's window
// position, and the owner search on the world point it gives.
//
// The camera is orthographic and puts world (x, y) at pixel (floor(10x), floor(10y)), rows from
// the bottom; every point sits at the centre of its own pixel.

#include "render/RendererTestSupport.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ScreenCoordConverter.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/project/PointBelongerDectecter.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kSide = 32;
constexpr double kPixel = 0.1;

QBProjection pixelCamera()
{
    // glOrtho(0, side x pixel, 0, side x pixel, -10, 10).
    const double extent = kSide * kPixel;
    QBProjection p;
    p.submat(0, 0) = 2.0 / extent;
    p.submat(0, 3) = -1.0;
    p.submat(1, 1) = 2.0 / extent;
    p.submat(1, 3) = -1.0;
    p.submat(2, 2) = -0.1;
    p.submat(2, 3) = 0.0;
    return p;
}

class PickingEngineState : public TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

class PointBelongerDectecterGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_outer = std::make_unique<GLOffscreenTarget>(kSide, kSide);
        ASSERT_TRUE(m_outer->complete());
        m_outer->bind();
        m_state = std::make_unique<PickingEngineState>();
        m_renderer = new InspectableRenderer(nullptr, sharedRenderContext());
        m_state->installRenderer(m_renderer);
        ASSERT_TRUE(m_renderer->initialize());
        m_viewport = std::make_unique<ekViewport>(m_state.get(), L"Picking", ekViewport::kDeferredTargetFlag);
        m_state->installViewport(m_viewport.get());
        ASSERT_TRUE(m_viewport->initialize(kSide, kSide));
        ASSERT_TRUE(m_viewport->updateViewport(kSide, kSide));
        m_viewport->setPointCloudDisplayType(2);
        m_state->getActiveLimitBox()->fromBounds(
            QBBox(QBVector3T<double>(-50, -50, -50), QBVector3T<double>(50, 50, 50)));
        m_state->getPointCloudProject()->setLightWeight(true);
    }

    void TearDown() override
    {
        m_viewport.reset();
        m_state.reset();
        if (m_outer != nullptr) {
            m_outer->unbind();
            m_outer.reset();
        }
        GLTest::TearDown();
    }

    TempDir m_dir;
    std::unique_ptr<GLOffscreenTarget> m_outer;
    std::unique_ptr<PickingEngineState> m_state;
    InspectableRenderer* m_renderer = nullptr;
    std::unique_ptr<ekViewport> m_viewport;
};

TEST_F(PointBelongerDectecterGLTest, PickingADrawnPointGivesItsWorldPositionAndItsOwner)
{
    // Six points on one row, every third pixel, moved by the scan's translation.
    ScanFileDescription description;
    ScanFileContainer cell;
    cell.cellMin = {0.0, 0.0, 0.0};
    for (int i = 0; i < 6; ++i) {
        ScanFilePoint p;
        p.x = static_cast<std::uint32_t>(300 * i + 250);
        p.y = 1250;
        p.z = static_cast<std::uint32_t>(400 + 10 * i);
        p.red = 200;
        p.green = static_cast<std::uint8_t>(30 * i + 10);
        p.blue = 90;
        cell.points.push_back(p);
    }
    description.containers.push_back(cell);
    description.translation = {0.0, 0.5, 0.0};
    const BuiltScanFile built = writeScanFile(description, m_dir.file("picked.tsl"));
    auto* scan = new VoxelTreeRunTime(m_state.get());
    ASSERT_EQ(scan->loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
    ASSERT_TRUE(m_state->getPointCloudProject()->addScan(scan));
    VoxelContainer& container = *scan->getVoxelContainerList().at(0);
    container.loadTerrestialLODInternal(31, nullptr, true);
    ASSERT_EQ(container.getTerrestialPoints().size(), 6u);

    ekCameraView view(QBTransform(), pixelCamera(), kSide, kSide, 1.0f);
    m_state->getPointCloudProject()->addView(view);
    ScanContainerID id;
    id.scanIndex = 0;
    id.containerIndex = 0;
    id.filterResult = 0;
    LodRecord record;
    record.level = 1;
    record.pointCount = 6;
    id.lods.push_back(record);
    ASSERT_TRUE(m_viewport->beginDeferredUsage());
    m_renderer->setMatrix(view.getProjectionMatrix(), 0);
    m_renderer->setMatrix(QBProjection(view.getModelviewMatrix()), 1);
    EXPECT_EQ(m_state->getPointCloudProject()->drawPoints(view, {id}), 6u);
    ASSERT_TRUE(m_viewport->endDeferredUsage());

    // Stored point 4, wherever the writer's shuffle put it.
    const BuiltContainer& stored = built.containers.at(0);
    const ScanFilePoint& target = stored.storedPoints.at(4);
    const QBVector3T<double> world =
        scan->getTransform() * QBVector3T<double>(target.x * 0.001, target.y * 0.001, target.z * 0.001);
    const int column = static_cast<int>(std::floor(world.x / kPixel));
    const int rowFromBottom = static_cast<int>(std::floor(world.y / kPixel));
    // Host rows run from the top. One pixel beside the point (its neighbours are three pixels
    // away), where the probe's window around the pixel finds it.
    const int hostY = kSide - rowFromBottom;
    QBVector3T<double> picked;
    ASSERT_EQ(
        ScreenCoordConverter::convertScreenCoord2WorldCoord(column + 1, hostY, m_state.get(), picked, 3), 1);
    EXPECT_NEAR(picked.x, world.x, 0.001);
    EXPECT_NEAR(picked.y, world.y, 0.001);
    EXPECT_NEAR(picked.z, world.z, 0.001);

    PointBelongerDectecter::PointBelonger owner;
    ASSERT_EQ(PointBelongerDectecter::detectThePointBlonger(picked, m_state.get(), owner), 1);
    EXPECT_EQ(owner.scanIndex, 0);
    EXPECT_EQ(owner.scan, scan);
    EXPECT_EQ(owner.container, &container);
    EXPECT_EQ(owner.pointIndex, 4);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
