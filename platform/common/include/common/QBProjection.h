#pragma once

// General 4 x 4 matrix of doubles of the common library for projections and combined
// (projection x camera transform) matrices. Conventions: QBMatrix4x4T.h.

#include <common/QBMatrix4x4T.h>
#include <common/QBTransform.h>
#include <common/QBVector4T.h>

class QBProjection {
public:
    // The identity.
    QBProjection() = default;
    // The transform as a 4 x 4 matrix (last row (0, 0, 0, 1)). Implicit, so a transform can be
    // passed wherever a 4 x 4 matrix is taken (the model-view matrix of the renderer).
    QBProjection(const QBTransform& transform);
    explicit QBProjection(const QBMatrix4x4T<double>& matrix) : m_matrix(matrix) {}

    // Element (row, column), to read or set; indices are taken modulo 4.
    double& submat(int row, int column) { return m_matrix(row, column); }
    double submat(int row, int column) const { return m_matrix(row, column); }

    QBProjection operator*(const QBProjection& o) const { return QBProjection(m_matrix * o.m_matrix); }
    QBProjection operator*(const QBTransform& o) const;
    QBVector4T<double> operator*(const QBVector4T<double>& v) const { return m_matrix * v; }

    // Null pointers are ignored.
    void toColumnMajor(double* out) const { m_matrix.toColumnMajor(out); }
    void fromColumnMajor(const double* in);
    void toRowMajor(double* out) const { m_matrix.toRowMajor(out); }
    void fromRowMajor(const double* in);

    // Sixteen floats column by column: what glUniformMatrix4fv reads with transpose false.
    static void convertToFloatPtr(const QBProjection& matrix, float* out);

    // The general inverse; false with `out` untouched for a singular matrix.
    bool tryGetInverse(QBProjection& out) const;
    // The inverse, or the identity for a singular matrix.
    QBProjection getInverse() const;
    QBProjection getTransposed() const { return QBProjection(m_matrix.getTransposed()); }

    const QBMatrix4x4T<double>& getMatrix() const { return m_matrix; }
    bool equals(const QBProjection& o, double tolerance) const
    {
        return m_matrix.equals(o.m_matrix, tolerance);
    }

private:
    QBMatrix4x4T<double> m_matrix;
};
