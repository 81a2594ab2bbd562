// The frame's occlusion culling on the headless context: a scan whose covered containers carry
// occluder quads, drawn through the OpenGL occluder target into the feedback image, and one
// container no occluder covers. The culling lists the containers whose quads show, at the levels
// of their projected sizes, leaves out the one behind another's quad and adds the uncovered one
// from the view's own level.

#include "project/ScanProjectFixture.h"
#include "project/internal/CullingLevels.h"
#include "project/internal/OcclusionSeam.h"
#include "render/RendererTestSupport.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include <tessaline/core/ekCameraView.h>
#include <tessaline/project/OccluderTargetOGLImp.h>
#include <tessaline/project/OccluderTexture.h>
#include <tessaline/project/OccluderTriangle.h>
#include <tessaline/project/PointCloudProject.h>
#include <tessaline/project/VoxelOccluder.h>
#include <tessaline/project/VoxelOccluderData.h>
#include <tessaline/scan/VoxelContainer.h>
#include <tessaline/scan/VoxelTreeRunTime.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kWidth = 300;
constexpr int kHeight = 240;
constexpr float kPointSize = 2.0f;
constexpr double kNear = 1.0;
constexpr double kFar = 100.0;

// glFrustum of a view looking down -z from the origin, half a unit across at distance 1 each way.
QBProjection perspective()
{
    QBProjection p;
    p.submat(0, 0) = 2.0;
    p.submat(1, 1) = 2.0;
    p.submat(2, 2) = -(kFar + kNear) / (kFar - kNear);
    p.submat(2, 3) = -2.0 * kFar * kNear / (kFar - kNear);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    return p;
}

// The quad [x0, x1] x [y0, y1] at depth z as two occluder triangles standing for the container.
void addQuad(VoxelOccluder& occluder, float x0, float y0, float x1, float y1, float z, int containerIndex,
             float radius)
{
    const float corners[2][3][4] = {{{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}},
                                    {{x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}}};
    for (const auto& corner : corners) {
        OccluderTriangle triangle;
        for (int k = 0; k < 3; ++k) {
            triangle.positions[k] = QBVector3T<float>(corner[k][0], corner[k][1], z);
            triangle.uvCoords[k] = QBVector2T<float>(corner[k][2], corner[k][3]);
        }
        triangle.voxelId = static_cast<float>(containerIndex + 1);
        triangle.voxelRadius = radius;
        occluder.addTriangle(triangle, 0);
    }
}

int halvingsTo(double size, double threshold)
{
    int level = 0;
    while (level < 31 && size > threshold) {
        size /= 2.0;
        ++level;
    }
    return level;
}

class PointCloudProjectOcclusionGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_outer = std::make_unique<GLOffscreenTarget>(8, 8);
        ASSERT_TRUE(m_outer->complete());
        m_outer->bind();
        m_scans = std::make_unique<ScanProject>();
        auto* renderer = new ekHardwareRendererOGL(nullptr, sharedRenderContext());
        m_scans->state().installRenderer(renderer);
        ASSERT_TRUE(renderer->initialize());
        m_view = std::make_unique<ekCameraView>(QBTransform(), perspective(), kWidth, kHeight, kPointSize);
    }

    void TearDown() override
    {
        if (m_scans != nullptr) {
            // The project Deletes its target, which needs the context.
            internal::OcclusionSeam::setOccluderTarget(m_scans->project(), nullptr);
            m_scans.reset();
        }
        if (m_outer != nullptr) {
            m_outer->unbind();
            m_outer.reset();
        }
        GLTest::TearDown();
    }

    // The radius that gives a quad at depth z the projected size `size` in the feedback image:
    // size = half centre distance to the near plane / distance from the near plane x pixel size
    // x radius.
    float radiusFor(double size, double z) const
    {
        const double fromNearPlane = -z - kNear;
        return static_cast<float>(size * fromNearPlane /
                                  (m_view->getHalfCenterDistToNearPlane() * m_view->getPixelSize()));
    }

    std::unique_ptr<GLOffscreenTarget> m_outer;
    std::unique_ptr<ScanProject> m_scans;
    std::unique_ptr<ekCameraView> m_view;
};

TEST_F(PointCloudProjectOcclusionGLTest, TheCullListsTheContainersWhoseOccludersShowAndTheUncoveredOnes)
{
    // Four cells in front of the camera; 0, 1 and 2 are covered by occluders, 3 is not.
    ScanFileDescription description = distinctScan(ScanKind::Terrestrial, 4, 64);
    const std::array<std::array<double, 3>, 4> cellMins = {
        {{-4.0, -1.0, -14.096}, {1.0, -2.0, -24.096}, {-9.0, -1.5, -34.096}, {-1.0, 2.5, -16.0}}};
    for (std::size_t c = 0; c < 4; ++c) {
        description.containers[c].cellMin = cellMins[c];
    }
    const int scanIndex = m_scans->addScan(description);
    ASSERT_EQ(scanIndex, 0);
    VoxelTreeRunTime& scan = m_scans->scan(0);
    PointCloudProject& project = m_scans->project();
    project.addView(*m_view);
    project.setCullMethod(PointCloudProject::POINTCLOUD_CULL_OCCLUDER);

    // Container 0's quad at depth 10 shows at about 40 pixels (five halvings to the point size of
    // 2), 1's at depth 20 at about 12 (three); 2's, at depth 30, lies wholly behind 0's.
    VoxelOccluder occluder;
    OccluderTexture open;
    open.width = 2;
    open.height = 2;
    open.pixels.assign(4, 255);
    occluder.addTexture(open);
    addQuad(occluder, -4.0f, -1.0f, -1.0f, 1.0f, -10.0f, 0, radiusFor(40.2, -10.0));
    addQuad(occluder, 1.0f, -2.0f, 6.0f, 2.0f, -20.0f, 1, radiusFor(12.2, -20.0));
    addQuad(occluder, -9.0f, -1.5f, -6.0f, 1.5f, -30.0f, 2, radiusFor(12.2, -30.0));
    ASSERT_TRUE(occluder.buildTextureAtlas());
    scan.setOccluderData(std::make_unique<VoxelOccluderData>(occluder, scan.getTransform()));
    scan.setNonOccluderStartIndex(3);

    // Without a target the occluder method adds nothing.
    std::vector<ScanContainerID> ids;
    project.doFrustumCullingAndLODDetermination(ids);
    EXPECT_TRUE(ids.empty());

    auto* target = new OccluderTargetOGLImp(&m_scans->state());
    const VoxelOccluderData& data = *scan.getOccluderData();
    ASSERT_TRUE(
        target->LoadTexture(0, data.getTextureWidth(), data.getTextureHeight(), data.getTextureData()));
    internal::OcclusionSeam::setOccluderTarget(project, target);
    project.doFrustumCullingAndLODDetermination(ids);

    std::map<int, const ScanContainerID*> listed;
    for (const ScanContainerID& entry : ids) {
        EXPECT_EQ(entry.scanIndex, 0);
        EXPECT_TRUE(listed.emplace(entry.containerIndex, &entry).second) << "twice: " << entry.containerIndex;
    }
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(listed.count(2), 0u) << "the hidden container is listed";
    ASSERT_EQ(listed.count(0), 1u);
    ASSERT_EQ(listed.count(1), 1u);
    ASSERT_EQ(listed.count(3), 1u);
    EXPECT_EQ(listed[0]->lods[0].level, halvingsTo(40.0, kPointSize));
    EXPECT_EQ(listed[0]->lods[0].level, 5);
    EXPECT_EQ(listed[1]->lods[0].level, 3);
    // The uncovered container has the view's level for its cell.
    VoxelContainer& uncovered = m_scans->container(0, 3);
    const int cpuLevel = clampWantedLevel(
        m_view->calcLOD(uncovered.getTransformedCenter(), uncovered.getTransformedNodeRadius()));
    EXPECT_GT(cpuLevel, 0);
    EXPECT_EQ(listed[3]->lods[0].level, cpuLevel);
    for (const auto& [c, entry] : listed) {
        EXPECT_EQ(entry->filterResult, 0) << c;
        // Nothing is loaded, so nothing may be drawn yet.
        EXPECT_EQ(entry->lods[0].pointCount, 0u) << c;
        EXPECT_EQ(m_scans->container(0, c).getWorkingSetIndex(), static_cast<int>(entry - ids.data())) << c;
    }
    // The feedback image is a third of the view.
    int pitch = 0;
    int reserved = 0;
    int width = 0;
    int height = 0;
    ASSERT_NE(target->Map(pitch, reserved, width, height), nullptr);
    EXPECT_EQ(width, kWidth / 3);
    EXPECT_EQ(height, kHeight / 3);
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
