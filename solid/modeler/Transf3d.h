#pragma once

#include "solid/modeler/Vectors.h"

#include <array>

namespace Polyvar {

// A 4 x 4 transform of doubles stored row by row (row r, column c at 4r + c), applied to points
// as columns (p' = M p). A transform made from a frame holds the frame's x, y, z axes in its first
// three columns and its origin in the fourth; the last row is (0, 0, 0, 1).
class Transf3d {
public:
    // The identity.
    Transf3d();
    // The 3 x 4 row-major transform t (x' = t0 x + t1 y + t2 z + t3, ...) with the row (0, 0, 0, 1).
    static Transf3d fromRows(const std::array<double, 12>& t);

    // Each axis normalised (the zero vector when not longer than 1e-12); the transform whose
    // columns are the three axes and the origin.
    static void fromFrame(Transf3d& out, const Vector3& origin, const Vector3& xAxis, const Vector3& yAxis,
                          const Vector3& zAxis);
    // The inverse of a rigid transform: the transposed rotation and the translation -R^T t.
    static void inverse(const Transf3d& transform, Transf3d& out);
    // The view transform: world points into a right-handed frame whose origin is the target, whose
    // z axis points from the target to the eye and whose y axis is `up` made perpendicular to z (a
    // null up counts as +z; an up parallel to the view line is replaced through the arbitrary-axis
    // rule). Throws eViewPointCoincidesWithTargetPoint (45) when eye and target coincide.
    static void lookAt(Transf3d& out, const Vector3& eye, const Vector3& target, const Vector3& up);
    // Whether the normalised first three columns span space (|triple product| > 1e-10).
    static bool isRegular(const Transf3d& transform);

    Vector3 transformPoint(const Vector3& p) const;
    // The linear part only.
    Vector3 transformVector(const Vector3& v) const;
    double at(int row, int column) const { return m[4 * row + column]; }
    Vector3 column(int c) const { return {m[c], m[4 + c], m[8 + c]}; }

    double m[16];
};

} // namespace Polyvar
