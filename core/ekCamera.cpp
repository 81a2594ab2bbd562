/*
 * Implements a camera that turns a position and Euler angles, or matrices given from outside, into
 * the combined matrices used to project points to the window and back. The setters for position,
 * angles and projection only store their part; look() then combines them, so it has to follow them
 * before projections or rays reflect the change. setFromMatrices is the other way in and also
 * fills the second set of matrices, which includes the global world transform. Window mapping uses
 * the size given to setViewPort. The interpolating flag is shared by all cameras.
 */
#include "core/internal/AngleWrap.h"
#include <tessaline/GlobalConstants.h>
#include <tessaline/core/ekCamera.h>

#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Read by any thread (the host's and the loader's draw decisions), written by the animating
// camera: an atomic, no lock.
std::atomic<bool> g_interpolating{false};

// Window position and depth of a homogeneous point: clip = m * point, then the viewport mapping
// of normalised device coordinates (-1 to 1) onto [0, width] x [0, height] and depth onto
// [0, 1]. False for clip w = 0 (a point in the eye plane has no window position).
bool toWindow(const QBProjection& m, const QBVector4T<double>& point, int width, int height, bool flip,
              QBVector3T<double>& window)
{
    const QBVector4T<double> clip = m * point;
    // Only w = 0 is refused. Under a perspective projection a point behind the eye has a negative
    // w and still gets a window position, so success does not mean the point is visible.
    if (clip.w == 0.0) {
        return false;
    }
    // With a width of 800, clip.x = 1 and w = 2 give 0.5 in device coordinates, then 0.25 + 0.5 =
    // 0.75, which is pixel 600.
    window.x = (clip.x * 0.5 / clip.w + 0.5) * width;
    window.y = (clip.y * 0.5 / clip.w + 0.5) * height;
    window.z = clip.z * 0.5 / clip.w + 0.5;
    if (flip) {
        window.y = height - window.y;
    }
    return true;
}

// Gives a default vector for a point in the eye plane, with no sign of the failure; callers that
// must know use project().
QBVector2T<float> projectThrough(const QBProjection& m, const QBVector4T<double>& point, int width,
                                 int height, bool flip)
{
    QBVector3T<double> window;
    if (!toWindow(m, point, width, height, flip, window)) {
        return {};
    }
    return {static_cast<float>(window.x), static_cast<float>(window.y)};
}

// The inverse of the window mapping: window (x, y, depth, w) to normalised device coordinates,
// through the inverse combined matrix, divided by the homogeneous w. Every way this can fail
// gives false and the origin, never a point of NaNs reported as found.
QBVector3T<double> unprojectThrough(const QBProjection& inverse, bool inverseValid,
                                    const QBVector4T<double>& window, int width, int height, bool flip,
                                    bool& ok)
{
    ok = false;
    // Width and height are divisors below, so both must be positive, and the inverse means
    // something only when its flag is set.
    if (width <= 0 || height <= 0 || !inverseValid) {
        return {};
    }
    const double y = flip ? height - window.y : window.y;
    // The reverse of toWindow: with a width of 800, window x = 600 gives 2 * 600 / 800 - 1 = 0.5.
    // The caller's w is passed on unscaled.
    const QBVector4T<double> device(2.0 * window.x / width - 1.0, 2.0 * y / height - 1.0,
                                    2.0 * window.z - 1.0, window.w);
    const QBVector4T<double> q = inverse * device;
    // Written so that a NaN w fails too.
    if (!(std::abs(q.w) >= ekCamera::kMinUnprojectW)) {
        return {};
    }
    const QBVector3T<double> point(q.x / q.w, q.y / q.w, q.z / q.w);
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        return {};
    }
    ok = true;
    return point;
}

// Builds the ray from two unprojected points, at window depth 0 on the near plane and depth 1 on
// the far plane, which works for perspective and orthographic projections alike. The row y counts
// from the top. If either point fails, the direction is the zero vector, so callers can recognise
// an unusable ray.
void rayThrough(const QBProjection& inverse, bool inverseValid, int x, int y, int width, int height,
                QBVector3T<double>& origin, QBVector3T<double>& direction)
{
    bool nearOk = false;
    bool farOk = false;
    origin = unprojectThrough(inverse, inverseValid, QBVector4T<double>(x, y, 0.0, 1.0), width, height, true,
                              nearOk);
    const QBVector3T<double> farPoint = unprojectThrough(
        inverse, inverseValid, QBVector4T<double>(x, y, 1.0, 1.0), width, height, true, farOk);
    // normalized() gives the zero vector when the two points coincide.
    direction = nearOk && farOk ? (farPoint - origin).normalized() : QBVector3T<double>();
}

} // namespace

bool InterPolatingFlag::isInterPolating()
{
    return g_interpolating.load();
}

void InterPolatingFlag::setInterPolating(bool interpolating)
{
    g_interpolating.store(interpolating);
}

ekCamera::ekCamera()
{
    // Sets the up-axis table and the global world transform, which setFromMatrices multiplies into
    // its second set of matrices.
    initUpAxisMatrix();
}

ekCamera::~ekCamera() = default;

void ekCamera::setPosition(const QBVector3T<double>& position)
{
    ekSceneNode::setPosition(position);
    // Keeps the view's translation in step with the node's position. It is negated because the
    // view transform moves the world so that the eye lands at the origin.
    m_translation = QBTransform::makeTranslation(-position);
}

int ekCamera::onDrawViewport(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

int ekCamera::onDrawRender(const ekCamera*, ekHardwareRenderer*, int)
{
    return 0;
}

// The copy is allocated with new and nothing here keeps it, so it belongs to the caller.
ekSceneNode* ekCamera::onCopy()
{
    auto* copy = new ekCamera();
    copy->copyFrom(*this);
    return copy;
}

void ekCamera::updateAll()
{
}

void ekCamera::moveForward(float distance)
{
    // The direction comes from the stored rotation, not from the angles: after mouseMove, look()
    // must run before a move follows the new heading.
    setPosition(getPosition() + m_rotation.getView() * static_cast<double>(distance));
}

void ekCamera::moveSideward(float distance)
{
    setPosition(getPosition() + m_rotation.getSide() * static_cast<double>(distance));
}

// Turns a drag into pitch (x) and yaw (z), scaled by the mouse sensitivity. Only the angles
// change; the matrices follow at the next look().
void ekCamera::mouseMove(int dx, int dy)
{
    // Negating the float, not the int, keeps dx = INT_MIN defined.
    m_eulerAngle.x += static_cast<float>(dy) * m_mouseSensitivity;
    m_eulerAngle.z += -static_cast<float>(dx) * m_mouseSensitivity;
    limitPitch();
    limitYaw();
}

void ekCamera::moveUpward(float distance)
{
    setPosition(getPosition() + m_rotation.getUp() * static_cast<double>(distance));
}

void ekCamera::calcModelviewMat()
{
}

void ekCamera::onSave(CqmpActiveViewport*) const
{
}

QBRotationMatrix ekCamera::viewRotationOfEulerAngles(const QBVector3T<double>& anglesDegrees)
{
    // The angles give the camera's orientation in the world; the inverse of a rotation is its
    // transpose.
    return QBRotationMatrix(anglesDegrees, QBVector3T<double>(1.0, 1.0, 1.0)).getTransposed();
}

// The inverse of viewRotationOfEulerAngles: transposes back to the camera's orientation and
// converts the radians to degrees.
QBVector3T<double> ekCamera::eulerAnglesOfViewRotation(const QBRotationMatrix& worldToEye)
{
    return worldToEye.getTransposed().toEulerAngle() * RAD2DEG;
}

// Rebuilds the view and its derived matrices from the angles, the translation and the projection.
// The rotation is always recomputed from the angles, so any method that sets the rotation directly
// must store matching angles, or this call would discard it. The matrices with the global world
// transform are not touched here.
void ekCamera::look()
{
    m_rotation = viewRotationOfEulerAngles(m_eulerAngle);
    // The translation acts on a point first and the rotation second; swapped, the world would turn
    // about its own origin and not about the eye.
    m_cameraTransform = QBTransform(m_rotation) * m_translation;
    setCombined(m_projection * m_cameraTransform, m_modelViewProjection, m_invModelViewProjection,
                m_invModelViewProjectionValid, m_frustum);
    m_invCameraTransform = m_cameraTransform.getInverse();
}

// For an eye at (0, 0, 5), a target at the origin and up (0, 1, 0), back is (0, 0, 1), side is (1,
// 0, 0) and true up is (0, 1, 0). The up vector must not be parallel to the line of sight: the
// cross product would be zero and the frame would collapse.
void ekCamera::lookAt(const QBVector3T<double>& eye, const QBVector3T<double>& target,
                      const QBVector3T<double>& up)
{
    // back is the eye's +z (the camera looks along -z); side and true up complete a right-handed
    // frame. normalized() turns a zero-length vector into the zero vector.
    const QBVector3T<double> back = (eye - target).normalized();
    const QBVector3T<double> side = up.cross(back).normalized();
    const QBVector3T<double> trueUp = back.cross(side).normalized();
    m_rotation = QBRotationMatrix(side, trueUp, -back);
    m_translation = QBTransform::makeTranslation(-eye);
    // Stored so that the next look(), which starts from the angles, arrives at this rotation
    // again.
    m_eulerAngle = eulerAnglesOfViewRotation(m_rotation);
}

// Takes the three vectors as they are, without normalising them, so they must already be
// perpendicular and of unit length. The translation stays as it was.
void ekCamera::setFromVectors(const QBVector3T<double>& side, const QBVector3T<double>& back,
                              const QBVector3T<double>& up)
{
    m_rotation = QBRotationMatrix(side, up, -back);
    m_eulerAngle = eulerAnglesOfViewRotation(m_rotation);
}

// Stores angles that run on past a full turn in place of jumping at the wrap. A counter per axis
// holds the whole turns: with a counter of 1 and a wrapped angle of 10, the stored angle is 370.
// No pitch limit is applied here.
void ekCamera::setAngles(const QBVector3T<double>& anglesDegrees)
{
    for (int axis = 0; axis < 3; ++axis) {
        // Must be read before the angle is overwritten below, since the turn step compares the old
        // angle with the new one.
        const double previous = internal::wrapDegrees(m_eulerAngle[axis]);
        const double next = internal::wrapDegrees(anglesDegrees[axis]);
        m_turnCounters[axis] += internal::turnStep(previous, next);
        m_previousEulerAngle[axis] = previous;
        m_eulerAngle[axis] = m_turnCounters[axis] * 360.0 + next;
    }
}

void ekCamera::limitPitch()
{
    m_eulerAngle.x = std::clamp(m_eulerAngle.x, kMinPitch, kMaxPitch);
}

void ekCamera::limitYaw()
{
    // Lifts only this half turn: -30 becomes 330, while angles outside the range, such as 400,
    // stay as they are.
    if (m_eulerAngle.z >= -180.0 && m_eulerAngle.z < 0.0) {
        m_eulerAngle.z += 360.0;
    }
}

// Takes over a ready-made projection and view. The stored rotation, translation and angles are not
// derived from the view, so a later look() replaces it with the one they describe.
void ekCamera::setFromMatrices(const QBProjection& projection, const QBTransform& view)
{
    m_projection = projection;
    m_cameraTransform = view;
    m_invCameraTransform = view.getInverse();
    setCombined(projection * view, m_modelViewProjection, m_invModelViewProjection,
                m_invModelViewProjectionValid, m_frustum);
    // The global world transform stands on the right, so it acts on a point before the view does.
    m_cameraTransformGlobal = view * m_globalWorldTransform;
    setCombined(projection * m_cameraTransformGlobal, m_modelViewProjectionGlobal,
                m_invModelViewProjectionGlobal, m_invModelViewProjectionGlobalValid, m_frustumGlobal);
}

// Keeps a combined matrix, its inverse, the validity flag and the frustum consistent by setting
// all four together. A singular matrix leaves a default inverse and a false flag, and the
// unprojection checks that flag before using the inverse.
void ekCamera::setCombined(const QBProjection& combined, QBProjection& target, QBProjection& inverse,
                           bool& inverseValid, ekFrustum& frustum)
{
    target = combined;
    inverseValid = combined.tryGetInverse(inverse);
    if (!inverseValid) {
        inverse = QBProjection();
    }
    frustum.setFrustum(combined);
}

// Stores the projection only; look() brings it into the combined matrices. Near and far must
// differ, and near and the tangent must not be zero, as all of these end up in divisors.
void ekCamera::setPerspective(double fovDegrees, double ratio, double nearPlane, double farPlane)
{
    m_fieldOfView = fovDegrees;
    m_ratio = ratio;
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;
    // The near rectangle's half height is near * tan(fov), its half width that times the ratio:
    // the field of view is measured from the axis, not across the view.
    const double top = nearPlane * std::tan(fovDegrees * DEG2RAD);
    const double right = top * ratio;
    QBProjection p;
    p.submat(0, 0) = nearPlane / right;
    p.submat(1, 1) = nearPlane / top;
    p.submat(0, 2) = 0.0;
    p.submat(1, 2) = 0.0;
    // These two entries map the near plane to depth -1 and the far plane to 1. For near 1 and far
    // 3 they are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) / 3 = 1.
    p.submat(2, 2) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p.submat(2, 3) = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
    // Makes clip w equal to -z, the distance in front of the eye, which produces the perspective
    // division.
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    m_projection = p;
}

void ekCamera::setPerspective(double left, double right, double bottom, double top, double nearPlane,
                              double farPlane)
{
    QBProjection p;
    p.submat(0, 0) = 2.0 * nearPlane / (right - left);
    p.submat(1, 1) = 2.0 * nearPlane / (top - bottom);
    // Shifts an off-centre window into place. For left -1, right 3 and near 1 the scale and this
    // entry are both 0.5, so on the near plane x = -1 maps to -1 and x = 3 maps to 1.
    p.submat(0, 2) = (right + left) / (right - left);
    p.submat(1, 2) = (top + bottom) / (top - bottom);
    p.submat(2, 2) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p.submat(2, 3) = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
    p.submat(3, 2) = -1.0;
    p.submat(3, 3) = 0.0;
    m_projection = p;
}

void ekCamera::setOrthoCam(double left, double right, double bottom, double top, double nearPlane,
                           double farPlane)
{
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;
    QBProjection p;
    p.submat(0, 0) = 2.0 / (right - left);
    p.submat(1, 1) = 2.0 / (top - bottom);
    p.submat(2, 2) = -2.0 / (farPlane - nearPlane);
    // The offset centres the range: for left 0 and right 10 the scale is 0.2 and the offset -1, so
    // x = 0 maps to -1 and x = 10 maps to 1.
    p.submat(0, 3) = -(right + left) / (right - left);
    p.submat(1, 3) = -(top + bottom) / (top - bottom);
    p.submat(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m_projection = p;
}

void ekCamera::setOrthoCam(const QBBox& box)
{
    const QBVector3T<double>& lo = box.getMin();
    const QBVector3T<double>& hi = box.getMax();
    setOrthoCam(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
}

QBVector2T<float> ekCamera::projectCamera(const QBVector4T<double>& point, bool flip) const
{
    return projectThrough(m_modelViewProjection, point, m_width, m_height, flip);
}

QBVector2T<float> ekCamera::projectCamera(const QBVector4T<float>& point, bool flip) const
{
    return projectCamera(QBVector4T<double>(point), flip);
}

// The flag is ignored in this overload: the row always counts from the top. The point is taken
// with w = 1, so translations apply to it.
QBVector2T<float> ekCamera::projectCamera(const QBVector3T<double>& point, bool) const
{
    return projectCamera(QBVector4T<double>(point, 1.0), true);
}

QBVector2T<float> ekCamera::projectCamera(const QBVector3T<float>& point, bool) const
{
    return projectCamera(QBVector4T<double>(QBVector3T<double>(point), 1.0), true);
}

QBVector2T<float> ekCamera::projectCameraWithGlobalTransform(const QBVector4T<double>& point, bool flip) const
{
    return projectThrough(m_modelViewProjectionGlobal, point, m_width, m_height, flip);
}

QBVector2T<float> ekCamera::projectCameraWithGlobalTransform(const QBVector4T<float>& point, bool flip) const
{
    return projectCameraWithGlobalTransform(QBVector4T<double>(point), flip);
}

QBVector2T<float> ekCamera::projectCameraWithGlobalTransform(const QBVector3T<double>& point, bool) const
{
    return projectCameraWithGlobalTransform(QBVector4T<double>(point, 1.0), true);
}

QBVector2T<float> ekCamera::projectCameraWithGlobalTransform(const QBVector3T<float>& point, bool) const
{
    return projectCameraWithGlobalTransform(QBVector4T<double>(QBVector3T<double>(point), 1.0), true);
}

// Despite the device range of -1 to 1, the result is in window units: pixels for x and y, and 0 to
// 1 for depth. A point in the eye plane gives (0, 0, 1), which has the depth of the far plane.
QBVector3T<double> ekCamera::getDeviceCoordinates(const QBVector4T<double>& point, bool flip) const
{
    QBVector3T<double> window;
    if (!toWindow(m_modelViewProjection, point, m_width, m_height, flip, window)) {
        return {0.0, 0.0, 1.0};
    }
    return window;
}

bool ekCamera::project(const QBVector3T<double>& point, int& x, int& y, bool flip) const
{
    // Zeroed first, so the outputs are defined on each failing path.
    x = 0;
    y = 0;
    QBVector3T<double> window;
    if (!toWindow(m_modelViewProjection, QBVector4T<double>(point, 1.0), m_width, m_height, flip, window)) {
        return false;
    }
    // A point just off the eye plane maps arbitrarily far out; converting such a value (or a NaN)
    // to int is undefined, so it fails like the eye plane itself.
    const auto fitsInt = [](double v) {
        // The cast drops the fraction, so values strictly between the smallest int minus 1 and the
        // largest plus 1 still fit: 2147483647.5 becomes 2147483647. A NaN fails both comparisons.
        return v > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
               v < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    };
    if (!fitsInt(window.x) || !fitsInt(window.y)) {
        return false;
    }
    x = static_cast<int>(window.x);
    y = static_cast<int>(window.y);
    return true;
}

// Encloses the projected corners of the box, with rows counted from the top. The result is not
// clipped to the viewport, and an empty box gives default bounds.
QBBox2D ekCamera::toViewportBounds(const QBBox& box) const
{
    QBBox2D bounds;
    // The corners of an empty box are its sentinel extremes, not points.
    if (box.isEmpty()) {
        return bounds;
    }
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    for (const QBVector3T<double>& corner : corners) {
        bounds.updateBounds(projectCamera(QBVector4T<double>(corner, 1.0), true));
    }
    return bounds;
}

// Expects pixels for x and y and a depth from 0 (near plane) to 1 (far plane). Test ok before
// using the point, because a failure also returns a plain vector.
QBVector3T<double> ekCamera::unProjectCamera(const QBVector4T<double>& window, bool& ok, bool flip) const
{
    return unprojectThrough(m_invModelViewProjection, m_invModelViewProjectionValid, window, m_width,
                            m_height, flip, ok);
}

QBVector3T<double> ekCamera::unProjectCamera(const QBVector3T<double>& window, bool& ok, bool) const
{
    return unProjectCamera(QBVector4T<double>(window, 1.0), ok, true);
}

QBVector3T<double> ekCamera::unProjectCameraWithGlobalTransform(const QBVector4T<double>& window, bool& ok,
                                                                bool flip) const
{
    return unprojectThrough(m_invModelViewProjectionGlobal, m_invModelViewProjectionGlobalValid, window,
                            m_width, m_height, flip, ok);
}

QBVector3T<double> ekCamera::unProjectCameraWithGlobalTransform(const QBVector3T<double>& window, bool& ok,
                                                                bool) const
{
    return unProjectCameraWithGlobalTransform(QBVector4T<double>(window, 1.0), ok, true);
}

void ekCamera::createRay(int x, int y, QBVector3T<double>& origin, QBVector3T<double>& direction) const
{
    rayThrough(m_invModelViewProjection, m_invModelViewProjectionValid, x, y, m_width, m_height, origin,
               direction);
}

// Like createRay, but the inverse also undoes the global world transform, so the ray is in the
// coordinates that this transform takes as input.
void ekCamera::createRayWithGlobalTransform(int x, int y, QBVector3T<double>& origin,
                                            QBVector3T<double>& direction) const
{
    rayThrough(m_invModelViewProjectionGlobal, m_invModelViewProjectionGlobalValid, x, y, m_width, m_height,
               origin, direction);
}

// Tells whether the view runs along a coordinate axis, in either direction. For a unit vector, a
// largest component of at least 0.999 means within about 2.6 degrees of the axis. The upper bound
// allows for rounding.
bool ekCamera::isSideView() const
{
    const QBVector3T<double> view = m_cameraTransform.getView();
    const double largest = std::max({std::abs(view.x), std::abs(view.y), std::abs(view.z)});
    return largest >= 0.999 && largest <= 1.001;
}

// Takes effect at once for projections and rays, without a look(). The projection's aspect ratio
// is separate and has to be set through setPerspective.
void ekCamera::setViewPort(int width, int height)
{
    m_width = width;
    m_height = height;
}

bool ekCamera::isInterPolating()
{
    return InterPolatingFlag::isInterPolating();
}

void ekCamera::setInterPolating(bool interpolating)
{
    InterPolatingFlag::setInterPolating(interpolating);
}

// Copies field by field, so a new member has to be added here to be carried over. The combined
// matrix, its inverse and the validity flag come along together, so the copy can project without a
// look() first.
void ekCamera::copyFrom(const ekCamera& other)
{
    if (this == &other) {
        return;
    }
    ekSceneNode::copyFrom(other);
    m_up = other.m_up;
    m_side = other.m_side;
    m_view = other.m_view;
    m_eulerAngle = other.m_eulerAngle;
    m_previousEulerAngle = other.m_previousEulerAngle;
    for (int axis = 0; axis < 3; ++axis) {
        m_turnCounters[axis] = other.m_turnCounters[axis];
    }
    m_mouseSensitivity = other.m_mouseSensitivity;
    m_projection = other.m_projection;
    m_translation = other.m_translation;
    m_rotation = other.m_rotation;
    m_cameraTransform = other.m_cameraTransform;
    m_modelViewProjection = other.m_modelViewProjection;
    m_invModelViewProjection = other.m_invModelViewProjection;
    m_invModelViewProjectionValid = other.m_invModelViewProjectionValid;
    m_invCameraTransform = other.m_invCameraTransform;
    m_frustum = other.m_frustum;
    m_camOffset = other.m_camOffset;
    m_nearPlane = other.m_nearPlane;
    m_farPlane = other.m_farPlane;
    m_fieldOfView = other.m_fieldOfView;
    m_ratio = other.m_ratio;
    m_width = other.m_width;
    m_height = other.m_height;
}

// Fills the table of candidate rotations; entry 0 is the starting choice. In each product the
// right-hand rotation acts first, so the factors cannot be swapped.
void ekCamera::initUpAxisMatrix()
{
    const auto rad = [](double degrees) { return degrees * DEG2RAD; };
    using R = QBRotationMatrix;
    m_upAxisCandidates[0] = QBTransform();
    m_upAxisCandidates[1] = QBTransform(R::rotZ(rad(180.0)));
    m_upAxisCandidates[2] = QBTransform(R::rotY(rad(-90.0)) * R::rotZ(rad(90.0)));
    m_upAxisCandidates[3] = QBTransform(R::rotX(rad(-90.0)) * R::rotY(rad(90.0)));
    m_upAxisCandidates[4] = QBTransform(R::rotY(rad(180.0)) * R::rotX(rad(90.0)));
    m_upAxisCandidates[5] = QBTransform(R::rotX(rad(-90.0)));
    m_upAxisMatrix = m_upAxisCandidates[0];
    m_globalWorldTransform = m_upAxisMatrix;
}

const QBTransform& ekCamera::getUpAxisCandidate(int code) const
{
    // Codes count from 1 while the table counts from 0: code 1 reads entry 0 and code 6 reads
    // entry 5. Any other code is logged and answered with a static transform, which outlives the
    // call as the returned reference requires.
    if (code < 1 || code > kUpAxisCount) {
        static const QBTransform identity;
        QBLog::getLogFile()->addMessage(
            L"Error --> ekCamera::getUpAxisCandidate(): expected an up-axis code from 1 to 6, got " +
                std::to_wstring(code),
            true);
        return identity;
    }
    return m_upAxisCandidates[code - 1];
}

} // namespace Marvane::Tessaline::SDK::Engine
