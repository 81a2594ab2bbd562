#pragma once

// The geometry of picking and closest-point search: the conservative box test against frustum
// planes, the ray metric that ranks points near a view's axis and eye, the frustum of a pick
// rectangle and the pre-test of a container's cell box against a rectangle.

#include <common/QBVector3T.h>

class QBBox;
class QBBox2D;
class QBProjection;
class QBTransform;

namespace Marvane::Tessaline::SDK::Engine {

class ekCamera;
class ekFrustum;

namespace internal {

// False when the box lies wholly on the negative side of one of the frustum's six planes: per
// plane the box corner furthest along the normal (the maximum where the normal component is at
// least 0, the minimum where it is negative) is taken, and the box is outside when the plane's
// distance plus normal . corner is below 0. An empty box is outside.
bool boxInFrustumPlanes(const ekFrustum& frustum, const QBBox& box);

// For the segment from a to b and the point p: t = ((p - a) . (b - a)) / |b - a|^2, Q = a +
// t (b - a); |Q - a|^2 x 100 + |Q - p|^2. The squared distance along the ray weighs a hundred
// times the squared distance from it, so points near the ray's origin and near the ray rank
// first. A segment of no length measures |p - a|^2 (Q = a).
double rayPointDistanceMetric(const QBVector3T<double>& a, const QBVector3T<double>& b,
                              const QBVector3T<double>& p);

// The projection narrowed to a window rectangle: the projection followed by the map that takes
// the rectangle's part of the device square onto the whole square (the pick matrix), so the
// frustum of its product with the view transform bounds exactly what shows in the rectangle.
// rect is in window pixels of a width x height window, rows from the top. False, with `out`
// untouched, for a window or rectangle without positive width and height, or a non-finite one.
bool narrowProjectionToRect(const QBProjection& projection, int width, int height, const QBBox2D& rect,
                            QBProjection& out);

// Whether the box (world coordinates) may show in the rectangle (window pixels, rows from the
// top) of the camera: its eight corners projected through the combined matrix, window x = (X x
// 0.5 / W + 0.5) x width, window y = height - (Y x 0.5 / W + 0.5) x height, and their 2-D box
// meeting the rectangle (touching counts). A corner at or behind the eye plane (W <= 0) has no
// window position; such a box is kept, since part of it may still show. An empty box is not.
bool projectedBoxMeetsRect(const ekCamera& camera, const QBBox& box, const QBBox2D& rect);

} // namespace internal
} // namespace Marvane::Tessaline::SDK::Engine
