#pragma once

// The engine's general camera: a scene node whose position is the eye, with a projection, a
// rotation built from Euler angles, a translation and every matrix derived from them, mapping
// between world positions and window pixels both ways. The orbit camera of the viewports derives
// from it; other code builds plain cameras as carriers of a projection and a view transform
// (setFromMatrices) to take pick rays, project points and unproject selection shapes. Setters
// only store; look, setFromMatrices (or a derived camera's own update) bring the derived matrices
// up to date. Host thread only.
//
// Conventions (those of the common library, see common/QBMatrix4x4T.h):
// - The camera transform maps world to eye (OpenGL eye space: x right, y up, looking down -z);
//   the combined matrix is projection * camera transform. Window x runs from 0 at the left to the
//   width, window y from 0 at the bottom to the height; a flip turns y into height - y (rows
//   from the top). Window depth runs from 0 at the near plane to 1 at the far plane.
// - Euler angles are degrees: x pitch, y roll, z yaw. They describe the camera's orientation in
//   the world (eye to world), E = rotZ(yaw) * rotY(roll) * rotX(pitch), so the world-to-eye
//   rotation is its transpose. At rest (pitch 0) the camera looks down world -z with world +y
//   up; pitch 90 looks along +y with +z up (the default: a level view in the z-up world),
//   pitch 180 looks up +z. Positive yaw turns the view to the left about +z.
//   viewRotationOfEulerAngles and eulerAnglesOfViewRotation convert between the two, so
//   look() after lookAt rebuilds the rotation lookAt set.

#include <tessaline/Export.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekSceneNode.h>

#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

class QBBox;
class QBBox2D;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpActiveViewport;
class ekHardwareRenderer;

// The process-wide flag that an animated camera move is running (the orbit camera holds it while
// it interpolates). An atomic: any thread may read it.
class TESSALINE_ENGINE_API InterPolatingFlag {
public:
    static bool isInterPolating();
    static void setInterPolating(bool interpolating);
};

class TESSALINE_ENGINE_API ekCamera : public ekSceneNode {
public:
    // Up-axis codes 1 to kUpAxisCount name the candidates of initUpAxisMatrix.
    static constexpr int kUpAxisCount = 6;
    // mouseMove and limitPitch keep the pitch in [kMinPitch, kMaxPitch], short of looking
    // straight down or up, where yaw and roll would meet.
    static constexpr double kMinPitch = 1.0;
    static constexpr double kMaxPitch = 179.0;
    // An unprojection whose homogeneous w is smaller in magnitude than this fails.
    static constexpr double kMinUnprojectW = 1e-8;

    // Up (0, 0, 1), side (0, 0, 0), view (0, 5, 1), Euler angles (90, 0, 0), sensitivity 0.2,
    // identity projection, rotation and translation; near, far, field of view, ratio, width and
    // height 0; the up-axis candidates built and the first in force.
    ekCamera();
    ~ekCamera() override;

    // Stores the eye position (as the scene node does) and sets the translation to minus it; no
    // other matrix changes.
    void setPosition(const QBVector3T<double>& position) override;
    // A plain camera draws nothing: 0.
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    int onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // A new ekCamera (owned by the caller) with copyFrom of this one.
    ekSceneNode* onCopy() override;
    // Nothing to rebuild: the camera's matrices come from look and setFromMatrices.
    void updateAll() override;

    // The camera's own virtual operations, in this order.
    // Moves the eye by d along the rotation's view, side or up direction, through setPosition.
    virtual void moveForward(float distance);
    virtual void moveSideward(float distance);
    // Pitch += dy * sensitivity, yaw -= dx * sensitivity (products in float); then limitPitch
    // and limitYaw.
    virtual void mouseMove(int dx, int dy);
    virtual void moveUpward(float distance);
    // Nothing here; the orbit camera builds its camera transform.
    virtual void calcModelviewMat();
    // Nothing here; the orbit camera writes its element subtree.
    virtual void onSave(CqmpActiveViewport* viewport) const;

    // Vectors stored for the host; the matrices do not use them.
    void setUp(const QBVector3T<double>& up) { m_up = up; }
    const QBVector3T<double>& getUp() const { return m_up; }
    void setSide(const QBVector3T<double>& side) { m_side = side; }
    const QBVector3T<double>& getSide() const { return m_side; }
    void setView(const QBVector3T<double>& view) { m_view = view; }
    const QBVector3T<double>& getView() const { return m_view; }

    // View setting.
    // (pitch, roll, yaw) in degrees.
    const QBVector3T<double>& getEulerAngle() const { return m_eulerAngle; }
    // The angles before the last setAngles, wrapped into [0, 360).
    const QBVector3T<double>& getPreviousEulerAngle() const { return m_previousEulerAngle; }
    // Whole turns setAngles added to pitch, roll and yaw.
    int getTurnCounterX() const { return m_turnCounters[0]; }
    int getTurnCounterY() const { return m_turnCounters[1]; }
    int getTurnCounterZ() const { return m_turnCounters[2]; }
    // Degrees per pixel of mouseMove.
    float getMouseSensitivity() const { return m_mouseSensitivity; }
    void setMouseSensitivity(float degreesPerPixel) { m_mouseSensitivity = degreesPerPixel; }
    // Rotation from the Euler angles; camera transform = rotation * translation; the combined
    // matrix, its inverse, the inverse camera transform and the frustum from them.
    void look();
    // The rotation of a camera at `eye` looking at `target` with `up` as near its up as it can
    // be, the translation to minus the eye and the matching Euler angles. Derived matrices and the
    // position are not touched. A zero-length direction leaves that axis zero.
    void lookAt(const QBVector3T<double>& eye, const QBVector3T<double>& target,
                const QBVector3T<double>& up);
    // The rotation whose eye axes are x = side, y = up and z = back (the camera looks along
    // -back), and its Euler angles; nothing else.
    void setFromVectors(const QBVector3T<double>& side, const QBVector3T<double>& back,
                        const QBVector3T<double>& up);
    // Continuous angles: each is wrapped into [0, 360), a turn is counted when it crosses
    // 0/360, and turns * 360 + the wrapped angle is stored, so interpolation runs the short way.
    void setAngles(const QBVector3T<double>& anglesDegrees);
    void setPitch(float degrees) { m_eulerAngle.x = degrees; }
    void setRoll(float degrees) { m_eulerAngle.y = degrees; }
    void setYaw(float degrees) { m_eulerAngle.z = degrees; }
    void increasePitch(float degrees) { m_eulerAngle.x += degrees; }
    void increaseRoll(float degrees) { m_eulerAngle.y += degrees; }
    // Adds to the yaw.
    void rotateView(float degrees) { m_eulerAngle.z += degrees; }
    // Pitch clamped to [kMinPitch, kMaxPitch].
    void limitPitch();
    // A yaw in [-180, 0) gets 360 added.
    void limitYaw();
    // Loads the camera from a projection and a world-to-eye transform: both stored, the combined
    // matrices (also with the global world transform), their inverses, the inverse camera
    // transform and both frusta. Rotation, translation, Euler angles and position stay.
    void setFromMatrices(const QBProjection& projection, const QBTransform& view);

    // Conversions between Euler angles (degrees, see above) and the world-to-eye rotation.
    static QBRotationMatrix viewRotationOfEulerAngles(const QBVector3T<double>& anglesDegrees);
    static QBVector3T<double> eulerAnglesOfViewRotation(const QBRotationMatrix& worldToEye);

    // Projections. The field of view is the angle from the axis to the top edge: t = near *
    // tan(fov), r = t * ratio (at 45 degrees the top edge lies one near-distance above the axis).
    // Stores all four.
    void setPerspective(double fovDegrees, double ratio, double nearPlane, double farPlane);
    // The general frustum with the near rectangle [left, right] x [bottom, top]; stores no planes.
    void setPerspective(double left, double right, double bottom, double top, double nearPlane,
                        double farPlane);
    // The box [left, right] x [bottom, top] x [-far, -near] of eye space; stores near and far.
    void setOrthoCam(double left, double right, double bottom, double top, double nearPlane, double farPlane);
    // (min x, max x, min y, max y, min z, max z) of the box.
    void setOrthoCam(const QBBox& box);

    // Mapping into the window: clip = combined matrix * point; a point with
    // clip w = 0 (in the eye plane) maps to (0, 0). The four-component forms flip when asked; the
    // three-component forms (w = 1) always flip, whatever the flag says.
    QBVector2T<float> projectCamera(const QBVector4T<double>& point, bool flip) const;
    QBVector2T<float> projectCamera(const QBVector4T<float>& point, bool flip) const;
    QBVector2T<float> projectCamera(const QBVector3T<double>& point, bool flip) const;
    QBVector2T<float> projectCamera(const QBVector3T<float>& point, bool flip) const;
    // The same through the combined matrix with the global world transform.
    QBVector2T<float> projectCameraWithGlobalTransform(const QBVector4T<double>& point, bool flip) const;
    QBVector2T<float> projectCameraWithGlobalTransform(const QBVector4T<float>& point, bool flip) const;
    QBVector2T<float> projectCameraWithGlobalTransform(const QBVector3T<double>& point, bool flip) const;
    QBVector2T<float> projectCameraWithGlobalTransform(const QBVector3T<float>& point, bool flip) const;
    // Window x, y and depth; (0, 0, 1) for clip w = 0.
    QBVector3T<double> getDeviceCoordinates(const QBVector4T<double>& point, bool flip) const;
    // Window position truncated toward zero. False with x = y = 0 for clip w = 0, and for a
    // position that is not finite or does not fit an int.
    bool project(const QBVector3T<double>& point, int& x, int& y, bool flip) const;
    // The window rectangle of the box's eight corners (flipped); the empty rectangle for an empty
    // box.
    QBBox2D toViewportBounds(const QBBox& box) const;

    // Window (x, y, depth, w) back to world coordinates through the inverse combined matrix.
    // ok is false and the result the origin when the width or height is not positive, the
    // combined matrix has no inverse, the homogeneous w is below kMinUnprojectW in magnitude or
    // the point is not finite. The three-component forms take w = 1 and always flip.
    QBVector3T<double> unProjectCamera(const QBVector4T<double>& window, bool& ok, bool flip) const;
    QBVector3T<double> unProjectCamera(const QBVector3T<double>& window, bool& ok, bool flip) const;
    QBVector3T<double> unProjectCameraWithGlobalTransform(const QBVector4T<double>& window, bool& ok,
                                                          bool flip) const;
    QBVector3T<double> unProjectCameraWithGlobalTransform(const QBVector3T<double>& window, bool& ok,
                                                          bool flip) const;
    // The ray through window pixel (x, y), rows from the top: origin on the near plane, unit
    // direction towards the far plane; the zero direction when the two points coincide or either
    // unprojection fails.
    void createRay(int x, int y, QBVector3T<double>& origin, QBVector3T<double>& direction) const;
    void createRayWithGlobalTransform(int x, int y, QBVector3T<double>& origin,
                                      QBVector3T<double>& direction) const;
    // Whether the camera transform looks along a world axis (largest component of its view
    // direction in [0.999, 1.001]).
    bool isSideView() const;

    // Matrices.
    const QBProjection& getProjectionMatrix() const { return m_projection; }
    const QBTransform& getTranslationMat() const { return m_translation; }
    const QBRotationMatrix& getRotationMat() const { return m_rotation; }
    // World to eye.
    const QBTransform& getCameraTransform() const { return m_cameraTransform; }
    const QBProjection& getCameraModelViewProjectionMat() const { return m_modelViewProjection; }
    // The identity when the combined matrix has no inverse.
    const QBProjection& getInvModelViewProjectionMat() const { return m_invModelViewProjection; }
    const QBTransform& getInvModelViewMat() const { return m_invCameraTransform; }
    const QBProjection& getModelViewProjectionWithGlobalTransform() const
    {
        return m_modelViewProjectionGlobal;
    }
    // Camera transform * global world transform.
    const QBTransform& getCameraTransformWithGlobalTransform() const { return m_cameraTransformGlobal; }
    const QBProjection& getInvModelViewProjectionWithGlobalTransform() const
    {
        return m_invModelViewProjectionGlobal;
    }
    // Maps global (data) coordinates into the camera's world: a copy of the up-axis matrix.
    const QBTransform& getGlobalWorldTransformMat() const { return m_globalWorldTransform; }
    const QBTransform& getUpAxisMatrix() const { return m_upAxisMatrix; }
    // Planes of the combined matrix, in world coordinates.
    const ekFrustum& getFrustum() const { return m_frustum; }
    // Planes of the combined matrix with the global world transform, in global coordinates.
    const ekFrustum& getFrustumWithGlobalTransform() const { return m_frustumGlobal; }

    // Carried only.
    void setCamOffset(const QBVector3T<double>& offset) { m_camOffset = offset; }
    const QBVector3T<double>& getCamOffset() const { return m_camOffset; }

    float getNearClipPlane() const { return static_cast<float>(m_nearPlane); }
    float getFarClipPlane() const { return static_cast<float>(m_farPlane); }
    // Degrees.
    float getFov() const { return static_cast<float>(m_fieldOfView); }
    void setFov(float degrees) { m_fieldOfView = degrees; }
    // Width / height.
    float getRatio() const { return static_cast<float>(m_ratio); }
    void setRatio(float ratio) { m_ratio = ratio; }
    // Window size in pixels.
    void setViewPort(int width, int height);
    void setCameraWidth(int width) { m_width = width; }
    void setCameraHeight(int height) { m_height = height; }
    int getCameraWidth() const { return m_width; }
    int getCameraHeight() const { return m_height; }

    // The process-wide interpolating flag (InterPolatingFlag's).
    static bool isInterPolating();
    static void setInterPolating(bool interpolating);

protected:
    // The scene node's copyFrom, then up vector through inverse camera transform, the frustum,
    // the camera offset and near plane through height. The global-transform matrices, the global
    // world transform, the up-axis matrices and the second frustum stay this camera's own.
    void copyFrom(const ekCamera& other);

    // The six up-axis candidates; the first (identity) in force, the global world transform a
    // copy of it. Candidate k turns global (data) coordinates so that one data axis shows upwards
    // on the screen of a camera at rest (camera transform identity: looking down world -z, world
    // +y up): 1 +y (identity), 2 -y (rotZ(180)), 3 +x (rotY(-90) * rotZ(90)), 4 -x
    // (rotX(-90) * rotY(90)), 5 -z (rotY(180) * rotX(90)), 6 +z (rotX(-90)). Products apply the
    // right factor first.
    void initUpAxisMatrix();
    // Candidate `code` (1 to kUpAxisCount); another code is logged and answers the identity.
    const QBTransform& getUpAxisCandidate(int code) const;
    void setUpAxisMatrix(const QBTransform& upAxis) { m_upAxisMatrix = upAxis; }
    void setGlobalWorldTransformMat(const QBTransform& globalWorld) { m_globalWorldTransform = globalWorld; }
    // For derived cameras that build their own matrices.
    void setCameraTransform(const QBTransform& worldToEye) { m_cameraTransform = worldToEye; }
    void setTranslationMat(const QBTransform& translation) { m_translation = translation; }
    void setEulerAngle(const QBVector3T<double>& anglesDegrees) { m_eulerAngle = anglesDegrees; }
    // The field of view in full precision (getFov and setFov round it to float).
    double getFieldOfViewDegrees() const { return m_fieldOfView; }
    void setFieldOfViewDegrees(double degrees) { m_fieldOfView = degrees; }

private:
    // The combined matrix and its inverse, with whether the inverse exists.
    void setCombined(const QBProjection& combined, QBProjection& target, QBProjection& inverse,
                     bool& inverseValid, ekFrustum& frustum);

    QBVector3T<double> m_up{0.0, 0.0, 1.0};
    QBVector3T<double> m_side;
    QBVector3T<double> m_view{0.0, 5.0, 1.0};
    QBVector3T<double> m_eulerAngle{90.0, 0.0, 0.0};
    QBVector3T<double> m_previousEulerAngle;
    int m_turnCounters[3] = {0, 0, 0};
    float m_mouseSensitivity = 0.2f;
    QBProjection m_projection;
    QBTransform m_translation;
    QBRotationMatrix m_rotation;
    QBTransform m_cameraTransform;
    QBProjection m_modelViewProjection;
    QBProjection m_invModelViewProjection;
    bool m_invModelViewProjectionValid = true;
    QBTransform m_invCameraTransform;
    QBProjection m_modelViewProjectionGlobal;
    QBTransform m_cameraTransformGlobal;
    QBProjection m_invModelViewProjectionGlobal;
    bool m_invModelViewProjectionGlobalValid = true;
    QBTransform m_globalWorldTransform;
    QBTransform m_upAxisMatrix;
    QBTransform m_upAxisCandidates[kUpAxisCount];
    ekFrustum m_frustum;
    ekFrustum m_frustumGlobal;
    QBVector3T<double> m_camOffset;
    double m_nearPlane = 0.0;
    double m_farPlane = 0.0;
    double m_fieldOfView = 0.0;
    double m_ratio = 0.0;
    int m_width = 0;
    int m_height = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
