#pragma once

// The per-frame snapshot of a camera with its level-of-detail rules: the host builds one per
// registered view per frame from the camera's world-to-eye transform and projection, the window
// size and the point size, registers it with the point cloud project and keeps it alive while the
// project uses it. Immutable after construction except for the orthographic-native flag; it holds
// no locks and allocates nothing when asked for a level.
//
// Units: device positions span 2 across the window, so the pixel size and every projected size
// compared with the point size are twice the pixel length they measure (the rules are calibrated
// in these units). No level exceeds kMaxLOD. A view whose width or height is 0 or less answers 0
// for every volume; a point size of 0 or less counts as the smallest positive float; a volume
// whose projected size is infinite or undefined (a point of it projects from the eye plane) is
// visible and close, and gets kMaxLOD.

#include <tessaline/Export.h>
#include <tessaline/core/ekFrustum.h>
#include <tessaline/core/ekView.h>

#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

class QBBox;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekCameraView : public ekView {
public:
    static constexpr int kMaxLOD = 64;
    // Eye-to-near distances below this are raised to it in the sphere rule.
    static constexpr double kMinEyeToNearPlaneDistance = 1e-6;
    // A homogeneous w below this (signed) makes an unprojection fail.
    static constexpr double kMinUnprojectW = 1e-7;
    // A failed far unprojection is replaced by the point this far along the near plane's normal.
    static constexpr double kFallbackFarDistance = 1000.0;
    // Box centres closer to the near plane than this are measured one half-extent further on.
    static constexpr double kBoxNearPlaneMargin = 0.01;

    // view: the camera's world-to-eye transform; projection: its projection; width and height:
    // the window in pixels; pointSize: in pixels.
    ekCameraView(const QBTransform& view, const QBProjection& projection, int width, int height,
                 float pointSize);
    ekCameraView(const ekCameraView&) = default;
    ekCameraView& operator=(const ekCameraView&) = default;
    ~ekCameraView() override;

    // The legacy sphere rule, or the orthographic one while the orthographic-native flag is set.
    int calcLOD(const QBVector3T<double>& center, double radius) const override;
    // The box rule, for the transformed bounds of whole scans.
    int calcLOD(const QBBox& box) const override;
    bool hasCameraParameters() const override;
    // (view, projection, width, height, point size, pixel size, half-centre distance).
    void getCameraParameters(CameraViewParams& params) const override;

    const QBTransform& getModelviewMatrix() const { return m_view; }
    const QBProjection& getProjectionMatrix() const { return m_projection; }
    // projection x view.
    const QBProjection& getCombinedMatrix() const { return m_combined; }
    // Its inverse (the identity when it is singular).
    const QBProjection& getInvertCombinedMatrix() const { return m_invertCombined; }
    int getViewportWidth() const { return m_width; }
    int getViewportHeight() const { return m_height; }
    float getPointSize() const { return m_pointSize; }
    // Planes of the combined matrix, in world coordinates.
    const ekFrustum& getFrustum() const { return m_frustum; }
    // The screen length of one unit of the side direction at the view's centre point, in device
    // units times the width (see above).
    double getPixelSize() const { return m_pixelSize; }
    // Signed distance of the view's centre point, half-way between the near and the far point of
    // the centre pixel, from the near plane.
    double getHalfCenterDistToNearPlane() const { return m_halfCenterDistToNearPlane; }
    // Distance of the eye from the near plane (not raised to the minimum).
    double getEyeToNearPlaneDistance() const { return m_eyeToNearPlaneDistance; }
    // The eye in world coordinates.
    const QBVector3T<double>& getEyePosition() const { return m_eyePosition; }
    // The unit side vector of the view, zero when the view's side has no length.
    const QBVector3T<double>& getSideDirection() const { return m_sideDirection; }

protected:
    // Sphere rule for perspective views: the pixel size scaled by the ratio of the eye's
    // distances to the centre point and to the sphere's centre.
    virtual int calcLODLegacy(const QBVector3T<double>& center, double radius) const;
    // Sphere rule for orthographic views: the same size at every depth.
    virtual int calcLODK2Ortho(const QBVector3T<double>& center, double radius) const;

private:
    QBTransform m_view;
    QBProjection m_projection;
    QBProjection m_combined;
    QBVector3T<double> m_sideDirection;
    QBProjection m_invertCombined;
    int m_width = 0;
    int m_height = 0;
    float m_pointSize = 0.0f;
    ekFrustum m_frustum;
    double m_pixelSize = 0.0;
    double m_halfCenterDistToNearPlane = 0.0;
    double m_eyeToNearPlaneDistance = 0.0;
    QBVector3T<double> m_eyePosition;
};

} // namespace Marvane::Tessaline::SDK::Engine
