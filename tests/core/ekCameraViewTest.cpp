#include <tessaline/core/ekCameraView.h>
#include <tessaline/core/ekView.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector4T.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace Engine = Marvane::Tessaline::SDK::Engine;
using Engine::CameraViewParams;
using Engine::ekCameraView;
using Engine::ekView;
using tessaline::test::nearVector;
using V3 = QBVector3T<double>;

// An orthographic view in which every measure is exact: the eye-space box [-64, 64]^2 x [-3, -1]
// on 128 x 128 pixels. One unit across spans 1/64 in device units, times the width 128: the pixel
// size is 2. The view's centre point lies at depth 2, one unit beyond the near plane, like the eye
// one unit before it, so a sphere at depth 2 gets the distance factor 1 in the perspective rule.
ekCameraView exactOrthoView(float pointSize = 1.0f, int width = 128, int height = 128)
{
    return ekCameraView(QBTransform(), tessaline::test::orthographic(-64, 64, -64, 64, 1, 3), width, height,
                        pointSize);
}

// Near rectangle [-1, 1]^2 at distance 1, far plane at 101, 128 x 128 pixels: the centre point lies
// at depth 51, and one unit across at depth z spans 128 / z of the size units.
ekCameraView perspectiveView(float pointSize)
{
    return ekCameraView(QBTransform(), tessaline::test::perspective(-1, 1, -1, 1, 1, 101), 128, 128,
                        pointSize);
}

enum class Rule { Box, LegacySphere, OrthoSphere };

// The level the rule gives a volume whose measured size is `size` in the exact view: a box of
// x extent `size` at depth 2, or a sphere of radius size / 2 there.
int levelOfSize(Rule rule, ekCameraView& view, double size)
{
    switch (rule) {
    case Rule::Box:
        return view.calcLOD(QBBox(V3(-size / 2, -0.25, -2.25), V3(size / 2, 0.25, -1.75)));
    case Rule::LegacySphere:
        view.setK2NativeOrtho(false);
        return view.calcLOD(V3(0, 0, -2), size / 2);
    case Rule::OrthoSphere:
        view.setK2NativeOrtho(true);
        return view.calcLOD(V3(0, 0, -2), size / 2);
    }
    return -1;
}

const char* ruleName(Rule rule)
{
    return rule == Rule::Box ? "box" : (rule == Rule::LegacySphere ? "legacy sphere" : "ortho sphere");
}

TEST(ekCameraView, ExactOrthoViewMeasuresAsDocumented)
{
    const ekCameraView view = exactOrthoView();
    EXPECT_EQ(view.getPixelSize(), 2.0);
    EXPECT_EQ(view.getHalfCenterDistToNearPlane(), 1.0);
    EXPECT_EQ(view.getEyeToNearPlaneDistance(), 1.0);
}

TEST(ekCameraView, HalvingsAreExactAtThePointSize)
{
    const double tiny = std::ldexp(1.0, -20);
    struct Row {
        double size;
        int level;
    };
    const Row rows[] = {
        {0.5, 0},                         // below the point size
        {1.0, 0},                         // equal to it: nothing to halve
        {1.0 + tiny, 1},                  // just above
        {2.0, 1},                         // one halving reaches it exactly
        {4.0, 2},        {4.0 + tiny, 3}, // 4 + e -> 2 + e/2 -> 1 + e/4 -> 0.5 + e/8
        {1000.0, 10},                     // 2^9 < 1000 <= 2^10
    };
    for (Rule rule : {Rule::Box, Rule::LegacySphere, Rule::OrthoSphere}) {
        ekCameraView view = exactOrthoView();
        for (const Row& row : rows) {
            EXPECT_EQ(levelOfSize(rule, view, row.size), row.level)
                << ruleName(rule) << ", size " << row.size;
        }
    }
}

TEST(ekCameraView, BoxRuleMeasuresTheXExtentAndRejectsBoxesOutside)
{
    const ekCameraView view = exactOrthoView();
    // Tall and deep but one unit wide: the size is the x extent alone.
    EXPECT_EQ(view.calcLOD(QBBox(V3(-0.5, -50, -2.9), V3(0.5, 50, -1.1))), 0);
    EXPECT_EQ(view.calcLOD(QBBox(V3(-4, -0.5, -2.25), V3(4, 0.5, -1.75))), 3);
    // Outside the frustum every size gets 0: beyond the far plane, beside the view, and a box that
    // only reaches the margin's depth into it.
    EXPECT_EQ(view.calcLOD(QBBox(V3(-1000, -1000, -9), V3(1000, 1000, -3.5))), 0);
    EXPECT_EQ(view.calcLOD(QBBox(V3(70, -1, -2.5), V3(300, 1, -1.5))), 0);
    EXPECT_EQ(view.calcLOD(QBBox(V3(-100, -1, -3.005), V3(100, 1, -2.995))), 0);
    // 0.02 inside the far plane it counts, with the size 200 of its x extent: 8 halvings.
    EXPECT_EQ(view.calcLOD(QBBox(V3(-100, -1, -3.005), V3(100, 1, -2.98))), 8);
}

TEST(ekCameraView, BoxReachingBehindTheNearPlaneIsMeasuredFurtherOn)
{
    // A unit-wide box at depth z measures 128 x 0.5 / z; above a point size of 24 that is 1
    // halving at depth 1.5 (42.7) and 2 at depth 1 (64).
    const ekCameraView view = perspectiveView(24.0f);
    // The centre lies on the near plane (depth 1): it is measured half the extent (0.5) further
    // on, at depth 1.5.
    EXPECT_EQ(view.calcLOD(QBBox(V3(-0.5, -0.5, -1.5), V3(0.5, 0.5, -0.5))), 1);
    EXPECT_EQ(view.calcLOD(QBBox(V3(-0.5, -0.5, -1.6), V3(0.5, 0.5, -1.4))), 1);
    // A centre 0.02 beyond the near plane is measured where it is.
    EXPECT_EQ(view.calcLOD(QBBox(V3(-0.5, -0.5, -1.12), V3(0.5, 0.5, -0.92))), 2);
}

TEST(ekCameraView, LegacyRuleFallsWithDistanceOrthoRuleDoesNot)
{
    ekCameraView view = perspectiveView(1.5f);
    // A unit sphere at depth z: factor (1 + 50) / z, pixel size 128 / 51, so the size is 128 / z:
    // 64, 32, 16, 8, 4 give 6, 5, 4, 3, 2 halvings above 1.5.
    const double depths[] = {2, 4, 8, 16, 32};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view.calcLOD(V3(0, 0, -depths[i]), 1.0), 6 - i) << "depth " << depths[i];
    }
    // The orthographic rule measures radius x pixel size (2.51) at every depth.
    view.setK2NativeOrtho(true);
    for (double depth : depths) {
        EXPECT_EQ(view.calcLOD(V3(0, 0, -depth), 1.0), 1) << "depth " << depth;
    }
    // Both rules answer 0 outside the frustum whatever the size.
    EXPECT_EQ(view.calcLOD(V3(0, 0, -200), 50.0), 0);
    view.setK2NativeOrtho(false);
    EXPECT_EQ(view.calcLOD(V3(0, 0, -200), 50.0), 0);
    EXPECT_EQ(view.calcLOD(V3(20, 0, -5), 1.0), 0);
}

TEST(ekCameraView, SphereBehindTheNearPlaneUsesTheEyeDistanceAlone)
{
    const ekCameraView view = perspectiveView(3.0f);
    ASSERT_NEAR(view.getEyeToNearPlaneDistance(), 1.0, 1e-12);
    ASSERT_NEAR(view.getHalfCenterDistToNearPlane(), 50.0, 1e-9);
    // Centre 0.5 before the near plane, radius 1: factor (1 + 50) / 1, size 51 x 128 / 51 = 128,
    // 6 halvings above 3 (the full denominator 1 - 0.5 would double it: 7).
    EXPECT_EQ(view.calcLOD(V3(0, 0, -0.5), 1.0), 6);
}

TEST(ekCameraView, EyeOnTheNearPlaneUsesTheMinimumDistance)
{
    // An orthographic view with its near plane through the eye; the centre point is 50 deep.
    const ekCameraView view(QBTransform(), tessaline::test::orthographic(-64, 64, -64, 64, 0, 100), 128, 128,
                            1.0f);
    ASSERT_EQ(view.getEyeToNearPlaneDistance(), 0.0);
    ASSERT_NEAR(view.getHalfCenterDistToNearPlane(), 50.0, 1e-9);
    ASSERT_NEAR(view.getPixelSize(), 2.0, 1e-12);
    // Centre behind the near plane: factor (1e-6 + 50) / 1e-6, size about 1.0e8 for radius 1,
    // between 2^26 and 2^27 (an undivided 50 / 0 would be infinite).
    EXPECT_EQ(view.calcLOD(V3(0, 0, 0.5), 1.0), 27);
}

// Window (x, y, depth) to world through the inverse of the combined matrix, rows bottom up.
V3 unproject(const ekCameraView& view, double x, double y, double depth)
{
    const QBVector4T<double> device(2 * x / view.getViewportWidth() - 1, 2 * y / view.getViewportHeight() - 1,
                                    2 * depth - 1, 1);
    const QBVector4T<double> q = view.getInvertCombinedMatrix() * device;
    return V3(q.x, q.y, q.z) / q.w;
}

double centerPointDistance(const ekCameraView& view, double x, double y)
{
    const V3 centre = (unproject(view, x, y, 0) + unproject(view, x, y, 1)) * 0.5;
    return view.getFrustum().getPlaneAt(Engine::ekFrustum::PLANE_NEAR).distanceToPlane(centre, true);
}

TEST(ekCameraView, CentrePixelIsTheIntegerHalfOfTheSize)
{
    // A projection whose w depends on x and y: the far plane tilts against the near plane, so the
    // centre point's distance from the near plane tells which pixel was unprojected.
    QBProjection tilted = tessaline::test::perspective(-1, 1, -1, 1, 1, 101);
    tilted.submat(3, 0) = 0.3;
    tilted.submat(3, 1) = 0.2;
    const ekCameraView view(QBTransform(), tilted, 801, 601, 1.0f);
    const double atIntegerHalf = centerPointDistance(view, 400, 300);
    EXPECT_NEAR(view.getHalfCenterDistToNearPlane(), atIntegerHalf, 1e-9);
    // Neither the exact centre nor a flipped row would give it.
    EXPECT_GT(std::abs(centerPointDistance(view, 400.5, 300.5) - atIntegerHalf), 1e-4);
    EXPECT_GT(std::abs(centerPointDistance(view, 400, 601 - 300) - atIntegerHalf), 1e-4);
}

TEST(ekCameraView, FailedFarUnprojectionMeasuresAThousandUnitsIn)
{
    struct Row {
        const char* name;
        QBProjection projection;
    };
    // An infinite far plane unprojects depth 1 to w = 0; a far plane behind the eye (far -1) to
    // w = -1, which fails too because the test is signed.
    QBProjection inverted = tessaline::test::perspective(-1, 1, -1, 1, 1, -1);
    const Row rows[] = {
        {"infinite far plane", tessaline::test::infinitePerspective(-1, 1, -1, 1, 1)},
        {"far plane behind the eye", inverted},
    };
    for (const Row& row : rows) {
        const ekCameraView view(QBTransform(), row.projection, 800, 600, 1.0f);
        // The near point lies on the near plane; the far point 1000 along its normal.
        EXPECT_NEAR(view.getHalfCenterDistToNearPlane(), 500.0, 1e-9) << row.name;
    }
}

TEST(ekCameraView, SnapshotOfAMovedScaledCamera)
{
    // A camera at C, turned 30 degrees about z, whose world-to-eye transform also doubles lengths.
    const V3 eye(5, -3, 2);
    const QBRotationMatrix linear =
        QBRotationMatrix::rotZ(-std::acos(-1.0) / 6) * QBRotationMatrix::uniformScaling(2);
    const QBTransform view(linear, -(linear * eye));
    const QBProjection projection = tessaline::test::perspective(-1, 1, -0.75, 0.75, 1, 101);
    const ekCameraView snapshot(view, projection, 800, 600, 2.5f);

    EXPECT_TRUE(nearVector(snapshot.getEyePosition(), eye, 1e-12));
    EXPECT_TRUE(nearVector(snapshot.getSideDirection(), linear.getRow(0).normalized(), 1e-15));
    EXPECT_NEAR(snapshot.getSideDirection().length(), 1.0, 1e-15);
    // The near plane lies 1 eye unit, half a world unit, before the eye.
    EXPECT_NEAR(snapshot.getEyeToNearPlaneDistance(), 0.5, 1e-12);
    EXPECT_TRUE(snapshot.getCombinedMatrix().equals(projection * view, 0.0));
    EXPECT_TRUE(
        (snapshot.getInvertCombinedMatrix() * snapshot.getCombinedMatrix()).equals(QBProjection(), 1e-9));
    EXPECT_TRUE(snapshot.getFrustum().pointInFrustum(eye + getView(view).normalized() * 10.0));
    EXPECT_FALSE(snapshot.getFrustum().pointInFrustum(eye - getView(view).normalized() * 10.0));

    EXPECT_TRUE(snapshot.hasCameraParameters());
    EXPECT_EQ(snapshot.getLODReduction(), 0);
    CameraViewParams params;
    snapshot.getCameraParameters(params);
    EXPECT_TRUE(params.view == view);
    EXPECT_TRUE(params.projection.equals(projection, 0.0));
    EXPECT_EQ(params.width, 800);
    EXPECT_EQ(params.height, 600);
    EXPECT_EQ(params.pointSize, 2.5f);
    EXPECT_EQ(params.pixelSize, snapshot.getPixelSize());
    EXPECT_EQ(params.halfCenterDistToNearPlane, snapshot.getHalfCenterDistToNearPlane());
    EXPECT_GT(params.pixelSize, 0.0);

    // Copies keep every field and the orthographic-native flag.
    ekCameraView copy = exactOrthoView();
    copy = snapshot;
    copy.setK2NativeOrtho(true);
    const ekCameraView second(copy);
    EXPECT_TRUE(second.isK2NativeOrtho());
    EXPECT_EQ(second.getPixelSize(), snapshot.getPixelSize());
    EXPECT_TRUE(nearVector(second.getEyePosition(), eye, 1e-12));
    EXPECT_EQ(second.getViewportWidth(), 800);
}

TEST(ekCameraView, EveryLevelEndsAndStaysWithinTheCap)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Point sizes of 0 or less count as the smallest positive float: any visible volume of some
    // size is halved to the cap.
    for (float pointSize : {0.0f, -1.0f, static_cast<float>(nan)}) {
        for (Rule rule : {Rule::Box, Rule::LegacySphere, Rule::OrthoSphere}) {
            ekCameraView view = exactOrthoView(pointSize);
            EXPECT_EQ(levelOfSize(rule, view, 1.0), ekCameraView::kMaxLOD)
                << ruleName(rule) << " " << pointSize;
        }
        ekCameraView view = exactOrthoView(pointSize);
        EXPECT_EQ(view.calcLOD(V3(0, 0, -2), 0.0), 0) << "a point has no size to halve";
    }
    // A finite size beyond 2^64 point sizes stops at the cap too.
    for (Rule rule : {Rule::Box, Rule::LegacySphere, Rule::OrthoSphere}) {
        ekCameraView view = exactOrthoView();
        EXPECT_EQ(levelOfSize(rule, view, std::ldexp(1.0, 80)), ekCameraView::kMaxLOD) << ruleName(rule);
    }
}

TEST(ekCameraView, BoxMeasuredFromTheEyePlaneGetsTheCap)
{
    const ekCameraView view = perspectiveView(1.0f);
    // Centres half a unit behind the eye, reaching 10 units into the view: moved half the x extent
    // on, they land in the eye plane, where the projected size is undefined.
    EXPECT_EQ(view.calcLOD(QBBox(V3(-0.5, -0.5, -9.5), V3(0.5, 0.5, 10.5))), ekCameraView::kMaxLOD);
    EXPECT_EQ(view.calcLOD(QBBox(V3(0.5, -0.5, -9.5), V3(1.5, 0.5, 10.5))), ekCameraView::kMaxLOD);
}

TEST(ekCameraView, ViewWithoutPixelsAnswersZero)
{
    struct Row {
        int width, height;
    };
    for (const Row size : {Row{0, 0}, Row{128, 0}, Row{0, 128}, Row{-128, 128}}) {
        for (Rule rule : {Rule::Box, Rule::LegacySphere, Rule::OrthoSphere}) {
            ekCameraView view = exactOrthoView(1.0f, size.width, size.height);
            EXPECT_EQ(levelOfSize(rule, view, 100.0), 0)
                << ruleName(rule) << " " << size.width << " x " << size.height;
            EXPECT_TRUE(std::isfinite(view.getPixelSize()) &&
                        std::isfinite(view.getHalfCenterDistToNearPlane()));
        }
    }
}

// A view of its own that implements only the two level operations.
class FixedLevelView : public ekView {
public:
    int calcLOD(const QBVector3T<double>&, double) const override { return 3; }
    int calcLOD(const QBBox&) const override { return 4; }
};

TEST(ekView, BaseOperationsDescribeNoCamera)
{
    FixedLevelView view;
    EXPECT_FALSE(view.isK2NativeOrtho());
    EXPECT_FALSE(view.hasCameraParameters());
    EXPECT_EQ(view.getLODReduction(), 0);
    CameraViewParams params;
    params.width = 7;
    params.pixelSize = 1.25;
    params.view = QBTransform::makeTranslation(V3(1, 2, 3));
    view.getCameraParameters(params);
    EXPECT_EQ(params.width, 7);
    EXPECT_EQ(params.pixelSize, 1.25);
    EXPECT_TRUE(params.view == QBTransform::makeTranslation(V3(1, 2, 3)));

    view.setK2NativeOrtho(true);
    FixedLevelView copy;
    copy = view;
    EXPECT_TRUE(copy.isK2NativeOrtho());
    const ekView& base = copy;
    EXPECT_EQ(base.calcLOD(V3(), 1.0), 3);
}

TEST(CameraViewParams, DefaultRecordHoldsIdentitiesAndZeros)
{
    const CameraViewParams params;
    EXPECT_TRUE(params.view == QBTransform());
    EXPECT_TRUE(params.projection.equals(QBProjection(), 0.0));
    EXPECT_EQ(params.width, 0);
    EXPECT_EQ(params.height, 0);
    EXPECT_EQ(params.pointSize, 0.0f);
    EXPECT_EQ(params.pixelSize, 0.0);
    EXPECT_EQ(params.halfCenterDistToNearPlane, 0.0);
}

} // namespace
