#pragma once

// Plane of the common library: a normal n and a distance d. The signed distance of a point p is
// n . p + d; it is positive on the side n points to, and the plane is { p : n . p + d = 0 }.
// Planes built from three points or from a normal and a point have a unit normal; planes built
// from a normal and a distance keep them as given until normalize().
//
// Three points a, b, c give n = normalise((a - b) x (c - b)) and d = -n . b. A face passes its
// corners in the order (1, 0, 2): with corners wound counter-clockwise as seen from outside,
// (c1 - c0) x (c2 - c0) points outwards, so the plane's positive side is outside and a point
// inside a closed body of such faces has a signed distance <= 0 to every face.
//
// The default plane has the zero normal and distance 0: every point has distance 0 to it, so a
// test that rejects only negative distances admits everything against it.

#include <common/QBVector3T.h>

#include <cstddef>

class QBLine3d;
class QBTransform;

class QBPlane {
public:
    QBPlane() = default;
    QBPlane(const QBVector3T<double>& normal, double distance) : m_normal(normal), m_distance(distance) {}
    QBPlane(double a, double b, double c, double d) : m_normal(a, b, c), m_distance(d) {}
    // Through `point` with the unit normal of `normal` (the default plane for a zero normal).
    QBPlane(const QBVector3T<double>& normal, const QBVector3T<double>& point);
    // Through three points (see above); collinear or coincident points give the default plane.
    QBPlane(const QBVector3T<double>& a, const QBVector3T<double>& b, const QBVector3T<double>& c);

    // A least-squares plane through the points (the normal of least spread of their
    // covariance; its sign is not fixed). False, with `out` untouched, for fewer than three
    // points or points that lie on one line.
    static bool fitPlane(const QBVector3T<double>* points, std::size_t count, QBPlane& out);

    const QBVector3T<double>& getNormal() const { return m_normal; }
    double getDistance() const { return m_distance; }
    void setNormal(const QBVector3T<double>& normal) { m_normal = normal; }
    void setDistance(double distance) { m_distance = distance; }

    // Divides normal and distance by the normal's length; a zero normal is left as it is.
    void normalize();

    // n . p + d when `signedDistance` is set, else its magnitude.
    double distanceToPlane(const QBVector3T<double>& p, bool signedDistance = true) const
    {
        const double s = m_normal.dot(p) + m_distance;
        return signedDistance ? s : (s < 0.0 ? -s : s);
    }
    double distanceToPlane(const QBVector3T<float>& p, bool signedDistance = true) const
    {
        return distanceToPlane(QBVector3T<double>(p), signedDistance);
    }

    // The point of the plane nearest the origin, -d n / |n|^2 (the origin for a zero normal).
    QBVector3T<double> getPointInPlane() const;

    // The ray origin + t direction, t >= 0, meets the plane: true with `hit` set. False, with
    // `hit` untouched, when the ray runs parallel to the plane (also when it lies in it) or the
    // meeting point lies behind the origin.
    bool intersect(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                   QBVector3T<double>& hit) const;
    // The meeting line of two planes, its direction the unit vector along n1 x n2. False, with
    // `line` untouched, for parallel planes.
    bool intersect(const QBPlane& other, QBLine3d& line) const;
    // The meeting point of an infinite line and the plane. False, with `point` untouched, when
    // the line runs parallel to the plane or has no direction.
    bool intersect(const QBLine3d& line, QBVector3T<double>& point) const;
    // The meeting point of three planes. False, with `point` untouched, when two of them are
    // parallel or the three share a line.
    bool intersect(const QBPlane& second, const QBPlane& third, QBVector3T<double>& point) const;

    // The plane carried through a general affine transform: the image of every point of this
    // plane lies on the result, and points keep the side they are on. The normal is unit length
    // afterwards; a transform that flattens the plane's normal away gives the default plane.
    QBPlane getTransformed(const QBTransform& transform) const;

    // The same plane with the other side positive.
    QBPlane getFlipped() const { return QBPlane(-m_normal, -m_distance); }

    // Normal components and distance each within `tolerance`.
    bool equals(const QBPlane& other, double tolerance) const;
    bool operator==(const QBPlane& other) const
    {
        return m_normal == other.m_normal && m_distance == other.m_distance;
    }

private:
    QBVector3T<double> m_normal;
    double m_distance = 0.0;
};
