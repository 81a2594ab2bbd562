#pragma once

// The orbit camera every viewport owns: it looks at a centre point from a distance along an
// orientation quaternion, is turned by an arcball under the mouse, panned, zoomed, switched
// between perspective and orthographic projection, fitted to a box, animated towards another
// camera, saved into the project file's viewport element and loaded from a CameraNode record.
// Host thread only.
//
// Conventions (those of ekCamera and the common library):
// - The orientation is the world-to-eye rotation as a unit Hamilton quaternion. The camera
//   transform is [R(orientation), (0, 0, -distance)] * [I, -centre]: the centre lies `distance`
//   straight ahead of the eye, and the eye is at centre - view * distance. At rest (identity
//   orientation) the camera looks down world -z with world +y up, so its Euler angles are
//   (0, 0, 0).
// - Arcball coordinates are window pixels with y counted from the bottom: every mouse entry point
//   takes host rows (from the top) and stores (x, window height - y, 0). The ball's radius is
//   40 percent of the smaller window side; a drag rotates the scene in eye space so that the
//   sphere point under the drag start follows the mouse (with the classic doubled angle).
// - The near and far planes and the field of view are the orbit camera's own settings; each
//   projection built here hands them to ekCamera, whose near and far fields follow.

#include <tessaline/Export.h>
#include <tessaline/core/ekCamera.h>

#include <common/QBQuaternion.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <cstdint>
#include <functional>
#include <utility>

class QBBox;

namespace Marvane::Tessaline::SDK::Engine {

class CameraNode;
class CqmpActiveViewport;

// The host's pointer record. The camera reads x and y (window pixels, rows from the top) and
// copies the rest for the host.
struct TESSALINE_ENGINE_API ekKeppaMouse {
    // Cleared by ekKeppaCamera::resetCamera; otherwise the host's.
    std::uint8_t flag = 0;
    double x = 0.0;
    double y = 0.0;
    double extraValues[4] = {0.0, 0.0, 0.0, 0.0};
    std::int32_t extraWords[2] = {0, 0};
};

class TESSALINE_ENGINE_API ekKeppaCamera : public ekCamera {
public:
    // The bounds the setters enforce (see setCameraFieldOfView).
    static constexpr double kMinFieldOfView = 5.0;
    static constexpr double kMaxFieldOfView = 89.0;
    // The orthographic half height is capped here, so a huge distance on a tall window still
    // gives a usable matrix.
    static constexpr float kMaxOrthoTop = 400000.0f;
    // How long an animated setTo runs.
    static constexpr double kAnimationMs = 1000.0;
    // equals compares distances and centre components within this (the float widened).
    static constexpr float kEqualsTolerance = 0.001f;

    // Milliseconds on some monotonic clock; an animated setTo reads it once to start and then
    // after every step.
    using AnimationClock = std::function<double()>;

    // ekCamera's construction, every own field zero, then resetCamera. The up axis starts at 1
    // (the identity the base starts with).
    ekKeppaCamera();
    ~ekKeppaCamera() override;

    // Centre (0, 0, 0), all three orientations the identity, y scale 1, distance 20, not
    // dragging, perspective, the mouse record's flag 0, saved centre (0, 0, 0), field of view
    // 45, saved distance 20, near 0.01, far 1000, lock axis 0. The up axis is left as it is, so
    // its number and its matrix keep agreeing.
    void resetCamera();

    // Settings with a change report: false, with nothing changed, for the current value and for
    // a refused one (logged).
    // Refused unless it is finite and above the near plane.
    bool setCameraFarPlane(double farPlane);
    // Refused unless it is finite, above 0 and below the far plane.
    bool setCameraNearPlane(double nearPlane);
    // Degrees; refused outside [kMinFieldOfView, kMaxFieldOfView].
    bool setCameraFieldOfView(double degrees);
    // Up-axis code 1 to kUpAxisCount (see ekCamera::initUpAxisMatrix): the up-axis matrix becomes
    // that candidate and the global world transform a copy of it. Other codes are refused.
    bool setUpAxis(int code);
    // Lock axis 2 (only the horizontal offset turns the ball) for true, 0 for false; whether the
    // lock axis changed.
    bool setLock(bool lock);
    bool getLock() const { return m_lockAxis == 2; }

    double getCameraNearPlane() const { return m_nearPlane; }
    double getCameraFarPlane() const { return m_farPlane; }
    double getCameraFieldOfView() const { return getFieldOfViewDegrees(); }
    int getUpAxis() const { return m_upAxis; }
    // 1: only the vertical mouse offset counts; 2: only the horizontal one; 3: only the
    // direction from the arcball centre (a turn about the view axis); anything else: free.
    void setLockAxis(int lockAxis) { m_lockAxis = lockAxis; }
    int getLockAxis() const { return m_lockAxis; }
    void setCenter(const QBVector3T<double>& centre) { m_center = centre; }
    void setCenter(double x, double y, double z) { m_center = QBVector3T<double>(x, y, z); }
    const QBVector3T<double>& getCenter() const { return m_center; }
    // Stored as a float.
    void setDistance(double distance) { m_distance = static_cast<float>(distance); }
    double getDistance() const { return m_distance; }
    void setOrtho(bool orthographic) { m_orthographic = orthographic; }
    bool isOrtho() const { return m_orthographic; }
    void setYScale(float yScale) { m_yScale = yScale; }
    float getYscale() const { return m_yScale; }
    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    // The record the host fills before mouse(), mouseDown(), mouseUp() and updateMouse().
    ekKeppaMouse* getMouse() { return &m_mouse; }
    const QBQuaternion& getCurrentOrientation() const { return m_currentOrientation; }
    const QBQuaternion& getWorkingOrientation() const { return m_workingOrientation; }
    const QBQuaternion& getDragStartOrientation() const { return m_dragStartOrientation; }
    // Stores the camera transform as given (for hosts that build their own; see applyAutoCam).
    void setModelViewMat(const QBTransform& worldToEye) { setCameraTransform(worldToEye); }
    // What backupCameraPosition saved.
    const QBVector3T<double>& getSavedCenter() const { return m_savedCenter; }
    double getSavedDistance() const { return m_savedDistance; }

    // Orientation. QBQuaternion(w, (x, y, z)) into all three orientations; all four 0 mean the
    // identity.
    void setOrientation(float x, float y, float z, float w);
    // The current orientation only; a quaternion of squared length within 1e-5 of 0 becomes the
    // identity.
    void setOrientation(const QBQuaternion& orientation);

    // Navigation.
    // distance *= factor (in float).
    void zoom(float factor);
    // y scale *= factor.
    void zoomYAxis(float factor);
    // centre += d * the camera transform's side (up) direction.
    void slideLeftRight(float distance);
    void slideUpDown(float distance);
    // The orbit camera moves its centre, not its eye, by d along the camera transform's view,
    // side or up direction; the position is left alone.
    void moveForward(float distance) override;
    void moveSideward(float distance) override;
    void moveUpward(float distance) override;
    // Slides the centre parallel to the screen until `target` lies straight ahead of it: with n
    // the view axis (side x up), centre := target + ((centre - target) . n) n.
    void centerTarget(const QBVector3T<double>& target);
    // Centre := the box centre; distance := the larger of the box's x and y extents (z is
    // ignored: the distance doubles as the orthographic half width). An empty box is refused.
    void zoomExtents(const QBBox& box);

    // Arcball input. Mouse input reaches the arcball only after the first setSize.
    // Camera width and height, the window size, the arcball centre (width >> 1, height >> 1) and
    // scale 1 / (0.4 * min(width, height)); a non-positive side leaves the scale 0 (no turning).
    void setSize(int width, int height);
    // Starts a drag at the mouse position; the drag turns the orientation in force.
    void beginDrag(int x, int y);
    // Ends the drag; the next drag starts from the orientation it reached.
    void endDrag(int x, int y);
    // Stores the mouse position as (x, window height - y, 0).
    void remapScreenCoords(int x, int y);
    // The sphere point under the stored mouse; while dragging, working and current orientation
    // := the turn from the drag-start sphere point to it, after the drag-start orientation. A
    // zero sphere point at either end (lock axis 3 at the arcball centre) turns nothing.
    void update();
    // The same from the mouse record's x and y (truncated to ints).
    void mouse();
    void mouseDown();
    void mouseUp();
    void updateMouse();
    // The sphere point of a stored mouse position under the lock axis: inside the ball on the
    // front hemisphere, outside it pulled onto the rim; lock axis 3 maps to the rim, and to
    // (0, 0, 0) exactly at the centre.
    QBVector3T<double> mouseOnSphere(const QBVector3T<double>& mousePosition) const;
    // The quaternion (a . b, a x b): for unit a and b the turn about a x b by twice the angle
    // from a to b.
    static QBQuaternion mapBallFromPoints(const QBVector3T<double>& from, const QBVector3T<double>& to);
    const QBVector3T<double>& getMousePosition() const { return m_mousePosition; }
    const QBVector3T<double>& getDragStartMousePosition() const { return m_dragStartMousePosition; }
    const QBVector3T<double>& getDragStartSpherePoint() const { return m_dragStartSpherePoint; }
    const QBVector3T<double>& getCurrentSpherePoint() const { return m_currentSpherePoint; }

    // Matrices.
    // Camera transform := [R(current orientation), (0, 0, -distance)] * [I, -centre]; the
    // translation matrix := the second factor.
    void calcModelviewMat() override;
    // Camera width, height and ratio, then the projection. Perspective: the near rectangle's
    // half height is tan(field of view) * near, ekCamera::setPerspective with the orbit camera's
    // settings. Orthographic: half width = distance, half height = min(distance / ratio * y
    // scale, kMaxOrthoTop), depth [-far, far]. A non-positive size, or settings that give no
    // usable matrix, are logged and leave the projection as it was.
    void calcProjection(int width, int height);
    // As above; the orthographic extents are the given width and height (centred).
    void calcProjection(int width, int height, double orthoWidth, double orthoHeight);
    // As the two-argument form with these settings: the field of view is stored; perspective
    // stores near and far, orthographic only the far plane (its depth range is [-far, far]).
    // Refused (logged, nothing changed) unless 0 < near < far and the field of view is allowed.
    void calcProjection(float fovDegrees, int width, int height, float nearPlane, float farPlane);
    // Width, height and ratio; only when orthographic the extents (-right, right, -top, top),
    // the far plane and the projection with depth [-far, far]. The near argument plays no part.
    void calcProjection2(float right, float top, int width, int height, float nearPlane, float farPlane);
    // Euler angles of the camera transform, position := centre - view * distance, then
    // setFromMatrices with the projection and the camera transform.
    void apply();
    // setFromMatrices alone (for a camera transform set by setModelViewMat).
    void applyAutoCam();
    // calcModelviewMat, then position := centre - view * distance.
    void calcPosition();
    // The inverse of calcModelviewMat at the current distance: orientation (current only) and
    // centre from a world-to-eye transform.
    void setModelViewMatrix(const QBTransform& worldToEye);
    // The same for a transform from global (data) coordinates: M * inverse(global world
    // transform).
    void setGlobalModelViewMatrix(const QBTransform& globalToEye);
    // Centre := eye - view direction of M (a unit step); all three orientations := M's rotation;
    // distance 1.
    void setCamPosition(const QBVector3T<double>& eye, const QBTransform& worldToEye);
    // The orthographic right extent when orthographic, else tan(field of view) * distance.
    float getRight() const;
    // getRight() / ratio (0 before a projection has set a ratio).
    float getTop() const;

    // Comparison and copy.
    // Distance and centre within kEqualsTolerance, orientations as rotations within 0.001.
    bool equals(const ekKeppaCamera& other) const;
    // Takes over the other's orientation, centre, distance and projection mode: at once, or
    // animated for kAnimationMs, stepping interpolate_R on this thread without sleeping while the
    // process-wide interpolating flag is held true. A zero orientation counts as the identity.
    void setTo(ekKeppaCamera& other, bool animate);
    // One animation step: orientation slerped, centre and distance lerped by `fraction` towards
    // the other camera; then the projection (when the camera has a size) and the camera
    // transform are rebuilt.
    void interpolate_R(const ekKeppaCamera& other, float fraction);
    void backupCameraPosition();
    // A new ekKeppaCamera (owned by the caller) with copyFrom of this one.
    ekSceneNode* onCopy() override;
    // ekCamera::copyFrom, then the orbit state: field of view, centre, distance, y scale, the
    // three orientations, mouse and sphere points, window size and arcball centre, the four
    // extents, near and far planes, dragging and orthographic flags, the mouse record and the up
    // axis (its matrix follows the number). The saved centre and distance, the arcball scale,
    // the lock axis and the animation clock stay this camera's own.
    void copyFrom(const ekKeppaCamera& other);
    // The clock an animated setTo reads; an empty one (the default) is a QBTimer.
    void setAnimationClock(AnimationClock clock) { m_animationClock = std::move(clock); }

    // Persistence.
    // Adds "ekArcBallCamera" to the viewport element and fills its ten children in slot order.
    void onSave(CqmpActiveViewport* viewport) const override;
    // Orientation (current only), centre, distance, projection mode, name, visibility, near and
    // far planes (the record's pair must satisfy 0 < near < far), field of view and up axis, then
    // calcPosition. Values it refuses (logged) keep the current ones.
    void onLoad(const CameraNode& record);

protected:
    // Two points on the ball whose mapBallFromPoints gives the unit quaternion q back: from
    // (-y, x, 0) / |(x, y)| (or (0, 1, 0) for a turn about the view axis), to := q applied to it as
    // dot(from, to) = w and cross(from, to) = (x, y, z); a negative w negates `from`.
    static void mapToBallPoints(const QBQuaternion& orientation, QBVector3T<double>& from,
                                QBVector3T<double>& to);

private:
    // Sets the orthographic projection; false (nothing changed) for a degenerate box.
    bool setOrthographicExtents(double left, double right, double bottom, double top);
    // Sets the perspective projection from the field of view; false for unusable settings.
    bool setPerspectiveExtents(double fovDegrees, double ratio);
    // Stores width, height and ratio; false (logged by `method`) for a non-positive size.
    bool setProjectionSize(int width, int height, const wchar_t* method);
    void interpolateTowards(const QBQuaternion& orientation, const QBVector3T<double>& centre, float distance,
                            float fraction);
    void takeOver(const QBQuaternion& orientation, const QBVector3T<double>& centre, float distance);
    void positionFromCentre();

    QBVector3T<double> m_center;
    QBVector3T<double> m_savedCenter;
    float m_distance = 0.0f;
    float m_savedDistance = 0.0f;
    float m_yScale = 0.0f;
    QBQuaternion m_workingOrientation;
    QBQuaternion m_dragStartOrientation;
    QBQuaternion m_currentOrientation;
    QBVector3T<double> m_mousePosition;
    QBVector3T<double> m_dragStartMousePosition;
    QBVector3T<double> m_dragStartSpherePoint;
    QBVector3T<double> m_currentSpherePoint;
    float m_arcballScale = 0.0f;
    float m_windowWidth = 0.0f;
    float m_windowHeight = 0.0f;
    float m_arcballCenterX = 0.0f;
    float m_arcballCenterY = 0.0f;
    double m_left = 0.0;
    double m_right = 0.0;
    double m_bottom = 0.0;
    double m_top = 0.0;
    double m_nearPlane = 0.0;
    double m_farPlane = 0.0;
    bool m_dragging = false;
    bool m_orthographic = false;
    ekKeppaMouse m_mouse;
    int m_lockAxis = 0;
    int m_upAxis = 1;
    AnimationClock m_animationClock;
};

} // namespace Marvane::Tessaline::SDK::Engine
