/*
 * Answers the geometric questions of picking with stateless functions that work in double
 * precision. Two are coarse box tests, one against frustum planes in world space and one against a
 * rectangle in window pixels; both may keep a box that does not really show. The other two rank a
 * point against a ray and shrink a projection to a pick rectangle.
 */
#include "project/internal/PickGeometry.h"

#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFrustum.h>

#include <common/QBBox.h>
#include <common/QBBox2D.h>
#include <common/QBPlane.h>
#include <common/QBProjection.h>
#include <common/QBVector4T.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine::internal {

bool boxInFrustumPlanes(const ekFrustum& frustum, const QBBox& box)
{
    if (box.isEmpty()) {
        return false;
    }
    const QBVector3T<double>& low = box.getMin();
    const QBVector3T<double>& high = box.getMax();
    const QBPlane* planes = frustum.getPlaneList();
    for (int i = 0; i < ekFrustum::kPlaneSlots; ++i) {
        const QBVector3T<double>& n = planes[i].getNormal();
        // The corner furthest along the normal: if even it is behind the plane, all of the box is.
        const QBVector3T<double> corner(n.x >= 0.0 ? high.x : low.x, n.y >= 0.0 ? high.y : low.y,
                                        n.z >= 0.0 ? high.z : low.z);
        // With normal (1, 0, 0), distance -5 and a box spanning x 0 to 4, the corner gives -5 + 4
        // = -1, so the box is out. A box behind no single plane passes, even if it misses the
        // frustum near an edge.
        if (planes[i].getDistance() + n.dot(corner) < 0.0) {
            return false;
        }
    }
    return true;
}

double rayPointDistanceMetric(const QBVector3T<double>& a, const QBVector3T<double>& b,
                              const QBVector3T<double>& p)
{
    const QBVector3T<double> direction = b - a;
    const double lengthSquared = direction.dot(direction);
    const QBVector3T<double> fromStart = p - a;
    // t is not clamped, so points behind a or beyond b are measured too. For a = (0, 0, 0), b =
    // (0, 0, 10), p = (3, 0, 2), t is 0.2 and the result 4 x 100 + 9 = 409.
    const double t = lengthSquared > 0.0 ? fromStart.dot(direction) / lengthSquared : 0.0;
    const QBVector3T<double> foot = a + direction * t;
    const QBVector3T<double> along = foot - a;
    const QBVector3T<double> across = foot - p;
    return along.dot(along) * 100.0 + across.dot(across);
}

bool narrowProjectionToRect(const QBProjection& projection, int width, int height, const QBBox2D& rect,
                            QBProjection& out)
{
    if (width <= 0 || height <= 0 || rect.isEmpty()) {
        return false;
    }
    const double w = width;
    const double h = height;
    // The rectangle in device coordinates (y upwards, so the top row is the largest y).
    const double left = 2.0 * rect.getMin().x / w - 1.0;
    const double right = 2.0 * rect.getMax().x / w - 1.0;
    const double bottom = 1.0 - 2.0 * rect.getMax().y / h;
    const double top = 1.0 - 2.0 * rect.getMin().y / h;
    // The negated comparisons also reject NaN, which a plain <= would let through.
    if (!(right > left) || !(top > bottom) || !std::isfinite(right - left) || !std::isfinite(top - bottom)) {
        return false;
    }
    // x'' = sx (x' - cx w'): the rectangle's device range onto [-1, 1], written in clip space so
    // the homogeneous divide still follows.
    const double sx = 2.0 / (right - left);
    const double sy = 2.0 / (top - bottom);
    QBProjection pick;
    pick.submat(0, 0) = sx;
    // For a window 100 wide and a rectangle from x 50 to 100, left is 0 and right 1, so sx is 2
    // and this offset -1: 0 maps to -1 and 1 to 1.
    pick.submat(0, 3) = -sx * (left + right) * 0.5;
    pick.submat(1, 1) = sy;
    pick.submat(1, 3) = -sy * (bottom + top) * 0.5;
    out = pick * projection;
    return true;
}

bool projectedBoxMeetsRect(const ekCamera& camera, const QBBox& box, const QBBox2D& rect)
{
    if (box.isEmpty()) {
        return false;
    }
    QBVector3T<double> corners[8];
    box.getCorners(corners);
    const QBProjection& combined = camera.getCameraModelViewProjectionMat();
    const double width = camera.getCameraWidth();
    const double height = camera.getCameraHeight();
    QBBox2D projected;
    for (const QBVector3T<double>& corner : corners) {
        const QBVector4T<double> clip = combined * QBVector4T<double>(corner, 1.0);
        // Written so that a NaN w keeps the box too.
        if (!(clip.w > 0.0)) {
            return true;
        }
        projected.updateBounds(QBVector2T<double>((clip.x * 0.5 / clip.w + 0.5) * width,
                                                  height - (clip.y * 0.5 / clip.w + 0.5) * height));
    }
    // The bounds of the eight corners can cover more than the box's outline, so a hit here is only
    // a maybe.
    return projected.intersect(rect);
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
