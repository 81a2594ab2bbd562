/*
 * Drives the orbit camera through its public calls and checks the resulting state and log
 * messages. Orientation, centre and distance are the basic state: calcModelviewMat turns them into
 * the view transform, and apply or calcPosition derives the eye from it. Mouse input goes through
 * beginDrag, remapScreenCoords, update and endDrag, which turn the orientation along an arcball.
 * The later tests cover projections, moves, animated transitions, copying, and a save and load
 * round trip. Helper functions build cameras and records with known values, so that expected
 * numbers can be worked out by hand.
 */
#include "support/LogCapture.h"
#include <tessaline/GlobalConstants.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SceneLoadRecords.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBQuaternion.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <utility/QBTimer.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Engine = Marvane::Tessaline::SDK::Engine;
using Engine::CameraNode;
using Engine::CqmpActiveViewport;
using Engine::CqmpEkArcBallCamera;
using Engine::ekKeppaCamera;
using Engine::InterPolatingFlag;
using tessaline::test::LogCapture;
using tessaline::test::nearVector;
using V3 = QBVector3T<double>;

// NaN compares false with everything, so a range check written as "refuse if below or above" would
// let it through. The setter and load tests feed it in to rule that out.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reaches the protected inverse of the arcball mapping and the up-axis candidates.
class TestCamera : public ekKeppaCamera {
public:
    using ekCamera::getUpAxisCandidate;
    using ekKeppaCamera::mapToBallPoints;
};

::testing::AssertionResult sameRotation(const QBQuaternion& actual, const QBQuaternion& expected,
                                        double tolerance = 1e-9)
{
    // Compares within a tolerance because composed rotations carry rounding error, and prints both
    // quaternions as x, y, z, w on failure.
    if (actual.equals(expected, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                         << actual.w << ") is not the rotation (" << expected.x << ", "
                                         << expected.y << ", " << expected.z << ", " << expected.w << ")";
}

// Takes degrees, while fromAxisAngle takes radians. Callers also pass axes that are not of unit
// length, such as (1, 2, 3).
QBQuaternion turn(const V3& axis, double degrees)
{
    return QBQuaternion::fromAxisAngle(axis, degrees * Engine::DEG2RAD);
}

// A camera turned away from every axis, off the origin, with its camera transform built.
ekKeppaCamera turnedCamera()
{
    ekKeppaCamera camera;
    camera.setOrientation(turn({1.0, 2.0, 3.0}, 40.0));
    camera.setCenter(1.0, -2.0, 3.0);
    camera.setDistance(7.0);
    // Comes last because it builds the transform from the three values set above. Tests read the
    // view, side and up axes from that transform.
    camera.calcModelviewMat();
    return camera;
}

TEST(ekKeppaCamera, FreshCameraHasTheOrbitDefaults)
{
    // Later tests lean on these numbers. Near 0.01, far 1000 and field of view 45 are the
    // "unchanged" values the setters refuse, and distance 20 in an 800 x 600 window gives half
    // extents of 20 x 15.
    const ekKeppaCamera camera;
    EXPECT_EQ(camera.getCenter(), V3());
    EXPECT_EQ(camera.getDistance(), 20.0);
    EXPECT_EQ(camera.getSavedDistance(), 20.0);
    EXPECT_EQ(camera.getCameraFieldOfView(), 45.0);
    EXPECT_EQ(camera.getCameraNearPlane(), 0.01);
    EXPECT_EQ(camera.getCameraFarPlane(), 1000.0);
    EXPECT_EQ(camera.getUpAxis(), 1);
    EXPECT_EQ(camera.getLockAxis(), 0);
    EXPECT_FALSE(camera.isOrtho());
    EXPECT_FALSE(camera.isDragging());
    EXPECT_EQ(camera.getYscale(), 1.0f);
    EXPECT_EQ(camera.getCurrentOrientation(), QBQuaternion());
    EXPECT_EQ(camera.getWorkingOrientation(), QBQuaternion());
    EXPECT_EQ(camera.getDragStartOrientation(), QBQuaternion());
}

TEST(ekKeppaCamera, ResetRestoresTheDefaultsButKeepsTheUpAxisAndItsMatrix)
{
    TestCamera camera;
    // Everything is moved off its default first, so a field that the reset forgot would show up
    // below.
    camera.setCenter(1.0, 2.0, 3.0);
    camera.setDistance(5.0);
    camera.setYScale(3.0f);
    camera.setOrtho(true);
    camera.setLockAxis(3);
    camera.setOrientation(0.0f, 1.0f, 0.0f, 0.0f);
    camera.getMouse()->flag = 7;
    camera.getMouse()->x = 12.0;
    ASSERT_TRUE(camera.setCameraFarPlane(5000.0));
    ASSERT_TRUE(camera.setCameraNearPlane(2.0));
    ASSERT_TRUE(camera.setCameraFieldOfView(30.0));
    ASSERT_TRUE(camera.setUpAxis(3));
    // Stores centre (1, 2, 3) and distance 5 as the saved position, so the reset has a backup to
    // clear as well.
    camera.backupCameraPosition();

    camera.resetCamera();

    EXPECT_EQ(camera.getCenter(), V3());
    EXPECT_EQ(camera.getSavedCenter(), V3());
    EXPECT_EQ(camera.getDistance(), 20.0);
    EXPECT_EQ(camera.getSavedDistance(), 20.0);
    EXPECT_EQ(camera.getYscale(), 1.0f);
    EXPECT_FALSE(camera.isOrtho());
    EXPECT_EQ(camera.getLockAxis(), 0);
    EXPECT_EQ(camera.getCurrentOrientation(), QBQuaternion());
    EXPECT_EQ(camera.getWorkingOrientation(), QBQuaternion());
    // The reset clears the mouse flag but leaves the recorded pointer position, which is why x
    // still reads 12.
    EXPECT_EQ(camera.getMouse()->flag, 0);
    EXPECT_EQ(camera.getMouse()->x, 12.0);
    EXPECT_EQ(camera.getCameraNearPlane(), 0.01);
    EXPECT_EQ(camera.getCameraFarPlane(), 1000.0);
    EXPECT_EQ(camera.getCameraFieldOfView(), 45.0);
    // The number a save writes still names the matrix in force.
    EXPECT_EQ(camera.getUpAxis(), 3);
    EXPECT_EQ(camera.getUpAxisMatrix(), camera.getUpAxisCandidate(3));
}

TEST(ekKeppaCamera, SettersRefuseTheCurrentValueAndValuesOutOfBounds)
{
    struct Case {
        const char* what;
        // Wraps one setter call and passes on its result: true when the value was taken, false
        // when it was refused or already in force.
        std::function<bool(ekKeppaCamera&)> set;
        bool accepted;
    };
    // The limits on either side: near lies strictly between 0 and the far plane, far is finite and
    // strictly above near, the field of view runs from 5 to 89 degrees with both ends allowed, and
    // up-axis codes run from 1 to 6.
    const std::vector<Case> cases = {
        {"near 0", [](ekKeppaCamera& c) { return c.setCameraNearPlane(0.0); }, false},
        {"near -1", [](ekKeppaCamera& c) { return c.setCameraNearPlane(-1.0); }, false},
        {"near unchanged", [](ekKeppaCamera& c) { return c.setCameraNearPlane(0.01); }, false},
        {"near at far", [](ekKeppaCamera& c) { return c.setCameraNearPlane(1000.0); }, false},
        {"near beyond far", [](ekKeppaCamera& c) { return c.setCameraNearPlane(2000.0); }, false},
        {"near NaN", [](ekKeppaCamera& c) { return c.setCameraNearPlane(kNaN); }, false},
        {"near 1", [](ekKeppaCamera& c) { return c.setCameraNearPlane(1.0); }, true},
        {"far below near", [](ekKeppaCamera& c) { return c.setCameraFarPlane(0.005); }, false},
        {"far at near", [](ekKeppaCamera& c) { return c.setCameraFarPlane(0.01); }, false},
        {"far unchanged", [](ekKeppaCamera& c) { return c.setCameraFarPlane(1000.0); }, false},
        {"far infinite", [](ekKeppaCamera& c) { return c.setCameraFarPlane(kInf); }, false},
        {"far 500", [](ekKeppaCamera& c) { return c.setCameraFarPlane(500.0); }, true},
        {"fov 4.9", [](ekKeppaCamera& c) { return c.setCameraFieldOfView(4.9); }, false},
        {"fov 89.1", [](ekKeppaCamera& c) { return c.setCameraFieldOfView(89.1); }, false},
        {"fov NaN", [](ekKeppaCamera& c) { return c.setCameraFieldOfView(kNaN); }, false},
        {"fov unchanged", [](ekKeppaCamera& c) { return c.setCameraFieldOfView(45.0); }, false},
        {"fov 5", [](ekKeppaCamera& c) { return c.setCameraFieldOfView(5.0); }, true},
        {"fov 89", [](ekKeppaCamera& c) { return c.setCameraFieldOfView(89.0); }, true},
        {"up axis 0", [](ekKeppaCamera& c) { return c.setUpAxis(0); }, false},
        {"up axis 7", [](ekKeppaCamera& c) { return c.setUpAxis(7); }, false},
        {"up axis unchanged", [](ekKeppaCamera& c) { return c.setUpAxis(1); }, false},
        {"up axis 6", [](ekKeppaCamera& c) { return c.setUpAxis(6); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekKeppaCamera camera;
        const ekKeppaCamera fresh;
        EXPECT_EQ(c.set(camera), c.accepted);
        // The return value alone could lie, so the state is compared with an untouched camera too.
        // A refused call must leave all five readings equal, and an accepted one must change at
        // least one of them.
        const bool unchanged = camera.getCameraNearPlane() == fresh.getCameraNearPlane() &&
                               camera.getCameraFarPlane() == fresh.getCameraFarPlane() &&
                               camera.getCameraFieldOfView() == fresh.getCameraFieldOfView() &&
                               camera.getUpAxis() == fresh.getUpAxis() &&
                               camera.getUpAxisMatrix() == fresh.getUpAxisMatrix();
        EXPECT_EQ(unchanged, !c.accepted);
    }
}

TEST(ekKeppaCamera, RefusedFarPlaneIsLogged)
{
    LogCapture log;
    ekKeppaCamera camera;
    // 0.005 lies below the near plane of 0.01. The message names both the bound in force and the
    // refused value, and the far plane stays at 1000.
    EXPECT_FALSE(camera.setCameraFarPlane(0.005));
    EXPECT_EQ(camera.getCameraFarPlane(), 1000.0);
    EXPECT_TRUE(log.contains(L"Warning --> ekKeppaCamera::setCameraFarPlane(): expected a finite far plane "
                             L"above the near plane 0.01, got 0.005"));
}

TEST(ekKeppaCamera, UpAxisPutsItsCandidateInForceAsTheGlobalWorldTransform)
{
    // Starts at 2 because code 1 is already in force on a fresh camera, and setUpAxis returns
    // false for the current code, which would trip the assertion.
    for (int code = 2; code <= 6; ++code) {
        SCOPED_TRACE(code);
        TestCamera camera;
        ASSERT_TRUE(camera.setUpAxis(code));
        EXPECT_EQ(camera.getUpAxis(), code);
        EXPECT_EQ(camera.getUpAxisMatrix(), camera.getUpAxisCandidate(code));
        EXPECT_EQ(camera.getGlobalWorldTransformMat(), camera.getUpAxisCandidate(code));
    }
}

TEST(ekKeppaCamera, LockReportsWhetherTheLockAxisChanged)
{
    ekKeppaCamera camera;
    // Locking means lock axis 2. The second call finds it already set and reports no change.
    EXPECT_TRUE(camera.setLock(true));
    EXPECT_EQ(camera.getLockAxis(), 2);
    EXPECT_TRUE(camera.getLock());
    EXPECT_FALSE(camera.setLock(true));
    // Axis 1 restricts the drag too, but getLock answers for axis 2 alone. Unlocking from here
    // still counts as a change, since the axis goes from 1 to 0.
    camera.setLockAxis(1);
    EXPECT_FALSE(camera.getLock());
    EXPECT_TRUE(camera.setLock(false));
    EXPECT_EQ(camera.getLockAxis(), 0);
}

TEST(ekKeppaCamera, OrientationSettersFillTheirFields)
{
    ekKeppaCamera camera;
    // Four zeros describe no rotation, so the identity is stored in their place.
    camera.setOrientation(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(camera.getWorkingOrientation(), QBQuaternion());
    EXPECT_EQ(camera.getDragStartOrientation(), QBQuaternion());

    camera.setOrientation(0.0f, 0.6f, 0.0f, 0.8f);
    // The setter takes x, y, z, w as floats, whereas this constructor takes w first. The expected
    // parts are float literals widened to double, because 0.6f and 0.6 differ as doubles and the
    // comparison is made with ==.
    const QBQuaternion stored(static_cast<double>(0.8f), V3(0.0, static_cast<double>(0.6f), 0.0));
    EXPECT_EQ(camera.getCurrentOrientation(), stored);
    EXPECT_EQ(camera.getWorkingOrientation(), stored);
    EXPECT_EQ(camera.getDragStartOrientation(), stored);

    // The quaternion form sets the current orientation alone; a (near) zero one is the identity.
    const QBQuaternion q = turn({0.0, 0.0, 1.0}, 30.0);
    camera.setOrientation(q);
    EXPECT_EQ(camera.getCurrentOrientation(), q);
    EXPECT_EQ(camera.getWorkingOrientation(), stored);
    // Its length is about 0.0017, which counts as zero although none of its nonzero parts is
    // exactly 0.
    camera.setOrientation(QBQuaternion(0.001, V3(0.001, 0.0, 0.001)));
    EXPECT_EQ(camera.getCurrentOrientation(), QBQuaternion());
}

// Window 800 x 600: the ball's centre is pixel (400, 300) and its radius 240 pixels. Mouse rows
// are the host's (from the top).
TEST(ekKeppaCamera, ArcballMapsTheMouseOntoTheBallUnderEachLockAxis)
{
    struct Case {
        int lockAxis;
        int x;
        int y;
        V3 expected;
    };
    // The depth of a ball point 0.5 off the centre. Pixel 520 gives (520 - 400) / 240 = 0.5, and
    // the point must have length 1, so z is the root of 1 - 0.25.
    const double halfRoot3 = std::sqrt(0.75);
    // Row 420 from the top becomes 180 from the bottom, and (180 - 300) / 240 = -0.5. Column 880
    // is two radii out and is pulled back to the rim. Lock 1 drops the horizontal offset, lock 2
    // the vertical one, and lock 3 keeps just the direction in the window plane, which does not
    // exist at the centre, hence the zero vector. Lock 7 behaves like no lock.
    const std::vector<Case> cases = {
        {0, 400, 300, {0.0, 0.0, 1.0}},       {0, 640, 300, {1.0, 0.0, 0.0}},
        {0, 880, 300, {1.0, 0.0, 0.0}},       {0, 400, 60, {0.0, 1.0, 0.0}},
        {0, 520, 300, {0.5, 0.0, halfRoot3}}, {0, 400, 420, {0.0, -0.5, halfRoot3}},
        {1, 640, 300, {0.0, 0.0, 1.0}},       {1, 400, 60, {0.0, 1.0, 0.0}},
        {2, 400, 60, {0.0, 0.0, 1.0}},        {2, 640, 300, {1.0, 0.0, 0.0}},
        {3, 401, 300, {1.0, 0.0, 0.0}},       {3, 400, 200, {0.0, 1.0, 0.0}},
        {3, 880, 300, {1.0, 0.0, 0.0}},       {3, 400, 300, {0.0, 0.0, 0.0}},
        {7, 520, 300, {0.5, 0.0, halfRoot3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "lock " << c.lockAxis << " at (" << c.x << ", " << c.y << ")");
        ekKeppaCamera camera;
        camera.setSize(800, 600);
        camera.setLockAxis(c.lockAxis);
        camera.remapScreenCoords(c.x, c.y);
        // The row is flipped against the window height, so host row 60 is stored as 540. The
        // sphere mapping expects this flipped position.
        EXPECT_EQ(camera.getMousePosition(), V3(c.x, 600 - c.y, 0.0));
        EXPECT_TRUE(nearVector(camera.mouseOnSphere(camera.getMousePosition()), c.expected, 1e-6));
    }
}

TEST(ekKeppaCamera, ArcballPointsAtTheRimAreExact)
{
    // Positions go straight to mouseOnSphere here, without remapScreenCoords, and the results are
    // compared with == rather than within a tolerance. A point two radii out must land on exactly
    // the same rim point as one at the rim.
    ekKeppaCamera camera;
    camera.setSize(800, 600);
    EXPECT_EQ(camera.mouseOnSphere(V3(400.0, 300.0, 0.0)), V3(0.0, 0.0, 1.0));
    EXPECT_EQ(camera.mouseOnSphere(V3(640.0, 300.0, 0.0)), V3(1.0, 0.0, 0.0));
    EXPECT_EQ(camera.mouseOnSphere(V3(880.0, 300.0, 0.0)), V3(1.0, 0.0, 0.0));
}

TEST(ekKeppaCamera, ArcballWithoutASizeTurnsNothing)
{
    LogCapture log;
    // With no usable size there is no scale from pixels to the ball, so a point well off the
    // centre still maps to the top, (0, 0, 1). Start and current point then coincide and a drag
    // has no arc to turn by.
    ekKeppaCamera unsized;
    EXPECT_EQ(unsized.mouseOnSphere(V3(640.0, 300.0, 0.0)), V3(0.0, 0.0, 1.0));
    ekKeppaCamera empty;
    // A width of 0 is refused and logged, which leaves this camera in the same condition as the
    // one that never got a size.
    empty.setSize(0, 600);
    EXPECT_EQ(empty.mouseOnSphere(V3(640.0, 300.0, 0.0)), V3(0.0, 0.0, 1.0));
    EXPECT_TRUE(log.contains(
        L"Warning --> ekKeppaCamera::setSize(): expected a positive width and height, got 0 x 600"));
}

TEST(ekKeppaCamera, DragTurnsByTheDoubledArcBetweenTheSpherePoints)
{
    ekKeppaCamera camera;
    camera.setSize(800, 600);
    camera.beginDrag(400, 300);
    EXPECT_TRUE(camera.isDragging());
    EXPECT_EQ(camera.getDragStartSpherePoint(), V3(0.0, 0.0, 1.0));
    EXPECT_EQ(camera.getDragStartMousePosition(), V3(400.0, 300.0, 0.0));
    // A drag step takes two calls: this one records the pointer position, and update then turns
    // the camera by the arc from the drag's start point to it.
    camera.remapScreenCoords(520, 300);
    camera.update();
    // 30 degrees along the ball from its top towards +x: a 60-degree turn about +y.
    const QBQuaternion sixty = turn({0.0, 1.0, 0.0}, 60.0);
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), sixty, 1e-6));
    EXPECT_EQ(camera.getWorkingOrientation(), camera.getCurrentOrientation());
    // The drag start orientation stays fixed while the drag runs. Each update turns from it and
    // not from the last result, so repeated updates at one pointer position do not add up.
    EXPECT_TRUE(sameRotation(camera.getDragStartOrientation(), QBQuaternion()));

    // Ending the drag makes the reached orientation the base for the next one, which is how the
    // second 60 degrees add up to 120.
    camera.endDrag(520, 300);
    EXPECT_FALSE(camera.isDragging());
    EXPECT_TRUE(sameRotation(camera.getDragStartOrientation(), sixty, 1e-6));
    // The next drag starts where the last one ended.
    camera.beginDrag(400, 300);
    camera.remapScreenCoords(520, 300);
    camera.update();
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), turn({0.0, 1.0, 0.0}, 120.0), 1e-6));
}

TEST(ekKeppaCamera, LockAxesRestrictTheTurn)
{
    struct Case {
        int lockAxis;
        int fromX, fromY, toX, toY;
        QBQuaternion expected;
    };
    // Pixel (520, 180) is half a radius right of and half a radius above the centre. Dropping
    // either offset leaves a 30-degree arc, doubled to 60. From the top of the ball upwards, the
    // cross product of start and end points along -x, which gives lock 1 its axis. Under lock 3,
    // (500, 300) points along +x and (400, 250) along +y, so the 90-degree arc becomes 180.
    const std::vector<Case> cases = {
        // Only the vertical offset counts: a horizontal move turns nothing.
        {1, 400, 300, 520, 300, QBQuaternion()},
        {1, 400, 300, 520, 180, turn({-1.0, 0.0, 0.0}, 60.0)},
        // Only the horizontal offset counts.
        {2, 400, 300, 400, 180, QBQuaternion()},
        {2, 400, 300, 520, 180, turn({0.0, 1.0, 0.0}, 60.0)},
        // Only the direction from the centre counts: a quarter round the centre is a half turn
        // about the view axis, whatever the radius.
        {3, 500, 300, 400, 250, turn({0.0, 0.0, 1.0}, 180.0)},
        {3, 410, 300, 600, 300, QBQuaternion()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "lock " << c.lockAxis << " to (" << c.toX << ", " << c.toY << ")");
        ekKeppaCamera camera;
        camera.setSize(800, 600);
        camera.setLockAxis(c.lockAxis);
        camera.beginDrag(c.fromX, c.fromY);
        camera.remapScreenCoords(c.toX, c.toY);
        camera.update();
        EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), c.expected, 1e-6));
    }
}

TEST(ekKeppaCamera, LockAxisThreeAtTheBallCentreLeavesTheOrientationIntact)
{
    ekKeppaCamera camera;
    camera.setSize(800, 600);
    camera.setLockAxis(3);
    camera.beginDrag(500, 300);
    // Straight above the centre is +y and the drag started on +x, so the quarter arc doubles to a
    // half turn.
    camera.remapScreenCoords(400, 200);
    camera.update();
    const QBQuaternion halfTurn = turn({0.0, 0.0, 1.0}, 180.0);
    ASSERT_TRUE(sameRotation(camera.getCurrentOrientation(), halfTurn, 1e-6));

    // At the exact centre there is no direction. The dot and cross products with a zero point are
    // both 0, so a rotation made from them would have no length and would ruin the orientation.
    // The camera must keep its last half turn, still of unit length.
    camera.remapScreenCoords(400, 300);
    camera.update();
    EXPECT_EQ(camera.getCurrentSpherePoint(), V3());
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), halfTurn, 1e-6));
    EXPECT_NEAR(camera.getCurrentOrientation().squaredLength(), 1.0, 1e-9);

    // A drag that starts at the centre has no start point and turns nothing.
    ekKeppaCamera centred;
    centred.setSize(800, 600);
    centred.setLockAxis(3);
    centred.beginDrag(400, 300);
    EXPECT_EQ(centred.getDragStartSpherePoint(), V3());
    // Moving to a pixel that does have a direction is not enough: without a start direction there
    // is no arc for the whole drag.
    centred.remapScreenCoords(600, 100);
    centred.update();
    EXPECT_EQ(centred.getCurrentOrientation(), QBQuaternion());
}

TEST(ekKeppaCamera, OrientationSetFromOutsideSurvivesMouseUpdatesAndIsWhatADragTurns)
{
    ekKeppaCamera camera;
    camera.setSize(800, 600);
    // The quaternion form of setOrientation sets the current orientation alone, so the working and
    // drag start ones are still the identity. Code that copied either of them back would lose
    // these 50 degrees.
    const QBQuaternion loaded = turn({1.0, 0.0, 0.0}, 50.0);
    camera.setOrientation(loaded);

    // The pointer moves with no drag in progress, so this may update the position but must not
    // turn the camera.
    camera.getMouse()->x = 700.0;
    camera.getMouse()->y = 100.0;
    camera.updateMouse();
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), loaded));

    camera.beginDrag(400, 300);
    camera.remapScreenCoords(520, 300);
    camera.update();
    // The drag's turn multiplies from the left, which means it is applied after the loaded
    // rotation, about the eye's axes and not the world's.
    const QBQuaternion expected = turn({0.0, 1.0, 0.0}, 60.0) * loaded;
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), expected, 1e-6));
}

TEST(ekKeppaCamera, MouseRecordFormsTruncateTheRecordPosition)
{
    ekKeppaCamera camera;
    camera.setSize(800, 600);
    Engine::ekKeppaMouse* mouse = camera.getMouse();
    // The record holds doubles, but the camera works in whole pixels and cuts the fraction off:
    // 400.9 becomes 400, where rounding would give 401.
    mouse->x = 400.9;
    mouse->y = 300.7;
    camera.mouseDown();
    EXPECT_TRUE(camera.isDragging());
    EXPECT_EQ(camera.getDragStartMousePosition(), V3(400.0, 300.0, 0.0));

    mouse->x = 520.6;
    mouse->y = 300.2;
    camera.updateMouse();
    EXPECT_EQ(camera.getMousePosition(), V3(520.0, 300.0, 0.0));
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), turn({0.0, 1.0, 0.0}, 60.0), 1e-6));

    // Casting a double outside the range of int, or NaN, is undefined in C++, so the conversion
    // has to catch both. The huge value stops at INT_MAX, and NaN becomes row 0, which flips to
    // 600.
    mouse->x = 1e300;
    mouse->y = kNaN;
    camera.mouse();
    EXPECT_EQ(camera.getMousePosition(), V3(INT_MAX, 600.0, 0.0));
    camera.mouseUp();
    EXPECT_FALSE(camera.isDragging());
}

TEST(ekKeppaCamera, MapToBallPointsInvertsMapBallFromPoints)
{
    // The identity and the turn about z have no x or y part, and 250 degrees gives a negative w.
    const std::vector<QBQuaternion> orientations = {
        QBQuaternion(),
        turn({1.0, 2.0, 3.0}, 40.0),
        turn({0.0, 0.0, 1.0}, 70.0),
        turn({0.0, 1.0, 0.0}, 250.0),
        turn({-3.0, 1.0, 0.5}, 170.0),
    };
    for (const QBQuaternion& q : orientations) {
        // A quaternion and its negative describe the same rotation, so both signs must give points
        // that lead back to q.
        for (const QBQuaternion& signed_ : {q, QBQuaternion(-q.w, V3(-q.x, -q.y, -q.z))}) {
            SCOPED_TRACE(::testing::Message()
                         << signed_.x << ", " << signed_.y << ", " << signed_.z << ", " << signed_.w);
            V3 from;
            V3 to;
            TestCamera::mapToBallPoints(signed_, from, to);
            EXPECT_NEAR(from.length(), 1.0, 1e-12);
            EXPECT_NEAR(to.length(), 1.0, 1e-9);
            // Many point pairs produce the same rotation, so the test checks the round trip and
            // not particular points. Both points must lie on the unit ball for the forward mapping
            // to give a true rotation.
            EXPECT_TRUE(sameRotation(ekKeppaCamera::mapBallFromPoints(from, to), q, 1e-9));
        }
    }
}

TEST(ekKeppaCamera, ModelviewLooksAtTheCentreFromTheDistance)
{
    const ekKeppaCamera camera = turnedCamera();
    const QBTransform& view = camera.getCameraTransform();
    // The eye looks down its own -z axis, so the orbit centre ends up straight ahead at the orbit
    // distance, whatever the orientation.
    EXPECT_TRUE(nearVector(view * camera.getCenter(), V3(0.0, 0.0, -7.0), 1e-12));
    EXPECT_TRUE(view.getRotation().equals(camera.getCurrentOrientation().toMatrix(), 1e-15));
    EXPECT_EQ(camera.getTranslationMat(), QBTransform::makeTranslation(-camera.getCenter()));
}

TEST(ekKeppaCamera, SetModelViewMatrixInvertsCalcModelviewMat)
{
    struct Case {
        QBQuaternion orientation;
        V3 centre;
        double distance;
    };
    const std::vector<Case> cases = {
        {QBQuaternion(), {0.0, 0.0, 0.0}, 20.0},
        {turn({1.0, 2.0, 3.0}, 40.0), {1.0, -2.0, 3.0}, 7.0},
        {turn({0.0, 1.0, 0.0}, 180.0), {-50.0, 10.0, 0.25}, 0.5},
        {turn({2.0, -1.0, 0.5}, 300.0), {1e4, 2e4, -3e3}, 1500.0},
    };
    for (const Case& c : cases) {
        ekKeppaCamera source;
        source.setOrientation(c.orientation);
        source.setCenter(c.centre);
        source.setDistance(c.distance);
        source.calcModelviewMat();

        ekKeppaCamera target;
        // The distance must be set before the matrix. The view's translation blends the rotated
        // centre with the step back by the distance, so the centre cannot be worked out unless the
        // distance is known.
        target.setDistance(c.distance);
        target.setModelViewMatrix(source.getCameraTransform());
        // The allowance grows with the centre's length, since rounding does too: for (10000,
        // 20000, -3000) it is about 0.00002.
        EXPECT_TRUE(nearVector(target.getCenter(), c.centre, 1e-9 * (1.0 + c.centre.length())));
        EXPECT_TRUE(sameRotation(target.getCurrentOrientation(), c.orientation, 1e-12));
        target.calcModelviewMat();
        EXPECT_TRUE(target.getCameraTransform().equals(source.getCameraTransform(), 1e-8));
    }
}

TEST(ekKeppaCamera, SetGlobalModelViewMatrixTakesOutTheUpAxis)
{
    ekKeppaCamera source = turnedCamera();
    ASSERT_TRUE(source.setUpAxis(6));
    // Produces the combined transform that is read below, the view together with the up-axis
    // matrix.
    source.apply();

    ekKeppaCamera target;
    // The target needs the same up axis and distance as the source before it takes the matrix. The
    // first is removed from the combined transform, and the second separates the centre from the
    // step back.
    ASSERT_TRUE(target.setUpAxis(6));
    target.setDistance(7.0);
    target.setGlobalModelViewMatrix(source.getCameraTransformWithGlobalTransform());
    EXPECT_TRUE(nearVector(target.getCenter(), source.getCenter(), 1e-12));
    EXPECT_TRUE(sameRotation(target.getCurrentOrientation(), source.getCurrentOrientation(), 1e-12));
}

TEST(ekKeppaCamera, ApplyPutsTheEyeBehindTheCentreAndLoadsTheMatrices)
{
    ekKeppaCamera camera = turnedCamera();
    camera.setSize(800, 600);
    // The projection and view must be in place before apply, which combines them into the
    // model-view-projection matrix checked below.
    camera.calcProjection(800, 600);
    camera.calcModelviewMat();
    camera.apply();

    const QBTransform view = camera.getCameraTransform();
    // The eye is the centre moved back by the distance along the viewing direction. The next check
    // confirms it from the other side: the view transform takes the eye to the origin.
    EXPECT_TRUE(nearVector(camera.getPosition(), camera.getCenter() - view.getView() * 7.0, 1e-12));
    EXPECT_TRUE(nearVector(view * camera.getPosition(), V3(), 1e-12));
    EXPECT_TRUE(camera.getCameraModelViewProjectionMat().equals(camera.getProjectionMatrix() * view, 1e-12));
    // The centre is straight ahead: the window's centre pixel.
    const QBVector2T<float> centrePixel = camera.projectCamera(camera.getCenter(), false);
    EXPECT_NEAR(centrePixel.x, 400.0f, 1e-3f);
    EXPECT_NEAR(centrePixel.y, 300.0f, 1e-3f);
    // The Euler angles describe the same rotation: look() rebuilds it.
    camera.look();
    EXPECT_TRUE(camera.getRotationMat().equals(view.getRotation(), 1e-9));
}

TEST(ekKeppaCamera, AppliedCameraAtRestHasZeroAnglesAndLooksDownMinusZ)
{
    // With no rotation and the centre at the origin, the viewing direction is -z, so stepping back
    // by the default distance of 20 puts the eye at (0, 0, 20).
    ekKeppaCamera camera;
    camera.calcModelviewMat();
    camera.apply();
    EXPECT_TRUE(nearVector(camera.getEulerAngle(), V3(), 1e-12));
    EXPECT_TRUE(nearVector(camera.getPosition(), V3(0.0, 0.0, 20.0), 1e-12));
}

TEST(ekKeppaCamera, CalcPositionAndApplyAutoCam)
{
    ekKeppaCamera camera = turnedCamera();
    // The transform was built for distance 7. calcPosition takes the direction from it but the
    // length from the current distance, so the eye lies 3 units from the centre without a rebuild.
    camera.setDistance(3.0);
    camera.calcPosition();
    EXPECT_TRUE(nearVector(camera.getPosition(),
                           camera.getCenter() - camera.getCameraTransform().getView() * 3.0, 1e-12));

    // A camera transform set from outside is used as it stands.
    const QBTransform given(QBRotationMatrix::rotX(0.3), V3(1.0, 2.0, 3.0));
    camera.setModelViewMat(given);
    // Must not rebuild the transform from orientation, centre and distance, which would overwrite
    // the one just given. It derives the inverse from what is there.
    camera.applyAutoCam();
    EXPECT_EQ(camera.getCameraTransform(), given);
    EXPECT_TRUE(camera.getInvModelViewMat().equals(given.getInverse(), 1e-15));
}

TEST(ekKeppaCamera, SetCamPositionTakesTheRotationAndAUnitStep)
{
    ekKeppaCamera camera;
    // The translation (5, 6, 7) does not enter the result: the rotation is taken from here and the
    // eye from the first argument. A turn about z leaves the viewing direction at -z, so the
    // centre becomes (10, 20, 29), one unit in front of the eye.
    const QBTransform view(turn({0.0, 0.0, 1.0}, 90.0).toMatrix(), V3(5.0, 6.0, 7.0));
    camera.setCamPosition(V3(10.0, 20.0, 30.0), view);
    EXPECT_TRUE(nearVector(camera.getCenter(), V3(10.0, 20.0, 30.0) + view.getView(), 1e-12));
    // The eye derived from the new centre and distance is the eye that was given.
    camera.calcPosition();
    EXPECT_TRUE(nearVector(camera.getPosition(), V3(10.0, 20.0, 30.0), 1e-9));
    EXPECT_EQ(camera.getDistance(), 1.0);
    const QBQuaternion expected = turn({0.0, 0.0, 1.0}, 90.0);
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), expected, 1e-12));
    EXPECT_TRUE(sameRotation(camera.getWorkingOrientation(), expected, 1e-12));
    EXPECT_TRUE(sameRotation(camera.getDragStartOrientation(), expected, 1e-12));
}

TEST(ekKeppaCamera, PerspectiveProjectionUsesTheOrbitSettings)
{
    ekKeppaCamera camera;
    camera.calcProjection(800, 600);
    // At 45 degrees the near rectangle's half height is the near distance itself.
    const double top = 0.01;
    // The ratio is divided in float and then widened, because plain double division would differ
    // by more than the tolerance relative to the camera's own float ratio could explain away.
    const double right = top * static_cast<double>(800.0f / 600.0f);
    EXPECT_TRUE(camera.getProjectionMatrix().equals(
        tessaline::test::perspective(-right, right, -top, top, 0.01, 1000.0), 1e-9));
    EXPECT_EQ(camera.getNearClipPlane(), 0.01f);
    EXPECT_EQ(camera.getFarClipPlane(), 1000.0f);
    EXPECT_EQ(camera.getCameraWidth(), 800);
    EXPECT_EQ(camera.getCameraHeight(), 600);
    EXPECT_FLOAT_EQ(camera.getRatio(), 800.0f / 600.0f);
    camera.setDistance(20.0);
    // The half width equals the orbit distance, and the half height is that divided by the ratio:
    // 20 / (800 / 600) = 15.
    EXPECT_FLOAT_EQ(camera.getRight(), 20.0f);
    EXPECT_FLOAT_EQ(camera.getTop(), 15.0f);
}

TEST(ekKeppaCamera, OrthographicProjectionFollowsTheDistanceAndCapsItsHeight)
{
    struct Case {
        double distance;
        float yScale;
        double right;
        double top;
    };
    // The half width is the distance and is not capped. The half height is distance x 600 / 800 x
    // the y scale, at most 400000: 600000 would give 450000 and 1e7 would give 7500000, so both
    // stop at the cap.
    const std::vector<Case> cases = {
        {20.0, 1.0f, 20.0, 15.0},
        {20.0, 2.0f, 20.0, 30.0},
        {1e7, 1.0f, 1e7, 400000.0},
        {600000.0, 1.0f, 600000.0, 400000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        ekKeppaCamera camera;
        camera.setOrtho(true);
        camera.setDistance(c.distance);
        camera.setYScale(c.yScale);
        camera.calcProjection(800, 600);
        // The depth range runs from minus the far plane to plus the far plane, so things behind
        // the eye are drawn too. The stored near plane takes no part and stays at 0.01.
        EXPECT_TRUE(camera.getProjectionMatrix().equals(
            tessaline::test::orthographic(-c.right, c.right, -c.top, c.top, -1000.0, 1000.0), 1e-12));
        EXPECT_FLOAT_EQ(camera.getRight(), static_cast<float>(c.right));
        EXPECT_EQ(camera.getCameraNearPlane(), 0.01);
    }
    ekKeppaCamera camera;
    camera.setOrtho(true);
    camera.calcProjection(800, 600);
    EXPECT_FLOAT_EQ(camera.getTop(), 15.0f);
}

TEST(ekKeppaCamera, ExplicitProjectionForms)
{
    using tessaline::test::orthographic;
    using tessaline::test::perspective;
    {
        ekKeppaCamera camera;
        camera.setOrtho(true);
        // The two extents are full sizes, so 100 x 50 becomes -50 to 50 by -25 to 25, in place of
        // the extents the distance would give.
        camera.calcProjection(800, 600, 100.0, 50.0);
        EXPECT_TRUE(camera.getProjectionMatrix().equals(orthographic(-50, 50, -25, 25, -1000, 1000), 1e-12));
    }
    {
        ekKeppaCamera camera;
        // In perspective the extents are ignored, and the result is the same frustum that the
        // short form gives.
        camera.calcProjection(800, 600, 100.0, 50.0);
        const double right = 0.01 * static_cast<double>(800.0f / 600.0f);
        EXPECT_TRUE(
            camera.getProjectionMatrix().equals(perspective(-right, right, -0.01, 0.01, 0.01, 1000), 1e-9));
    }
    {
        ekKeppaCamera camera;
        camera.calcProjection(30.0f, 400, 200, 0.5f, 500.0f);
        // The angle is measured from the view axis to the top edge, so the half height is near x
        // tan(30 degrees) without halving the angle. The 400 x 200 window makes the half width
        // twice that.
        const double top = 0.5 * std::tan(30.0 * Engine::DEG2RAD);
        EXPECT_TRUE(
            camera.getProjectionMatrix().equals(perspective(-2 * top, 2 * top, -top, top, 0.5, 500), 1e-6));
        EXPECT_EQ(camera.getCameraFieldOfView(), 30.0);
        EXPECT_EQ(camera.getCameraNearPlane(), 0.5);
        EXPECT_EQ(camera.getCameraFarPlane(), 500.0);
    }
    {
        // Orthographic: the far plane is taken, the near plane kept for the next perspective.
        ekKeppaCamera camera;
        camera.setOrtho(true);
        camera.calcProjection(30.0f, 400, 200, 0.5f, 500.0f);
        // The extents still come from the default distance: 20 wide, and 20 / 2 = 10 high for a
        // window twice as wide as high.
        EXPECT_TRUE(camera.getProjectionMatrix().equals(orthographic(-20, 20, -10, 10, -500, 500), 1e-12));
        EXPECT_EQ(camera.getCameraFieldOfView(), 30.0);
        EXPECT_EQ(camera.getCameraNearPlane(), 0.01);
        EXPECT_EQ(camera.getCameraFarPlane(), 500.0);
    }
    {
        ekKeppaCamera camera;
        camera.setOrtho(true);
        // Unlike the form with full sizes, this one takes half extents, so 10 and 5 are used
        // undivided.
        camera.calcProjection2(10.0f, 5.0f, 800, 600, 1.0f, 300.0f);
        EXPECT_TRUE(camera.getProjectionMatrix().equals(orthographic(-10, 10, -5, 5, -300, 300), 1e-12));
        EXPECT_EQ(camera.getCameraFarPlane(), 300.0);
        EXPECT_FLOAT_EQ(camera.getRight(), 10.0f);
    }
    {
        // In perspective calcProjection2 only sizes the camera.
        ekKeppaCamera camera;
        camera.calcProjection2(10.0f, 5.0f, 640, 480, 1.0f, 300.0f);
        // Tolerance 0 against a default projection shows that the matrix was not touched at all.
        EXPECT_TRUE(camera.getProjectionMatrix().equals(QBProjection(), 0.0));
        EXPECT_EQ(camera.getCameraWidth(), 640);
        EXPECT_FLOAT_EQ(camera.getRatio(), 640.0f / 480.0f);
        EXPECT_EQ(camera.getCameraFarPlane(), 1000.0);
    }
}

TEST(ekKeppaCamera, UnusableProjectionInputLeavesTheProjection)
{
    struct Case {
        const char* what;
        std::function<void(ekKeppaCamera&)> project;
        std::wstring message;
    };
    const std::vector<Case> cases = {
        {"zero height", [](ekKeppaCamera& c) { c.calcProjection(800, 0); },
         L"Warning --> ekKeppaCamera::calcProjection(): expected a positive width and height, got 800 x 0"},
        {"orthographic distance 0",
         [](ekKeppaCamera& c) {
             // A distance of 0 gives half extents of 0. The lower bound is the negated upper one,
             // which is why the message prints -0.
             c.setOrtho(true);
             c.setDistance(0.0);
             c.calcProjection(800, 600);
         },
         L"Warning --> ekKeppaCamera::calcProjection(): expected orthographic extents of positive size, got "
         L"[-0, "
         L"0] x [-0, 0]"},
        {"field of view 90",
         [](ekKeppaCamera& c) {
             // setFov stores 90 without the range check that setCameraFieldOfView makes, so
             // calcProjection has to test the angle again before using it.
             c.setFov(90.0f);
             c.calcProjection(800, 600);
         },
         L"Warning --> ekKeppaCamera::calcProjection(): expected 5 to 89 degrees and 0 < near < far, got 90 "
         L"degrees, near 0.01, far 1000"},
        {"near above far", [](ekKeppaCamera& c) { c.calcProjection(45.0f, 800, 600, 10.0f, 5.0f); },
         L"Warning --> ekKeppaCamera::calcProjection(): expected 5 to 89 degrees and 0 < near < far, got 45 "
         L"degrees, near 10, far 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ekKeppaCamera camera;
        c.project(camera);
        EXPECT_TRUE(camera.getProjectionMatrix().equals(QBProjection(), 0.0));
        // The explicit form brings its own planes. They are checked before they are stored, so the
        // refused pair of 10 and 5 leaves 0.01 and 1000 in place.
        EXPECT_EQ(camera.getCameraNearPlane(), 0.01);
        EXPECT_EQ(camera.getCameraFarPlane(), 1000.0);
        // Comparing the whole list means that exactly one message is logged, not just that the
        // expected one is among several.
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{c.message});
    }
}

TEST(ekKeppaCamera, MovesAndSlidesShiftTheCentreAlongTheCameraAxes)
{
    struct Case {
        const char* what;
        std::function<void(ekKeppaCamera&, float)> move;
        // Picks the axis the move should follow, read from the camera's own transform so that the
        // expected shift suits any orientation.
        std::function<V3(const QBTransform&)> axis;
    };
    const auto view = [](const QBTransform& t) { return t.getView(); };
    const auto side = [](const QBTransform& t) { return t.getSide(); };
    const auto up = [](const QBTransform& t) { return t.getUp(); };
    const std::vector<Case> cases = {
        {"moveForward", [](ekKeppaCamera& c, float d) { c.moveForward(d); }, view},
        {"moveSideward", [](ekKeppaCamera& c, float d) { c.moveSideward(d); }, side},
        {"moveUpward", [](ekKeppaCamera& c, float d) { c.moveUpward(d); }, up},
        {"slideLeftRight", [](ekKeppaCamera& c, float d) { c.slideLeftRight(d); }, side},
        {"slideUpDown", [](ekKeppaCamera& c, float d) { c.slideUpDown(d); }, up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekKeppaCamera camera = turnedCamera();
        // Gives the eye a known position first. The moves shift the centre alone, so the eye must
        // still be here afterwards and is out of date until it is derived again.
        camera.calcPosition();
        const V3 centre = camera.getCenter();
        const V3 position = camera.getPosition();
        c.move(camera, 2.5f);
        EXPECT_TRUE(
            nearVector(camera.getCenter(), centre + c.axis(camera.getCameraTransform()) * 2.5, 1e-12));
        EXPECT_EQ(camera.getPosition(), position);
    }
}

TEST(ekKeppaCamera, ZoomsScaleDistanceAndHeight)
{
    ekKeppaCamera camera;
    // The factors multiply what is there: 20 x 0.5 = 10, and for the height 1 x 3 x 0.5 = 1.5.
    camera.zoom(0.5f);
    EXPECT_EQ(camera.getDistance(), 10.0);
    camera.zoomYAxis(3.0f);
    camera.zoomYAxis(0.5f);
    EXPECT_EQ(camera.getYscale(), 1.5f);
}

TEST(ekKeppaCamera, CenterTargetBringsTheTargetOntoTheViewAxis)
{
    ekKeppaCamera camera = turnedCamera();
    const V3 before = camera.getCenter();
    const V3 target(30.0, -4.0, 12.0);
    camera.centerTarget(target);
    const V3 view = camera.getCameraTransform().getView();
    // A zero cross product means that the line from the centre to the target runs along the
    // viewing direction. The zero dot product below means that the centre moved sideways only, so
    // its depth along the view is unchanged.
    EXPECT_LT((target - camera.getCenter()).cross(view).length(), 1e-12);
    EXPECT_NEAR((camera.getCenter() - before).dot(view), 0.0, 1e-12);
}

TEST(ekKeppaCamera, ZoomExtentsIgnoresTheBoxHeight)
{
    ekKeppaCamera camera;
    // The distance is the larger of the x and y sizes, here 10 and 4. The z size of 100 does not
    // count, although the centre does use the middle of all three. The next box is 2 x 6, which
    // gives 6.
    camera.zoomExtents(QBBox(V3(0.0, 0.0, 0.0), V3(10.0, 4.0, 100.0)));
    EXPECT_EQ(camera.getCenter(), V3(5.0, 2.0, 50.0));
    EXPECT_EQ(camera.getDistance(), 10.0);
    camera.zoomExtents(QBBox(V3(-1.0, -3.0, 0.0), V3(1.0, 3.0, 0.0)));
    EXPECT_EQ(camera.getDistance(), 6.0);

    LogCapture log;
    // An empty box has no size to fit, so the distance stays at 6. The centre reads (0, 0, 0), the
    // same as after the box before it.
    camera.zoomExtents(QBBox());
    EXPECT_EQ(camera.getCenter(), V3(0.0, 0.0, 0.0));
    EXPECT_EQ(camera.getDistance(), 6.0);
    EXPECT_TRUE(log.contains(
        L"Warning --> ekKeppaCamera::zoomExtents(): expected a box with extents, got an empty box"));
}

// A default camera made ready for use: setSize gives the arcball its scale, and the other two
// calls build the projection and view.
ekKeppaCamera sizedCamera()
{
    ekKeppaCamera camera;
    camera.setSize(800, 600);
    camera.calcProjection(800, 600);
    camera.calcModelviewMat();
    return camera;
}

ekKeppaCamera targetCamera()
{
    ekKeppaCamera target = sizedCamera();
    // Orientation, centre, distance and projection mode all differ from sizedCamera, so a
    // transition between the two has to carry every one. A test that compares view transforms
    // calls calcModelviewMat on this camera first.
    target.setOrientation(turn({0.0, 0.0, 1.0}, 70.0) * turn({1.0, 0.0, 0.0}, 30.0));
    target.setCenter(10.0, -5.0, 2.0);
    target.setDistance(50.0);
    target.setOrtho(true);
    return target;
}

TEST(ekKeppaCamera, SetToInstantAndAnimatedEndInTheSameState)
{
    ekKeppaCamera target = targetCamera();

    ekKeppaCamera instant = sizedCamera();
    instant.setTo(target, false);
    EXPECT_TRUE(instant.equals(target));
    EXPECT_TRUE(instant.isOrtho());
    // After a transition the position holds the orbit centre, not the eye. Code that needs the eye
    // has to derive it afterwards, for instance with calcPosition.
    EXPECT_EQ(instant.getPosition(), target.getCenter());

    ekKeppaCamera animated = sizedCamera();
    double nowMs = 5000.0;
    // Each reading moves this clock on by 100 ms, so the one-second animation finishes after a
    // handful of steps without waiting in real time.
    animated.setAnimationClock([&nowMs] { return nowMs += 100.0; });
    animated.setTo(target, true);
    EXPECT_TRUE(animated.equals(target));
    EXPECT_TRUE(animated.equals(instant));
    EXPECT_TRUE(animated.isOrtho());
    EXPECT_EQ(animated.getPosition(), instant.getPosition());
    EXPECT_EQ(animated.getCenter(), instant.getCenter());
    EXPECT_EQ(animated.getDistance(), instant.getDistance());
    EXPECT_TRUE(sameRotation(animated.getCurrentOrientation(), instant.getCurrentOrientation(), 1e-12));
    EXPECT_FALSE(InterPolatingFlag::isInterPolating());
}

TEST(ekKeppaCamera, AnimatedSetToHoldsTheInterpolatingFlagWhileItSteps)
{
    ekKeppaCamera target = targetCamera();
    ekKeppaCamera camera = sizedCamera();
    struct Reading {
        bool interpolating;
        double distanceToTarget;
        bool orthographic;
    };
    std::vector<Reading> readings;
    double nowMs = 0.0;
    // The camera reads its clock between steps, so the clock doubles as a probe that records the
    // camera's state at each reading.
    camera.setAnimationClock([&] {
        readings.push_back({InterPolatingFlag::isInterPolating(),
                            (camera.getCenter() - target.getCenter()).length(), camera.isOrtho()});
        return nowMs += 100.0;
    });
    ASSERT_FALSE(InterPolatingFlag::isInterPolating());
    camera.setTo(target, true);
    EXPECT_FALSE(InterPolatingFlag::isInterPolating());

    // The start reading comes before the loop; every later one after a step.
    ASSERT_GE(readings.size(), 3u);
    EXPECT_FALSE(readings.front().interpolating);
    const double startDistance = readings.front().distanceToTarget;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(readings[i].interpolating);
        // Equality is allowed because a step may cover no ground, but the camera must never move
        // away from the target.
        EXPECT_LE(readings[i].distanceToTarget, readings[i - 1].distanceToTarget);
        // The projection mode switches only at the end.
        EXPECT_FALSE(readings[i].orthographic);
    }
    // Part of the way after the first real step, all of it by the end.
    EXPECT_GT(readings[2].distanceToTarget, 0.0);
    EXPECT_LT(readings[2].distanceToTarget, startDistance);
    EXPECT_TRUE(camera.equals(target));
    // Every step rebuilds the camera transform; the last one reached the target.
    ekKeppaCamera reference = targetCamera();
    reference.calcModelviewMat();
    EXPECT_TRUE(camera.getCameraTransform().equals(reference.getCameraTransform(), 1e-9));
}

TEST(ekKeppaCamera, SetToSlowAnimatesForOneSecondOfRealTime)
{
    ekKeppaCamera target = targetCamera();
    ekKeppaCamera camera = sizedCamera();
    // No animation clock is set, so the camera runs on real time and the test takes at least a
    // second. There is no upper limit, because a busy machine may take longer.
    QBTimer timer;
    camera.setTo(target, true);
    EXPECT_GE(timer.getElapsedTimeInMilliSec(), 1000.0);
    EXPECT_TRUE(camera.equals(target));
    EXPECT_TRUE(camera.isOrtho());
    EXPECT_FALSE(InterPolatingFlag::isInterPolating());
}

TEST(ekKeppaCamera, InterpolateStepsAFractionOfTheWay)
{
    ekKeppaCamera target = targetCamera();
    ekKeppaCamera camera = sizedCamera();
    // A quarter of the way from centre (0, 0, 0) and distance 20 to the target: the centre is a
    // quarter of the target's, and the distance is 20 + 30 x 0.25 = 27.5.
    camera.interpolate_R(target, 0.25f);
    EXPECT_TRUE(nearVector(camera.getCenter(), target.getCenter() * 0.25, 1e-6));
    EXPECT_FLOAT_EQ(static_cast<float>(camera.getDistance()), 20.0f + 30.0f * 0.25f);
    const QBQuaternion expected = QBQuaternion::slerp(QBQuaternion(), target.getCurrentOrientation(), 0.25);
    EXPECT_TRUE(sameRotation(camera.getCurrentOrientation(), expected, 1e-7));
    // All three orientations move together, so a drag begun after the step turns from the new
    // orientation and not from an old one.
    EXPECT_EQ(camera.getWorkingOrientation(), camera.getCurrentOrientation());
    EXPECT_EQ(camera.getDragStartOrientation(), camera.getCurrentOrientation());
    EXPECT_EQ(camera.getPosition(), camera.getCenter());
    // The step also rebuilds the view transform, since the centre already lies 27.5 in front of
    // the eye.
    EXPECT_TRUE(nearVector(camera.getCameraTransform() * camera.getCenter(), V3(0.0, 0.0, -27.5), 1e-5));
}

TEST(ekKeppaCamera, EqualsAllowsAThousandth)
{
    struct Case {
        const char* what;
        std::function<void(ekKeppaCamera&)> change;
        bool equal;
    };
    // Changes of 0.0005 fall inside the limit of 0.001 and changes of 0.002 outside it, for the
    // distance and for single centre coordinates alike.
    const std::vector<Case> cases = {
        {"same", [](ekKeppaCamera&) {}, true},
        {"distance + 0.0005", [](ekKeppaCamera& c) { c.setDistance(c.getDistance() + 0.0005); }, true},
        {"distance + 0.002", [](ekKeppaCamera& c) { c.setDistance(c.getDistance() + 0.002); }, false},
        {"centre y + 0.0005", [](ekKeppaCamera& c) { c.setCenter(c.getCenter() + V3(0.0, 0.0005, 0.0)); },
         true},
        {"centre z + 0.002", [](ekKeppaCamera& c) { c.setCenter(c.getCenter() + V3(0.0, 0.0, 0.002)); },
         false},
        {"negated orientation",
         [](ekKeppaCamera& c) {
             // Negating all four parts keeps the rotation the same, so a comparison part by part
             // would wrongly call the cameras different.
             const QBQuaternion q = c.getCurrentOrientation();
             c.setOrientation(QBQuaternion(-q.w, V3(-q.x, -q.y, -q.z)));
         },
         true},
        {"turned orientation",
         [](ekKeppaCamera& c) {
             // One degree shifts the quaternion by about 0.0087, well over the limit.
             c.setOrientation(turn({0.0, 0.0, 1.0}, 1.0) * c.getCurrentOrientation());
         },
         false},
    };
    const ekKeppaCamera reference = turnedCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ekKeppaCamera camera = turnedCamera();
        c.change(camera);
        EXPECT_EQ(camera.equals(reference), c.equal);
        // Asked both ways round, because the answer must not depend on which camera does the
        // comparing.
        EXPECT_EQ(reference.equals(camera), c.equal);
    }
}

TEST(ekKeppaCamera, CopyTakesTheOrbitStateButNotTheBackupScaleOrLock)
{
    TestCamera source;
    source.setSize(800, 600);
    source.setOrientation(turn({1.0, 0.0, 0.0}, 20.0));
    source.setCenter(1.0, 2.0, 3.0);
    source.setDistance(9.0);
    // The backup is taken here and the camera then moves on, so saved and current values differ
    // and the checks can tell which of them a copy received.
    source.backupCameraPosition();
    source.setCenter(4.0, 5.0, 6.0);
    source.setDistance(11.0);
    source.setYScale(2.0f);
    source.setOrtho(true);
    source.setLockAxis(3);
    ASSERT_TRUE(source.setCameraFarPlane(3000.0));
    ASSERT_TRUE(source.setCameraNearPlane(0.5));
    ASSERT_TRUE(source.setCameraFieldOfView(60.0));
    ASSERT_TRUE(source.setUpAxis(4));
    source.getMouse()->x = 33.0;
    source.getMouse()->extraWords[1] = 9;
    source.setNodeName(L"Orbit");
    source.calcProjection(800, 600);

    // onCopy hands back a plain pointer that the caller must delete. It is typed as a scene node,
    // so a cast is needed to reach the camera's own values.
    std::unique_ptr<Engine::ekSceneNode> node(source.onCopy());
    auto* copy = dynamic_cast<ekKeppaCamera*>(node.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->equals(source));
    EXPECT_EQ(copy->getYscale(), 2.0f);
    EXPECT_TRUE(copy->isOrtho());
    EXPECT_EQ(copy->getCameraNearPlane(), 0.5);
    EXPECT_EQ(copy->getCameraFarPlane(), 3000.0);
    EXPECT_EQ(copy->getCameraFieldOfView(), 60.0);
    EXPECT_EQ(copy->getUpAxis(), 4);
    EXPECT_EQ(copy->getGlobalWorldTransformMat(), source.getUpAxisCandidate(4));
    EXPECT_EQ(copy->getMouse()->x, 33.0);
    EXPECT_EQ(copy->getMouse()->extraWords[1], 9);
    EXPECT_EQ(copy->getNodeName(), L"Orbit");
    EXPECT_TRUE(copy->getProjectionMatrix().equals(source.getProjectionMatrix(), 0.0));
    EXPECT_FLOAT_EQ(copy->getRight(), source.getRight());
    // Left behind: the backup, the lock axis and the arcball scale (no turning until setSize).
    EXPECT_EQ(copy->getSavedCenter(), V3());
    EXPECT_EQ(copy->getSavedDistance(), 20.0);
    EXPECT_EQ(copy->getLockAxis(), 0);
    EXPECT_EQ(copy->mouseOnSphere(V3(640.0, 300.0, 0.0)), V3(0.0, 0.0, 1.0));
    // Copying must not disturb the source, whose backup is still the one taken before it moved.
    EXPECT_EQ(source.getSavedCenter(), V3(1.0, 2.0, 3.0));
    EXPECT_EQ(source.getSavedDistance(), 9.0);
}

// The camera a save writes and a load restores.
ekKeppaCamera savedCamera()
{
    ekKeppaCamera camera;
    camera.setOrientation(turn({1.0, -2.0, 0.5}, 75.0));
    camera.setCenter(-12.5, 7.25, 1e5);
    camera.setDistance(12.5);
    camera.setOrtho(true);
    camera.setVisible(false);
    // Quotes and angle brackets have a meaning in XML. The element must hold the name exactly as
    // given, without escapes.
    camera.setNodeName(L"Main \"camera\" <1>");
    // These values, like the ones above, differ from the defaults, so one that is lost in saving
    // or loading cannot pass unnoticed.
    camera.setCameraFarPlane(2500.0);
    camera.setCameraNearPlane(0.5);
    camera.setCameraFieldOfView(30.0);
    camera.setUpAxis(4);
    return camera;
}

TEST(ekKeppaCamera, OnSaveWritesTheTenChildrenInSlotOrder)
{
    const ekKeppaCamera camera = savedCamera();
    CqmpActiveViewport viewport;
    camera.onSave(&viewport);

    // Saving adds exactly one child to the viewport element, and the typed getter must return that
    // same object.
    ASSERT_EQ(viewport.getChildren().size(), 1u);
    const CqmpEkArcBallCamera* element = viewport.getEkArcBallCamera();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(viewport.getChildren()[0].get(), element);
    EXPECT_EQ(element->getTag(), L"ekArcBallCamera");
    // The tags are collected in stored order and compared as a list, so a missing, extra or
    // swapped child fails the test.
    std::vector<std::wstring> tags;
    for (const auto& child : element->getChildren()) {
        tags.push_back(child->getTag());
    }
    EXPECT_EQ(tags,
              (std::vector<std::wstring>{L"Orientation", L"Center", L"Distance", L"Orthographic", L"Visible",
                                         L"NodeName", L"NearPlane", L"FarPlane", L"FieldOfView", L"UpAxis"}));

    const QBQuaternion& q = camera.getCurrentOrientation();
    // Numbers are compared with ==, since the element must hold the camera's doubles without any
    // loss.
    EXPECT_EQ(element->getOrientation()->getX(), q.x);
    EXPECT_EQ(element->getOrientation()->getY(), q.y);
    EXPECT_EQ(element->getOrientation()->getZ(), q.z);
    EXPECT_EQ(element->getOrientation()->getW(), q.w);
    EXPECT_EQ(element->getCenter()->getX(), -12.5);
    EXPECT_EQ(element->getCenter()->getY(), 7.25);
    EXPECT_EQ(element->getCenter()->getZ(), 1e5);
    EXPECT_EQ(element->getDistance()->getValue(), 12.5);
    EXPECT_EQ(element->getOrthographic()->getValue(), 1);
    // Hidden is written, as 0.
    EXPECT_EQ(element->getVisible()->getValue(), 0);
    EXPECT_EQ(element->getNodeName()->getValue(), L"Main \"camera\" <1>");
    EXPECT_EQ(element->getNearPlane()->getValue(), 0.5);
    EXPECT_EQ(element->getFarPlane()->getValue(), 2500.0);
    EXPECT_EQ(element->getFieldOfView()->getValue(), 30.0);
    EXPECT_EQ(element->getUpAxis()->getValue(), 4);

    // The opposite flags: a fresh camera is visible and in perspective, so the values have to come
    // out as 1 and 0.
    ekKeppaCamera visible;
    CqmpActiveViewport other;
    visible.onSave(&other);
    EXPECT_EQ(other.getEkArcBallCamera()->getVisible()->getValue(), 1);
    EXPECT_EQ(other.getEkArcBallCamera()->getOrthographic()->getValue(), 0);
}

TEST(ekKeppaCamera, OnSaveWithoutAnElementIsLogged)
{
    LogCapture log;
    ekKeppaCamera().onSave(nullptr);
    EXPECT_TRUE(
        log.contains(L"Error --> ekKeppaCamera::onSave(): expected an ActiveViewport element, got null"));
}

// What a host reads back from a saved element.
CameraNode recordOf(const CqmpEkArcBallCamera& element)
{
    CameraNode record;
    const auto* o = element.getOrientation();
    // The quaternion constructor takes w first and then the vector part, while the element is read
    // by named parts. Mixing up that order would give a different rotation.
    record.orientation = QBQuaternion(o->getW(), V3(o->getX(), o->getY(), o->getZ()));
    record.center = V3(element.getCenter()->getX(), element.getCenter()->getY(), element.getCenter()->getZ());
    record.distance = element.getDistance()->getValue();
    // Flags are stored as whole numbers, and anything but 0 reads as true.
    record.orthographic = element.getOrthographic()->getValue() != 0;
    record.visible = element.getVisible()->getValue() != 0;
    record.nodeName = element.getNodeName()->getValue();
    record.nearPlane = element.getNearPlane()->getValue();
    record.farPlane = element.getFarPlane()->getValue();
    record.fieldOfView = element.getFieldOfView()->getValue();
    record.upAxis = element.getUpAxis()->getValue();
    return record;
}

TEST(ekKeppaCamera, SaveThenLoadRestoresTheCamera)
{
    const ekKeppaCamera saved = savedCamera();
    CqmpActiveViewport viewport;
    saved.onSave(&viewport);

    TestCamera loaded;
    loaded.onLoad(recordOf(*viewport.getEkArcBallCamera()));
    EXPECT_TRUE(loaded.equals(saved));
    // equals allows a thousandth, so the exact comparisons here are the ones that prove nothing
    // was rounded on the way.
    EXPECT_EQ(loaded.getCurrentOrientation(), saved.getCurrentOrientation());
    EXPECT_EQ(loaded.getCenter(), saved.getCenter());
    EXPECT_EQ(loaded.getDistance(), saved.getDistance());
    EXPECT_TRUE(loaded.isOrtho());
    EXPECT_FALSE(loaded.isVisible());
    EXPECT_EQ(loaded.getNodeName(), saved.getNodeName());
    EXPECT_EQ(loaded.getCameraNearPlane(), 0.5);
    EXPECT_EQ(loaded.getCameraFarPlane(), 2500.0);
    EXPECT_EQ(loaded.getCameraFieldOfView(), 30.0);
    EXPECT_EQ(loaded.getUpAxis(), 4);
    // The up-axis number is not enough: the load must also put the matching matrix in force.
    EXPECT_EQ(loaded.getGlobalWorldTransformMat(), loaded.getUpAxisCandidate(4));
    // The load ends with calcPosition.
    EXPECT_TRUE(nearVector(loaded.getPosition(),
                           loaded.getCenter() - loaded.getCameraTransform().getView() * 12.5, 1e-6));
}

// A record the load accepts in full, which the refusal test then spoils one field at a time.
CameraNode validRecord()
{
    CameraNode record;
    record.orientation = turn({0.0, 1.0, 0.0}, 10.0);
    record.center = V3(1.0, 2.0, 3.0);
    record.distance = 40.0;
    record.visible = true;
    record.nodeName = L"Loaded";
    // Lies above a fresh camera's far plane of 1000. Applied through the near plane setter before
    // the far plane has moved to 5000, it would be refused.
    record.nearPlane = 2000.0;
    record.farPlane = 5000.0;
    record.fieldOfView = 45.0;
    record.upAxis = 1;
    return record;
}

TEST(ekKeppaCamera, LoadSetsTheFarPlaneBeforeTheNearOne)
{
    ekKeppaCamera camera;
    ASSERT_EQ(camera.getCameraFarPlane(), 1000.0);
    camera.onLoad(validRecord());
    EXPECT_EQ(camera.getCameraNearPlane(), 2000.0);
    EXPECT_EQ(camera.getCameraFarPlane(), 5000.0);

    // And a pair below the current near plane.
    CameraNode closer = validRecord();
    // The reverse situation: the far plane of 100 lies below the near plane of 2000 now in force,
    // so setting far first through the checked setters would fail. The new pair has to be judged
    // against itself, not against the old planes.
    closer.nearPlane = 0.1;
    closer.farPlane = 100.0;
    camera.onLoad(closer);
    EXPECT_EQ(camera.getCameraNearPlane(), 0.1);
    EXPECT_EQ(camera.getCameraFarPlane(), 100.0);
}

TEST(ekKeppaCamera, LoadKeepsTheCurrentValuesItRefuses)
{
    struct Case {
        const char* what;
        // Breaks one field of the valid record. The kept check then confirms that the matching
        // camera value is the old one, and the message must name the refused value.
        std::function<void(CameraNode&)> spoil;
        std::function<bool(const ekKeppaCamera&)> kept;
        std::wstring message;
    };
    // The planes are taken or refused as a pair. With near 0, the far plane of 5000 would be fine
    // by itself, but it is dropped as well and 1000 stays.
    const auto planesKept = [](const ekKeppaCamera& c) {
        return c.getCameraNearPlane() == 0.01 && c.getCameraFarPlane() == 1000.0;
    };
    const std::vector<Case> cases = {
        {"near 0", [](CameraNode& r) { r.nearPlane = 0.0; }, planesKept,
         L"Warning --> ekKeppaCamera::onLoad(): expected planes with 0 < near < far, got near 0, far 5000; "
         L"kept "
         L"near 0.01, far 1000"},
        {"far below near", [](CameraNode& r) { r.farPlane = 1500.0; }, planesKept,
         L"Warning --> ekKeppaCamera::onLoad(): expected planes with 0 < near < far, got near 2000, far "
         L"1500; kept "
         L"near 0.01, far 1000"},
        {"far infinite", [](CameraNode& r) { r.farPlane = kInf; }, planesKept,
         L"Warning --> ekKeppaCamera::onLoad(): expected planes with 0 < near < far, got near 2000, far inf; "
         L"kept "
         L"near 0.01, far 1000"},
        {"field of view 120", [](CameraNode& r) { r.fieldOfView = 120.0; },
         [](const ekKeppaCamera& c) { return c.getCameraFieldOfView() == 45.0; },
         L"Warning --> ekKeppaCamera::setCameraFieldOfView(): expected 5 to 89 degrees, got 120"},
        {"up axis 9", [](CameraNode& r) { r.upAxis = 9; },
         [](const ekKeppaCamera& c) {
             // Both the code and the matrix must stay at their defaults, because a save writes the
             // code and has to match the matrix in use.
             return c.getUpAxis() == 1 && c.getGlobalWorldTransformMat() == QBTransform();
         },
         L"Warning --> ekKeppaCamera::setUpAxis(): expected an up-axis code from 1 to 6, got 9"},
        {"distance NaN", [](CameraNode& r) { r.distance = kNaN; },
         [](const ekKeppaCamera& c) { return c.getDistance() == 20.0; },
         L"Warning --> ekKeppaCamera::onLoad(): expected a positive distance, got nan; kept 20"},
        {"distance -3", [](CameraNode& r) { r.distance = -3.0; },
         [](const ekKeppaCamera& c) { return c.getDistance() == 20.0; },
         L"Warning --> ekKeppaCamera::onLoad(): expected a positive distance, got -3; kept 20"},
        {"centre NaN", [](CameraNode& r) { r.center.y = kNaN; },
         [](const ekKeppaCamera& c) { return c.getCenter() == V3(); },
         L"Warning --> ekKeppaCamera::onLoad(): expected a finite centre; kept the current one"},
        {"orientation infinite", [](CameraNode& r) { r.orientation.x = kInf; },
         [](const ekKeppaCamera& c) { return c.getCurrentOrientation() == QBQuaternion(); },
         L"Warning --> ekKeppaCamera::onLoad(): expected a finite orientation; kept the current one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraNode record = validRecord();
        c.spoil(record);
        LogCapture log;
        ekKeppaCamera camera;
        camera.onLoad(record);
        EXPECT_TRUE(c.kept(camera));
        // Exactly one message is allowed. The record also repeats the default field of view and up
        // axis, which the setters refuse as unchanged, so this shows that repeating a current
        // value is not reported as an error.
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{c.message});
        // Everything else was taken.
        EXPECT_EQ(camera.getNodeName(), L"Loaded");
    }
}

} // namespace
