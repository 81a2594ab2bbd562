#pragma once

// Quaternion of the common library (camera orientation). It holds x, y, z, w as doubles in that
// order; (x, y, z) is the vector part and w the scalar part. Unit quaternions stand for the
// active rotations of QBMatrix4x4T.h's conventions (v' = q v q*), so toMatrix of the quaternion
// of an angle about an axis is the same matrix as the rotX/rotY/rotZ of that angle.

#include <common/QBRotationMatrix.h>
#include <common/QBVector3T.h>

class QBQuaternion {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;

    // The identity rotation (0, 0, 0, 1).
    QBQuaternion() = default;
    // From the scalar part and the vector part, taken as given.
    QBQuaternion(double scalar, const QBVector3T<double>& vector)
        : x(vector.x), y(vector.y), z(vector.z), w(scalar)
    {
    }

    // The rotation by `radians` about `axis` (normalised here; a zero axis gives the identity).
    static QBQuaternion fromAxisAngle(const QBVector3T<double>& axis, double radians);
    // The rotation of a matrix; a scale is divided out of its columns first.
    static QBQuaternion fromMatrix(const QBRotationMatrix& matrix);

    QBVector3T<double> getVector() const { return {x, y, z}; }
    double getScalar() const { return w; }

    double dot(const QBQuaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    double squaredLength() const { return dot(*this); }
    double length() const;
    // To unit length in place; a zero (or not finite) quaternion becomes the identity.
    QBQuaternion& normalize();
    QBQuaternion normalized() const;
    QBQuaternion conjugate() const { return QBQuaternion(w, {-x, -y, -z}); }

    // Hamilton product: (a * b) turns by b first, then by a.
    QBQuaternion operator*(const QBQuaternion& o) const;
    // The vector turned by this rotation (the quaternion normalised first).
    QBVector3T<double> rotate(const QBVector3T<double>& v) const;
    // The rotation matrix (the quaternion normalised first; zero gives the identity).
    QBRotationMatrix toMatrix() const;

    // Spherical interpolation along the shorter arc: t = 0 gives a, t = 1 gives b or -b (the
    // same rotation), normalised. Nearly equal rotations fall back to normalised linear
    // interpolation, where the arc formula loses precision.
    static QBQuaternion slerp(const QBQuaternion& a, const QBQuaternion& b, double t);

    // True when both stand for the same rotation within `tolerance` per component: q equals q
    // and -q.
    bool equals(const QBQuaternion& o, double tolerance) const;
    // Exact equality of the four stored components.
    bool operator==(const QBQuaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

static_assert(sizeof(QBQuaternion) == 4 * sizeof(double));
