#pragma once

// The view volume of a camera: six planes taken from a projection (or from a projection times a
// world-to-eye transform), the eight corners where they meet and a frame on the far plane from
// which points across the far plane are produced. Cameras, per-frame views, scene nodes, the
// project's culling and preview rendering test points, spheres and boxes against it.
//
// Plane normals point into the volume: a point is inside when its signed distance
// (QBPlane::distanceToPlane, n . p + d) to every tested plane is strictly positive. A plain
// value with no virtual operations.

#include <tessaline/Export.h>

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

class QBBox;
class QBProjection;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekFrustum {
public:
    // Plane indices of getPlaneAt and getPlaneList.
    enum PlaneIndex : int {
        PLANE_TOP = 0,
        PLANE_BOTTOM = 1,
        PLANE_LEFT = 2,
        PLANE_RIGHT = 3,
        PLANE_NEAR = 4,
        PLANE_FAR = 5,
    };
    static constexpr int kPlaneSlots = 6;
    static constexpr int kCornerCount = 8;
    // Boxes must reach this far inside every plane to pass BoxInfrustumLazy.
    static constexpr double kLazyBoxMargin = 0.01;

    // Default planes and corners, a zero far-plane frame of width and height 0, a finite far
    // plane and six planes to test.
    ekFrustum() = default;
    ekFrustum(const ekFrustum&) = default;
    ekFrustum& operator=(const ekFrustum&) = default;

    // Planes of the combined matrix `projection`, normalised, then the corners. Every call
    // starts again from six planes and a finite far plane, so a projection that follows one with
    // an infinite far plane brings the far plane back.
    void setFrustum(const QBProjection& projection);
    // The same of projection * transform: with the world-to-eye transform the planes and corners
    // are in world coordinates.
    void setFrustum(const QBProjection& projection, const QBTransform& transform);

    // Corners and far-plane frame from the planes (setFrustum calls it). With an infinite far
    // plane the far corners keep their earlier values; a corner whose three planes have no single
    // meeting point (two of them parallel) keeps its earlier value too.
    void calcClippingPoints();

    // Strictly inside every tested plane. A point with a NaN coordinate is outside.
    bool pointInFrustum(const QBVector3T<double>& point) const;
    bool pointInFrustum(const QBVector3T<float>& point) const;
    // False when the centre lies at least `radius` outside some plane: a sphere that pokes into
    // the volume by less than its radius is inside.
    bool sphereInFrustum(const QBVector3T<double>& center, double radius) const;
    // Conservative box test: for every plane some corner of the box must lie more than
    // kLazyBoxMargin inside it. A box that only touches a plane, or reaches no more than the
    // margin into the volume, is outside; a box outside the volume near an edge or corner can
    // pass. An empty box (QBBox::isEmpty) holds no point and is outside.
    bool BoxInfrustumLazy(const QBBox& box) const;
    // BoxInfrustumLazy as 1 or 0.
    int BoxInFrustum(const QBBox& box) const;

    // origin + xAxis * (x * width) + yAxis * (y * height), in single precision: for x and y in
    // [0, 1] the far-plane point at that fraction of its width from the left and of its height
    // from the top. For a frustum of a projection alone (eye at the origin) it is the direction
    // of the ray through that point of the view.
    void getRayDir(QBVector3T<float>& out, float x, float y) const;

    // The six planes, top, bottom, left, right, near, far.
    const QBPlane* getPlaneList() const { return m_planes; }
    // Plane `index` (0 to 5). Another index is logged and answers a default plane.
    const QBPlane& getPlaneAt(int index) const;
    // The eight corners: far left-top, right-top, right-bottom, left-bottom, then the near ones in
    // the same order.
    const QBVector3T<double>* getFarClipPoints() const { return m_corners; }
    bool isInfiniteFarPlane() const { return m_infiniteFarPlane; }
    // 6, or 5 when the far plane was found degenerate (infinite).
    int getPlaneCount() const { return m_planeCount; }

    // The far-plane frame: origin at the far left-top corner, unit axes towards the far
    // right-top and the far left-bottom corner (zero when the side has no length), and the
    // lengths of those sides.
    const QBVector3T<float>& getFarPlaneOrigin() const { return m_farOrigin; }
    const QBVector3T<float>& getFarPlaneXAxis() const { return m_farXAxis; }
    const QBVector3T<float>& getFarPlaneYAxis() const { return m_farYAxis; }
    float getFarPlaneWidth() const { return m_farWidth; }
    float getFarPlaneHeight() const { return m_farHeight; }

private:
    QBVector3T<double> m_corners[kCornerCount];
    QBPlane m_planes[kPlaneSlots];
    QBVector3T<float> m_farOrigin;
    QBVector3T<float> m_farXAxis;
    QBVector3T<float> m_farYAxis;
    float m_farWidth = 0.0f;
    float m_farHeight = 0.0f;
    bool m_infiniteFarPlane = false;
    int m_planeCount = kPlaneSlots;
};

} // namespace Marvane::Tessaline::SDK::Engine
