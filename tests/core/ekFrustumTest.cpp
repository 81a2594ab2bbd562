#include "support/LogCapture.h"
#include <tessaline/core/ekFrustum.h>

#include <common/QBBox.h>
#include <common/QBMatrix4x4T.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Marvane::Tessaline::SDK::Engine::ekFrustum;
using tessaline::test::nearVector;
using V3 = QBVector3T<double>;

// Near rectangle [-1, 1]^2 at distance 1, far plane at 11: the side planes are x = +-z, y = +-z.
ekFrustum unitPerspective(double zFar = 11.0)
{
    ekFrustum f;
    f.setFrustum(tessaline::test::perspective(-1, 1, -1, 1, 1, zFar));
    return f;
}

TEST(ekFrustum, PerspectivePlanesPointInwardAndMeetAtTheCorners)
{
    const ekFrustum f = unitPerspective();
    const double s = std::sqrt(0.5);
    struct Row {
        int index;
        V3 normal;
        double distance;
    };
    const Row planes[] = {
        {ekFrustum::PLANE_TOP, {0, -s, -s}, 0.0},  {ekFrustum::PLANE_BOTTOM, {0, s, -s}, 0.0},
        {ekFrustum::PLANE_LEFT, {s, 0, -s}, 0.0},  {ekFrustum::PLANE_RIGHT, {-s, 0, -s}, 0.0},
        {ekFrustum::PLANE_NEAR, {0, 0, -1}, -1.0}, {ekFrustum::PLANE_FAR, {0, 0, 1}, 11.0},
    };
    for (const Row& row : planes) {
        SCOPED_TRACE(row.index);
        EXPECT_TRUE(nearVector(f.getPlaneAt(row.index).getNormal(), row.normal, 1e-12));
        EXPECT_NEAR(f.getPlaneAt(row.index).getDistance(), row.distance, 1e-12);
        EXPECT_EQ(&f.getPlaneList()[row.index], &f.getPlaneAt(row.index));
    }
    EXPECT_EQ(f.getPlaneCount(), 6);
    EXPECT_FALSE(f.isInfiniteFarPlane());

    EXPECT_TRUE(f.pointInFrustum(V3(0, 0, -6)));   // half-way between near and far
    EXPECT_FALSE(f.pointInFrustum(V3(0, 0, 1)));   // behind the eye
    EXPECT_FALSE(f.pointInFrustum(V3(0, 0, -12))); // beyond the far plane
    EXPECT_FALSE(f.pointInFrustum(V3(3, 0, -2)));  // right of the right plane
    EXPECT_TRUE(f.pointInFrustum(QBVector3T<float>(0.5f, -0.5f, -2.0f)));

    // Far corners left-top, right-top, right-bottom, left-bottom, then the near ones.
    const V3 corners[8] = {{-11, 11, -11}, {11, 11, -11}, {11, -11, -11}, {-11, -11, -11},
                           {-1, 1, -1},    {1, 1, -1},    {1, -1, -1},    {-1, -1, -1}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(nearVector(f.getFarClipPoints()[i], corners[i], 1e-9)) << "corner " << i;
    }
    EXPECT_TRUE(nearVector(f.getFarPlaneOrigin(), QBVector3T<float>(-11, 11, -11), 1e-5));
    EXPECT_TRUE(nearVector(f.getFarPlaneXAxis(), QBVector3T<float>(1, 0, 0), 1e-6));
    EXPECT_TRUE(nearVector(f.getFarPlaneYAxis(), QBVector3T<float>(0, -1, 0), 1e-6));
    EXPECT_NEAR(f.getFarPlaneWidth(), 22.0f, 1e-5f);
    EXPECT_NEAR(f.getFarPlaneHeight(), 22.0f, 1e-5f);
}

TEST(ekFrustum, WorldToEyeTransformGivesWorldPlanesAndCorners)
{
    // The eye stands at (10, 0, 0) with the world's axes: planes and corners move by +10 in x.
    const QBTransform worldToEye = QBTransform::makeTranslation(V3(-10, 0, 0));
    ekFrustum f;
    f.setFrustum(tessaline::test::perspective(-1, 1, -1, 1, 1, 11), worldToEye);
    EXPECT_TRUE(f.pointInFrustum(V3(10, 0, -6)));
    EXPECT_FALSE(f.pointInFrustum(V3(0, 0, -6)));
    EXPECT_TRUE(nearVector(f.getFarClipPoints()[0], V3(-1, 11, -11), 1e-9));
    EXPECT_TRUE(nearVector(f.getFarClipPoints()[6], V3(11, -1, -1), 1e-9));
}

TEST(ekFrustum, PointExactlyOnAPlaneIsOutside)
{
    const ekFrustum f = unitPerspective();
    EXPECT_FALSE(f.pointInFrustum(V3(0, 0, -1))); // near plane
    EXPECT_TRUE(f.pointInFrustum(V3(0, 0, -1.000001)));
    EXPECT_FALSE(f.pointInFrustum(V3(-5, 0, -5)));               // left plane
    EXPECT_FALSE(f.pointInFrustum(QBVector3T<float>(0, 5, -5))); // top plane, float overload
    EXPECT_FALSE(f.pointInFrustum(V3(std::numeric_limits<double>::quiet_NaN(), 0, -6)));
}

TEST(ekFrustum, SpherePokingInByLessThanItsRadiusIsInside)
{
    const ekFrustum f = unitPerspective();
    // The centre lies 0.5 outside the near plane.
    const V3 centre(0, 0, -0.5);
    struct Row {
        double radius;
        bool inside;
    };
    for (const Row row : {Row{1.0, true}, Row{0.5000001, true}, Row{0.5, false}, Row{0.4, false}}) {
        EXPECT_EQ(f.sphereInFrustum(centre, row.radius), row.inside) << "radius " << row.radius;
    }
    EXPECT_TRUE(f.sphereInFrustum(V3(0, 0, -6), 0.0));
    EXPECT_FALSE(f.sphereInFrustum(V3(0, 0, -30), 18.0)); // 19 beyond the far plane
}

TEST(ekFrustum, LazyBoxMustReachMoreThanTheMarginInside)
{
    const ekFrustum f = unitPerspective();
    // Boxes on the view axis whose deepest face lies `depth` inside the near plane (z = -1).
    struct Row {
        double depth;
        bool inside;
    };
    const Row rows[] = {
        {-0.5, false},   // wholly in front of the near plane
        {0.0, false},    // touches it from outside
        {0.005, false},  // within the margin
        {0.0099, false}, // still within it
        {0.0101, true},  // just beyond it
        {0.5, true},
    };
    for (const Row& row : rows) {
        const QBBox box(V3(-0.1, -0.1, -1.0 - row.depth), V3(0.1, 0.1, 0.0));
        EXPECT_EQ(f.BoxInfrustumLazy(box), row.inside) << "depth " << row.depth;
        EXPECT_EQ(f.BoxInFrustum(box), row.inside ? 1 : 0) << "depth " << row.depth;
    }
    EXPECT_TRUE(f.BoxInfrustumLazy(QBBox(V3(-1, -1, -6), V3(1, 1, -5))));
    EXPECT_FALSE(f.BoxInfrustumLazy(QBBox(V3(-1, -1, -20), V3(1, 1, -12)))); // beyond far
    EXPECT_FALSE(f.BoxInfrustumLazy(QBBox(V3(3, -1, -3), V3(4, 1, -2))));    // right of it
    // A box containing the whole frustum reaches inside every plane.
    EXPECT_TRUE(f.BoxInfrustumLazy(QBBox(V3(-100, -100, -100), V3(100, 100, 100))));
    // The empty box holds no point (its extreme corners would otherwise pass every plane).
    EXPECT_FALSE(f.BoxInfrustumLazy(QBBox()));
}

TEST(ekFrustum, InfiniteFarPlaneTestsFivePlanesAndKeepsTheFarCorners)
{
    ekFrustum f = unitPerspective();
    const V3 finiteFarLeftTop = f.getFarClipPoints()[0];

    f.setFrustum(tessaline::test::infinitePerspective(-2, 2, -2, 2, 2));
    EXPECT_TRUE(f.isInfiniteFarPlane());
    EXPECT_EQ(f.getPlaneCount(), 5);
    EXPECT_TRUE(f.pointInFrustum(V3(0, 0, -1e9)));
    EXPECT_FALSE(f.pointInFrustum(V3(0, 0, -1.5))); // in front of the new near plane
    EXPECT_EQ(f.getFarClipPoints()[0], finiteFarLeftTop);
    // The near corners follow the new near rectangle [-2, 2]^2 at distance 2.
    EXPECT_TRUE(nearVector(f.getFarClipPoints()[4], V3(-2, 2, -2), 1e-9));

    // A finite far plane afterwards is tested again, with its own far corners.
    f.setFrustum(tessaline::test::perspective(-1, 1, -1, 1, 1, 21));
    EXPECT_FALSE(f.isInfiniteFarPlane());
    EXPECT_EQ(f.getPlaneCount(), 6);
    EXPECT_FALSE(f.pointInFrustum(V3(0, 0, -1e9)));
    EXPECT_TRUE(nearVector(f.getFarClipPoints()[0], V3(-21, 21, -21), 1e-9));
}

TEST(ekFrustum, OrthographicFarFaceCornersSizeAndRays)
{
    // The eye-space box x in [-2, 4], y in [-1, 3], z in [-10, -1].
    ekFrustum f;
    f.setFrustum(tessaline::test::orthographic(-2, 4, -1, 3, 1, 10));
    const V3 farFace[4] = {{-2, 3, -10}, {4, 3, -10}, {4, -1, -10}, {-2, -1, -10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(nearVector(f.getFarClipPoints()[i], farFace[i], 1e-9)) << "corner " << i;
        EXPECT_TRUE(nearVector(f.getFarClipPoints()[i + 4], farFace[i] + V3(0, 0, 9), 1e-9))
            << "corner " << i + 4;
    }
    EXPECT_NEAR(f.getFarPlaneWidth(), 6.0f, 1e-5f);
    EXPECT_NEAR(f.getFarPlaneHeight(), 4.0f, 1e-5f);

    struct Row {
        float x, y;
        QBVector3T<float> expected;
    };
    const Row rays[] = {
        {0.5f, 0.5f, {1, 1, -10}}, // centre of the far face
        {0.0f, 0.0f, {-2, 3, -10}},
        {1.0f, 1.0f, {4, -1, -10}},
        {0.25f, 0.75f, {-0.5f, 0, -10}},
    };
    for (const Row& row : rays) {
        QBVector3T<float> out;
        f.getRayDir(out, row.x, row.y);
        EXPECT_TRUE(nearVector(out, row.expected, 1e-5)) << row.x << ", " << row.y;
    }
}

TEST(ekFrustum, ParallelPlanesLeaveTheirCornersAsTheyWere)
{
    ekFrustum f = unitPerspective();
    V3 before[8];
    for (int i = 0; i < 8; ++i) {
        before[i] = f.getFarClipPoints()[i];
    }
    // Row 1 equal to row 0 makes the top plane the right plane: the right-top corners have no
    // single meeting point.
    QBProjection degenerate = tessaline::test::perspective(-1, 1, -1, 1, 1, 11);
    for (int c = 0; c < 4; ++c) {
        degenerate.submat(1, c) = degenerate.submat(0, c);
    }
    f.setFrustum(degenerate);
    EXPECT_EQ(f.getFarClipPoints()[1], before[1]);
    EXPECT_EQ(f.getFarClipPoints()[5], before[5]);
    for (int i = 0; i < 8; ++i) {
        const V3& c = f.getFarClipPoints()[i];
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) << "corner " << i;
    }
    EXPECT_TRUE(std::isfinite(f.getFarPlaneWidth()) && std::isfinite(f.getFarPlaneHeight()));

    // A matrix of zeros has no plane at all.
    ekFrustum zero;
    zero.setFrustum(QBProjection(QBMatrix4x4T<double>::fromRowMajor(std::array<double, 16>{}.data())));
    EXPECT_EQ(zero.getFarClipPoints()[0], V3());
    EXPECT_EQ(zero.getFarPlaneWidth(), 0.0f);
    EXPECT_EQ(zero.getFarPlaneXAxis(), QBVector3T<float>());
}

TEST(ekFrustum, DefaultFrustumHasSixDefaultPlanesThatAdmitNoPoint)
{
    const ekFrustum f;
    EXPECT_EQ(f.getPlaneCount(), 6);
    EXPECT_FALSE(f.isInfiniteFarPlane());
    EXPECT_EQ(f.getFarPlaneWidth(), 0.0f);
    EXPECT_EQ(f.getFarPlaneHeight(), 0.0f);
    // Every point has distance 0 to the default (zero) plane, which is not inside.
    EXPECT_FALSE(f.pointInFrustum(V3(1, 2, 3)));
    EXPECT_FALSE(f.BoxInfrustumLazy(QBBox(V3(-1, -1, -1), V3(1, 1, 1))));
}

TEST(ekFrustum, PlaneIndexOutsideTheSixIsLogged)
{
    const ekFrustum f = unitPerspective();
    tessaline::test::LogCapture log;
    for (int index : {-1, 6}) {
        const QBPlane& plane = f.getPlaneAt(index);
        EXPECT_EQ(plane, QBPlane());
        EXPECT_TRUE(
            log.contains(L"Error --> ekFrustum::getPlaneAt(): expected a plane index from 0 to 5, got " +
                         std::to_wstring(index)));
    }
}

} // namespace
