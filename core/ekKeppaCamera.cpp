#include <tessaline/GlobalConstants.h>
#include <tessaline/core/ekKeppaCamera.h>
#include <tessaline/projectfile/CqmpElements.h>
#include <tessaline/projectfile/SceneLoadRecords.h>

#include <common/Math.h>
#include <common/QBBox.h>
#include <common/QBRotationMatrix.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>
#include <utility/QBTimer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logMessage(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

bool isFinite(const QBVector3T<double>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isFinite(const QBQuaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A record coordinate as an int: truncated toward zero, clamped into the int range (NaN gives 0),
// so a wild pointer value never makes the conversion undefined.
int truncateToInt(double value)
{
    if (!(value == value)) {
        return 0;
    }
    constexpr double lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp(std::trunc(value), lowest, highest));
}

bool isAllowedFieldOfView(double degrees)
{
    return degrees >= ekKeppaCamera::kMinFieldOfView && degrees <= ekKeppaCamera::kMaxFieldOfView;
}

// 0 < near < far, both finite.
bool isValidPlanePair(double nearPlane, double farPlane)
{
    return std::isfinite(nearPlane) && std::isfinite(farPlane) && nearPlane > 0.0 && farPlane > nearPlane;
}

QBQuaternion identityWhenZero(const QBQuaternion& q)
{
    return Math::zero(q.squaredLength(), 1e-5) ? QBQuaternion() : q;
}

} // namespace

ekKeppaCamera::ekKeppaCamera()
{
    resetCamera();
}

ekKeppaCamera::~ekKeppaCamera() = default;

void ekKeppaCamera::resetCamera()
{
    m_center = {};
    setOrientation(0.0f, 0.0f, 0.0f, 1.0f);
    m_yScale = 1.0f;
    m_distance = 20.0f;
    m_dragging = false;
    m_orthographic = false;
    m_mouse.flag = 0;
    m_savedCenter = {};
    setFieldOfViewDegrees(45.0);
    m_savedDistance = 20.0f;
    m_nearPlane = 0.01;
    m_farPlane = 1000.0;
    m_lockAxis = 0;
}

bool ekKeppaCamera::setCameraFarPlane(double farPlane)
{
    if (farPlane == m_farPlane) {
        return false;
    }
    if (!isValidPlanePair(m_nearPlane, farPlane)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::setCameraFarPlane(): expected a finite far plane above the near "
            L"plane %g, got %g",
            m_nearPlane, farPlane));
        return false;
    }
    m_farPlane = farPlane;
    return true;
}

bool ekKeppaCamera::setCameraNearPlane(double nearPlane)
{
    if (nearPlane == m_nearPlane) {
        return false;
    }
    if (!isValidPlanePair(nearPlane, m_farPlane)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::setCameraNearPlane(): expected a near plane above 0 and below the "
            L"far plane %g, got %g",
            m_farPlane, nearPlane));
        return false;
    }
    m_nearPlane = nearPlane;
    return true;
}

bool ekKeppaCamera::setCameraFieldOfView(double degrees)
{
    if (degrees == getFieldOfViewDegrees()) {
        return false;
    }
    if (!isAllowedFieldOfView(degrees)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::setCameraFieldOfView(): expected %g to %g degrees, got %g",
            kMinFieldOfView, kMaxFieldOfView, degrees));
        return false;
    }
    setFieldOfViewDegrees(degrees);
    return true;
}

bool ekKeppaCamera::setUpAxis(int code)
{
    if (code == m_upAxis) {
        return false;
    }
    if (code < 1 || code > kUpAxisCount) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::setUpAxis(): expected an up-axis code from 1 to %d, got %d",
            kUpAxisCount, code));
        return false;
    }
    m_upAxis = code;
    setUpAxisMatrix(getUpAxisCandidate(code));
    setGlobalWorldTransformMat(getUpAxisMatrix());
    return true;
}

bool ekKeppaCamera::setLock(bool lock)
{
    const int lockAxis = lock ? 2 : 0;
    const bool changed = lockAxis != m_lockAxis;
    m_lockAxis = lockAxis;
    return changed;
}

void ekKeppaCamera::setOrientation(float x, float y, float z, float w)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f) {
        w = 1.0f;
    }
    const QBQuaternion q(w, QBVector3T<double>(x, y, z));
    m_workingOrientation = q;
    m_dragStartOrientation = q;
    m_currentOrientation = q;
}

void ekKeppaCamera::setOrientation(const QBQuaternion& orientation)
{
    m_currentOrientation = identityWhenZero(orientation);
}

void ekKeppaCamera::zoom(float factor)
{
    m_distance *= factor;
}

void ekKeppaCamera::zoomYAxis(float factor)
{
    m_yScale *= factor;
}

void ekKeppaCamera::slideLeftRight(float distance)
{
    m_center += getCameraTransform().getSide() * static_cast<double>(distance);
}

void ekKeppaCamera::slideUpDown(float distance)
{
    m_center += getCameraTransform().getUp() * static_cast<double>(distance);
}

void ekKeppaCamera::moveForward(float distance)
{
    m_center += getCameraTransform().getView() * static_cast<double>(distance);
}

void ekKeppaCamera::moveSideward(float distance)
{
    m_center += getCameraTransform().getSide() * static_cast<double>(distance);
}

void ekKeppaCamera::moveUpward(float distance)
{
    m_center += getCameraTransform().getUp() * static_cast<double>(distance);
}

void ekKeppaCamera::centerTarget(const QBVector3T<double>& target)
{
    // side x up of a world-to-eye rotation is its third row, the eye's back axis: the line
    // through the target along it is what the camera sees straight ahead. Moving the centre to
    // the foot of the perpendicular from it onto that line keeps its depth and slides it
    // parallel to the screen.
    const QBTransform& view = getCameraTransform();
    const QBVector3T<double> axis = view.getSide().cross(view.getUp());
    const QBVector3T<double> offset = m_center - target;
    m_center = target + axis * offset.dot(axis);
}

void ekKeppaCamera::zoomExtents(const QBBox& box)
{
    if (box.isEmpty()) {
        logMessage(
            L"Warning --> ekKeppaCamera::zoomExtents(): expected a box with extents, got an empty box");
        return;
    }
    const QBVector3T<double> size = box.getMax() - box.getMin();
    m_center = box.getCenter();
    m_distance = static_cast<float>(std::max(size.x, size.y));
}

void ekKeppaCamera::setSize(int width, int height)
{
    setViewPort(width, height);
    m_windowWidth = static_cast<float>(width);
    m_windowHeight = static_cast<float>(height);
    m_arcballCenterX = static_cast<float>(width >> 1);
    m_arcballCenterY = static_cast<float>(height >> 1);
    const int smallerSide = std::min(width, height);
    if (smallerSide <= 0) {
        // A ball of no radius: every mouse position maps to the ball's top and nothing turns.
        m_arcballScale = 0.0f;
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::setSize(): expected a positive width and height, got %d x %d", width,
            height));
        return;
    }
    m_arcballScale = 1.0f / (static_cast<float>(smallerSide) * 0.4f);
}

void ekKeppaCamera::remapScreenCoords(int x, int y)
{
    // Host rows run from the top, the ball's y axis (like eye y) upwards.
    m_mousePosition = QBVector3T<double>(x, static_cast<double>(m_windowHeight) - y, 0.0);
}

void ekKeppaCamera::beginDrag(int x, int y)
{
    m_dragging = true;
    remapScreenCoords(x, y);
    m_dragStartMousePosition = m_mousePosition;
    m_dragStartSpherePoint = mouseOnSphere(m_mousePosition);
    // The drag turns what is shown: an orientation set from outside the arcball (a loaded
    // project, setTo, setModelViewMatrix) sets the current orientation alone.
    m_workingOrientation = m_currentOrientation;
    m_dragStartOrientation = m_currentOrientation;
}

void ekKeppaCamera::endDrag(int x, int y)
{
    m_dragging = false;
    remapScreenCoords(x, y);
    m_dragStartOrientation = m_workingOrientation;
}

void ekKeppaCamera::update()
{
    m_currentSpherePoint = mouseOnSphere(m_mousePosition);
    if (!m_dragging) {
        // Between drags the working orientation is the current one, or stale after an
        // orientation set from outside; copying it over would undo that.
        return;
    }
    // A zero sphere point (lock axis 3 exactly at the ball's centre) gives the zero quaternion,
    // which would collapse the orientation: such a step turns nothing.
    const bool hasBothPoints =
        m_dragStartSpherePoint.squaredLength() > 0.0 && m_currentSpherePoint.squaredLength() > 0.0;
    if (hasBothPoints) {
        m_workingOrientation =
            mapBallFromPoints(m_dragStartSpherePoint, m_currentSpherePoint) * m_dragStartOrientation;
    }
    m_currentOrientation = m_workingOrientation;
}

void ekKeppaCamera::mouse()
{
    remapScreenCoords(truncateToInt(m_mouse.x), truncateToInt(m_mouse.y));
}

void ekKeppaCamera::mouseDown()
{
    beginDrag(truncateToInt(m_mouse.x), truncateToInt(m_mouse.y));
}

void ekKeppaCamera::mouseUp()
{
    endDrag(truncateToInt(m_mouse.x), truncateToInt(m_mouse.y));
}

void ekKeppaCamera::updateMouse()
{
    mouse();
    update();
}

QBVector3T<double> ekKeppaCamera::mouseOnSphere(const QBVector3T<double>& mousePosition) const
{
    // Offsets from the ball's centre in ball radii, each product rounded to float.
    const auto scaled = [this](double offset) { return static_cast<float>(offset * m_arcballScale); };
    const double dx = mousePosition.x - m_arcballCenterX;
    const double dy = mousePosition.y - m_arcballCenterY;
    float px = 0.0f;
    float py = 0.0f;
    float pz = 0.0f;
    switch (m_lockAxis) {
    case 1:
        py = scaled(dy);
        break;
    case 2:
        px = scaled(dx);
        break;
    case 3: {
        // Only the direction counts: a point on the rim, so the turn is about the view axis. At
        // the centre the direction is undefined; (0, 0, 1) then becomes (0, 0, 0) below.
        const QBVector3T<double> direction = QBVector3T<double>(dx, dy, 0.0).normalized();
        if (direction.squaredLength() == 0.0) {
            pz = 1.0f;
        } else {
            px = static_cast<float>(direction.x);
            py = static_cast<float>(direction.y);
        }
        break;
    }
    default:
        px = scaled(dx);
        py = scaled(dy);
        break;
    }
    const float lengthSquared = px * px + py * py + pz * pz;
    if (lengthSquared > 1.0f) {
        // Outside the ball: the nearest point of its rim.
        const float norm = std::sqrt(lengthSquared);
        return {px / norm, py / norm, pz / norm};
    }
    // Inside: lift onto the front hemisphere, |p| = 1.
    return {px, py, std::sqrt(1.0f - lengthSquared)};
}

QBQuaternion ekKeppaCamera::mapBallFromPoints(const QBVector3T<double>& from, const QBVector3T<double>& to)
{
    // For unit vectors at angle a, (cos a, sin a * axis) is the turn by 2a about the axis.
    return QBQuaternion(from.dot(to), from.cross(to));
}

void ekKeppaCamera::mapToBallPoints(const QBQuaternion& orientation, QBVector3T<double>& from,
                                    QBVector3T<double>& to)
{
    const double x = orientation.x;
    const double y = orientation.y;
    const double z = orientation.z;
    const double w = orientation.w;
    // `from` is a unit vector in the xy-plane normal to (x, y): then `to` below is q's rotation of
    // it read as dot(from, to) = w and cross(from, to) = (x, y, z).
    const double s = std::sqrt(x * x + y * y);
    if (std::abs(s) <= 0.0001) {
        from = QBVector3T<double>(0.0, 1.0, 0.0);
    } else {
        from = QBVector3T<double>(-y / s, x / s, 0.0);
    }
    to = QBVector3T<double>(w * from.x - z * from.y, z * from.x + w * from.y, x * from.y - y * from.x);
    if (w < 0.0) {
        from = -from;
    }
}

void ekKeppaCamera::calcModelviewMat()
{
    const QBTransform toCentre = QBTransform::makeTranslation(-m_center);
    const QBTransform orbit(m_currentOrientation.toMatrix(), QBVector3T<double>(0.0, 0.0, -m_distance));
    setCameraTransform(orbit * toCentre);
    setTranslationMat(toCentre);
}

bool ekKeppaCamera::setProjectionSize(int width, int height, const wchar_t* method)
{
    if (width <= 0 || height <= 0) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::%s(): expected a positive width and height, got %d x %d", method,
            width, height));
        return false;
    }
    setViewPort(width, height);
    setRatio(static_cast<float>(width) / static_cast<float>(height));
    return true;
}

bool ekKeppaCamera::setPerspectiveExtents(double fovDegrees, double ratio)
{
    // The field of view can also come through ekCamera::setFov, which takes any value.
    if (!isAllowedFieldOfView(fovDegrees) || !isValidPlanePair(m_nearPlane, m_farPlane)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::calcProjection(): expected %g to %g degrees and 0 < near < far, got "
            L"%g degrees, near %g, far %g",
            kMinFieldOfView, kMaxFieldOfView, fovDegrees, m_nearPlane, m_farPlane));
        return false;
    }
    const double top = std::tan(fovDegrees * DEG2RAD) * m_nearPlane;
    m_top = top;
    m_bottom = -top;
    m_right = top * ratio;
    m_left = -m_right;
    setPerspective(fovDegrees, ratio, m_nearPlane, m_farPlane);
    return true;
}

bool ekKeppaCamera::setOrthographicExtents(double left, double right, double bottom, double top)
{
    // A box of no width or height has no matrix (its scale would divide by zero).
    if (!(right > left) || !(top > bottom) || !std::isfinite(right - left) || !std::isfinite(top - bottom)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::calcProjection(): expected orthographic extents of positive size, "
            L"got [%g, %g] x [%g, %g]",
            left, right, bottom, top));
        return false;
    }
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    setOrthoCam(left, right, bottom, top, -m_farPlane, m_farPlane);
    return true;
}

void ekKeppaCamera::calcProjection(int width, int height)
{
    if (!setProjectionSize(width, height, L"calcProjection")) {
        return;
    }
    const float ratio = getRatio();
    if (!m_orthographic) {
        setPerspectiveExtents(getFieldOfViewDegrees(), ratio);
        return;
    }
    // The distance is the half width; the half height follows the window's shape, stretched by
    // the y scale and capped.
    const float right = m_distance;
    const float top = std::min(m_distance / ratio * m_yScale, kMaxOrthoTop);
    setOrthographicExtents(-right, right, -top, top);
}

void ekKeppaCamera::calcProjection(int width, int height, double orthoWidth, double orthoHeight)
{
    if (!setProjectionSize(width, height, L"calcProjection")) {
        return;
    }
    if (!m_orthographic) {
        setPerspectiveExtents(getFieldOfViewDegrees(), getRatio());
        return;
    }
    const double right = orthoWidth / 2.0;
    const double top = orthoHeight / 2.0;
    setOrthographicExtents(-right, right, -top, top);
}

void ekKeppaCamera::calcProjection(float fovDegrees, int width, int height, float nearPlane, float farPlane)
{
    if (!isAllowedFieldOfView(fovDegrees) || !isValidPlanePair(nearPlane, farPlane)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::calcProjection(): expected %g to %g degrees and 0 < near < far, got "
            L"%g degrees, near %g, far %g",
            kMinFieldOfView, kMaxFieldOfView, fovDegrees, nearPlane, farPlane));
        return;
    }
    if (!setProjectionSize(width, height, L"calcProjection")) {
        return;
    }
    setFieldOfViewDegrees(fovDegrees);
    const float ratio = getRatio();
    if (!m_orthographic) {
        m_nearPlane = nearPlane;
        m_farPlane = farPlane;
        // The half height in float, as the single-precision arguments suggest.
        const float top = std::tan(fovDegrees * DEG2RAD_F) * nearPlane;
        m_top = top;
        m_bottom = -m_top;
        m_right = top * ratio;
        m_left = -m_right;
        setPerspective(getFieldOfViewDegrees(), ratio, m_nearPlane, m_farPlane);
        return;
    }
    // The orthographic depth range is [-far, far]; the near plane setting is kept for the next
    // perspective projection (a negative near plane would break it).
    m_farPlane = farPlane;
    const float right = m_distance;
    const float top = std::min(m_distance / ratio * m_yScale, kMaxOrthoTop);
    setOrthographicExtents(-right, right, -top, top);
}

void ekKeppaCamera::calcProjection2(float right, float top, int width, int height, float, float farPlane)
{
    if (!setProjectionSize(width, height, L"calcProjection2")) {
        return;
    }
    if (!m_orthographic) {
        return;
    }
    if (!isValidPlanePair(m_nearPlane, farPlane)) {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::calcProjection2(): expected a finite far plane above the near plane "
            L"%g, got %g",
            m_nearPlane, farPlane));
        return;
    }
    const double previousFar = m_farPlane;
    m_farPlane = farPlane;
    if (!setOrthographicExtents(-right, right, -top, top)) {
        m_farPlane = previousFar;
    }
}

void ekKeppaCamera::positionFromCentre()
{
    // The eye sits `distance` behind the centre along the view direction. The node's own setter:
    // the camera's translation matrix stays the one calcModelviewMat built.
    ekSceneNode::setPosition(m_center - getCameraTransform().getView() * static_cast<double>(m_distance));
}

void ekKeppaCamera::apply()
{
    // The angles of the eye-to-world orientation (see ekCamera), so look() would rebuild the
    // same rotation.
    setEulerAngle(eulerAnglesOfViewRotation(getCameraTransform().getRotation()));
    positionFromCentre();
    setFromMatrices(getProjectionMatrix(), getCameraTransform());
}

void ekKeppaCamera::applyAutoCam()
{
    setFromMatrices(getProjectionMatrix(), getCameraTransform());
}

void ekKeppaCamera::calcPosition()
{
    calcModelviewMat();
    positionFromCentre();
}

void ekKeppaCamera::setModelViewMatrix(const QBTransform& worldToEye)
{
    // M = [R, -R c - (0, 0, d)], so R^T (-t - (0, 0, d)) = R^T R c = c. The rotation is rebuilt
    // from M's camera axes; the common constructor takes the view direction itself and stores
    // its negation as the third row, which gives M's rotation back (passing the negated view
    // would mirror it).
    const QBRotationMatrix rotation(worldToEye.getSide(), worldToEye.getUp(), worldToEye.getView());
    const QBVector3T<double> eyeOffset =
        -worldToEye.getTranslation() - QBVector3T<double>(0.0, 0.0, static_cast<double>(m_distance));
    m_center = rotation.getTransposed() * eyeOffset;
    setOrientation(rotation.toQuaternion());
}

void ekKeppaCamera::setGlobalModelViewMatrix(const QBTransform& globalToEye)
{
    setModelViewMatrix(globalToEye * getGlobalWorldTransformMat().getInverse());
}

void ekKeppaCamera::setCamPosition(const QBVector3T<double>& eye, const QBTransform& worldToEye)
{
    // The eye sits at centre - view x distance, and getView is the forward direction, so the
    // centre one unit step in front of the eye keeps the eye where it was put.
    m_center = eye + worldToEye.getView();
    const QBQuaternion q = worldToEye.getRotation().toQuaternion();
    m_workingOrientation = q;
    m_dragStartOrientation = q;
    m_currentOrientation = q;
    m_distance = 1.0f;
}

float ekKeppaCamera::getRight() const
{
    if (m_orthographic) {
        return static_cast<float>(m_right);
    }
    return static_cast<float>(std::tan(getFieldOfViewDegrees() * DEG2RAD) * m_distance);
}

float ekKeppaCamera::getTop() const
{
    const float ratio = getRatio();
    return ratio > 0.0f ? getRight() / ratio : 0.0f;
}

bool ekKeppaCamera::equals(const ekKeppaCamera& other) const
{
    const double tolerance = kEqualsTolerance;
    return std::abs(static_cast<double>(m_distance) - static_cast<double>(other.m_distance)) < tolerance &&
           Math::equals(m_center.x, other.m_center.x, tolerance) &&
           Math::equals(m_center.y, other.m_center.y, tolerance) &&
           Math::equals(m_center.z, other.m_center.z, tolerance) &&
           m_currentOrientation.equals(other.m_currentOrientation, 0.001);
}

void ekKeppaCamera::takeOver(const QBQuaternion& orientation, const QBVector3T<double>& centre,
                             float distance)
{
    setOrientation(orientation);
    setPosition(centre);
    m_center = centre;
    m_distance = distance;
}

void ekKeppaCamera::setTo(ekKeppaCamera& other, bool animate)
{
    if (!animate) {
        takeOver(other.m_currentOrientation, other.m_center, other.m_distance);
        m_orthographic = other.m_orthographic;
        return;
    }
    // The target is captured first: the steps below change this camera, which may be `other`.
    const QBQuaternion targetOrientation = identityWhenZero(other.m_currentOrientation);
    const QBVector3T<double> targetCentre = other.m_center;
    const float targetDistance = other.m_distance;
    const bool targetOrthographic = other.m_orthographic;

    QBTimer timer;
    timer.start();
    const auto elapsedMs = [this, &timer] {
        return m_animationClock ? m_animationClock() : timer.getElapsedTimeInMilliSec();
    };
    // Each step moves the given fraction of what remains; the first step uses 0. The loop spins
    // without sleeping or drawing (a NaN from a clock ends it).
    const double startMs = elapsedMs();
    double nowMs = startMs;
    while (nowMs - startMs <= kAnimationMs) {
        InterPolatingFlag::setInterPolating(true);
        interpolateTowards(targetOrientation, targetCentre, targetDistance,
                           static_cast<float>((nowMs - startMs) / kAnimationMs));
        nowMs = elapsedMs();
    }
    takeOver(targetOrientation, targetCentre, targetDistance);
    InterPolatingFlag::setInterPolating(false);
    m_orthographic = targetOrthographic;
}

void ekKeppaCamera::interpolateTowards(const QBQuaternion& orientation, const QBVector3T<double>& centre,
                                       float distance, float fraction)
{
    const QBQuaternion q = QBQuaternion::slerp(m_currentOrientation, orientation, fraction);
    m_currentOrientation = q;
    m_workingOrientation = q;
    m_dragStartOrientation = q;
    m_center = QBVector3T<double>(Math::lerp(m_center.x, centre.x, fraction),
                                  Math::lerp(m_center.y, centre.y, fraction),
                                  Math::lerp(m_center.z, centre.z, fraction));
    setPosition(m_center);
    m_distance = Math::lerp(m_distance, distance, fraction);
    // An unsized camera has no projection to rebuild (and would log on every step).
    if (getCameraWidth() > 0 && getCameraHeight() > 0) {
        calcProjection(getCameraWidth(), getCameraHeight());
    }
    calcModelviewMat();
}

void ekKeppaCamera::interpolate_R(const ekKeppaCamera& other, float fraction)
{
    interpolateTowards(other.m_currentOrientation, other.m_center, other.m_distance, fraction);
}

void ekKeppaCamera::backupCameraPosition()
{
    m_savedCenter = m_center;
    m_savedDistance = m_distance;
}

ekSceneNode* ekKeppaCamera::onCopy()
{
    auto* copy = new ekKeppaCamera();
    copy->copyFrom(*this);
    return copy;
}

void ekKeppaCamera::copyFrom(const ekKeppaCamera& other)
{
    if (this == &other) {
        return;
    }
    ekCamera::copyFrom(other);
    m_center = other.m_center;
    m_distance = other.m_distance;
    m_yScale = other.m_yScale;
    m_workingOrientation = other.m_workingOrientation;
    m_dragStartOrientation = other.m_dragStartOrientation;
    m_currentOrientation = other.m_currentOrientation;
    m_mousePosition = other.m_mousePosition;
    m_dragStartMousePosition = other.m_dragStartMousePosition;
    m_dragStartSpherePoint = other.m_dragStartSpherePoint;
    m_currentSpherePoint = other.m_currentSpherePoint;
    m_windowWidth = other.m_windowWidth;
    m_windowHeight = other.m_windowHeight;
    m_arcballCenterX = other.m_arcballCenterX;
    m_arcballCenterY = other.m_arcballCenterY;
    m_left = other.m_left;
    m_right = other.m_right;
    m_bottom = other.m_bottom;
    m_top = other.m_top;
    m_nearPlane = other.m_nearPlane;
    m_farPlane = other.m_farPlane;
    m_dragging = other.m_dragging;
    m_orthographic = other.m_orthographic;
    m_mouse = other.m_mouse;
    // ekCamera keeps its own up-axis matrices; the copied number brings its candidate along, so
    // the copy shows the data the way its number says.
    m_upAxis = other.m_upAxis;
    setUpAxisMatrix(getUpAxisCandidate(m_upAxis));
    setGlobalWorldTransformMat(getUpAxisMatrix());
}

void ekKeppaCamera::onSave(CqmpActiveViewport* viewport) const
{
    if (viewport == nullptr) {
        logMessage(L"Error --> ekKeppaCamera::onSave(): expected an ActiveViewport element, got null");
        return;
    }
    try {
        CqmpEkArcBallCamera* camera = viewport->addEkArcBallCamera();
        CqmpOrientation* orientation = camera->addOrientation();
        orientation->setX(m_currentOrientation.x);
        orientation->setY(m_currentOrientation.y);
        orientation->setZ(m_currentOrientation.z);
        orientation->setW(m_currentOrientation.w);
        CqmpCenter* centre = camera->addCenter();
        centre->setX(m_center.x);
        centre->setY(m_center.y);
        centre->setZ(m_center.z);
        camera->addDistance()->setValue(m_distance);
        camera->addOrthographic()->setValue(m_orthographic ? 1 : 0);
        camera->addVisible()->setValue(isVisible() ? 1 : 0);
        camera->addNodeName()->setValue(getNodeName());
        camera->addNearPlane()->setValue(m_nearPlane);
        camera->addFarPlane()->setValue(m_farPlane);
        camera->addFieldOfView()->setValue(getFieldOfViewDegrees());
        camera->addUpAxis()->setValue(m_upAxis);
    } catch (const std::bad_alloc&) {
        // An adder that cannot grow its list frees its new child, so the element stays a valid,
        // shorter tree.
        logMessage(L"Error --> ekKeppaCamera::onSave(): out of memory; the camera was saved incompletely");
    }
}

void ekKeppaCamera::onLoad(const CameraNode& record)
{
    if (isFinite(record.orientation)) {
        setOrientation(record.orientation);
    } else {
        logMessage(
            L"Warning --> ekKeppaCamera::onLoad(): expected a finite orientation; kept the current one");
    }
    if (isFinite(record.center)) {
        m_center = record.center;
    } else {
        logMessage(L"Warning --> ekKeppaCamera::onLoad(): expected a finite centre; kept the current one");
    }
    if (std::isfinite(record.distance) && record.distance > 0.0 &&
        record.distance <= std::numeric_limits<float>::max()) {
        m_distance = static_cast<float>(record.distance);
    } else {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::onLoad(): expected a positive distance, got %g; kept %g",
            record.distance, static_cast<double>(m_distance)));
    }
    m_orthographic = record.orthographic;
    setNodeName(record.nodeName);
    setVisible(record.visible);
    // The record's planes are checked as a pair and then set far first: setting the near plane
    // first would test it against the current far plane, refusing a saved near 2000 / far 5000
    // in a camera whose far plane is 1000.
    if (isValidPlanePair(record.nearPlane, record.farPlane)) {
        m_farPlane = record.farPlane;
        m_nearPlane = record.nearPlane;
    } else {
        logMessage(QBStringUtils::format(
            L"Warning --> ekKeppaCamera::onLoad(): expected planes with 0 < near < far, got near %g, far %g; "
            L"kept near %g, far %g",
            record.nearPlane, record.farPlane, m_nearPlane, m_farPlane));
    }
    setCameraFieldOfView(record.fieldOfView);
    setUpAxis(record.upAxis);
    calcPosition();
}

} // namespace Marvane::Tessaline::SDK::Engine
