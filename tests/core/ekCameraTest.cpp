/*
 * Checks the camera's arithmetic against values worked out by hand or rebuilt from independent
 * formulas. Position, angles and projection are set first; look() or setFromMatrices() then
 * derives the combined matrices, their inverses and the frusta, and projection, unprojection and
 * rays work on those. Tests of pure window arithmetic therefore start from identityCamera(), and
 * tests of depth and rays from perspectiveCamera(). Many tests walk a table of rows and build a
 * new camera per row where the calls change it, so that angles and turn counters do not carry
 * over. The interpolating flag is process-wide, and its test has to leave it cleared.
 */
#include "support/LogCapture.h"
#include <tessaline/GlobalConstants.h>
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFrustum.h>

#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector4T.h>

#include "ViewMatrices.h"
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace Engine = Marvane::Tessaline::SDK::Engine;
using Engine::ekCamera;
using Engine::InterPolatingFlag;
using tessaline::test::nearVector;
using V2f = QBVector2T<float>;
using V3 = QBVector3T<double>;
using V4 = QBVector4T<double>;

// With these planes the depth row of the projection is -1.02 and -2.02, so distance 1 maps to
// normalised depth -1 and distance 101 to +1.
constexpr double kNear = 1.0;
constexpr double kFar = 101.0;

// Reaches the protected up-axis and global-transform operations, as the orbit camera does.
class TestCamera : public ekCamera {
public:
    using ekCamera::getUpAxisCandidate;
    using ekCamera::setGlobalWorldTransformMat;
};

// 800 x 600 pixels with identity projection and view: window = (ndc + 1) / 2 * size.
ekCamera identityCamera()
{
    ekCamera camera;
    // A new camera has a window of 0 x 0, for which unprojection fails, so the size has to be set
    // here.
    camera.setViewPort(800, 600);
    camera.setFromMatrices(QBProjection(), QBTransform());
    return camera;
}

// 800 x 600 pixels, 45 degrees to the top edge, near 1, far 101, at the origin looking down -z.
template <typename Camera = ekCamera>
Camera perspectiveCamera()
{
    Camera camera;
    camera.setViewPort(800, 600);
    camera.setPerspective(45.0, 800.0 / 600.0, kNear, kFar);
    // Handing the camera its own projection back with an identity view makes it look down -z.
    // Calling look() instead would apply the starting pitch of 90 degrees and turn it towards +y.
    camera.setFromMatrices(camera.getProjectionMatrix(), QBTransform());
    return camera;
}

::testing::AssertionResult nearWindow(const V2f& actual, const V2f& expected)
{
    // Window positions are floats, and near 800 neighbouring floats are about 0.00006 apart, so a
    // thousandth of a pixel leaves room for rounding but not for a wrong mapping.
    if (std::abs(actual.x - expected.x) <= 1e-3f && std::abs(actual.y - expected.y) <= 1e-3f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", " << expected.y << ")";
}

TEST(ekCamera, FreshCameraHoldsTheStartingState)
{
    TestCamera camera;
    EXPECT_EQ(camera.getEulerAngle(), V3(90, 0, 0));
    EXPECT_EQ(camera.getView(), V3(0, 5, 1));
    EXPECT_EQ(camera.getUp(), V3(0, 0, 1));
    EXPECT_EQ(camera.getMouseSensitivity(), 0.2f);
    EXPECT_TRUE(camera.getProjectionMatrix().equals(QBProjection(), 0.0));
    // The rotation is still the identity although the pitch is already 90: the angles take effect
    // on the matrices only when look() runs.
    EXPECT_EQ(camera.getRotationMat(), QBRotationMatrix());
    EXPECT_EQ(camera.getTranslationMat(), QBTransform());
    EXPECT_EQ(camera.getCameraWidth(), 0);
    EXPECT_EQ(camera.getCameraHeight(), 0);
    EXPECT_EQ(camera.getUpAxisMatrix(), QBTransform());
    EXPECT_EQ(camera.getGlobalWorldTransformMat(), QBTransform());
    EXPECT_EQ(camera.getUpAxisCandidate(1), QBTransform());
    EXPECT_TRUE(camera.isVisible());
    EXPECT_EQ(camera.onDrawViewport(&camera, nullptr, 0), 0);
    EXPECT_EQ(camera.onDrawRender(&camera, nullptr, 2), 0);
}

TEST(ekCamera, SetPositionMovesTheEyeAndOnlyTheTranslation)
{
    ekCamera camera;
    // Without this call the camera transform would still be the identity. Building it first gives
    // the last check something that a premature rebuild would change.
    camera.look();
    const QBTransform before = camera.getCameraTransform();
    camera.setPosition(V3(1, 2, 3));
    EXPECT_EQ(camera.getPosition(), V3(1, 2, 3));
    EXPECT_EQ(camera.getTranslation(), V3(1, 2, 3));
    // The matrix moves the world by the opposite of the eye position, while getTranslation()
    // answers with the position itself.
    EXPECT_EQ(camera.getTranslationMat(), QBTransform::makeTranslation(V3(-1, -2, -3)));
    EXPECT_EQ(camera.getCameraTransform(), before);
}

TEST(ekCamera, EulerAnglesTurnTheViewAsDocumented)
{
    struct Row {
        V3 angles;
        V3 view;
        V3 up;
    };
    const double h = std::sqrt(0.5);
    // The angles are pitch, roll and yaw in x, y and z. Pitch alone gives the view (0, sin, -cos),
    // so 45 degrees looks along (0, h, -h). Roll 30 at level pitch tips up to (sin 30, 0, cos 30).
    const Row rows[] = {
        {V3(0, 0, 0), V3(0, 0, -1), V3(0, 1, 0)},                  // at rest: straight down
        {V3(90, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},                  // the default: level along +y
        {V3(180, 0, 0), V3(0, 0, 1), V3(0, -1, 0)},                // straight up
        {V3(45, 0, 0), V3(0, h, -h), V3(0, h, h)},                 // half way down
        {V3(90, 0, 90), V3(-1, 0, 0), V3(0, 0, 1)},                // yaw turns left
        {V3(90, 0, -90), V3(1, 0, 0), V3(0, 0, 1)},                // and right
        {V3(90, 30, 0), V3(0, 1, 0), V3(0.5, 0, std::sqrt(0.75))}, // roll about the view
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.angles.x << ", " << row.angles.y << ", " << row.angles.z);
        ekCamera camera;
        camera.setPosition(V3(1, 2, 3));
        camera.setAngles(row.angles);
        camera.look();
        const QBTransform& view = camera.getCameraTransform();
        EXPECT_TRUE(nearVector(view.getView(), row.view, 1e-12));
        EXPECT_TRUE(nearVector(view.getUp(), row.up, 1e-12));
        EXPECT_TRUE(nearVector(view.getSide(), row.view.cross(row.up), 1e-12));
        // A view transform carries the eye to the origin, which ties the translation to the
        // rotation: with the two applied in the wrong order, this point would land elsewhere.
        EXPECT_TRUE(nearVector(view * V3(1, 2, 3), V3(0, 0, 0), 1e-12));
        // look() derives the rest from the camera transform.
        EXPECT_TRUE(view.getInverse().equals(camera.getInvModelViewMat(), 1e-12));
        // No projection was set, so it is still the identity and the combined matrix has to equal
        // the view alone.
        EXPECT_TRUE(camera.getCameraModelViewProjectionMat().equals(QBProjection(view), 1e-12));
        EXPECT_TRUE(nearVector(camera.getInvModelViewMat() * V3(0, 0, -1), V3(1, 2, 3) + row.view, 1e-12));
    }
}

TEST(ekCamera, LookAtFacesTheTargetAndItsAnglesRebuildTheSameRotation)
{
    struct Row {
        V3 eye;
        V3 target;
        V3 up;
        bool anglesKnown;
        V3 angles;
    };
    // Only the first three rows have angles that can be read off by hand; the others rely on the
    // rebuild below. The second looks straight down, where +z would be parallel to the view, so
    // its up vector is +y.
    const Row rows[] = {
        {V3(0, 0, 0), V3(0, 10, 0), V3(0, 0, 1), true, V3(90, 0, 0)},
        {V3(1, 2, 3), V3(1, 2, -5), V3(0, 1, 0), true, V3(0, 0, 0)},
        {V3(0, 0, 0), V3(-3, 0, 0), V3(0, 0, 1), true, V3(90, 0, 90)},
        {V3(1, 1, 1), V3(4, -2, 3), V3(0, 0, 1), false, V3()},
        {V3(-2, 5, 0), V3(3, 1, -4), V3(0.3, -0.2, 1), false, V3()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "target " << row.target.x << ", " << row.target.y << ", " << row.target.z);
        ekCamera camera;
        camera.lookAt(row.eye, row.target, row.up);
        const QBRotationMatrix rotation = camera.getRotationMat();
        const V3 forward = (row.target - row.eye).normalized();
        EXPECT_TRUE(nearVector(rotation.getView(), forward, 1e-12));
        EXPECT_NEAR(rotation.getUp().dot(row.up.cross(forward)), 0.0, 1e-12)
            << "up lies in the plane of up and view";
        // The plane check above would also pass for an upside-down camera; the sign rules that
        // out.
        EXPECT_GT(rotation.getUp().dot(row.up), 0.0);
        if (row.anglesKnown) {
            EXPECT_TRUE(nearVector(camera.getEulerAngle(), row.angles, 1e-9));
        }
        // Nothing derived is rebuilt until look().
        EXPECT_EQ(camera.getCameraTransform(), QBTransform());
        camera.look();
        // look() builds the rotation anew from the stored angles, so agreement here proves that
        // lookAt() extracted the angles that belong to its rotation.
        EXPECT_TRUE(camera.getRotationMat().equals(rotation, 1e-12));
        EXPECT_TRUE(nearVector(camera.getCameraTransform().getView(), forward, 1e-12));
        EXPECT_TRUE(nearVector(camera.getCameraTransform() * row.eye, V3(0, 0, 0), 1e-12));
        // The common types agree with the camera's conversion both ways.
        EXPECT_TRUE(ekCamera::viewRotationOfEulerAngles(camera.getEulerAngle()).equals(rotation, 1e-12));
        const V3 radians = camera.getEulerAngle() * Engine::DEG2RAD;
        // The camera rotation goes from world to eye, and its transpose is its inverse, the
        // orientation in the world. Read from the right, the product applies pitch first, then
        // roll, then yaw.
        EXPECT_TRUE(rotation.getTransposed().equals(QBRotationMatrix::rotZ(radians.z) *
                                                        QBRotationMatrix::rotY(radians.y) *
                                                        QBRotationMatrix::rotX(radians.x),
                                                    1e-12));
    }
}

TEST(ekCamera, SetFromVectorsTakesSideBackAndUp)
{
    ekCamera camera;
    // The second argument points backwards, so getView() returns it negated: (0, -1, 0) in, (0, 1,
    // 0) out. The three vectors are right-handed, since side cross up equals back.
    camera.setFromVectors(V3(1, 0, 0), V3(0, -1, 0), V3(0, 0, 1));
    const QBRotationMatrix& r = camera.getRotationMat();
    EXPECT_EQ(r.getSide(), V3(1, 0, 0));
    EXPECT_EQ(r.getUp(), V3(0, 0, 1));
    EXPECT_EQ(r.getView(), V3(0, 1, 0));
    EXPECT_TRUE(nearVector(camera.getEulerAngle(), V3(90, 0, 0), 1e-12));
    EXPECT_EQ(camera.getTranslationMat(), QBTransform());
}

TEST(ekCamera, MovesFollowTheRotationAndGoThroughSetPosition)
{
    ekCamera camera;
    // The moves read the rotation matrix, which is the identity on a new camera. Without look()
    // forward would not yet be +y.
    camera.look(); // looking along +y, +z up, +x to the right
    camera.moveForward(2.0f);
    EXPECT_TRUE(nearVector(camera.getPosition(), V3(0, 2, 0), 1e-12));
    camera.moveSideward(1.0f);
    EXPECT_TRUE(nearVector(camera.getPosition(), V3(1, 2, 0), 1e-12));
    camera.moveUpward(3.0f);
    EXPECT_TRUE(nearVector(camera.getPosition(), V3(1, 2, 3), 1e-12));
    // Each move adds to the position before it, and the translation matrix has to follow as its
    // negative, or the next look() would build the view from an old place.
    EXPECT_TRUE(nearVector(camera.getTranslationMat().getTranslation(), V3(-1, -2, -3), 1e-12));
}

TEST(ekCamera, SetAnglesWrapsAndCountsTurns)
{
    // The pitches are set one after another on the same camera. The other fields are expected
    // after the last call; previous is the angle held before that call, without its counted turns.
    struct Row {
        const char* what;
        std::vector<double> pitches;
        double pitch;
        int turns;
        double previous;
    };
    // Doubles of this size are much further apart than 360, so subtracting 360 repeatedly would
    // never change the value. The remainder has to be taken in one step.
    const double huge = std::fmod(3.7e299, 360.0); // 136
    // Input is reduced to one turn, then a jump across 0 adds or removes a turn: 1 after 359
    // becomes 1 + 360 = 361, and 359 after 1 becomes -1. Whole turns inside one value are not
    // counted, so 725 gives 5 with counter 0. A tiny negative angle becomes 0 instead of nearly
    // 360, and values that are not finite become 0 too.
    const Row rows[] = {
        {"359 then 1 crosses 360 upwards", {359, 1}, 361, 1, 359},
        {"1 then 359 crosses 0 downwards", {1, 359}, -1, -1, 1},
        {"back and forth", {359, 1, 359}, 359, 0, 1},
        {"-0.0005", {-0.0005}, 0, 0, 90},
        {"360", {360}, 0, 0, 90},
        {"-90", {-90}, 270, 0, 90},
        {"725", {725}, 5, 0, 90},
        {"infinity", {std::numeric_limits<double>::infinity()}, 0, 0, 90},
        {"NaN", {std::numeric_limits<double>::quiet_NaN()}, 0, 0, 90},
        {"3.7e299 reduces at once", {3.7e299}, huge, 0, 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ekCamera camera;
        for (double pitch : row.pitches) {
            camera.setAngles(V3(pitch, 0, 0));
        }
        EXPECT_DOUBLE_EQ(camera.getEulerAngle().x, row.pitch);
        EXPECT_EQ(camera.getTurnCounterX(), row.turns);
        EXPECT_DOUBLE_EQ(camera.getPreviousEulerAngle().x, row.previous);
        EXPECT_EQ(camera.getTurnCounterY(), 0);
        EXPECT_EQ(camera.getTurnCounterZ(), 0);
    }

    // Each axis counts for itself.
    ekCamera camera;
    // The y angle goes from its starting 0 to 300 without counting a turn, so a large step alone
    // is not a crossing. Going from 350 to 10 does count, giving 370, and z from 10 to 350 counts
    // downwards, giving -10.
    camera.setAngles(V3(90, 300, 10));
    camera.setAngles(V3(90, 350, 10));
    camera.setAngles(V3(90, 10, 350));
    EXPECT_EQ(camera.getEulerAngle(), V3(90, 370, -10));
    EXPECT_EQ(camera.getTurnCounterY(), 1);
    EXPECT_EQ(camera.getTurnCounterZ(), -1);
}

TEST(ekCamera, MouseMoveTurnsByTheSensitivityAndKeepsPitchAndYawInRange)
{
    struct Row {
        int dx;
        int dy;
        double pitch;
        double yaw;
    };
    // 0.2f widened to double is slightly more than 0.2, so a plain 0.2 would fail the exact
    // comparison below.
    const double step = static_cast<double>(0.2f); // the products are taken in float
    // Moving down raises the pitch: 90 + 200 is held at 179, and 90 - 200 at 1. Moving right
    // lowers the yaw. The INT_MIN row has no positive int counterpart, so the sign may only be
    // changed after the conversion to float; its yaw stays far above 360, as only values in [-180,
    // 0) are adjusted.
    const Row rows[] = {
        {0, 1000, 179, 0},
        {0, -1000, 1, 0},
        {0, 1, 90 + step, 0},
        {100, 0, 90, 360 - static_cast<double>(100 * 0.2f)}, // -20 is lifted into [0, 360)
        {-100, 0, 90, static_cast<double>(100 * 0.2f)},
        {1000, 0, 90, -static_cast<double>(1000 * 0.2f)}, // -200 lies outside [-180, 0)
        {INT_MIN, 0, 90, static_cast<double>(2147483648.0f * 0.2f)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.dx << ", " << row.dy);
        ekCamera camera;
        camera.mouseMove(row.dx, row.dy);
        EXPECT_DOUBLE_EQ(camera.getEulerAngle().x, row.pitch);
        EXPECT_DOUBLE_EQ(camera.getEulerAngle().z, row.yaw);
        EXPECT_EQ(camera.getEulerAngle().y, 0.0);
    }
}

TEST(ekCamera, LimitsClampPitchAndLiftNegativeYaw)
{
    struct Row {
        float pitch;
        float yaw;
        double limitedPitch;
        double limitedYaw;
    };
    // Pitch is held within [1, 179]. Yaw gains 360 only from -180 up to just below 0, so -0.5
    // becomes 359.5 while -181 stays as it is.
    const Row rows[] = {
        {200, -180, 179, 180}, {-5, -0.5f, 1, 359.5}, {90, -181, 90, -181},
        {1, 0, 1, 0},          {179, 359, 179, 359},
    };
    for (const Row& row : rows) {
        ekCamera camera;
        camera.setPitch(row.pitch);
        camera.setYaw(row.yaw);
        // The setters store the value as given, so 200 stays in the pitch until the limit
        // functions are called.
        camera.limitPitch();
        camera.limitYaw();
        EXPECT_DOUBLE_EQ(camera.getEulerAngle().x, row.limitedPitch);
        EXPECT_DOUBLE_EQ(camera.getEulerAngle().z, row.limitedYaw);
    }
    ekCamera camera;
    camera.increasePitch(10);
    camera.increaseRoll(5);
    camera.rotateView(-30);
    // Roll is 5 at this point and is replaced by its double, 10, not added to. The yaw of -30 also
    // stays negative, because rotateView() applies no limit.
    camera.setRoll(camera.getEulerAngle().y * 2);
    EXPECT_EQ(camera.getEulerAngle(), V3(100, 10, -30));
}

TEST(ekCamera, PerspectiveMeasuresTheFieldOfViewFromTheAxis)
{
    for (double fov : {45.0, 30.0, 60.0}) {
        SCOPED_TRACE(fov);
        ekCamera camera;
        camera.setPerspective(fov, 2.0, kNear, kFar);
        const QBProjection& p = camera.getProjectionMatrix();
        // The angle runs from the axis to the top edge, so the tangent is taken of the whole angle
        // and not of half of it as in gluPerspective. At 30 degrees the vertical scale is 1 /
        // 0.577 = 1.732, and the horizontal one is half that for a ratio of 2.
        const double t = std::tan(fov * Engine::DEG2RAD);
        EXPECT_DOUBLE_EQ(p.submat(1, 1), 1.0 / t);
        EXPECT_DOUBLE_EQ(p.submat(0, 0), 1.0 / (2.0 * t));
        EXPECT_DOUBLE_EQ(p.submat(2, 2), -(kFar + kNear) / (kFar - kNear));
        EXPECT_DOUBLE_EQ(p.submat(2, 3), -2.0 * kFar * kNear / (kFar - kNear));
        EXPECT_EQ(p.submat(3, 2), -1.0);
        EXPECT_EQ(p.submat(3, 3), 0.0);
        EXPECT_EQ(p.submat(0, 2), 0.0);
        EXPECT_EQ(p.submat(1, 2), 0.0);
        // The top edge of the near plane lies near * tan(fov) above the axis.
        const V4 clip = p * V4(0, 3 * t, -3, 1);
        // Three units ahead the top edge is 3t above the axis: clip y is 3t / t = 3 and w is 3,
        // hence exactly 1.
        EXPECT_NEAR(clip.y / clip.w, 1.0, 1e-12);
        EXPECT_FLOAT_EQ(camera.getFov(), static_cast<float>(fov));
        EXPECT_EQ(camera.getRatio(), 2.0f);
        EXPECT_EQ(camera.getNearClipPlane(), 1.0f);
        EXPECT_EQ(camera.getFarClipPlane(), 101.0f);
    }
}

TEST(ekCamera, FrustumAndOrthographicFormsAndWhatTheyStore)
{
    ekCamera camera;
    // Planes 2 and 50 differ from the 1 and 11 passed next, so the checks below show which call's
    // values are still stored.
    camera.setPerspective(45.0, 1.5, 2.0, 50.0);
    camera.setPerspective(-1, 3, -2, 1, 1, 11);
    EXPECT_TRUE(
        camera.getProjectionMatrix().equals(tessaline::test::perspective(-1, 3, -2, 1, 1, 11), 1e-15));
    // The general frustum stores no planes and no field of view.
    EXPECT_EQ(camera.getNearClipPlane(), 2.0f);
    EXPECT_EQ(camera.getFarClipPlane(), 50.0f);
    EXPECT_EQ(camera.getFov(), 45.0f);

    camera.setOrthoCam(-4, 2, -1, 3, 0.5, 20);
    EXPECT_TRUE(
        camera.getProjectionMatrix().equals(tessaline::test::orthographic(-4, 2, -1, 3, 0.5, 20), 1e-15));
    EXPECT_EQ(camera.getNearClipPlane(), 0.5f);
    EXPECT_EQ(camera.getFarClipPlane(), 20.0f);
    // The orthographic form replaces the stored planes but leaves the field of view from the first
    // call.
    EXPECT_EQ(camera.getFov(), 45.0f);

    // The box spans z from -10 to 10 in eye space. As distances ahead of the eye that is near -10
    // and far 10, so the near plane lies behind the eye and the stored value is negative.
    camera.setOrthoCam(QBBox(V3(-4, -1, -10), V3(2, 3, 10)));
    EXPECT_TRUE(
        camera.getProjectionMatrix().equals(tessaline::test::orthographic(-4, 2, -1, 3, -10, 10), 1e-15));
    EXPECT_EQ(camera.getNearClipPlane(), -10.0f);
}

TEST(ekCamera, WindowMappingFollowsEachOverloadsFlipRule)
{
    // The overloads differ in argument type and in how they treat the flag, so each row wraps its
    // own call.
    struct Row {
        const char* what;
        std::function<V2f(const ekCamera&)> project;
        V2f expected;
    };
    using V4f = QBVector4T<float>;
    using V3f = QBVector3T<float>;
    // With identity matrices (0.5, -0.5) lands at 0.75 * 800 = 600 and 0.25 * 600 = 150, or 600 -
    // 150 = 450 when flipped. The homogeneous point (1, 1, 0, 2) is divided by 2 first and gives
    // (600, 450). The three-component forms count rows from the top whatever the flag says, and w
    // = 0 gives (0, 0) even when flipped.
    const Row rows[] = {
        {"centre", [](const ekCamera& c) { return c.projectCamera(V4(0, 0, 0, 1), false); }, {400, 300}},
        {"centre flipped",
         [](const ekCamera& c) { return c.projectCamera(V4(0, 0, 0, 1), true); },
         {400, 300}},
        {"corner", [](const ekCamera& c) { return c.projectCamera(V4(1, 1, 0, 1), false); }, {800, 600}},
        {"corner flipped", [](const ekCamera& c) { return c.projectCamera(V4(1, 1, 0, 1), true); }, {800, 0}},
        {"float corner",
         [](const ekCamera& c) { return c.projectCamera(V4f(1, 1, 0, 1), false); },
         {800, 600}},
        {"inner point",
         [](const ekCamera& c) { return c.projectCamera(V4(0.5, -0.5, 0, 1), false); },
         {600, 150}},
        {"inner point flipped",
         [](const ekCamera& c) { return c.projectCamera(V4(0.5, -0.5, 0, 1), true); },
         {600, 450}},
        {"homogeneous", [](const ekCamera& c) { return c.projectCamera(V4(1, 1, 0, 2), false); }, {600, 450}},
        {"three components flip anyway",
         [](const ekCamera& c) { return c.projectCamera(V3(1, 1, 0), false); },
         {800, 0}},
        {"three components flipped",
         [](const ekCamera& c) { return c.projectCamera(V3(1, 1, 0), true); },
         {800, 0}},
        {"three floats flip anyway",
         [](const ekCamera& c) { return c.projectCamera(V3f(1, 1, 0), false); },
         {800, 0}},
        {"w = 0", [](const ekCamera& c) { return c.projectCamera(V4(1, 1, 0, 0), true); }, {0, 0}},
        {"global corner",
         [](const ekCamera& c) { return c.projectCameraWithGlobalTransform(V4(1, 1, 0, 1), false); },
         {800, 600}},
        {"global float corner flipped",
         [](const ekCamera& c) { return c.projectCameraWithGlobalTransform(V4f(1, 1, 0, 1), true); },
         {800, 0}},
        {"global three components flip anyway",
         [](const ekCamera& c) { return c.projectCameraWithGlobalTransform(V3(1, 1, 0), false); },
         {800, 0}},
        {"global three floats flip anyway",
         [](const ekCamera& c) { return c.projectCameraWithGlobalTransform(V3f(1, 1, 0), false); },
         {800, 0}},
        {"global w = 0",
         [](const ekCamera& c) { return c.projectCameraWithGlobalTransform(V4(1, 1, 0, 0), false); },
         {0, 0}},
    };
    // The global transform of this camera is the identity too, so the global variants must give
    // the same positions as the plain ones.
    const ekCamera camera = identityCamera();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(nearWindow(row.project(camera), row.expected));
    }
}

TEST(ekCamera, PointsInTheEyePlaneHaveNoWindowPosition)
{
    const ekCamera camera = perspectiveCamera();
    // The perspective projection sets clip w to -z, so this ordinary point with w = 1 ends up with
    // clip w 0 and cannot be divided.
    const V4 inEyePlane(1, 1, 0, 1);
    EXPECT_TRUE(nearWindow(camera.projectCamera(inEyePlane, false), {0, 0}));
    // A depth of 1 puts such a point at the far end of the range, although its window position is
    // only the placeholder (0, 0).
    EXPECT_EQ(camera.getDeviceCoordinates(inEyePlane, false), V3(0, 0, 1));
    int x = -1;
    int y = -1;
    EXPECT_FALSE(camera.project(V3(1, 1, 0), x, y, false));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Just off the eye plane the position exists but does not fit an int.
    EXPECT_FALSE(camera.project(V3(1, 0, -1e-300), x, y, false));
    EXPECT_EQ(x, 0);
}

TEST(ekCamera, DeviceCoordinatesCarryTheDepth)
{
    const ekCamera camera = perspectiveCamera();
    // Depth runs from 0 on the near plane to 1 on the far plane, unlike the normalised range of -1
    // to 1.
    EXPECT_TRUE(nearVector(camera.getDeviceCoordinates(V4(0, 0, -kNear, 1), false), V3(400, 300, 0), 1e-9));
    EXPECT_TRUE(nearVector(camera.getDeviceCoordinates(V4(0, 0, -kFar, 1), false), V3(400, 300, 1), 1e-9));
    // 45 degrees to the top edge: (0, 5, -5) lies on it.
    const V3 onTopEdge = camera.getDeviceCoordinates(V4(0, 5, -5, 1), true);
    EXPECT_NEAR(onTopEdge.x, 400, 1e-9);
    EXPECT_NEAR(onTopEdge.y, 0, 1e-9);
    EXPECT_GT(onTopEdge.z, 0.0);
    EXPECT_LT(onTopEdge.z, 1.0);
}

TEST(ekCamera, ProjectTruncatesTowardZero)
{
    struct Row {
        V3 point;
        bool flip;
        int x;
        int y;
    };
    // Identity matrices: window x = (p.x + 1) * 400, y = (p.y + 1) * 300.
    const Row rows[] = {
        {V3(0.00175, -0.5, 0), false, 400, 150}, // 400.7 -> 400
        {V3(0.00175, -0.5, 0), true, 400, 450},
        {V3(-1.00125, 0, 0), false, 0, 300}, // -0.5 -> 0, not -1
    };
    const ekCamera camera = identityCamera();
    for (const Row& row : rows) {
        // These values match no expected result, so a coordinate that project() failed to write
        // would show.
        int x = -99;
        int y = -99;
        EXPECT_TRUE(camera.project(row.point, x, y, row.flip));
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
    }
}

TEST(ekCamera, ViewportBoundsSpanTheFlippedCorners)
{
    const ekCamera camera = identityCamera();
    // The y range 0 to 0.5 projects to 300 and 450, which flip to 300 and 150. The flip swaps the
    // ends, so the minimum has to come from the projected corners and not from the box minimum.
    const QBBox2D bounds = camera.toViewportBounds(QBBox(V3(-0.5, 0, 0), V3(0.5, 0.5, 0.5)));
    EXPECT_DOUBLE_EQ(bounds.getMin().x, 200);
    EXPECT_DOUBLE_EQ(bounds.getMax().x, 600);
    EXPECT_DOUBLE_EQ(bounds.getMin().y, 150);
    EXPECT_DOUBLE_EQ(bounds.getMax().y, 300);
    EXPECT_TRUE(camera.toViewportBounds(QBBox()).isEmpty());
}

TEST(ekCamera, UnprojectionInvertsTheWindowMappingOrFailsWithTheOrigin)
{
    struct Row {
        const char* what;
        std::function<V3(const ekCamera&, bool&)> unproject;
        bool ok;
        V3 expected;
    };
    // Position and depth are first mapped back to [-1, 1]: (800, 600, 1) becomes (1, 1, 1). A w of
    // 2 then halves the result to 0.5 each, which is why a w of 0 or close to it has no answer and
    // fails. As in projection, the three-component forms flip whatever the flag says.
    const Row rows[] = {
        {"centre",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(400, 300, 0.5, 1), ok, false); }, true,
         V3(0, 0, 0)},
        {"far corner",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(800, 600, 1, 1), ok, false); }, true,
         V3(1, 1, 1)},
        {"top row flipped",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(400, 0, 0.5, 1), ok, true); }, true,
         V3(0, 1, 0)},
        {"bottom row",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(400, 0, 0.5, 1), ok, false); }, true,
         V3(0, -1, 0)},
        {"three components flip anyway",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V3(400, 0, 0.5), ok, false); }, true,
         V3(0, 1, 0)},
        {"homogeneous w",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(800, 600, 1, 2), ok, false); }, true,
         V3(0.5, 0.5, 0.5)},
        {"global",
         [](const ekCamera& c, bool& ok) {
             return c.unProjectCameraWithGlobalTransform(V3(800, 0, 1), ok, false);
         },
         true, V3(1, 1, 1)},
        {"w = 0",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(800, 600, 1, 0), ok, false); }, false,
         V3()},
        {"w below the limit",
         [](const ekCamera& c, bool& ok) { return c.unProjectCamera(V4(800, 600, 1, 1e-9), ok, false); },
         false, V3()},
        {"global w = 0",
         [](const ekCamera& c, bool& ok) {
             return c.unProjectCameraWithGlobalTransform(V4(800, 600, 1, 0), ok, false);
         },
         false, V3()},
    };
    const ekCamera camera = identityCamera();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starting from the opposite of the expected value proves that the call writes the flag on
        // success as well as on failure.
        bool ok = !row.ok;
        const V3 point = row.unproject(camera, ok);
        EXPECT_EQ(ok, row.ok);
        EXPECT_TRUE(nearVector(point, row.expected, 1e-12));
    }
}

TEST(ekCamera, UnprojectionFailsWithoutAWindowOrAnInverse)
{
    // Width and height are set to 0 in turn, since mapping a pixel back divides by both and either
    // one alone must make it fail.
    for (int side = 0; side < 2; ++side) {
        ekCamera camera = identityCamera();
        if (side == 0) {
            camera.setCameraWidth(0);
        } else {
            camera.setCameraHeight(0);
        }
        bool ok = true;
        EXPECT_EQ(camera.unProjectCamera(V4(0, 0, 0.5, 1), ok, false), V3(0, 0, 0));
        EXPECT_FALSE(ok);
        V3 origin(9, 9, 9);
        V3 direction(9, 9, 9);
        camera.createRay(0, 0, origin, direction);
        // createRay() has no success flag; a direction of zero length, written over the old value,
        // is how a caller can tell that there is no ray.
        EXPECT_EQ(direction, V3(0, 0, 0));
    }
    // A projection of zeros flattens everything: no point can be recovered.
    ekCamera camera = identityCamera();
    QBProjection flat;
    for (int i = 0; i < 4; ++i) {
        // A new projection is the identity, so clearing the diagonal leaves a matrix of zeros,
        // which has no inverse.
        flat.submat(i, i) = 0.0;
    }
    camera.setFromMatrices(flat, QBTransform());
    bool ok = true;
    EXPECT_EQ(camera.unProjectCamera(V4(400, 300, 0.5, 1), ok, false), V3(0, 0, 0));
    EXPECT_FALSE(ok);
    // The flag is false from the call before and has to be raised again, or the next check would
    // pass without the global variant doing anything.
    ok = true;
    camera.unProjectCameraWithGlobalTransform(V4(400, 300, 0.5, 1), ok, false);
    EXPECT_FALSE(ok);
}

TEST(ekCamera, UnprojectingTheWindowCentreOfACameraAtTheOriginLiesOnItsAxis)
{
    // Depth 0.5 is normalised z 0: eye z = -2 far near / (far + near).
    const double depth = 2.0 * kFar * kNear / (kFar + kNear);
    bool ok = false;
    const ekCamera lookingDown = perspectiveCamera();
    EXPECT_TRUE(
        nearVector(lookingDown.unProjectCamera(V4(400, 300, 0.5, 1), ok, false), V3(0, 0, -depth), 1e-9));
    EXPECT_TRUE(ok);

    // The default camera looks along +y once look() has built its matrices.
    ekCamera level;
    level.setViewPort(800, 600);
    level.setPerspective(45.0, 800.0 / 600.0, kNear, kFar);
    // The projection has to be in place before this call, which combines it with the view into the
    // matrices that unprojection relies on.
    level.look();
    ok = false;
    EXPECT_TRUE(nearVector(level.unProjectCamera(V3(400, 300, 0.5), ok, true), V3(0, depth, 0), 1e-9));
    EXPECT_TRUE(ok);
}

TEST(ekCamera, CreateRayRunsFromTheNearPlaneTowardsTheFarPlane)
{
    const ekCamera camera = perspectiveCamera();
    V3 origin;
    V3 direction;
    camera.createRay(400, 300, origin, direction);
    // The ray starts on the near plane, one unit ahead, and not at the eye. Its direction has
    // length 1, so a parameter along it is a distance from the near plane.
    EXPECT_TRUE(nearVector(origin, V3(0, 0, -kNear), 1e-12));
    EXPECT_TRUE(nearVector(direction, V3(0, 0, -1), 1e-12));

    // Row 0 is the top of the window: 45 degrees above the axis.
    camera.createRay(400, 0, origin, direction);
    // The top edge rises one unit per unit ahead, so the near plane's top lies at y 1, z -1. This
    // also shows that rays count rows from the top.
    EXPECT_TRUE(nearVector(origin, V3(0, kNear, -kNear), 1e-9));
    EXPECT_TRUE(nearVector(direction, V3(0, std::sqrt(0.5), -std::sqrt(0.5)), 1e-12));
}

TEST(ekCamera, UpAxisCandidatesShowOneDataAxisUpwardsEach)
{
    struct Row {
        int code;
        V3 screenUp;     // the data axis that shows upwards to a camera at rest
        V3 towardViewer; // the data axis that points out of the screen
    };
    const Row rows[] = {
        {1, V3(0, 1, 0), V3(0, 0, 1)},   {2, V3(0, -1, 0), V3(0, 0, 1)},  {3, V3(1, 0, 0), V3(0, -1, 0)},
        {4, V3(-1, 0, 0), V3(0, -1, 0)}, {5, V3(0, 0, -1), V3(0, -1, 0)}, {6, V3(0, 0, 1), V3(0, -1, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        TestCamera camera;
        const QBTransform& candidate = camera.getUpAxisCandidate(row.code);
        EXPECT_TRUE(nearVector(candidate.getUp(), row.screenUp, 1e-12));
        EXPECT_TRUE(nearVector(-candidate.getView(), row.towardViewer, 1e-12));
        // A determinant of 1 excludes a mirrored axis swap, which could satisfy the two direction
        // checks and still show the data reversed sideways.
        EXPECT_NEAR(candidate.getRotation().determinant(), 1.0, 1e-12);
        EXPECT_EQ(candidate.getTranslation(), V3(0, 0, 0));

        // Through the global matrices of a camera at rest the axis lands above the window centre.
        camera.setGlobalWorldTransformMat(candidate);
        camera.setViewPort(800, 600);
        camera.setFromMatrices(tessaline::test::orthographic(-10, 10, -7.5, 7.5, -100, 100), QBTransform());
        // Five units up in a view 7.5 high above its centre is 2/3 in normalised y, so the row is
        // (1 + 2/3) / 2 * 600 = 500, counted from the bottom.
        EXPECT_TRUE(nearWindow(camera.projectCameraWithGlobalTransform(V4(row.screenUp * 5.0, 1), false),
                               {400, 500}));
        // The view is the identity here, so the combined transform has to be the candidate itself,
        // without rounding.
        EXPECT_TRUE(camera.getCameraTransformWithGlobalTransform().equals(candidate, 0.0));
    }

    // The capture has to exist before the faulty code is passed, or the message would be missed.
    // An unknown code is reported and answered with the identity instead of failing.
    tessaline::test::LogCapture log;
    TestCamera camera;
    EXPECT_EQ(camera.getUpAxisCandidate(7), QBTransform());
    EXPECT_TRUE(log.contains(
        L"Error --> ekCamera::getUpAxisCandidate(): expected an up-axis code from 1 to 6, got 7"));
}

TEST(ekCamera, GlobalRaysAndPointsAreInDataCoordinates)
{
    auto camera = perspectiveCamera<TestCamera>();
    // Data with +z up (candidate 6) seen by a camera at rest: the camera's -z is the data's +y.
    camera.setGlobalWorldTransformMat(camera.getUpAxisCandidate(6));
    // Passing the same matrices in again derives the global ones from the transform just set; the
    // helper derived them while it was still the identity.
    camera.setFromMatrices(camera.getProjectionMatrix(), QBTransform());
    V3 origin;
    V3 direction;
    camera.createRayWithGlobalTransform(400, 300, origin, direction);
    EXPECT_TRUE(nearVector(origin, V3(0, kNear, 0), 1e-12));
    EXPECT_TRUE(nearVector(direction, V3(0, 1, 0), 1e-12));
    // The plain ray ignores the global transform and stays in the camera's own world, so the two
    // kinds of ray must not be mixed.
    camera.createRay(400, 300, origin, direction);
    EXPECT_TRUE(nearVector(direction, V3(0, 0, -1), 1e-12));
}

TEST(ekCamera, SetFromMatricesDerivesBothCombinedMatricesAndFrusta)
{
    auto camera = TestCamera();
    // Position and angles that do not match the view loaded below make it visible if
    // setFromMatrices() overwrites them.
    camera.setPosition(V3(7, 8, 9));
    camera.setAngles(V3(30, 0, 0));
    const QBRotationMatrix rotationBefore = camera.getRotationMat();
    const QBTransform translationBefore = camera.getTranslationMat();
    const QBTransform global(QBRotationMatrix::rotX(0.3), V3(1, 0, 0));
    camera.setGlobalWorldTransformMat(global);

    const QBProjection projection = tessaline::test::perspective(-1, 1, -0.75, 0.75, 1, 50);
    // Rotation about two axes plus an offset makes the order of the products matter; with simpler
    // matrices a swapped view and global transform could go unnoticed.
    const QBTransform view(QBRotationMatrix::rotY(0.4) * QBRotationMatrix::rotZ(-0.2), V3(0.5, -1, -3));
    camera.setFromMatrices(projection, view);

    EXPECT_TRUE(camera.getProjectionMatrix().equals(projection, 0.0));
    EXPECT_EQ(camera.getCameraTransform(), view);
    EXPECT_TRUE(camera.getInvModelViewMat().equals(view.getInverse(), 1e-12));
    const QBProjection combined = projection * QBProjection(view);
    EXPECT_TRUE(camera.getCameraModelViewProjectionMat().equals(combined, 1e-12));
    EXPECT_TRUE((camera.getInvModelViewProjectionMat() * combined).equals(QBProjection(), 1e-12));
    // The global transform stands on the right, so it acts on a data point first and the view acts
    // on the result.
    EXPECT_TRUE(camera.getCameraTransformWithGlobalTransform().equals(view * global, 1e-12));
    const QBProjection combinedGlobal = projection * QBProjection(view * global);
    EXPECT_TRUE(camera.getModelViewProjectionWithGlobalTransform().equals(combinedGlobal, 1e-12));
    EXPECT_TRUE((camera.getInvModelViewProjectionWithGlobalTransform() * combinedGlobal)
                    .equals(QBProjection(), 1e-12));

    // The expected planes are built from the test's own products, which checks that each frustum
    // belongs to the right combined matrix and not merely that both were filled.
    Engine::ekFrustum expected;
    expected.setFrustum(combined);
    Engine::ekFrustum expectedGlobal;
    expectedGlobal.setFrustum(combinedGlobal);
    for (int i = 0; i < Engine::ekFrustum::kPlaneSlots; ++i) {
        EXPECT_TRUE(camera.getFrustum().getPlaneAt(i).equals(expected.getPlaneAt(i), 1e-12));
        EXPECT_TRUE(
            camera.getFrustumWithGlobalTransform().getPlaneAt(i).equals(expectedGlobal.getPlaneAt(i), 1e-12));
    }
    // A loaded camera keeps its own rotation, translation, angles and position.
    EXPECT_EQ(camera.getRotationMat(), rotationBefore);
    EXPECT_EQ(camera.getTranslationMat(), translationBefore);
    EXPECT_EQ(camera.getEulerAngle(), V3(30, 0, 0));
    EXPECT_EQ(camera.getPosition(), V3(7, 8, 9));
}

TEST(ekCamera, SideViewLooksAlongAWorldAxis)
{
    struct Row {
        V3 angles;
        bool side;
    };
    // Both angles matter: pitch 90 with yaw 30 is level but runs diagonally between the axes, so
    // it is no side view. Looking straight down counts as one.
    const Row rows[] = {
        {V3(90, 0, 0), true},  {V3(0, 0, 0), true},    {V3(90, 0, 90), true},
        {V3(45, 0, 0), false}, {V3(90, 0, 30), false},
    };
    for (const Row& row : rows) {
        ekCamera camera;
        camera.setAngles(row.angles);
        // The angles reach the camera's matrices only here, so a query about the view direction
        // has to come after it.
        camera.look();
        EXPECT_EQ(camera.isSideView(), row.side) << row.angles.x << ", " << row.angles.z;
    }
}

TEST(ekCamera, CopiesTakeTheViewButKeepTheirOwnGlobalMatrices)
{
    // The settings differ from those of a new camera, so a member left out of the copy would show
    // its default.
    TestCamera source;
    source.setNodeName(L"camera");
    source.setPosition(V3(1, 2, 3));
    // Yaw goes from 0 to 350, which counts as a turn downwards. This gives the copy a turn counter
    // of -1 to carry over.
    source.setAngles(V3(45, 10, 350));
    source.setUp(V3(0, 1, 0));
    source.setSide(V3(1, 0, 0));
    source.setView(V3(0, 0, -1));
    source.setMouseSensitivity(0.5f);
    source.setCamOffset(V3(4, 5, 6));
    source.setViewPort(640, 480);
    source.setPerspective(30.0, 4.0 / 3.0, 0.5, 200.0);
    source.look();
    source.setGlobalWorldTransformMat(source.getUpAxisCandidate(3));
    // Loading the camera's own matrices again fills the global ones with the new transform.
    // Without it they would not reflect candidate 3, and the checks that the copy has none would
    // prove little.
    source.setFromMatrices(source.getProjectionMatrix(), source.getCameraTransform());

    // onCopy() returns a bare pointer that the caller has to delete; the cast below only borrows
    // it.
    std::unique_ptr<Engine::ekSceneNode> node(source.onCopy());
    auto* copy = dynamic_cast<ekCamera*>(node.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNodeName(), L"camera");
    EXPECT_EQ(copy->getPosition(), V3(1, 2, 3));
    EXPECT_EQ(copy->getEulerAngle(), source.getEulerAngle());
    EXPECT_EQ(copy->getPreviousEulerAngle(), source.getPreviousEulerAngle());
    EXPECT_EQ(copy->getTurnCounterZ(), -1);
    EXPECT_EQ(copy->getUp(), V3(0, 1, 0));
    EXPECT_EQ(copy->getSide(), V3(1, 0, 0));
    EXPECT_EQ(copy->getView(), V3(0, 0, -1));
    EXPECT_EQ(copy->getMouseSensitivity(), 0.5f);
    EXPECT_TRUE(copy->getProjectionMatrix().equals(source.getProjectionMatrix(), 0.0));
    EXPECT_EQ(copy->getTranslationMat(), source.getTranslationMat());
    EXPECT_EQ(copy->getRotationMat(), source.getRotationMat());
    EXPECT_EQ(copy->getCameraTransform(), source.getCameraTransform());
    EXPECT_TRUE(
        copy->getCameraModelViewProjectionMat().equals(source.getCameraModelViewProjectionMat(), 0.0));
    EXPECT_TRUE(copy->getInvModelViewProjectionMat().equals(source.getInvModelViewProjectionMat(), 0.0));
    EXPECT_EQ(copy->getInvModelViewMat(), source.getInvModelViewMat());
    EXPECT_TRUE(copy->getFrustum().getPlaneAt(2).equals(source.getFrustum().getPlaneAt(2), 0.0));
    EXPECT_EQ(copy->getCamOffset(), V3(4, 5, 6));
    EXPECT_EQ(copy->getNearClipPlane(), 0.5f);
    EXPECT_EQ(copy->getFarClipPlane(), 200.0f);
    EXPECT_EQ(copy->getFov(), 30.0f);
    EXPECT_FLOAT_EQ(copy->getRatio(), 4.0f / 3.0f);
    EXPECT_EQ(copy->getCameraWidth(), 640);
    EXPECT_EQ(copy->getCameraHeight(), 480);
    // The copy's unprojection works on the copied matrices.
    bool copyOk = false;
    bool sourceOk = false;
    const V3 copyPoint = copy->unProjectCamera(V3(320, 240, 0), copyOk, true);
    // Both cameras must unproject the pixel alike. This uses the inverse matrix and the window
    // size together, beyond comparing the copied members one by one.
    EXPECT_TRUE(nearVector(copyPoint, source.unProjectCamera(V3(320, 240, 0), sourceOk, true), 1e-12));
    EXPECT_TRUE(copyOk);
    EXPECT_TRUE(sourceOk);

    // From here on the copy is expected to differ from its source: the global transform and the
    // matrices and frustum derived from it are those of a new camera. Whoever needs them in a copy
    // has to set the transform and derive them again.
    EXPECT_EQ(copy->getGlobalWorldTransformMat(), QBTransform());
    EXPECT_EQ(copy->getUpAxisMatrix(), QBTransform());
    EXPECT_TRUE(copy->getModelViewProjectionWithGlobalTransform().equals(QBProjection(), 0.0));
    EXPECT_EQ(copy->getCameraTransformWithGlobalTransform(), QBTransform());
    EXPECT_EQ(copy->getFrustumWithGlobalTransform().getPlaneAt(0), Engine::ekFrustum().getPlaneAt(0));
}

TEST(ekCamera, InterpolatingFlagIsOneProcessWideFlag)
{
    // This relies on no earlier test in the process leaving the flag raised.
    EXPECT_FALSE(ekCamera::isInterPolating());
    ekCamera::setInterPolating(true);
    EXPECT_TRUE(InterPolatingFlag::isInterPolating());
    // Setting through one class and reading through the other shows that both share one flag. It
    // also clears the flag again for tests that run later.
    InterPolatingFlag::setInterPolating(false);
    EXPECT_FALSE(ekCamera::isInterPolating());
}

} // namespace
