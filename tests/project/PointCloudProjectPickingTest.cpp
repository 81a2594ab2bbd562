// Picking and closest-point search over containers of written scans whose loaded points the tests
// then place themselves (records set under the point lock), seen through views with known
// orthographic matrices, so every pixel, depth and distance is worked out by hand: the per-pixel
// and all-hits tests, the first-hit test, the selection and filter tests with their levels, the
// closest-point search, the points that never count, and picks while a loader pass appends and
// evicts.

#include "project/ScanProjectFixture.h"
#include "project/internal/CalcPointDistancesFunctor.h"
#include "project/internal/PickGeometry.h"
#include "project/internal/PickPointRules.h"
#include "project/internal/PixelPickRecords.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>
#include <tessaline/filters/ekPointSelectionManager.h>
#include <tessaline/project/PointCloudRequests.h>

#include <baseapi/AQBSelectionFilter.h>
#include <baseapi/AQBSpatialFilter.h>
#include <common/NormalUtils.h>
#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;
namespace pick = Marvane::Tessaline::SDK::Engine::internal;

constexpr int kWindow = 64;

// Orthographic: eye x in [left, left + extent] and y in [bottom, bottom + extent] fill the
// window, eye z from -nearPlane to -farPlane gives depth 0 to 1.
QBProjection orthographic(double left, double bottom, double extent, double nearPlane, double farPlane)
{
    QBProjection p;
    p.submat(0, 0) = 2.0 / extent;
    p.submat(0, 3) = -(2.0 * left + extent) / extent;
    p.submat(1, 1) = 2.0 / extent;
    p.submat(1, 3) = -(2.0 * bottom + extent) / extent;
    p.submat(2, 2) = -2.0 / (farPlane - nearPlane);
    p.submat(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    return p;
}

// The pixel view: 64 x 64 pixels over eye x and y in [0, 16] (4 pixels per unit), depth = -z /
// 100; world = eye. Pixel column px holds eye x = px / 4, row py (from the top) eye y = (64 -
// py) / 4.
ekCameraView pixelView()
{
    return ekCameraView(QBTransform(), orthographic(0.0, 0.0, 16.0, 0.0, 100.0), kWindow, kWindow, 1.0f);
}

// A box in given coordinates; boxes straddling its boundary are partial.
class BoxFilter : public AQBSpatialFilter {
public:
    explicit BoxFilter(const QBBox& box) : m_box(box) {}
    FilterResult checkVoxel(const double* min, const double* max) const override
    {
        const QBBox other(QBVector3T<double>(min[0], min[1], min[2]),
                          QBVector3T<double>(max[0], max[1], max[2]));
        if (!m_box.intersect(other)) {
            return FILTER_OUTSIDE;
        }
        const bool inside = m_box.pointInBox(other.getMin()) && m_box.pointInBox(other.getMax());
        return inside ? FILTER_INSIDE : FILTER_PARTIAL;
    }
    FilterResult checkPoint(const double* p) const override
    {
        return m_box.pointInBox(QBVector3T<double>(p[0], p[1], p[2])) ? FILTER_INSIDE : FILTER_OUTSIDE;
    }
    AQBSpatialFilter* transformFilter(const QBTransform&) const override { return clone(); }
    AQBSpatialFilter* clone() const override { return new BoxFilter(m_box); }
    void free() override { delete this; }

private:
    QBBox m_box;
};

// A world box as a selection: in a scan's frame it is the box of the scan-frame points whose
// world images lie in it (exact for the translations the tests use). Counts the filters alive.
class BoxSelection : public AQBSelectionFilter {
public:
    explicit BoxSelection(const QBBox& worldBox) : m_box(worldBox) {}
    AQBSpatialFilter* createSpatialFilterForScan(const double* rowMajor) const override
    {
        QBTransform scanToWorld;
        scanToWorld.fromRowMajor(rowMajor);
        const QBTransform worldToScan = scanToWorld.getInverse();
        QBBox local;
        local.updateBounds(worldToScan * m_box.getMin());
        local.updateBounds(worldToScan * m_box.getMax());
        ++made;
        return new BoxFilter(local);
    }
    mutable int made = 0;

private:
    QBBox m_box;
};

QBBox boxAround(const QBVector3T<double>& centre, double half)
{
    return QBBox(centre - QBVector3T<double>(half, half, half),
                 centre + QBVector3T<double>(half, half, half));
}

// A project of written scans whose containers hold the points a test places.
class PickScene {
public:
    PickScene() { project().addView(m_view); }

    // A terrestrial scan of `cells` containers with their minimum corners given (scan frame),
    // each loaded to its finest level and then emptied, so the test places what it needs.
    int addTerrestrialScan(const std::vector<std::array<double, 3>>& cellMins,
                           std::array<double, 3> translation = {0.0, 0.0, 0.0})
    {
        return addScan(ScanKind::Terrestrial, 4.096, cellMins, translation);
    }
    int addLidarScan(const std::vector<std::array<double, 3>>& cellMins)
    {
        return addScan(ScanKind::Lidar, 262.144, cellMins, {0.0, 0.0, 0.0});
    }

    PointCloudProject& project() { return m_project.project(); }
    VoxelContainer& container(int scan, int c) { return m_project.container(scan, c); }
    VoxelTreeRunTime& scan(int s) { return m_project.scan(s); }
    ekCameraView& view() { return m_view; }
    TestEngineState& state() { return m_project.state(); }

    // A terrestrial point at world eye position (x, y, z) of the pixel view, given in the
    // container's scan frame (offsets from its cell minimum, millimetres).
    VoxelTerrestialPoint terrestrialAt(int scanIndex, int c, const QBVector3T<double>& local,
                                       std::uint32_t normalIndex = 0)
    {
        const QBVector3T<double>& low = container(scanIndex, c).getSVOBound().getMin();
        VoxelTerrestialPoint p;
        p.setWorldCoord(static_cast<std::uint32_t>(std::lround((local.x - low.x) * 1000.0)),
                        static_cast<std::uint32_t>(std::lround((local.y - low.y) * 1000.0)),
                        static_cast<std::uint32_t>(std::lround((local.z - low.z) * 1000.0)));
        p.setNormalIndex(normalIndex);
        return p;
    }
    VoxelLidarPoint lidarAt(int scanIndex, int c, const QBVector3T<double>& local,
                            QBVector4T<std::uint8_t> colour)
    {
        const QBVector3T<double>& low = container(scanIndex, c).getSVOBound().getMin();
        VoxelLidarPoint p;
        p.setWorldCoord(static_cast<float>((local.x - low.x) * 1000.0),
                        static_cast<float>((local.y - low.y) * 1000.0),
                        static_cast<float>((local.z - low.z) * 1000.0));
        p.setRGBA(colour);
        return p;
    }

    void place(int scanIndex, int c, const std::vector<VoxelTerrestialPoint>& points)
    {
        VoxelContainer& held = container(scanIndex, c);
        const std::lock_guard<QBMutex> lock(held.getPointLock());
        held.getTerrestialPoints() = points;
        held.getSideBuffer().assign(points.size(), VoxelContainer::kNoSegmentId);
        held.updateHeldPointCounts();
    }
    void place(int scanIndex, int c, const std::vector<VoxelLidarPoint>& points)
    {
        VoxelContainer& held = container(scanIndex, c);
        const std::lock_guard<QBMutex> lock(held.getPointLock());
        held.getLidarPoints() = points;
        held.updateHeldPointCounts();
    }

    // A working-set entry for the container with both counts of the pixel view's record set.
    ScanContainerID entry(int scanIndex, int c, std::uint32_t handed, std::uint32_t pointCount)
    {
        ScanContainerID id(scanIndex, c, 0, project().getViews().size());
        id.lods[0].level = 1;
        id.lods[0].handedCount = handed;
        id.lods[0].pointCount = pointCount;
        return id;
    }

private:
    int addScan(ScanKind kind, double cellSize, const std::vector<std::array<double, 3>>& cellMins,
                std::array<double, 3> translation)
    {
        ScanFileDescription description;
        description.kind = kind;
        description.translation = translation;
        for (const auto& low : cellMins) {
            ScanFileContainer cell;
            cell.cellMin = low;
            cell.cellSize = cellSize;
            // Points at both corners, so the scan's bounds (those of its written points) hold
            // the cells and whatever the tests place in them.
            const std::uint32_t top = kind == ScanKind::Lidar ? (1u << 18) - 1 : 4095u;
            ScanFilePoint first;
            ScanFilePoint last;
            last.x = top;
            last.y = top;
            last.z = top;
            cell.points.push_back(first);
            cell.points.push_back(last);
            description.containers.push_back(cell);
        }
        // The working list may order the containers otherwise: tests name them by cell minimum.
        return m_project.addScan(description);
    }

    ScanProject m_project;
    ekCameraView m_view = pixelView();
};

// The working-list position of the container whose cell minimum is `low`.
int containerAt(PickScene& scene, int scanIndex, const std::array<double, 3>& low)
{
    const std::vector<VoxelContainer*>& list = scene.scan(scanIndex).getVoxelContainerList();
    for (std::size_t c = 0; c < list.size(); ++c) {
        const QBVector3T<double>& m = list[c]->getSVOBound().getMin();
        if (std::abs(m.x - low[0]) < 1e-9 && std::abs(m.y - low[1]) < 1e-9 && std::abs(m.z - low[2]) < 1e-9) {
            return static_cast<int>(c);
        }
    }
    ADD_FAILURE() << "no container at (" << low[0] << ", " << low[1] << ", " << low[2] << ")";
    return -1;
}

// Eye position of a pixel of the pixel view at eye z.
QBVector3T<double> atPixel(int px, int py, double z)
{
    return {px / 4.0, (kWindow - py) / 4.0, z};
}

// ---- The geometry helpers ----

TEST(PickGeometry, RayMetricWeighsTheDistanceAlongTheRayAHundredTimes)
{
    const QBVector3T<double> eye(0.0, 0.0, 0.0);
    const QBVector3T<double> end(0.0, 0.0, 100.0);
    EXPECT_DOUBLE_EQ(pick::rayPointDistanceMetric(eye, end, {0.0, 0.0, -1.0}), 100.0);
    EXPECT_DOUBLE_EQ(pick::rayPointDistanceMetric(eye, end, {0.5, 0.0, 0.0}), 0.25);
    EXPECT_DOUBLE_EQ(pick::rayPointDistanceMetric(eye, end, {3.0, 4.0, 2.0}), 2.0 * 2.0 * 100.0 + 25.0);
    // A segment of no length measures the plain squared distance.
    EXPECT_DOUBLE_EQ(pick::rayPointDistanceMetric(eye, eye, {1.0, 2.0, 2.0}), 9.0);
}

TEST(PickGeometry, BoxInFrustumPlanesRejectsOnlyBoxesWhollyBehindAPlane)
{
    ekFrustum frustum;
    frustum.setFrustum(orthographic(0.0, 0.0, 16.0, 0.0, 100.0), QBTransform());
    struct Case {
        const char* name;
        QBBox box;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"inside", boxAround({8.0, 8.0, -50.0}, 1.0), true},
        {"straddling the left plane", boxAround({0.0, 8.0, -50.0}, 1.0), true},
        {"left of the volume", boxAround({-2.0, 8.0, -50.0}, 1.0), false},
        {"behind the eye", boxAround({8.0, 8.0, 5.0}, 1.0), false},
        {"beyond the far plane", boxAround({8.0, 8.0, -120.0}, 1.0), false},
        {"empty", QBBox(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pick::boxInFrustumPlanes(frustum, c.box), c.expected) << c.name;
    }
    // Default planes admit every box with corners (zero normal, distance 0 is never below 0).
    EXPECT_TRUE(pick::boxInFrustumPlanes(ekFrustum(), boxAround({1e6, 0.0, 0.0}, 1.0)));
}

TEST(PickGeometry, NarrowedProjectionBoundsWhatShowsInTheRectangle)
{
    QBProjection narrowed;
    const QBProjection projection = orthographic(0.0, 0.0, 16.0, 0.0, 100.0);
    // Pixels 8 to 12 across, rows 40 to 44 from the top: eye x in [2, 3], y in [5, 6].
    ASSERT_TRUE(pick::narrowProjectionToRect(projection, kWindow, kWindow, QBBox2D({8.0, 40.0}, {12.0, 44.0}),
                                             narrowed));
    ekFrustum frustum;
    frustum.setFrustum(narrowed, QBTransform());
    EXPECT_TRUE(frustum.pointInFrustum(QBVector3T<double>(2.5, 5.5, -10.0)));
    EXPECT_FALSE(frustum.pointInFrustum(QBVector3T<double>(3.1, 5.5, -10.0)));
    EXPECT_FALSE(frustum.pointInFrustum(QBVector3T<double>(2.5, 4.9, -10.0)));
    EXPECT_FALSE(frustum.pointInFrustum(QBVector3T<double>(2.5, 6.1, -10.0)));
    // Rectangles without area, and windows without pixels, are refused.
    QBProjection untouched;
    untouched.submat(0, 1) = 7.0;
    QBProjection out = untouched;
    EXPECT_FALSE(
        pick::narrowProjectionToRect(projection, kWindow, kWindow, QBBox2D({8.0, 40.0}, {8.0, 44.0}), out));
    EXPECT_FALSE(pick::narrowProjectionToRect(projection, kWindow, kWindow, QBBox2D(), out));
    EXPECT_FALSE(
        pick::narrowProjectionToRect(projection, 0, kWindow, QBBox2D({8.0, 40.0}, {12.0, 44.0}), out));
    EXPECT_TRUE(out.equals(untouched, 0.0));
}

TEST(PickGeometry, ProjectedBoxKeepsBoxesReachingBehindTheEye)
{
    ekCamera camera;
    // A perspective projection: w = -z, so corners at or behind the eye plane have w <= 0.
    QBProjection perspective;
    perspective.submat(2, 2) = -1.0;
    perspective.submat(2, 3) = -0.2;
    perspective.submat(3, 2) = -1.0;
    perspective.submat(3, 3) = 0.0;
    camera.setFromMatrices(perspective, QBTransform());
    camera.setViewPort(kWindow, kWindow);
    const QBBox2D rect({0.0, 0.0}, {4.0, 4.0});
    // In front of the eye near the axis: it projects to the window's centre, away from the corner.
    EXPECT_FALSE(pick::projectedBoxMeetsRect(camera, boxAround({0.0, 0.0, -10.0}, 0.5), rect));
    // Towards the top left corner it meets the rectangle.
    EXPECT_TRUE(pick::projectedBoxMeetsRect(camera, boxAround({-9.5, 9.5, -10.0}, 0.5), rect));
    // Reaching behind the eye plane: kept, whatever its other corners show.
    EXPECT_TRUE(pick::projectedBoxMeetsRect(camera, QBBox({-0.5, -0.5, -10.0}, {0.5, 0.5, 1.0}), rect));
    EXPECT_FALSE(pick::projectedBoxMeetsRect(camera, QBBox(), rect));
}

// ---- Pixel picking ----

class PointCloudProjectPickingTest : public ::testing::Test {
protected:
    // Two terrestrial cells side by side at eye z from -50, both in front of the pixel view.
    void SetUp() override
    {
        m_scan = m_scene.addTerrestrialScan({{0.0, 8.0, -50.0}, {4.096, 8.0, -50.0}});
        ASSERT_EQ(m_scan, 0);
        m_left = containerAt(m_scene, m_scan, {0.0, 8.0, -50.0});
        m_right = containerAt(m_scene, m_scan, {4.096, 8.0, -50.0});
        ASSERT_GE(m_left, 0);
        ASSERT_GE(m_right, 0);
        m_scene.place(m_scan, m_left, std::vector<VoxelTerrestialPoint>{});
        m_scene.place(m_scan, m_right, std::vector<VoxelTerrestialPoint>{});
    }

    PointCloudProject& project() { return m_scene.project(); }
    VoxelTerrestialPoint at(int c, int px, int py, double z, std::uint32_t normal = 0)
    {
        return m_scene.terrestrialAt(m_scan, c, atPixel(px, py, z), normal);
    }
    std::vector<IntersectionPixelInformation> pickNearest(int x, int y, int w, int h,
                                                          const std::vector<ScanContainerID>& ids, bool& hit)
    {
        std::vector<IntersectionPixelInformation> out;
        hit = project().getIntersection(m_scene.view(), x, y, w, h, ids, &out, true);
        return out;
    }

    PickScene m_scene;
    int m_scan = -1;
    int m_left = -1;
    int m_right = -1;
};

TEST_F(PointCloudProjectPickingTest, NearestPerPixelKeepsTheSmallerDepthAndItsPoint)
{
    // Point 1 lies nearer (eye z -46: depth 0.46) than point 0 (z -49.5: 0.495); point 2 is in
    // another pixel, point 3 outside the rectangle.
    const std::uint32_t normal =
        static_cast<std::uint32_t>(NormalUtils::indexForNormal(QBVector3T<double>(0, 0, 1)));
    m_scene.place(m_scan, m_left,
                  std::vector<VoxelTerrestialPoint>{at(m_left, 6, 20, -49.5),
                                                    at(m_left, 6, 20, -46.0, normal),
                                                    at(m_left, 7, 21, -48.0), at(m_left, 1, 30, -48.0)});
    bool hit = false;
    const auto out = pickNearest(5, 19, 4, 4, {m_scene.entry(m_scan, m_left, 4, 4)}, hit);
    ASSERT_TRUE(hit);
    ASSERT_EQ(out.size(), 2u);
    // Records come in pixel order: (6, 20) has index 1 * 4 + 1, (7, 21) 2 * 4 + 2.
    EXPECT_EQ(out[0].x, 6);
    EXPECT_EQ(out[0].y, 20);
    EXPECT_TRUE(out[0].hit);
    EXPECT_NEAR(out[0].depth, 0.46, 1e-12);
    EXPECT_EQ(out[0].scanIndex, m_scan);
    EXPECT_EQ(out[0].containerIndex, m_left);
    EXPECT_EQ(out[0].pointIndex, 1);
    EXPECT_NEAR(out[0].position.x, 1.5, 1e-9);
    EXPECT_NEAR(out[0].position.y, 11.0, 1e-9);
    EXPECT_NEAR(out[0].position.z, -46.0, 1e-9);
    const QBVector3T<float> expectedNormal = NormalUtils::normalForIndex(static_cast<int>(normal));
    EXPECT_NEAR(out[0].normal.z, expectedNormal.z, 1e-6);
    // Terrestrial points carry no colour.
    EXPECT_EQ(out[0].color.x, 0);
    EXPECT_EQ(out[0].color.w, 0);
    EXPECT_EQ(out[1].x, 7);
    EXPECT_EQ(out[1].y, 21);
    EXPECT_EQ(out[1].pointIndex, 2);
}

TEST_F(PointCloudProjectPickingTest, EqualDepthsKeepThePointOfTheEarlierEntry)
{
    // Pixel 16 spans eye x 3.875 to 4.125: the left cell's x 4.0 and the right cell's 4.096 both
    // land in it, at one depth.
    m_scene.place(m_scan, m_left, std::vector<VoxelTerrestialPoint>{at(m_left, 16, 20, -48.0)});
    VoxelTerrestialPoint right = m_scene.terrestrialAt(m_scan, m_right, {4.096, 11.0, -48.0});
    m_scene.place(m_scan, m_right, std::vector<VoxelTerrestialPoint>{right, right});
    for (const bool rightFirst : {true, false}) {
        std::vector<ScanContainerID> ids = {m_scene.entry(m_scan, m_left, 1, 1),
                                            m_scene.entry(m_scan, m_right, 2, 2)};
        if (rightFirst) {
            std::swap(ids[0], ids[1]);
        }
        bool hit = false;
        const auto out = pickNearest(16, 20, 1, 1, ids, hit);
        ASSERT_TRUE(hit);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].containerIndex, rightFirst ? m_right : m_left);
        // Of the two equal points of the right cell, the lower index.
        EXPECT_EQ(out[0].pointIndex, 0);
    }
}

TEST_F(PointCloudProjectPickingTest, AllHitsGiveOneRecordPerPointAndKeepWhatOutHeld)
{
    m_scene.place(m_scan, m_left,
                  std::vector<VoxelTerrestialPoint>{at(m_left, 6, 20, -49.0), at(m_left, 6, 20, -47.0),
                                                    at(m_left, 6, 20, -46.0), at(m_left, 9, 20, -46.0)});
    std::vector<IntersectionPixelInformation> out(1);
    out[0].x = 999;
    ASSERT_TRUE(project().getIntersection(m_scene.view(), 6, 20, 1, 1, {m_scene.entry(m_scan, m_left, 4, 4)},
                                          &out, false));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].x, 999);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[1 + k].pointIndex, k);
        EXPECT_EQ(out[1 + k].x, 6);
        EXPECT_EQ(out[1 + k].y, 20);
        EXPECT_TRUE(out[1 + k].hit);
    }
    // The nearest-per-pixel form appends one record to what it holds.
    ASSERT_TRUE(project().getIntersection(m_scene.view(), 6, 20, 1, 1, {m_scene.entry(m_scan, m_left, 4, 4)},
                                          &out, true));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[4].pointIndex, 2);
}

TEST_F(PointCloudProjectPickingTest, RectanglesOutsideTheRulesAnswerFalseUntouched)
{
    m_scene.place(m_scan, m_left, std::vector<VoxelTerrestialPoint>{at(m_left, 6, 20, -49.0)});
    const std::vector<ScanContainerID> ids = {m_scene.entry(m_scan, m_left, 1, 1)};
    struct Case {
        int x, y, w, h;
        bool expected;
    };
    for (const Case& c : {Case{6, 20, 1, 1, true}, Case{6, 20, 0, 1, false}, Case{6, 20, 1, -3, false},
                          Case{0, 0, kWindow + 1, 4, false}, Case{0, 0, kWindow, kWindow, true},
                          Case{-10, 15, 17, 6, true}, Case{40, 40, 5, 5, false}}) {
        std::vector<IntersectionPixelInformation> out(2);
        EXPECT_EQ(project().getIntersection(m_scene.view(), c.x, c.y, c.w, c.h, ids, &out, true), c.expected)
            << c.x << " " << c.y << " " << c.w << " " << c.h;
        EXPECT_EQ(out.size(), c.expected ? 3u : 2u);
        EXPECT_EQ(project().getIntersection(m_scene.view(), c.x, c.y, c.w, c.h, ids, nullptr, true),
                  c.expected);
    }
}

TEST(PointCloudProjectPicking, FirstHitAndRecordsFindLidarAndTerrestrialPoints)
{
    PickScene scene;
    const int terrestrial = scene.addTerrestrialScan({{0.0, 8.0, -50.0}});
    const int lidar = scene.addLidarScan({{-100.0, -100.0, -200.0}});
    ASSERT_EQ(terrestrial, 0);
    ASSERT_EQ(lidar, 1);
    scene.place(terrestrial, 0,
                std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(0, 0, atPixel(6, 20, -48.0))});
    const QBVector4T<std::uint8_t> colour(10, 20, 30, 40);
    scene.place(lidar, 0, std::vector<VoxelLidarPoint>{scene.lidarAt(1, 0, atPixel(30, 40, -20.0), colour)});
    const std::vector<ScanContainerID> terrestrialOnly = {scene.entry(terrestrial, 0, 1, 1)};
    const std::vector<ScanContainerID> lidarOnly = {scene.entry(lidar, 0, 1, 1)};
    PointCloudProject& project = scene.project();
    EXPECT_TRUE(project.getIntersection(scene.view(), 4, 18, 5, 5, terrestrialOnly, nullptr, true));
    EXPECT_FALSE(project.getIntersection(scene.view(), 28, 38, 5, 5, terrestrialOnly, nullptr, true));
    EXPECT_TRUE(project.getIntersection(scene.view(), 28, 38, 5, 5, lidarOnly, nullptr, false));
    EXPECT_FALSE(project.getIntersection(scene.view(), 4, 18, 5, 5, lidarOnly, nullptr, false));
    std::vector<IntersectionPixelInformation> out;
    ASSERT_TRUE(project.getIntersection(scene.view(), 28, 38, 5, 5, lidarOnly, &out, true));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].scanIndex, lidar);
    EXPECT_EQ(out[0].x, 30);
    EXPECT_EQ(out[0].y, 40);
    EXPECT_NEAR(out[0].depth, 0.2, 1e-6);
    EXPECT_EQ(out[0].color.x, 10);
    EXPECT_EQ(out[0].color.y, 20);
    EXPECT_EQ(out[0].color.z, 30);
    EXPECT_EQ(out[0].color.w, 40);
}

// Containers this large get a parallel loop of their own: the answer must be the one a walk in
// order gives, however the workers split the points.
TEST_F(PointCloudProjectPickingTest, ConcurrencyLargeContainersResolveTiesAsAWalkInOrderWould)
{
    constexpr int kPoints = 50'000;
    // Pixel column 16 spans eye x 3.875 to 4.125: the left cell's x 4.0 and the right cell's
    // 4.096. Three rows, seven depths: many points share each pixel's smallest depth.
    const auto pointsOf = [&](int c, double x) {
        std::vector<VoxelTerrestialPoint> points;
        points.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const QBVector3T<double> row = atPixel(16, 20 + i % 3, -49.0 + 0.5 * ((i / 3) % 7));
            points.push_back(m_scene.terrestrialAt(m_scan, c, {x, row.y, row.z}));
        }
        return points;
    };
    m_scene.place(m_scan, m_left, pointsOf(m_left, 4.0));
    m_scene.place(m_scan, m_right, pointsOf(m_right, 4.096));
    // Both containers hold the same points: the earlier entry keeps every tie.
    const std::vector<ScanContainerID> ids = {m_scene.entry(m_scan, m_right, kPoints, kPoints),
                                              m_scene.entry(m_scan, m_left, kPoints, kPoints)};
    // The walk: per pixel the first point of the smallest depth (the largest z).
    std::array<int, 3> expected = {-1, -1, -1};
    for (int i = 0; i < kPoints; ++i) {
        const int pixel = i % 3;
        if (expected[pixel] < 0 || (i / 3) % 7 > (expected[pixel] / 3) % 7) {
            expected[pixel] = i;
        }
    }
    for (int round = 0; round < 5; ++round) {
        bool hit = false;
        const auto out = pickNearest(16, 20, 1, 3, ids, hit);
        ASSERT_TRUE(hit);
        ASSERT_EQ(out.size(), 3u);
        for (int pixel = 0; pixel < 3; ++pixel) {
            EXPECT_EQ(out[pixel].y, 20 + pixel);
            EXPECT_EQ(out[pixel].containerIndex, m_right);
            EXPECT_EQ(out[pixel].pointIndex, expected[pixel]) << pixel;
        }
    }
    std::vector<IntersectionPixelInformation> all;
    ASSERT_TRUE(project().getIntersection(m_scene.view(), 16, 20, 1, 1, ids, &all, false));
    ASSERT_EQ(all.size(), 2u * ((kPoints + 2) / 3));
    // List order, then point order.
    EXPECT_EQ(all.front().containerIndex, m_right);
    EXPECT_EQ(all.front().pointIndex, 0);
    EXPECT_EQ(all.back().containerIndex, m_left);
    EXPECT_EQ(all.back().pointIndex, kPoints - 1 - (kPoints - 1) % 3);
    // The closest point to one of the nearest points is that point.
    const QBVector3T<double> target(4.0, atPixel(16, 21, 0.0).y, -46.0);
    QBVector3T<double> closest;
    ASSERT_TRUE(project().findClosestPoint(m_scene.view(), ids, QBBox2D({0.0, 0.0}, {kWindow, kWindow}),
                                           target, &closest));
    EXPECT_NEAR((closest - target).squaredLength(), 0.0, 1e-12);
}

// ---- Points that never count, across every operation ----

// The five operations over one placed point of the fixture, each answering whether it found it.
struct Operations {
    PickScene& scene;
    QBVector3T<double> point;
    int px;
    int py;

    bool pixels(const ekView& view, const std::vector<ScanContainerID>& ids)
    {
        std::vector<IntersectionPixelInformation> out;
        return scene.project().getIntersection(view, px - 2, py - 2, 5, 5, ids, &out, true);
    }
    bool firstHit(const ekView& view, const std::vector<ScanContainerID>& ids)
    {
        return scene.project().getIntersection(view, px - 2, py - 2, 5, 5, ids, nullptr, true);
    }
    bool selection(std::vector<ScanContainerID> ids, int viewIndex)
    {
        const BoxSelection box(boxAround(point, 0.01));
        return scene.project().getIntersectionWithSelection(
            box, PointCloudProject::POINTCLOUD_SELECTION_POINT, ids, viewIndex);
    }
    bool filter(std::vector<ScanContainerID> ids, int viewIndex)
    {
        const BoxFilter box(boxAround(point, 0.01));
        return scene.project().getIntersection(box, PointCloudProject::POINTCLOUD_SELECTION_POINT, ids,
                                               viewIndex);
    }
    bool closest(const ekView& view, const std::vector<ScanContainerID>& ids)
    {
        QBVector3T<double> out;
        return scene.project().findClosestPoint(view, ids,
                                                QBBox2D({px - 2.0, py - 2.0}, {px + 3.0, py + 3.0}), &out);
    }
    std::array<bool, 5> all(const std::vector<ScanContainerID>& ids)
    {
        return {pixels(scene.view(), ids), firstHit(scene.view(), ids), selection(ids, 0), filter(ids, 0),
                closest(scene.view(), ids)};
    }
};

TEST(PointCloudProjectPicking, PointsThatNeverCountAreNotFoundByAnyOperation)
{
    const auto hideLayerOne = [](PickScene& scene) {
        auto* layer = new ekLayer();
        layer->setLayerIndex(1);
        layer->setLayerVisible(false);
        scene.state().getPointSelectionManager()->getPointRegionManager()->addLayer(layer);
    };
    // Points decide their region themselves only when neither the scan's nor the container's
    // region word is valid.
    const auto ownRegion = [](PickScene& scene, VoxelTerrestialPoint& p, std::uint8_t region) {
        scene.scan(0).setRegionFlagInvalid();
        scene.container(0, 0).setRegionFlagInvalid();
        p.setLayerInfo(region);
    };
    struct Case {
        const char* name;
        std::function<void(PickScene&, VoxelTerrestialPoint&, std::uint32_t&, std::uint32_t&)> setUp;
        std::array<bool, 5> expected; // pixels, first hit, selection, filter, closest
    };
    const std::array<bool, 5> none = {false, false, false, false, false};
    const std::array<bool, 5> every = {true, true, true, true, true};
    const std::vector<Case> cases = {
        {"counted", [](auto&, auto&, auto&, auto&) {}, every},
        // Pixel and selection tests use the handed points; the filter and closest-point tests the
        // points the view may use.
        {"nothing handed",
         [](auto&, auto&, std::uint32_t& handed, auto&) { handed = 0; },
         {false, false, false, true, true}},
        {"no point count",
         [](auto&, auto&, auto&, std::uint32_t& count) { count = 0; },
         {true, true, true, false, false}},
        {"deleted", [](auto&, VoxelTerrestialPoint& p, auto&, auto&) { p.setFiltered(true); }, none},
        {"clipped", [](auto&, VoxelTerrestialPoint& p, auto&, auto&) { p.setClipped(true); }, none},
        {"own region 61", [&](PickScene& s, VoxelTerrestialPoint& p, auto&, auto&) { ownRegion(s, p, 61); },
         none},
        {"container in region 61",
         [](PickScene& s, auto&, auto&, auto&) {
             s.scan(0).setRegionFlagInvalid();
             s.container(0, 0).setRegionIndex(61);
         },
         none},
        {"scan in region 61, lightweight",
         [](PickScene& s, auto&, auto&, auto&) {
             s.scan(0).setRegionIndex(61);
             s.project().setLightWeight(true);
         },
         none},
        {"hidden layer",
         [&](PickScene& s, VoxelTerrestialPoint& p, auto&, auto&) {
             hideLayerOne(s);
             ownRegion(s, p, 1);
         },
         none},
        {"hidden layer, lightweight",
         [&](PickScene& s, VoxelTerrestialPoint& p, auto&, auto&) {
             hideLayerOne(s);
             ownRegion(s, p, 1);
             s.project().setLightWeight(true);
         },
         every},
        {"container in a hidden layer",
         [&](PickScene& s, auto&, auto&, auto&) {
             hideLayerOne(s);
             s.scan(0).setRegionFlagInvalid();
             s.container(0, 0).setRegionIndex(1);
         },
         none},
    };
    for (const Case& c : cases) {
        PickScene scene;
        ASSERT_EQ(scene.addTerrestrialScan({{0.0, 8.0, -50.0}}), 0);
        const QBVector3T<double> point = atPixel(6, 20, -48.0);
        VoxelTerrestialPoint p = scene.terrestrialAt(0, 0, point);
        std::uint32_t handed = 1;
        std::uint32_t count = 1;
        c.setUp(scene, p, handed, count);
        scene.place(0, 0, std::vector<VoxelTerrestialPoint>{p});
        scene.project().updateProjectBounds();
        Operations operations{scene, point, 6, 20};
        const std::array<bool, 5> found = operations.all({scene.entry(0, 0, handed, count)});
        const char* names[5] = {"pixels", "first hit", "selection", "filter", "closest"};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(found[k], c.expected[k]) << c.name << ": " << names[k];
        }
    }
}

TEST(PointCloudProjectPicking, ViewsWithoutCameraOrRegistrationTouchNoContainer)
{
    PickScene scene;
    ASSERT_EQ(scene.addTerrestrialScan({{0.0, 8.0, -50.0}}), 0);
    const QBVector3T<double> point = atPixel(6, 20, -48.0);
    scene.place(0, 0, std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(0, 0, point)});
    scene.project().updateProjectBounds();
    FixedLevelView noCamera(3);
    scene.project().addView(noCamera);
    ekCameraView unregistered = pixelView();
    ScanContainerID id = scene.entry(0, 0, 1, 1);
    id.lods.resize(2);
    id.lods[1] = id.lods[0];
    const std::vector<ScanContainerID> ids = {id};
    Operations operations{scene, point, 6, 20};
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"pixels, no camera", [&] { return operations.pixels(noCamera, ids); }},
        {"pixels, unregistered", [&] { return operations.pixels(unregistered, ids); }},
        {"first hit, no camera", [&] { return operations.firstHit(noCamera, ids); }},
        {"first hit, unregistered", [&] { return operations.firstHit(unregistered, ids); }},
        {"closest, no camera", [&] { return operations.closest(noCamera, ids); }},
        {"closest, unregistered", [&] { return operations.closest(unregistered, ids); }},
        {"selection, no such view", [&] { return operations.selection(ids, 5); }},
        {"filter, no such view", [&] { return operations.filter(ids, -1); }},
    };
    // The registered camera view finds the point, so the refusals below are the views' doing.
    EXPECT_TRUE(operations.pixels(scene.view(), ids));
    for (const auto& [name, call] : calls) {
        // The container's point lock is held here: a call that touched the container would wait.
        std::unique_lock<QBMutex> held(scene.container(0, 0).getPointLock());
        std::future<bool> answer = std::async(std::launch::async, call);
        const bool finished = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.unlock();
        EXPECT_TRUE(finished) << name;
        EXPECT_FALSE(answer.get()) << name;
    }
}

// ---- Selection and filter levels ----

TEST(PointCloudProjectPicking, LevelsDecideWhetherAPartlyInsideContainerIsEnough)
{
    PickScene scene;
    ASSERT_EQ(scene.addTerrestrialScan({{0.0, 8.0, -50.0}, {4.096, 8.0, -50.0}}), 0);
    const int left = containerAt(scene, 0, {0.0, 8.0, -50.0});
    const int right = containerAt(scene, 0, {4.096, 8.0, -50.0});
    // The left cell's points lie in its low corner, the box covers its high corner only.
    scene.place(0, left,
                std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(0, left, {0.5, 8.5, -49.5}),
                                                  scene.terrestrialAt(0, left, {1.0, 9.0, -49.0})});
    scene.place(0, right,
                std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(0, right, {6.0, 10.0, -48.0})});
    scene.project().updateProjectBounds();
    const QBBox box({3.0, 11.0, -47.0}, {4.0, 12.0, -46.0});
    std::vector<ScanContainerID> ids = {scene.entry(0, left, 2, 2)};
    const BoxSelection selection(box);
    const BoxFilter filter(box);
    using Level = PointCloudProject::POINTCLOUD_SELECTION_LEVEL;
    struct Case {
        Level level;
        bool expected;
    };
    for (const Case& c : {Case{PointCloudProject::POINTCLOUD_SELECTION_VOXEL_CONTAINER, true},
                          Case{PointCloudProject::POINTCLOUD_SELECTION_POINT, false}}) {
        EXPECT_EQ(scene.project().getIntersectionWithSelection(selection, c.level, ids, 0), c.expected)
            << c.level;
        EXPECT_EQ(scene.project().getIntersection(filter, c.level, ids, 0), c.expected) << c.level;
    }
    // Project and scan levels answer from the bounds alone.
    EXPECT_TRUE(
        scene.project().getIntersection(filter, PointCloudProject::POINTCLOUD_SELECTION_PROJECT, ids, 0));
    EXPECT_TRUE(
        scene.project().getIntersection(filter, PointCloudProject::POINTCLOUD_SELECTION_SCAN, ids, 0));
    // Each filter the selection made was released (the sanitizer lanes see a leak otherwise).
    EXPECT_EQ(selection.made, 2);
    // A box around a point of the other container finds it at the point level.
    ids.push_back(scene.entry(0, right, 1, 1));
    const BoxSelection aroundRight(boxAround({6.0, 10.0, -48.0}, 0.01));
    EXPECT_TRUE(scene.project().getIntersectionWithSelection(
        aroundRight, PointCloudProject::POINTCLOUD_SELECTION_POINT, ids, 0));
    const BoxFilter aroundRightFilter(boxAround({6.0, 10.0, -48.0}, 0.01));
    EXPECT_TRUE(scene.project().getIntersection(aroundRightFilter,
                                                PointCloudProject::POINTCLOUD_SELECTION_POINT, ids, 0));
    // Outside every box: false at every level; an empty list gives the selection test nothing.
    const BoxFilter far(boxAround({500.0, 0.0, 0.0}, 1.0));
    EXPECT_FALSE(
        scene.project().getIntersection(far, PointCloudProject::POINTCLOUD_SELECTION_PROJECT, ids, 0));
    std::vector<ScanContainerID> empty;
    EXPECT_FALSE(scene.project().getIntersectionWithSelection(
        aroundRight, PointCloudProject::POINTCLOUD_SELECTION_SCAN, empty, 0));
}

// ---- Closest point ----

TEST(PointCloudProjectPicking, ClosestPointToTheRayPrefersTheEyeOverTheFarAxis)
{
    PickScene scene;
    // A view whose volume reaches one unit behind the eye, so points in the eye plane show.
    ekCameraView eyeView(QBTransform(), orthographic(-8.0, -8.0, 16.0, -1.0, 100.0), kWindow, kWindow, 1.0f);
    scene.project().addView(eyeView);
    ASSERT_EQ(scene.addTerrestrialScan({{-2.0, -2.0, -2.0}}), 0);
    // On the axis at distance 1 (metric 100) and half a unit beside the eye (metric 0.25).
    scene.place(0, 0,
                std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(0, 0, {0.0, 0.0, -1.0}),
                                                  scene.terrestrialAt(0, 0, {0.5, 0.0, 0.0})});
    ScanContainerID id(0, 0, 0, 2);
    id.lods[1].pointCount = 2;
    const std::vector<ScanContainerID> ids = {id};
    const QBBox2D wholeView({0.0, 0.0}, {kWindow, kWindow});
    QBVector3T<double> out(7.0, 7.0, 7.0);
    ASSERT_TRUE(scene.project().findClosestPoint(eyeView, ids, wholeView, &out));
    EXPECT_NEAR(out.x, 0.5, 1e-9);
    EXPECT_NEAR(out.y, 0.0, 1e-9);
    EXPECT_NEAR(out.z, 0.0, 1e-9);
    // To a given point, the squared distance decides.
    ASSERT_TRUE(
        scene.project().findClosestPoint(eyeView, ids, wholeView, QBVector3T<double>(0.0, 0.1, -0.8), &out));
    EXPECT_NEAR(out.z, -1.0, 1e-9);
    // A rectangle away from both points (the view's top left corner), and one without area.
    out = {7.0, 7.0, 7.0};
    EXPECT_FALSE(scene.project().findClosestPoint(eyeView, ids, QBBox2D({0.0, 0.0}, {5.0, 5.0}), &out));
    EXPECT_FALSE(scene.project().findClosestPoint(eyeView, ids, QBBox2D({32.0, 32.0}, {32.0, 40.0}), &out));
    EXPECT_EQ(out.x, 7.0);
    // With no output only whether a point passes.
    EXPECT_TRUE(scene.project().findClosestPoint(eyeView, ids, wholeView, nullptr));
    EXPECT_FALSE(scene.project().findClosestPoint(eyeView, ids, QBBox2D({0.0, 0.0}, {5.0, 5.0}), nullptr));
    EXPECT_FALSE(scene.project().findClosestPoint(eyeView, {}, wholeView, nullptr));
}

TEST(PointCloudProjectPicking, ClosestPointRanksTranslatedScansByWorldPositions)
{
    PickScene scene;
    ekCameraView eyeView(QBTransform(), orthographic(-8.0, -8.0, 16.0, -1.0, 100.0), kWindow, kWindow, 1.0f);
    scene.project().addView(eyeView);
    // Scan 0 in place: its point at world (5, 0, -1), metric 125. Scan 1 moved by (1000, 0, 0):
    // its point at scan (-999.9, 0, -1) is world (0.1, 0, -1), metric 100.01, and wins; in scan
    // coordinates it would lie a thousand units off the axis.
    ASSERT_EQ(scene.addTerrestrialScan({{3.0, -2.0, -2.0}}), 0);
    ASSERT_EQ(scene.addTerrestrialScan({{-1002.0, -2.0, -2.0}}, {1000.0, 0.0, 0.0}), 1);
    scene.place(0, 0, std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(0, 0, {5.0, 0.0, -1.0})});
    scene.place(1, 0, std::vector<VoxelTerrestialPoint>{scene.terrestrialAt(1, 0, {-999.9, 0.0, -1.0})});
    std::vector<ScanContainerID> ids;
    for (int s = 0; s < 2; ++s) {
        ScanContainerID id(s, 0, 0, 2);
        id.lods[1].pointCount = 1;
        ids.push_back(id);
    }
    QBVector3T<double> out;
    ASSERT_TRUE(
        scene.project().findClosestPoint(eyeView, ids, QBBox2D({0.0, 0.0}, {kWindow, kWindow}), &out));
    EXPECT_NEAR(out.x, 0.1, 1e-6);
    EXPECT_NEAR(out.y, 0.0, 1e-9);
    EXPECT_NEAR(out.z, -1.0, 1e-9);
    // The scan's own filters still reject what they exclude.
    const BoxFilter keepNothing(boxAround({0.0, 0.0, 5000.0}, 1.0));
    scene.scan(1).addSpatialFilter(&keepNothing);
    ASSERT_TRUE(
        scene.project().findClosestPoint(eyeView, ids, QBBox2D({0.0, 0.0}, {kWindow, kWindow}), &out));
    EXPECT_NEAR(out.x, 5.0, 1e-6);
    scene.scan(1).removeSpatialFilter(&keepNothing);
}

// ---- The float screen of closest-point search against the exact rule ----

// glFrustum's matrix: the eye at the origin looking down -z, |x|, |y| <= halfWidth at the near
// plane, so the side planes are oblique.
QBProjection perspective(double halfWidth, double nearPlane, double farPlane)
{
    QBProjection p;
    p.submat(0, 0) = nearPlane / halfWidth;
    p.submat(1, 1) = nearPlane / halfWidth;
    p.submat(2, 2) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p.submat(2, 3) = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    return p;
}

enum class ScreenLayout {
    // Uniform in the cell, partly outside the frustum; some points deleted or clipped.
    Random,
    // Each point moved onto one of the frustum's planes (as closely as its offsets carry).
    OnPlanes,
    // On a plane, then 1e-7, 5e-8 or 1e-8 units to either side of it.
    NearPlanes,
    // The exact rule's winner copied to three more places of the buffer (equal distances; the
    // lowest index wins), the first copy clipped.
    Ties,
};

struct ScreenCase {
    const char* name;
    ScanKind kind;
    ScreenLayout layout;
    bool byRay;
    bool oblique;
    double translationX;
};

template <typename Record, typename Calculator>
void expectScreenMatchesExactRule(const VoxelContainer& container, const std::vector<Record>& records,
                                  const ekFrustum& frustum, const Calculator& calculator,
                                  std::mt19937& random, const std::string& name)
{
    const pick::PickRegionRule regionRule(nullptr, true);
    const pick::ContainerPointRule rule(regionRule, container);
    const std::vector<const AQBSpatialFilter*> noFilters;
    // The best of the ranges, run one after the other into one search, optionally starting from
    // an earlier container's best (key 0 goes first among equal distances).
    const auto run = [&](bool screened, const std::vector<pick::PointRange>& ranges, double earlier) {
        pick::ClosestPoint best;
        if (earlier >= 0.0) {
            best.distance = earlier;
            best.key = 0;
            best.found = true;
            best.distanceHint.store(earlier);
        }
        QBMutex bestLock;
        pick::PointLoopControl control;
        const pick::CalcPointDistancesFunctor<Record, Calculator> functor(container, records.data(), rule,
                                                                          frustum, noFilters, calculator, 1,
                                                                          best, bestLock, control, false);
        for (const pick::PointRange& range : ranges) {
            if (screened) {
                functor.searchScreened(range);
            } else {
                functor.searchExactly(range);
            }
        }
        return std::make_tuple(best.found, best.key, best.distance, best.world.x, best.world.y, best.world.z);
    };
    const std::vector<pick::PointRange> whole = {pick::PointRange(0, records.size())};
    const auto exact = run(false, whole, -1.0);
    ASSERT_TRUE(std::get<0>(exact)) << name << ": the layout leaves no point inside";
    EXPECT_EQ(run(true, whole, -1.0), exact) << name;
    // Uneven chunks (short blocks at both ends) in a shuffled order, as the worker pool runs them.
    std::vector<pick::PointRange> chunks;
    for (std::size_t begin = 0; begin < records.size();) {
        const std::size_t end = std::min(records.size(), begin + 1 + random() % 700);
        chunks.emplace_back(begin, end);
        begin = end;
    }
    std::shuffle(chunks.begin(), chunks.end(), random);
    EXPECT_EQ(run(true, chunks, -1.0), exact) << name << ", in chunks";
    EXPECT_EQ(run(false, chunks, -1.0), exact) << name << ", in chunks by the exact rule";
    // An earlier container's best at exactly the winner's distance keeps it; one just above it
    // gives way.
    const double winner = std::get<2>(exact);
    EXPECT_EQ(run(true, whole, winner), run(false, whole, winner)) << name << ", behind an equal best";
    const double above = std::nextafter(winner, 1e300);
    EXPECT_EQ(run(true, chunks, above), run(false, chunks, above)) << name << ", behind a larger best";
}

TEST(PointCloudProjectPicking, ClosestPointScreenPicksTheExactRulesPoint)
{
    const ScreenCase cases[] = {
        {"terrestrial, random, ray", ScanKind::Terrestrial, ScreenLayout::Random, true, false, 0.0},
        {"terrestrial, random, point, moved scan, oblique", ScanKind::Terrestrial, ScreenLayout::Random,
         false, true, 1000.0},
        {"terrestrial, on the planes, ray", ScanKind::Terrestrial, ScreenLayout::OnPlanes, true, false, 0.0},
        {"terrestrial, on oblique planes, ray, moved scan", ScanKind::Terrestrial, ScreenLayout::OnPlanes,
         true, true, -250.0},
        {"terrestrial, ties, ray", ScanKind::Terrestrial, ScreenLayout::Ties, true, true, 0.0},
        {"lidar, random, ray, oblique", ScanKind::Lidar, ScreenLayout::Random, true, true, 0.0},
        {"lidar, on the planes, point", ScanKind::Lidar, ScreenLayout::OnPlanes, false, false, 0.0},
        {"lidar, within 1e-7 of the planes, ray", ScanKind::Lidar, ScreenLayout::NearPlanes, true, false,
         0.0},
        {"lidar, within 1e-7 of oblique planes, point", ScanKind::Lidar, ScreenLayout::NearPlanes, false,
         true, 0.0},
        {"lidar, ties, point", ScanKind::Lidar, ScreenLayout::Ties, false, false, 0.0},
    };
    constexpr std::size_t kPoints = 2000;
    std::mt19937 random(41);
    for (const ScreenCase& c : cases) {
        PickScene scene;
        // The cell spans x, y in [-2, 2.1] and z in [-3, 1.1] around the eye (scan frame; the
        // world is that plus the translation, and the views look at it from the same place).
        const std::array<double, 3> low = {-2.0 - c.translationX, -2.0, -3.0};
        const int scan = c.kind == ScanKind::Terrestrial
                             ? scene.addTerrestrialScan({low}, {c.translationX, 0.0, 0.0})
                             : scene.addLidarScan({{-2.0, -2.0, -3.0}});
        ASSERT_GE(scan, 0) << c.name;
        ekFrustum frustum;
        frustum.setFrustum(c.oblique ? perspective(0.5, 0.1, 100.0)
                                     : orthographic(0.0, 0.0, 16.0, 0.0, 100.0),
                           QBTransform());
        const pick::RayDistanceCalculator byRay({0.0, 0.0, 0.0}, {0.0, 0.0, 100.0});
        const pick::PointDistanceCalculator byPoint({0.3, 0.2, -1.0});
        std::uniform_real_distribution<double> across(-1.9, 2.0);
        std::uniform_real_distribution<double> deep(-2.9, 1.0);
        // Scan-frame positions of the layout.
        std::vector<QBVector3T<double>> world(kPoints);
        for (QBVector3T<double>& p : world) {
            p = {across(random), across(random), deep(random)};
            // Every second point, so that points strictly inside remain.
            if ((c.layout == ScreenLayout::OnPlanes || c.layout == ScreenLayout::NearPlanes) &&
                random() % 2 == 0) {
                const QBPlane& plane = frustum.getPlaneList()[random() % frustum.getPlaneCount()];
                const QBVector3T<double>& n = plane.getNormal();
                const double length = std::sqrt(n.dot(n));
                const double side = (n.dot(p) + plane.getDistance()) / length;
                const double nudges[] = {0.0, 1e-7, -1e-7, 5e-8, -5e-8, 1e-8, -1e-8};
                const double nudge = c.layout == ScreenLayout::NearPlanes ? nudges[random() % 7] : 0.0;
                p = p - n * ((side - nudge) / length);
            }
        }
        const auto local = [&](const QBVector3T<double>& p) {
            return QBVector3T<double>(p.x - c.translationX, p.y, p.z);
        };
        const std::string name = c.name;
        const auto check = [&](auto records) {
            for (std::size_t i = 0; i < records.size(); i += 37) {
                if (c.layout == ScreenLayout::Random) {
                    (i % 2 == 0 ? records[i].setFiltered(true) : records[i].setClipped(true));
                }
            }
            if (c.layout == ScreenLayout::Ties) {
                // The exact rule's winner, copied before and after itself in other blocks.
                pick::ClosestPoint best;
                QBMutex bestLock;
                pick::PointLoopControl control;
                const pick::PickRegionRule regionRule(nullptr, true);
                const pick::ContainerPointRule rule(regionRule, scene.container(0, 0));
                const std::vector<const AQBSpatialFilter*> noFilters;
                const auto find = [&](const auto& calculator) {
                    using Calculator = std::remove_cv_t<std::remove_reference_t<decltype(calculator)>>;
                    const pick::CalcPointDistancesFunctor<typename decltype(records)::value_type, Calculator>
                        functor(scene.container(0, 0), records.data(), rule, frustum, noFilters, calculator,
                                0, best, bestLock, control, false);
                    functor.searchExactly(pick::PointRange(0, records.size()));
                };
                c.byRay ? find(byRay) : find(byPoint);
                ASSERT_TRUE(best.found) << name;
                const auto winner = records[static_cast<std::size_t>(best.key)];
                for (const std::size_t at : {std::size_t{3}, std::size_t{700}, std::size_t{1999}}) {
                    records[at] = winner;
                }
                records[3].setClipped(true);
            }
            scene.place(0, 0, records);
            if (c.byRay) {
                expectScreenMatchesExactRule(scene.container(0, 0), records, frustum, byRay, random, name);
            } else {
                expectScreenMatchesExactRule(scene.container(0, 0), records, frustum, byPoint, random, name);
            }
        };
        if (c.kind == ScanKind::Terrestrial) {
            std::vector<VoxelTerrestialPoint> records;
            for (const QBVector3T<double>& p : world) {
                records.push_back(scene.terrestrialAt(0, 0, local(p)));
            }
            check(records);
        } else {
            std::vector<VoxelLidarPoint> records;
            for (const QBVector3T<double>& p : world) {
                records.push_back(scene.lidarAt(0, 0, p, {1, 2, 3, 4}));
            }
            check(records);
        }
    }
}

TEST(PointCloudProjectPicking, ClosestPointOverManyCellsMatchesTheExactRule)
{
    // Forty cells in a row along x, seen from above by a perspective view: most can be ruled out
    // whole once the nearest cells gave a best. The eye is above cell 10, whose place and points
    // a second scan's cell shares, so the nearest points tie across two containers.
    PickScene scene;
    QBTransform worldToEye;
    worldToEye.setTranslation({-43.0, -2.0, -30.0});
    ekCameraView view(worldToEye, perspective(0.1, 0.1, 1000.0), kWindow, kWindow, 1.0f);
    scene.project().addView(view);
    std::vector<std::array<double, 3>> cells;
    for (int c = 0; c < 40; ++c) {
        cells.push_back({4.096 * c, 0.0, 0.0});
    }
    ASSERT_EQ(scene.addTerrestrialScan(cells), 0);
    // A second scan with one cell in the place of the first scan's cell 10, holding its points.
    ASSERT_EQ(scene.addTerrestrialScan({cells[10]}), 1);
    std::mt19937 random(7);
    std::vector<ScanContainerID> ids;
    for (int c = 0; c < 40; ++c) {
        std::vector<VoxelTerrestialPoint> records(3000);
        for (VoxelTerrestialPoint& record : records) {
            record.setWorldCoord(random() % 4096, random() % 4096, random() % 4096);
        }
        scene.place(0, c, records);
        ids.push_back(scene.entry(0, c, 3000, 3000));
        ids.back().lods[1] = ids.back().lods[0];
    }
    scene.place(1, 0, std::vector<VoxelTerrestialPoint>(scene.container(0, 10).getTerrestialPoints()));
    // The copy ahead of the original in the list.
    ids.insert(ids.begin() + 10, scene.entry(1, 0, 3000, 3000));
    ids[10].lods[1] = ids[10].lods[0];
    CameraViewParams params;
    view.getCameraParameters(params);
    ekFrustum frustum;
    frustum.setFrustum(params.projection, params.view);
    const QBTransform eyeToWorld = params.view.getInverse();
    const pick::RayDistanceCalculator byRay(eyeToWorld * QBVector3T<double>(0.0, 0.0, 0.0),
                                            eyeToWorld * QBVector3T<double>(0.0, 0.0, 100.0));
    const pick::PointDistanceCalculator byPoint({75.0, 1.0, 2.0});
    const pick::PickRegionRule regionRule(nullptr, true);
    const std::vector<const AQBSpatialFilter*> noFilters;
    // Every cell in list order by the exact rule, into one best (cells the frustum misses give no
    // point inside, as the search's cell test leaves them out).
    const auto reference = [&](const auto& calculator) {
        using Calculator = std::remove_cv_t<std::remove_reference_t<decltype(calculator)>>;
        pick::ClosestPoint best;
        QBMutex bestLock;
        pick::PointLoopControl control;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const VoxelContainer& container = scene.container(ids[k].scanIndex, ids[k].containerIndex);
            const pick::ContainerPointRule rule(regionRule, container);
            const pick::CalcPointDistancesFunctor<VoxelTerrestialPoint, Calculator> functor(
                container, container.getTerrestialPoints().data(), rule, frustum, noFilters, calculator,
                pick::pickOrderKey(k, true, 0), best, bestLock, control, false);
            functor.searchExactly(pick::PointRange(0, container.getTerrestialPoints().size()));
        }
        EXPECT_TRUE(best.found);
        return best.world;
    };
    const QBBox2D wholeView({0.0, 0.0}, {kWindow, kWindow});
    QBVector3T<double> out;
    ASSERT_TRUE(scene.project().findClosestPoint(view, ids, wholeView, &out));
    const QBVector3T<double> byRayWinner = reference(byRay);
    EXPECT_EQ(std::make_tuple(out.x, out.y, out.z),
              std::make_tuple(byRayWinner.x, byRayWinner.y, byRayWinner.z));
    ASSERT_TRUE(
        scene.project().findClosestPoint(view, ids, wholeView, QBVector3T<double>(75.0, 1.0, 2.0), &out));
    const QBVector3T<double> byPointWinner = reference(byPoint);
    EXPECT_EQ(std::make_tuple(out.x, out.y, out.z),
              std::make_tuple(byPointWinner.x, byPointWinner.y, byPointWinner.z));
}

// ---- Picks while the loader works ----

TEST(PointCloudProjectPicking, ConcurrencyPicksWhileLoaderPassesAppendAndEvict)
{
    ScanProject fixture;
    const int scan = fixture.addScan(distinctScan(ScanKind::Terrestrial, 4, 4000));
    ASSERT_EQ(scan, 0);
    // World x 100 .. 116.4, y 200 .. 204.1, z 300 .. 304.1 seen from z 310 by the pixel view.
    QBTransform worldToEye;
    worldToEye.setTranslation({-100.0, -198.0, -310.0});
    ekCameraView view(worldToEye, orthographic(0.0, 0.0, 16.0, 0.0, 100.0), kWindow, kWindow, 1.0f);
    fixture.project().addView(view);
    fixture.project().updateProjectBounds();
    for (int c = 0; c < 4; ++c) {
        fixture.container(scan, c).loadTerrestialLODInternal(1, nullptr, true);
    }
    std::vector<ScanContainerID> ids = fixture.finestEntries(scan);
    for (ScanContainerID& id : ids) {
        id.lods[0].handedCount = 4000;
        id.lods[0].pointCount = 4000;
    }
    // Every pass evicts (the limit is below one container) and then loads again.
    fixture.project().setMaximumMemory(1);
    fixture.project().setAmountOfMemoryToBeFreed(1);
    PointCloudRequests loader(&fixture.state());
    loader.SetWorkingSet(fixture.finestEntries(scan));
    std::atomic<bool> stop{false};
    std::thread passes([&] {
        for (int pass = 0; pass < 30 && !stop.load(); ++pass) {
            if (loader.Start()) {
                loader.Join();
            }
        }
    });
    const QBBox bounds = fixture.scan(scan).getTransformedBounds();
    QBBox grown = bounds;
    grown.expand(1e-6);
    const BoxFilter filter(boxAround(bounds.getCenter(), 1.0));
    const BoxSelection selection(boxAround(bounds.getCenter(), 1.0));
    std::size_t recordsSeen = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<IntersectionPixelInformation> out;
        fixture.project().getIntersection(view, 0, 0, kWindow, kWindow, ids, &out, round % 2 == 0);
        recordsSeen += out.size();
        for (const IntersectionPixelInformation& record : out) {
            EXPECT_TRUE(grown.pointInBox(record.position));
            EXPECT_GE(record.pointIndex, 0);
            EXPECT_LT(record.pointIndex, 4000);
        }
        fixture.project().getIntersection(view, 10, 10, 5, 5, ids, nullptr, true);
        QBVector3T<double> closest;
        if (fixture.project().findClosestPoint(view, ids, QBBox2D({0.0, 0.0}, {kWindow, kWindow}),
                                               &closest)) {
            EXPECT_TRUE(grown.pointInBox(closest));
        }
        fixture.project().getIntersection(filter, PointCloudProject::POINTCLOUD_SELECTION_POINT, ids, 0);
        fixture.project().getIntersectionWithSelection(selection,
                                                       PointCloudProject::POINTCLOUD_SELECTION_POINT, ids, 0);
    }
    stop.store(true);
    passes.join();
    loader.Join();
    // The picks found points while the passes ran, so they read the buffers being changed.
    EXPECT_GT(recordsSeen, 0u);
}

} // namespace
} // namespace tessaline::test
