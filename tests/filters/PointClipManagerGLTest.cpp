// What the clip bits mean on screen: a container clipped point by point draws only the points the
// clip stack keeps. The scan comes from the independent writer and is drawn by the project into a
// viewport's deferred target through an orthographic camera that puts world (x, y) at pixel
// (floor(10 x), floor(10 y)).

#include "filters/ClipTestSupport.h"
#include "render/RendererTestSupport.h"
#include "render/TextureTestSupport.h"
#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/ScanFileBuilder.h"
#include "support/TempDir.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>
#include <tessaline/filters/PointClipManager.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/PointCloudRecords.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBProjection.h>
#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kSide = 16;
constexpr double kPixel = 0.1;
constexpr int kPoints = 8;

class ClipDrawingState : public TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

class PointClipManagerGLTest : public GLTest {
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
        m_state = std::make_unique<ClipDrawingState>();
        m_renderer = new InspectableRenderer(nullptr, sharedRenderContext());
        m_state->installRenderer(m_renderer);
        ASSERT_TRUE(m_renderer->initialize());
        m_viewport = std::make_unique<ekViewport>(m_state.get(), L"Clip", ekViewport::kDeferredTargetFlag);
        m_state->installViewport(m_viewport.get());
        ASSERT_TRUE(m_viewport->initialize(kSide, kSide));
        // RGB colours; the limit box holds the scene.
        m_viewport->setPointCloudDisplayType(2);
        m_state->getActiveLimitBox()->fromBounds(boxOf(-50, -50, -50, 50, 50, 50));

        // One container of eight points on pixel row 0: point i at the centre of column i.
        ScanFileDescription description;
        ScanFileContainer cell;
        for (int i = 0; i < kPoints; ++i) {
            ScanFilePoint p;
            p.x = static_cast<std::uint32_t>(100 * i + 50);
            p.y = 50;
            p.z = 500;
            p.red = 200;
            p.green = static_cast<std::uint8_t>(20 * i + 10);
            p.blue = 90;
            cell.points.push_back(p);
        }
        description.containers.push_back(cell);
        const BuiltScanFile built = writeScanFile(description, m_dir.file("row.tsl"));
        m_scan = new VoxelTreeRunTime(m_state.get());
        ASSERT_EQ(m_scan->loadFromMedium(Filesystem::fromNativePath(built.path)), 100);
        ASSERT_TRUE(m_state->getPointCloudProject()->addScan(m_scan));
        m_scan->getVoxelContainerList()[0]->loadTerrestialLODInternal(31, nullptr, true);

        QBProjection ortho;
        // glOrtho(0, kSide * kPixel, 0, kSide * kPixel, -10, 10).
        ortho.submat(0, 0) = 2.0 / (kSide * kPixel);
        ortho.submat(0, 3) = -1.0;
        ortho.submat(1, 1) = 2.0 / (kSide * kPixel);
        ortho.submat(1, 3) = -1.0;
        ortho.submat(2, 2) = -0.1;
        m_view = std::make_unique<ekCameraView>(QBTransform(), ortho, kSide, kSide, 1.0f);
        m_state->getPointCloudProject()->addView(*m_view);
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

    // The lit columns of pixel row 0 after one frame drawing the whole container.
    std::vector<int> litColumns()
    {
        ScanContainerID id;
        id.scanIndex = 0;
        id.containerIndex = 0;
        LodRecord record;
        record.level = 1;
        record.pointCount = kPoints;
        id.lods.push_back(record);
        EXPECT_TRUE(m_viewport->beginDeferredUsage());
        m_renderer->setMatrix(m_view->getProjectionMatrix(), 0);
        m_renderer->setMatrix(QBProjection(m_view->getModelviewMatrix()), 1);
        m_state->getPointCloudProject()->drawPoints(*m_view, {id});
        EXPECT_TRUE(m_viewport->endDeferredUsage());
        ekRenderTarget* target = m_viewport->getDeferredRenderTarget();
        const auto colours =
            readTexture2D<std::uint8_t>(target->getTexture(0)->getTextureId(), GL_RGBA, GL_UNSIGNED_BYTE,
                                        static_cast<std::size_t>(kSide) * kSide * 4);
        std::vector<int> lit;
        for (int column = 0; column < kSide; ++column) {
            const std::size_t at = static_cast<std::size_t>(column) * 4;
            if (colours[at] != 0 || colours[at + 1] != 0 || colours[at + 2] != 0) {
                lit.push_back(column);
            }
        }
        return lit;
    }

    TempDir m_dir;
    std::unique_ptr<GLOffscreenTarget> m_outer;
    std::unique_ptr<ClipDrawingState> m_state;
    InspectableRenderer* m_renderer = nullptr;
    std::unique_ptr<ekViewport> m_viewport;
    std::unique_ptr<ekCameraView> m_view;
    VoxelTreeRunTime* m_scan = nullptr;
};

TEST_F(PointClipManagerGLTest, AHalfClippedContainerDrawsOnlyItsKeptHalf)
{
    EXPECT_EQ(litColumns(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Keep what lies left of x = 0.4 (the centres of columns 0 to 3).
    PointClipManager& clip = *m_state->getPointSelectionManager()->getPointClipManager();
    clip.addClipNode(clipNodeOf(
        {boxVolume(boxOf(-10, -10, -10, 0.4, 10, 10), GeometryVolumeFilter::GEO_VOLUME_ADD)}, true));
    clip.applyClipNodeListEffect(*m_state->getPointCloudProject());
    ASSERT_EQ(m_scan->getVoxelContainerList()[0]->getClipFlag(), CLIP_FLAG_PARTIAL);
    EXPECT_EQ(litColumns(), (std::vector<int>{0, 1, 2, 3}));
    // The whole stack removed again: every point comes back.
    clip.popAllClipNodes();
    clip.applyClipNodeListEffect(*m_state->getPointCloudProject());
    EXPECT_EQ(litColumns(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
