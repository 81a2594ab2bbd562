#include <tessaline/core/ekCameraView.h>

#include <common/QBBox.h>
#include <common/QBMatrix4x4T.h>
#include <common/QBVector2T.h>
#include <common/QBVector4T.h>

#include <cmath>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// (clip.x / clip.w, clip.y / clip.w) with clip = combined (p, 1): rows 0, 1 and 3 only. A point
// in the eye plane (clip.w = 0) gives an infinite or NaN position.
QBVector2T<double> devicePosition(const QBProjection& combined, const QBVector3T<double>& p)
{
    const QBMatrix4x4T<double>& m = combined.getMatrix();
    const double x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
    const double y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
    const double w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
    return {x / w, y / w};
}

// The level of a projected size: how often it is halved until it is no larger than the point
// size. The loop ends for every input: a point size of 0 or less (or NaN) is replaced by the
// smallest positive float, the count stops at the cap, and a size that is NaN or +infinity (a
// point of the volume projects from the eye plane) is a visible, close volume and gets the cap.
int countHalvings(double size, float pointSize)
{
    if (std::isnan(size) || size == std::numeric_limits<double>::infinity()) {
        return ekCameraView::kMaxLOD;
    }
    const double limit = pointSize > 0.0f ? static_cast<double>(pointSize)
                                          : static_cast<double>(std::numeric_limits<float>::denorm_min());
    int count = 0;
    while (count < ekCameraView::kMaxLOD && size > limit) {
        size *= 0.5;
        ++count;
    }
    return count;
}

} // namespace

ekCameraView::ekCameraView(const QBTransform& view, const QBProjection& projection, int width, int height,
                           float pointSize)
    : m_view(view), m_projection(projection), m_combined(projection * view), m_width(width), m_height(height),
      m_pointSize(pointSize)
{
    m_frustum.setFrustum(m_combined);
    m_invertCombined = m_combined.getInverse();
    m_sideDirection = getSide(view).normalized();

    // Window (x, y, depth) to world: device = (2x / width - 1, 2y / height - 1, 2 depth - 1, 1),
    // q = inverse combined x device, the point q / q.w. Rows count bottom up, as in the render
    // targets (no flip). q.w below the minimum (signed, so a point behind the eye fails too) or
    // a window without pixels makes it fail.
    const bool hasPixels = width > 0 && height > 0;
    const auto windowToWorld = [&](double x, double y, double depth, QBVector3T<double>& out) {
        out = QBVector3T<double>();
        if (!hasPixels) {
            return false;
        }
        const QBVector4T<double> device(2.0 * x / width - 1.0, 2.0 * y / height - 1.0, 2.0 * depth - 1.0,
                                        1.0);
        const QBVector4T<double> q = m_invertCombined * device;
        if (!(q.w >= kMinUnprojectW)) {
            return false;
        }
        out = QBVector3T<double>(q.x, q.y, q.z) / q.w;
        return true;
    };

    // The centre pixel is the integer half of the size: (400, 300) for 801 x 601.
    const double centerX = static_cast<double>(width >> 1);
    const double centerY = static_cast<double>(height >> 1);
    const QBPlane& nearPlane = m_frustum.getPlaneAt(ekFrustum::PLANE_NEAR);
    QBVector3T<double> nearPoint;
    QBVector3T<double> farPoint;
    windowToWorld(centerX, centerY, 0.0, nearPoint);
    if (!windowToWorld(centerX, centerY, 1.0, farPoint)) {
        // An infinite (or inverted) far plane has no far point: measure 1000 units into the view.
        farPoint = nearPoint + nearPlane.getNormal().normalized() * kFallbackFarDistance;
    }
    const QBVector3T<double> centerPoint = (nearPoint + farPoint) * 0.5;

    m_eyePosition = view.getInverse() * QBVector3T<double>();
    m_halfCenterDistToNearPlane = nearPlane.distanceToPlane(centerPoint, true);
    m_eyeToNearPlaneDistance = std::abs(nearPlane.distanceToPlane(m_eyePosition, true));

    const QBVector2T<double> centerOnScreen = devicePosition(m_combined, centerPoint);
    const QBVector2T<double> sideOnScreen = devicePosition(m_combined, centerPoint + m_sideDirection);
    const double dx = sideOnScreen.x - centerOnScreen.x;
    const double dy = sideOnScreen.y - centerOnScreen.y;
    m_pixelSize = std::abs(std::sqrt(dx * dx + dy * dy) * width);
}

ekCameraView::~ekCameraView() = default;

int ekCameraView::calcLOD(const QBVector3T<double>& center, double radius) const
{
    return isK2NativeOrtho() ? calcLODK2Ortho(center, radius) : calcLODLegacy(center, radius);
}

int ekCameraView::calcLOD(const QBBox& box) const
{
    if (m_width <= 0 || m_height <= 0 || !m_frustum.BoxInfrustumLazy(box)) {
        return 0;
    }
    // Half the extent along x stands for the box's size; a box reaching behind the near plane is
    // measured that far further along the view direction.
    const double halfExtent = (box.getMax().x - box.getMin().x) * 0.5;
    QBVector3T<double> center = box.getCenter();
    const QBPlane& nearPlane = m_frustum.getPlaneAt(ekFrustum::PLANE_NEAR);
    if (nearPlane.distanceToPlane(center, true) < kBoxNearPlaneMargin) {
        center += getView(m_view).normalized() * halfExtent;
    }
    const QBVector3T<double> side = center + m_sideDirection * halfExtent;
    const QBVector2T<double> centerOnScreen = devicePosition(m_combined, center);
    const QBVector2T<double> sideOnScreen = devicePosition(m_combined, side);
    const double sizeX = std::abs(m_width * (centerOnScreen.x - sideOnScreen.x));
    const double sizeY = std::abs(m_height * (centerOnScreen.y - sideOnScreen.y));
    if (!std::isfinite(sizeX) || !std::isfinite(sizeY)) {
        return kMaxLOD;
    }
    return countHalvings(sizeX > sizeY ? sizeX : sizeY, m_pointSize);
}

bool ekCameraView::hasCameraParameters() const
{
    return true;
}

void ekCameraView::getCameraParameters(CameraViewParams& params) const
{
    params.view = m_view;
    params.projection = m_projection;
    params.width = m_width;
    params.height = m_height;
    params.pointSize = m_pointSize;
    params.pixelSize = m_pixelSize;
    params.halfCenterDistToNearPlane = m_halfCenterDistToNearPlane;
}

int ekCameraView::calcLODLegacy(const QBVector3T<double>& center, double radius) const
{
    if (m_width <= 0 || m_height <= 0 || !m_frustum.sphereInFrustum(center, radius)) {
        return 0;
    }
    // With e the eye's distance from the near plane, the eye lies e + h from the centre point
    // (h its near-plane distance) and e + dist from the sphere's centre, both measured along the
    // near plane's normal; perspective shrinks sizes with that distance, so the size at the
    // centre point is scaled by (e + h) / (e + dist). A centre behind the near plane uses e alone.
    const double dist = m_frustum.getPlaneAt(ekFrustum::PLANE_NEAR).distanceToPlane(center, true);
    const double e = m_eyeToNearPlaneDistance > kMinEyeToNearPlaneDistance ? m_eyeToNearPlaneDistance
                                                                           : kMinEyeToNearPlaneDistance;
    const double factor =
        dist < 0.0 ? (e + m_halfCenterDistToNearPlane) / e : (e + m_halfCenterDistToNearPlane) / (e + dist);
    return countHalvings(factor * m_pixelSize * radius, m_pointSize);
}

int ekCameraView::calcLODK2Ortho(const QBVector3T<double>& center, double radius) const
{
    if (m_width <= 0 || m_height <= 0 || !m_frustum.sphereInFrustum(center, radius)) {
        return 0;
    }
    return countHalvings(radius * m_pixelSize, m_pointSize);
}

} // namespace Marvane::Tessaline::SDK::Engine
