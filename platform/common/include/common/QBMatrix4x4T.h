#pragma once

// Matrix conventions of the common library. Every matrix type here (QBMatrix4x4T,
// QBProjection, QBTransform, QBRotationMatrix) and every caller uses these, and only these:
//
// - Matrices are of doubles (QBMatrix4x4T may also hold floats) and act on column vectors:
//   p' = M p. A product A * B applies B first. Element (row, column) is m(row, column).
// - Column-major arrays of 16 (toColumnMajor, fromColumnMajor, convertToFloatPtr) hold element
//   (row, column) at index column * 4 + row: what glLoadMatrixd, glGetDoublev and
//   glUniformMatrix4fv with transpose false read. Indices 12, 13, 14 hold the translation.
//   Row-major arrays hold (row, column) at row * 4 + column.
// - Eye space is OpenGL's: x right, y up, the camera looking down -z. A view's combined matrix
//   is projection * camera transform (world to eye). Normalised device coordinates run from -1
//   to 1 on all three axes; window depth runs from 0 at the near plane to 1 at the far plane.
// - Rotations are active and right-handed: rotZ(pi / 2) turns (1, 0, 0) onto (0, 1, 0).
//   rotX, rotY and rotZ take radians.
// - Euler angles (x, y, z) stand for R = rotZ(z) * rotY(y) * rotX(x): a vector is turned about
//   x first, then about the fixed y axis, then about the fixed z axis.
//   QBRotationMatrix(angles, scale) takes the angles in degrees and applies the scale first
//   (R * diag(scale)). toEulerAngle answers radians, y in [-pi/2, pi/2] and x, z in (-pi, pi];
//   at y = +-pi/2 (gimbal lock) only x + z or x - z is defined and it answers z = 0.
//   Callers convert with Math::RAD2DEG and Math::DEG2RAD.
// - Camera axes: for a world-to-eye rotation or transform M, getSide(M) is row 0 (the eye's x
//   axis in world coordinates), getUp(M) row 1 and getView(M) minus row 2: the direction the
//   camera looks in. QBRotationMatrix(side, up, view) builds the rotation whose getSide,
//   getUp and getView give those three vectors back.
// - Quaternions (x, y, z, w) are unit Hamilton quaternions of the same active rotations:
//   v' = q v q*; q and -q are the same rotation.
// - Planes: unit normal n and distance d; the signed distance of p is n . p + d, positive on
//   the side n points to (see QBPlane.h).
//
// QBMatrix4x4T is the general 4 x 4 matrix underneath QBProjection; the renderer also uses the
// float form to transform arc points.

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

template <typename T>
class QBMatrix4x4T {
    static_assert(std::is_floating_point_v<T>, "QBMatrix4x4T holds float or double");

public:
    // The identity.
    QBMatrix4x4T()
    {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                m_elements[r][c] = r == c ? T(1) : T(0);
            }
        }
    }
    // Sixteen doubles row by row; a null pointer gives the identity.
    explicit QBMatrix4x4T(const double* rowMajor) : QBMatrix4x4T()
    {
        if (rowMajor != nullptr) {
            for (int i = 0; i < 16; ++i) {
                m_elements[i / 4][i % 4] = static_cast<T>(rowMajor[i]);
            }
        }
    }
    // Four rows of four doubles (a double[4][4]); a null pointer gives the identity.
    explicit QBMatrix4x4T(const double (*rows)[4]) : QBMatrix4x4T(rows != nullptr ? &rows[0][0] : nullptr) {}

    static QBMatrix4x4T identity() { return QBMatrix4x4T(); }
    static QBMatrix4x4T fromColumnMajor(const T* columnMajor)
    {
        QBMatrix4x4T result;
        if (columnMajor != nullptr) {
            for (int i = 0; i < 16; ++i) {
                result.m_elements[i % 4][i / 4] = columnMajor[i];
            }
        }
        return result;
    }
    static QBMatrix4x4T fromRowMajor(const T* rowMajor)
    {
        QBMatrix4x4T result;
        if (rowMajor != nullptr) {
            for (int i = 0; i < 16; ++i) {
                result.m_elements[i / 4][i % 4] = rowMajor[i];
            }
        }
        return result;
    }

    // Element (row, column); indices are taken modulo 4, so none reaches outside the matrix.
    T& operator()(int row, int column) { return m_elements[row & 3][column & 3]; }
    T operator()(int row, int column) const { return m_elements[row & 3][column & 3]; }

    // Null output pointers are ignored.
    void toColumnMajor(T* out) const
    {
        if (out != nullptr) {
            for (int i = 0; i < 16; ++i) {
                out[i] = m_elements[i % 4][i / 4];
            }
        }
    }
    void toRowMajor(T* out) const
    {
        if (out != nullptr) {
            for (int i = 0; i < 16; ++i) {
                out[i] = m_elements[i / 4][i % 4];
            }
        }
    }

    QBMatrix4x4T operator*(const QBMatrix4x4T& o) const
    {
        QBMatrix4x4T result;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                T sum = 0;
                for (int k = 0; k < 4; ++k) {
                    sum += m_elements[r][k] * o.m_elements[k][c];
                }
                result.m_elements[r][c] = sum;
            }
        }
        return result;
    }

    QBVector4T<T> operator*(const QBVector4T<T>& v) const
    {
        return {row(0).dot(v), row(1).dot(v), row(2).dot(v), row(3).dot(v)};
    }

    // The point (p, 1) through the matrix as stored (rows as given): M (p, 1), divided by the
    // resulting w unless that is 0 (an affine matrix gives w = 1).
    template <typename U>
    QBVector3T<U> multiplyRowMajor(const QBVector3T<U>& p) const
    {
        const QBVector4T<T> h =
            *this * QBVector4T<T>(static_cast<T>(p.x), static_cast<T>(p.y), static_cast<T>(p.z), T(1));
        const T w = h.w != T(0) ? h.w : T(1);
        return {static_cast<U>(h.x / w), static_cast<U>(h.y / w), static_cast<U>(h.z / w)};
    }

    QBMatrix4x4T getTransposed() const
    {
        QBMatrix4x4T result;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                result.m_elements[r][c] = m_elements[c][r];
            }
        }
        return result;
    }

    T determinant() const
    {
        Cofactors f(*this);
        return f.determinant();
    }

    // The general inverse. False, with `out` untouched, when the matrix is singular: its
    // determinant is 0 relative to the size of its entries (|det| <= 1e-14 times the smaller of
    // the product of the rows' largest magnitudes and the product of the columns' largest
    // magnitudes) or not finite. Either product bounds |det| up to a constant (Hadamard), and the
    // smaller one is the honest scale: a camera or projection times a transform with a large
    // translation (geo-referenced coordinates) has rows dominated by the translation column, so
    // the rows' product alone would call a well-conditioned matrix singular.
    bool tryGetInverse(QBMatrix4x4T& out) const
    {
        const Cofactors f(*this);
        const T det = f.determinant();
        T rowScale = 1;
        T columnScale = 1;
        for (int i = 0; i < 4; ++i) {
            T largestInRow = 0;
            T largestInColumn = 0;
            for (int j = 0; j < 4; ++j) {
                largestInRow = std::max(largestInRow, std::abs(m_elements[i][j]));
                largestInColumn = std::max(largestInColumn, std::abs(m_elements[j][i]));
            }
            rowScale *= largestInRow;
            columnScale *= largestInColumn;
        }
        const T tolerance = std::is_same_v<T, float> ? T(1e-6) : T(1e-14);
        if (!std::isfinite(det) || !(std::abs(det) > tolerance * std::min(rowScale, columnScale))) {
            return false;
        }
        out = f.inverse(det);
        return true;
    }
    // The inverse, or the identity for a singular matrix (see tryGetInverse).
    QBMatrix4x4T getInverse() const
    {
        QBMatrix4x4T result;
        if (!tryGetInverse(result)) {
            return QBMatrix4x4T();
        }
        return result;
    }

    bool equals(const QBMatrix4x4T& o, T tolerance) const
    {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                if (!(std::abs(m_elements[r][c] - o.m_elements[r][c]) <= tolerance)) {
                    return false;
                }
            }
        }
        return true;
    }
    bool operator==(const QBMatrix4x4T& o) const { return equals(o, T(0)); }

private:
    QBVector4T<T> row(int r) const
    {
        return {m_elements[r][0], m_elements[r][1], m_elements[r][2], m_elements[r][3]};
    }

    // The 2 x 2 minors of the upper and lower row pairs (Laplace expansion along them), from
    // which the determinant and the adjugate follow with few products.
    struct Cofactors {
        explicit Cofactors(const QBMatrix4x4T& matrix) : a(matrix.m_elements)
        {
            s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
            s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
            s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
            s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
            s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
            s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
            c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
            c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
            c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
            c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
            c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
            c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
        }
        T determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
        QBMatrix4x4T inverse(T det) const
        {
            const T k = T(1) / det;
            QBMatrix4x4T r;
            auto& b = r.m_elements;
            b[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
            b[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
            b[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
            b[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
            b[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
            b[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
            b[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
            b[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
            b[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
            b[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
            b[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
            b[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
            b[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
            b[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
            b[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
            b[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
            return r;
        }
        const T (&a)[4][4];
        T s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
    };

    T m_elements[4][4]; // [row][column]
};
