/*
 * Converts rotations between axis-angle, matrix and quaternion form, and composes, applies and
 * interpolates them. The constructor takes the scalar part w first and the vector part second.
 * normalize is the common last step of fromMatrix and slerp, and it falls back to a default
 * quaternion when the length is unusable. rotate goes through toMatrix, which works on a
 * normalized copy, so a quaternion of another length adds no scale.
 */
#include <common/QBQuaternion.h>

#include <cmath>

QBQuaternion QBQuaternion::fromAxisAngle(const QBVector3T<double>& axis, double radians)
{
    const QBVector3T<double> unit = axis.normalized();
    // Without a direction there is nothing to turn about, so the angle is ignored.
    if (unit.squaredLength() == 0.0) {
        return QBQuaternion();
    }
    // A quaternion stores half the angle: 90 degrees about z gives w = z = 0.7071.
    return QBQuaternion(std::cos(radians * 0.5), unit * std::sin(radians * 0.5));
}

QBQuaternion QBQuaternion::fromMatrix(const QBRotationMatrix& matrix)
{
    QBVector3T<double> columns[3];
    for (int c = 0; c < 3; ++c) {
        // Unit columns take out any per-axis scale, because the formulas below hold only for a
        // pure rotation.
        columns[c] = matrix.getColumn(c).normalized();
    }
    const QBRotationMatrix r = QBRotationMatrix::fromColumns(columns[0], columns[1], columns[2]);
    // Shepperd's method: take the root of the largest of 1 + trace, 1 + 2 m_ii - trace, so the
    // division that gives the other three components is well conditioned.
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    QBQuaternion q;
    // 1 + trace > 1 + 2 m_ii - trace reduces to trace > m_ii, so this picks w when it is the
    // largest component. A half turn about x has diagonal 1, -1, -1 and trace -1: the x branch
    // runs instead, with s = 4 and x = 1.
    if (trace > r(0, 0) && trace > r(1, 1) && trace > r(2, 2)) {
        const double s = std::sqrt(1.0 + trace) * 2.0; // 4 w
        q = QBQuaternion(0.25 * s,
                         {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s});
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0; // 4 x
        q = QBQuaternion((r(2, 1) - r(1, 2)) / s,
                         {0.25 * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s});
    } else if (r(1, 1) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0; // 4 y
        q = QBQuaternion((r(0, 2) - r(2, 0)) / s,
                         {(r(0, 1) + r(1, 0)) / s, 0.25 * s, (r(1, 2) + r(2, 1)) / s});
    } else {
        const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0; // 4 z
        q = QBQuaternion((r(1, 0) - r(0, 1)) / s,
                         {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25 * s});
    }
    return q.normalize();
}

double QBQuaternion::length() const
{
    return std::sqrt(squaredLength());
}

QBQuaternion& QBQuaternion::normalize()
{
    const double len = length();
    // The negated comparison catches NaN as well as zero; isfinite adds an overflowed length.
    if (!(len > 0.0) || !std::isfinite(len)) {
        *this = QBQuaternion();
        return *this;
    }
    x /= len;
    y /= len;
    z /= len;
    w /= len;
    return *this;
}

QBQuaternion QBQuaternion::normalized() const
{
    QBQuaternion copy = *this;
    return copy.normalize();
}

QBQuaternion QBQuaternion::operator*(const QBQuaternion& o) const
{
    const QBVector3T<double> a = getVector();
    const QBVector3T<double> b = o.getVector();
    // Order matters: the product turns a vector by o first and then by this quaternion.
    return QBQuaternion(w * o.w - a.dot(b), b * w + a * o.w + a.cross(b));
}

QBVector3T<double> QBQuaternion::rotate(const QBVector3T<double>& v) const
{
    return toMatrix() * v;
}

QBRotationMatrix QBQuaternion::toMatrix() const
{
    const QBQuaternion q = normalized();
    const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return QBRotationMatrix::fromRows({1.0 - 2.0 * (yy + zz), 2.0 * (xy - wz), 2.0 * (xz + wy)},
                                      {2.0 * (xy + wz), 1.0 - 2.0 * (xx + zz), 2.0 * (yz - wx)},
                                      {2.0 * (xz - wy), 2.0 * (yz + wx), 1.0 - 2.0 * (xx + yy)});
}

QBQuaternion QBQuaternion::slerp(const QBQuaternion& a, const QBQuaternion& b, double t)
{
    const QBQuaternion from = a.normalized();
    QBQuaternion to = b.normalized();
    double cosAngle = from.dot(to);
    if (cosAngle < 0.0) {
        // q and -q are the same rotation; going to -b takes the shorter way round.
        to = QBQuaternion(-to.w, -to.getVector());
        cosAngle = -cosAngle;
    }
    double wa = 1.0 - t;
    double wb = t;
    // Under about 1.8 degrees sin(angle) is close to 0, so the linear weights stay, which also
    // keeps a cosine rounded above 1 away from acos. For an angle of 90 degrees and t = 0.5 both
    // weights are 0.7071.
    if (cosAngle < 0.9995) {
        const double angle = std::acos(cosAngle);
        const double sinAngle = std::sin(angle);
        wa = std::sin((1.0 - t) * angle) / sinAngle;
        wb = std::sin(t * angle) / sinAngle;
    }
    QBQuaternion result(wa * from.w + wb * to.w, from.getVector() * wa + to.getVector() * wb);
    return result.normalize();
}

bool QBQuaternion::equals(const QBQuaternion& o, double tolerance) const
{
    const auto near = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
    if (near(x, o.x) && near(y, o.y) && near(z, o.z) && near(w, o.w)) {
        return true;
    }
    // The negated quaternion is the same rotation, but the sign has to flip in all four components
    // together. A NaN component fails both tests.
    return near(x, -o.x) && near(y, -o.y) && near(z, -o.z) && near(w, -o.w);
}
