/*
 * Builds 4 x 4 transforms from rows, frames or a view, inverts rigid ones and applies them to
 * points and vectors. The view path uses the other steps in turn: lookAt makes perpendicular axes
 * at the target, fromFrame normalises them and inverse turns the frame into a world-to-view map.
 */
#include "solid/modeler/Transf3d.h"

#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Tolerances.h"

#include <cmath>

namespace Polyvar {

Transf3d::Transf3d() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
{
}

Transf3d Transf3d::fromRows(const std::array<double, 12>& t)
{
    // Starting from the identity supplies the last row, since the loop writes only m[0] to m[11].
    Transf3d result;
    for (int i = 0; i < 12; ++i) {
        result.m[i] = t[static_cast<std::size_t>(i)];
    }
    return result;
}

void Transf3d::fromFrame(Transf3d& out, const Vector3& origin, const Vector3& xAxis, const Vector3& yAxis,
                         const Vector3& zAxis)
{
    const Vector3 axes[3] = {unitOrZero(xAxis), unitOrZero(yAxis), unitOrZero(zAxis)};
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) {
            out.m[4 * row + c] = axes[c][static_cast<std::size_t>(row)];
        }
        out.m[4 * row + 3] = origin[static_cast<std::size_t>(row)];
    }
    out.m[12] = 0.0;
    out.m[13] = 0.0;
    out.m[14] = 0.0;
    out.m[15] = 1.0;
}

void Transf3d::inverse(const Transf3d& transform, Transf3d& out)
{
    // For p' = R p + t the inverse is p = R^T p' - R^T t. Read everything first: out may be the
    // transform itself.
    const Transf3d source = transform;
    // The transpose undoes a rotation only: a scale of 2 would stay 2 instead of becoming 1/2, so
    // the columns must be orthonormal.
    for (int row = 0; row < 3; ++row) {
        double translation = 0.0;
        for (int c = 0; c < 3; ++c) {
            out.m[4 * row + c] = source.m[4 * c + row];
            translation -= source.m[4 * c + row] * source.m[4 * c + 3];
        }
        out.m[4 * row + 3] = translation;
    }
    out.m[12] = 0.0;
    out.m[13] = 0.0;
    out.m[14] = 0.0;
    out.m[15] = 1.0;
}

void Transf3d::lookAt(Transf3d& out, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    const Vector3 d = eye - target;
    if (d.squaredLength() <= kDirectionTolerance) {
        throw eViewPointCoincidesWithTargetPoint;
    }
    Vector3 u = up;
    if (u.squaredLength() <= kDirectionTolerance) {
        u = {0.0, 0.0, 1.0};
    }
    // Tested after the null case because the +z put in there can itself lie along d, and u x d
    // would vanish.
    if (isParallel(u, d, kDirectionTolerance)) {
        Vector3 axis;
        arbitraryAxis(d, axis);
        u = d.cross(axis);
    }
    // Perpendicular axes are what inverse relies on; fromFrame sets their lengths. Eye (0, 0, 5),
    // target (0, 0, 0) and up (0, 1, 0) give x = (5, 0, 0), y = (0, 25, 0).
    const Vector3 x = u.cross(d);
    const Vector3 y = d.cross(x);
    Transf3d frame;
    fromFrame(frame, target, x, y, d);
    inverse(frame, out);
}

bool Transf3d::isRegular(const Transf3d& transform)
{
    // Unit columns leave only the angles to judge, so a uniform scale of 0.001 still gives a
    // triple product of 1.
    const Vector3 a = unitOrZero(transform.column(0));
    const Vector3 b = unitOrZero(transform.column(1));
    const Vector3 c = unitOrZero(transform.column(2));
    return std::abs(a.cross(b).dot(c)) > kUnitTolerance;
}

Vector3 Transf3d::transformPoint(const Vector3& p) const
{
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

Vector3 Transf3d::transformVector(const Vector3& v) const
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

} // namespace Polyvar
