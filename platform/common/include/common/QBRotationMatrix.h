#pragma once

// 3 x 3 matrix of doubles of the common library: rotations, scales and their products (the
// linear part of a QBTransform). The conventions are those written at the top of
// QBMatrix4x4T.h: column vectors, active right-handed rotations, Euler order rotZ * rotY *
// rotX, camera axes as rows.

#include <common/QBVector3T.h>

class QBQuaternion;

class QBRotationMatrix {
public:
    // The identity.
    QBRotationMatrix();
    // rotZ(z) * rotY(y) * rotX(x) * diag(scale), the angles given in degrees.
    QBRotationMatrix(const QBVector3T<double>& anglesDegrees, const QBVector3T<double>& scale);
    // The world-to-eye rotation of a camera whose axes in world coordinates are `side` (eye x),
    // `up` (eye y) and `view` (the direction it looks in, eye -z): rows side, up and -view.
    // The vectors are taken as given (callers pass an orthonormal set).
    QBRotationMatrix(const QBVector3T<double>& side, const QBVector3T<double>& up,
                     const QBVector3T<double>& view);

    static QBRotationMatrix rotX(double radians);
    static QBRotationMatrix rotY(double radians);
    static QBRotationMatrix rotZ(double radians);
    static QBRotationMatrix scaling(const QBVector3T<double>& scale);
    static QBRotationMatrix uniformScaling(double scale);
    // Nine doubles row by row; a null pointer gives the identity.
    static QBRotationMatrix fromRowMajor(const double* rowMajor);
    static QBRotationMatrix fromRows(const QBVector3T<double>& row0, const QBVector3T<double>& row1,
                                     const QBVector3T<double>& row2);
    static QBRotationMatrix fromColumns(const QBVector3T<double>& column0, const QBVector3T<double>& column1,
                                        const QBVector3T<double>& column2);

    // Element (row, column); indices outside 0..2 are clamped into it.
    double& operator()(int row, int column) { return m_elements[clampIndex(row)][clampIndex(column)]; }
    double operator()(int row, int column) const { return m_elements[clampIndex(row)][clampIndex(column)]; }
    QBVector3T<double> getRow(int row) const;
    QBVector3T<double> getColumn(int column) const;

    QBRotationMatrix operator*(const QBRotationMatrix& o) const;
    QBVector3T<double> operator*(const QBVector3T<double>& v) const
    {
        const auto& m = m_elements;
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Float vectors are turned in double precision.
    QBVector3T<float> operator*(const QBVector3T<float>& v) const
    {
        return QBVector3T<float>(*this * QBVector3T<double>(v));
    }

    QBRotationMatrix getTransposed() const;
    double determinant() const;
    // The general inverse; false with `out` untouched when the matrix is singular (|det| at or
    // below 1e-14 times the product of the rows' largest magnitudes, or not finite).
    bool tryGetInverse(QBRotationMatrix& out) const;
    // The inverse, or the identity for a singular matrix.
    QBRotationMatrix getInverse() const;

    // The Euler angles in radians (conventions above); a scale is divided out of the columns
    // first, so toEulerAngle(QBRotationMatrix(a, s)) gives a back (converted to radians) for any
    // positive scale. A matrix with a zero column answers (0, 0, 0).
    QBVector3T<double> toEulerAngle() const;
    // The rotation as a unit quaternion (the scale divided out as for toEulerAngle).
    QBQuaternion toQuaternion() const;

    // Camera axes of a world-to-eye matrix: rows 0 and 1, and minus row 2.
    QBVector3T<double> getSide() const { return getRow(0); }
    QBVector3T<double> getUp() const { return getRow(1); }
    QBVector3T<double> getView() const { return -getRow(2); }

    // Nine floats column by column (element (row, column) at column * 3 + row): a GLSL
    // mat3(v[0], v[1], v[2]) built from them as three vec3 is this matrix. Null is ignored.
    static void convertToFloatPtr(const QBRotationMatrix& matrix, float* out);

    bool equals(const QBRotationMatrix& o, double tolerance) const;
    bool operator==(const QBRotationMatrix& o) const { return equals(o, 0.0); }

private:
    static int clampIndex(int i) { return i < 0 ? 0 : (i > 2 ? 2 : i); }
    // The matrix with each column scaled to unit length; false when a column is zero.
    bool withUnitColumns(QBRotationMatrix& out) const;

    double m_elements[3][3]; // [row][column]
};

QBVector3T<double> getSide(const QBRotationMatrix& m);
QBVector3T<double> getUp(const QBRotationMatrix& m);
QBVector3T<double> getView(const QBRotationMatrix& m);
