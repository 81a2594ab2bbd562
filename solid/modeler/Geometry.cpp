#include "solid/modeler/Geometry.h"

#include "solid/modeler/Ray.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Polyvar {

void arbitraryAxis(const Vector3& normal, Vector3& out)
{
    const Vector3 n = unitOrZero(normal);
    const Vector3 reference = (std::abs(n.x) < kArbitraryAxisLimit && std::abs(n.y) < kArbitraryAxisLimit)
                                  ? Vector3{0.0, 1.0, 0.0}
                                  : Vector3{0.0, 0.0, 1.0};
    out = unitOrZero(reference.cross(n));
}

bool isParallel(const Vector3& a, const Vector3& b, double squaredTolerance)
{
    const Vector3 ua = unitOrZero(a);
    const Vector3 ub = unitOrZero(b);
    if (ua.squaredLength() == 0.0 || ub.squaredLength() == 0.0) {
        return false;
    }
    return (ua - ub).squaredLength() <= squaredTolerance || (ua + ub).squaredLength() <= squaredTolerance;
}

void projectionAxes(const Vector3& normal, int& i, int& j, int& k)
{
    const double ax = std::abs(normal.x);
    const double ay = std::abs(normal.y);
    const double az = std::abs(normal.z);
    if (ax >= ay && ax >= az) {
        k = 0;
    } else if (ay >= az) {
        k = 1;
    } else {
        k = 2;
    }
    // (i, j, k) is a cyclic permutation of (x, y, z) when the normal's k component is positive, so
    // a loop counter-clockwise about the normal stays counter-clockwise in the (i, j) plane; for a
    // negative component the two axes are exchanged.
    const bool positive = normal[static_cast<std::size_t>(k)] > 0.0;
    switch (k) {
    case 0:
        i = positive ? 1 : 2;
        j = positive ? 2 : 1;
        break;
    case 1:
        i = positive ? 2 : 0;
        j = positive ? 0 : 2;
        break;
    default:
        i = positive ? 0 : 1;
        j = positive ? 1 : 0;
        break;
    }
}

bool samePlane(const double p[4], const double q[4])
{
    const Vector3 difference{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return difference.squaredLength() <= kDirectionTolerance && std::abs(p[3] - q[3]) <= kPlaneTolerance;
}

bool boxContains(const double box[6], const Vector3& point)
{
    return point.x >= box[0] && point.y >= box[1] && point.z >= box[2] && point.x <= box[3] &&
           point.y <= box[4] && point.z <= box[5];
}

bool boxesOverlap(const double a[6], const double b[6])
{
    for (int axis = 0; axis < 3; ++axis) {
        if (a[axis] > b[axis + 3] || b[axis] > a[axis + 3]) {
            return false;
        }
    }
    return true;
}

double angle2d(const Vector2& a, const Vector2& b)
{
    const Vector2 ua = unitOrZero(a);
    const Vector2 ub = unitOrZero(b);
    if (ua.x * ua.x + ua.y * ua.y <= kDirectionTolerance ||
        ub.x * ub.x + ub.y * ub.y <= kDirectionTolerance) {
        return 0.0;
    }
    const double c = ua.x * ub.x + ua.y * ub.y;
    const double s = ua.x * ub.y - ua.y * ub.x;
    if (std::abs(c) >= kAngleTolerance) {
        // atan gives (-pi/2, pi/2); for c < 0 the angle lies in the opposite half-plane.
        double theta = std::atan(s / c);
        if (c < 0.0) {
            theta -= std::numbers::pi;
        }
        if (theta < 0.0) {
            theta += 2.0 * std::numbers::pi;
        }
        return theta;
    }
    return s > 0.0 ? std::numbers::pi / 2.0 : 3.0 * std::numbers::pi / 2.0;
}

namespace {

// A segment's line in normal form: unit normal (the direction turned a quarter turn
// counter-clockwise) and offset, so side(p) = normal . p + offset is positive on the left. A
// segment not longer than 1e-6 gets the zero line (every side value 0).
struct SegmentLine {
    Vector2 normal;
    double offset = 0.0;
    double length = 0.0;

    SegmentLine(const Vector2& from, const Vector2& to)
    {
        const Vector2 d = to - from;
        const double len = std::sqrt(d.x * d.x + d.y * d.y);
        if (len > kSegmentTolerance) {
            normal = {-d.y / len, d.x / len};
            offset = -(normal.x * from.x + normal.y * from.y);
            length = len;
        }
    }

    double side(const Vector2& p) const { return normal.x * p.x + normal.y * p.y + offset; }
};

// Whether the side values of a segment's two ends against a line allow the segment to reach it.
bool reachesLine(double s0, double s1)
{
    return (s0 > -kSegmentTolerance && s1 < kSegmentTolerance) ||
           (s0 < kSegmentTolerance && s1 > -kSegmentTolerance);
}

} // namespace

bool segmentsIntersect2d(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1)
{
    const SegmentLine lineA(a0, a1);
    const SegmentLine lineB(b0, b1);
    if (!reachesLine(lineB.side(a0), lineB.side(a1))) {
        return false;
    }
    if (!reachesLine(lineA.side(b0), lineA.side(b1))) {
        return false;
    }
    // Each segment reaches the other's line. For segments that cross, the midpoints are at most
    // half of each length apart (through the crossing point); the same bound separates collinear
    // segments that overlap from those that do not.
    const Vector2 midA = (a0 + a1) * 0.5;
    const Vector2 midB = (b0 + b1) * 0.5;
    const Vector2 gap = midA - midB;
    return std::sqrt(gap.x * gap.x + gap.y * gap.y) <
           0.5 * lineA.length + 0.5 * lineB.length + kSegmentTolerance;
}

double* clipRayToBox(const double box[6], double segmentBox[6], const Ray& ray)
{
    double t = kEmptyBoxExtent;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double d = ray.direction[axis];
        if (std::abs(d) > kRayComponentTolerance) {
            const double bound = d > 0.0 ? box[axis + 3] : box[axis];
            t = std::min(t, (bound - ray.origin[axis]) / d);
        }
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        segmentBox[axis] = kEmptyBoxExtent;
        segmentBox[axis + 3] = -kEmptyBoxExtent;
        const double o = ray.origin[axis];
        const double end = o + t * ray.direction[axis];
        if (ray.direction[axis] > 0.0) {
            segmentBox[axis] = o;
            segmentBox[axis + 3] = end;
        } else {
            segmentBox[axis] = end;
            segmentBox[axis + 3] = o;
        }
    }
    return segmentBox;
}

void planeFromPointNormal(double plane[4], const Vector3& point, const Vector3& normal)
{
    const Vector3 n = unitOrZero(normal);
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    plane[3] = -n.dot(point);
}

double distancePointLine(const Vector3& o, const Vector3& d, const Vector3& q)
{
    if (d.squaredLength() > kDirectionTolerance) {
        // The plane through q perpendicular to the line meets the line at the foot of q's
        // perpendicular; moving o onto that plane along the line finds the foot.
        double plane[4];
        planeFromPointNormal(plane, q, d);
        const Vector3 n{plane[0], plane[1], plane[2]};
        const Vector3 foot = o - n * (n.dot(o) + plane[3]);
        return (foot - q).length();
    }
    return (o - q).length();
}

double vertexKey(const Vector3& point)
{
    return kKeyX * point.x + kKeyY * point.y + kKeyZ * point.z;
}

int compareVertexKeys(const Vertex* a, const Vertex* b)
{
    const double ka = vertexKey(a->point);
    const double kb = vertexKey(b->point);
    if (ka < kb) {
        return -1;
    }
    return ka > kb ? 1 : 0;
}

} // namespace Polyvar
