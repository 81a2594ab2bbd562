// Building a triangle selection volume from a screen triangle through the real orbit camera of an
// active viewport (the recording renderer stands in for the host's) and the engine state's limit
// box: where the corners land, the depth clamp, the grown boxes, the outward normals, and the
// degenerate cases of a reversed winding and a ray almost parallel to the far plane.
//
// The camera at rest sits on the z axis at distance 20 from the origin, looking down -z; with its
// near plane at 1 and its far plane at 100 (a ratio that unprojects precisely) depth from its near
// plane is 19 - z.

#include "filters/internal/TriangleVolumeExtraction.h"

#include "filters/SelectionVolumeTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingRenderer.h"
#include "support/TestEngineState.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/core/ekLimitBox.h>
#include <tessaline/core/ekViewport.h>

#include <common/QBBox.h>
#include <common/QBVector4T.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr double kNearPlaneZ = 20.0 - 1.0;

class ViewportEngineState : public TestEngineState {
public:
    void installViewport(ekViewport* viewport) { m_activeViewport = viewport; }
};

ekRenderTriangle screenTriangle(const std::array<std::array<float, 2>, 3>& corners)
{
    ekRenderTriangle triangle;
    for (int i = 0; i < 3; ++i) {
        triangle.getVertexAt(i)->position = QBVector3T<float>(corners[static_cast<std::size_t>(i)][0],
                                                              corners[static_cast<std::size_t>(i)][1], 0.0f);
    }
    return triangle;
}

// Counter-clockwise as the user sees it (window y down).
const std::array<std::array<float, 2>, 3> kCounterClockwise = {{{150, 100}, {150, 180}, {260, 100}}};
const std::array<std::array<float, 2>, 3> kClockwise = {{{150, 100}, {260, 100}, {150, 180}}};

class TriangleVolumeExtraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_state.installRenderer(new RecordingRenderer());
        m_viewport = std::make_unique<ekViewport>(&m_state, L"Selecting", 0);
        m_state.installViewport(m_viewport.get());
        ASSERT_TRUE(m_viewport->initialize(kWidth, kHeight));
        auto* camera = dynamic_cast<ekKeppaCamera*>(m_viewport->getCamera());
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->setCameraFarPlane(100.0));
        ASSERT_TRUE(camera->setCameraNearPlane(1.0));
        ASSERT_TRUE(m_viewport->updateViewport(kWidth, kHeight));
    }
    void TearDown() override { m_state.installViewport(nullptr); }

    void setLimitBoxZ(double low, double high)
    {
        m_state.getActiveLimitBox()->fromBounds(
            QBBox(QBVector3T<double>(-5, -5, low), QBVector3T<double>(5, 5, high)));
    }

    // The camera's ray start and end through a window position.
    std::array<QBVector3T<double>, 2> ray(const std::array<float, 2>& at) const
    {
        bool ok = false;
        const ekCamera* camera = m_state.getActiveCamera();
        return {camera->unProjectCameraWithGlobalTransform(QBVector4T<double>(at[0], at[1], 0, 1), ok, true),
                camera->unProjectCameraWithGlobalTransform(QBVector4T<double>(at[0], at[1], 1, 1), ok, true)};
    }

    ekTriangleSelectionVolume extract(const std::array<std::array<float, 2>, 3>& corners)
    {
        ekRenderTriangle triangle = screenTriangle(corners);
        return extractTriangleSelectionVolume(&m_state, &triangle, m_box, m_reference);
    }

    // Corner lies on the ray through `at`, at height z.
    void expectOnRay(const QBVector3T<double>& corner, const std::array<float, 2>& at, double z) const
    {
        const auto [start, end] = ray(at);
        const QBVector3T<double> along = end - start;
        EXPECT_NEAR((corner - start).cross(along).length() / along.length(), 0.0, 1e-6);
        EXPECT_NEAR(corner.z, z, 1e-6);
    }

    ViewportEngineState m_state;
    std::unique_ptr<ekViewport> m_viewport;
    QBBox m_box;
    QBBox m_reference;
};

TEST_F(TriangleVolumeExtraction, TheCameraLooksDownTheZAxis)
{
    const auto [start, end] = ray({kWidth / 2.0f, kHeight / 2.0f});
    EXPECT_NEAR(start.z, kNearPlaneZ, 1e-6);
    EXPECT_LT(end.z, start.z);
    EXPECT_NEAR(start.x, 0.0, 1e-6);
    EXPECT_NEAR(start.y, 0.0, 1e-6);
}

TEST_F(TriangleVolumeExtraction, CornersLieOnTheRaysJustOutsideTheLimitBoxDepths)
{
    struct Case {
        const char* name;
        double low;
        double high;
        // Depths from the near plane of the near and far caps.
        double nearDepth;
        double farDepth;
    };
    const ekKeppaCamera* camera = dynamic_cast<const ekKeppaCamera*>(m_state.getActiveCamera());
    ASSERT_NE(camera, nullptr);
    const double farPlaneDepth = camera->getCameraFarPlane() - camera->getCameraNearPlane();
    // Depths are measured to the limit box's bounding box (its mesh box, slightly off the box
    // it was made from): -1 stands for that box's top, -2 for its bottom.
    const Case cases[] = {
        {"in front", -2.0, 3.0, -1, -2},
        {"beyond the far plane", -2000.0, 3.0, -1, farPlaneDepth},
        {"around the camera", -2.0, 30.0, 0.0, -2},
    };
    for (Case c : cases) {
        setLimitBoxZ(c.low, c.high);
        const QBBox& bounds = m_state.getActiveLimitBox()->getBoundingBox();
        for (double* depth : {&c.nearDepth, &c.farDepth}) {
            if (*depth == -1) {
                *depth = kNearPlaneZ - bounds.getMax().z;
            } else if (*depth == -2) {
                *depth = kNearPlaneZ - bounds.getMin().z;
            }
        }
        m_box = QBBox();
        m_box.updateBounds(QBVector3T<double>(100, 100, 100));
        const ekTriangleSelectionVolume volume = extract(kCounterClockwise);
        for (std::size_t i = 0; i < 3; ++i) {
            expectOnRay(volume.nearTriangle[i], kCounterClockwise[i], kNearPlaneZ - 0.95 * c.nearDepth);
            expectOnRay(volume.farTriangle[i], kCounterClockwise[i], kNearPlaneZ - 1.05 * c.farDepth);
        }
        EXPECT_TRUE(normalsFaceOutwards(volume)) << c.name;
        // The given box grew by the six corners; the reference box follows it.
        QBBox expected;
        expected.updateBounds(QBVector3T<double>(100, 100, 100));
        for (std::size_t i = 0; i < 3; ++i) {
            expected.updateBounds(volume.nearTriangle[i]);
            expected.updateBounds(volume.farTriangle[i]);
        }
        EXPECT_EQ(m_box.getMin(), expected.getMin()) << c.name;
        EXPECT_EQ(m_box.getMax(), expected.getMax()) << c.name;
        EXPECT_EQ(m_reference.getMin(), m_box.getMin()) << c.name;
        EXPECT_EQ(m_reference.getMax(), m_box.getMax()) << c.name;
    }
}

TEST_F(TriangleVolumeExtraction, FlatVolumesAtTheRayStartsSelectNothing)
{
    struct Case {
        const char* name;
        std::array<std::array<float, 2>, 3> corners;
        double low;
        double high;
    };
    const Case cases[] = {
        {"reversed winding", kClockwise, -2.0, 3.0},
        {"limit box behind the camera", kCounterClockwise, 30.0, 40.0},
    };
    for (const Case& c : cases) {
        setLimitBoxZ(c.low, c.high);
        const ekTriangleSelectionVolume volume = extract(c.corners);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto [start, end] = ray(c.corners[i]);
            EXPECT_NEAR((volume.nearTriangle[i] - start).length(), 0.0, 1e-9) << c.name;
            EXPECT_NEAR((volume.farTriangle[i] - start).length(), 0.0, 1e-9) << c.name;
        }
        EXPECT_TRUE(volume.isDegenerate()) << c.name;
        EXPECT_FALSE(
            volume.intersects(QBBox(QBVector3T<double>(-50, -50, -50), QBVector3T<double>(50, 50, 50))))
            << c.name;
    }
}

TEST_F(TriangleVolumeExtraction, ARayAlmostParallelToTheFarPlaneKeepsItsCornersAtItsStart)
{
    setLimitBoxZ(-2.0, 3.0);
    // Far outside the window: its ray runs nearly sideways.
    const std::array<std::array<float, 2>, 3> corners = {{{150, 100}, {150, 180}, {4.0e9f, 100}}};
    const ekTriangleSelectionVolume volume = extract(corners);
    const auto [start, end] = ray(corners[2]);
    const QBVector3T<double> u = (end - start) * (1.0 / (end - start).length());
    ASSERT_LT(std::abs(u.z), 1e-6);
    EXPECT_NEAR((volume.nearTriangle[2] - start).length(), 0.0, 1e-9);
    EXPECT_NEAR((volume.farTriangle[2] - start).length(), 0.0, 1e-9);
    const double top = m_state.getActiveLimitBox()->getBoundingBox().getMax().z;
    expectOnRay(volume.nearTriangle[0], corners[0], kNearPlaneZ - 0.95 * (kNearPlaneZ - top));
}

TEST_F(TriangleVolumeExtraction, WithoutACameraItLogsAndGrowsNothing)
{
    m_state.installViewport(nullptr);
    LogCapture log;
    m_box.updateBounds(QBVector3T<double>(1, 2, 3));
    const QBBox before = m_box;
    const ekTriangleSelectionVolume volume = extract(kCounterClockwise);
    EXPECT_TRUE(volume.isDegenerate());
    EXPECT_EQ(m_box.getMin(), before.getMin());
    EXPECT_EQ(m_box.getMax(), before.getMax());
    EXPECT_TRUE(m_reference.isEmpty());
    EXPECT_TRUE(
        log.contains(L"Error --> ekPointSelect::extractVolume(): expected an active camera, got none"));
}

} // namespace
} // namespace tessaline::test
