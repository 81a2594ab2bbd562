/*
 * Builds, multiplies, inverts and decomposes 3x3 double matrices, which may carry scale as well as
 * rotation. Elements are stored as [row][column] and vectors are columns, so the right-hand factor
 * of a product acts first. The axis rotations, the scalings and fromColumns are all built on
 * fromRows. Where a pure rotation is needed, toEulerAngle first has withUnitColumns divide the
 * scale out. tryGetInverse reports a matrix it cannot invert, while getInverse answers with the
 * identity in that case.
 */
#include <common/Math.h>
#include <common/QBQuaternion.h>
#include <common/QBRotationMatrix.h>

#include <algorithm>
#include <cmath>

QBRotationMatrix::QBRotationMatrix()
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m_elements[r][c] = r == c ? 1.0 : 0.0;
        }
    }
}

QBRotationMatrix::QBRotationMatrix(const QBVector3T<double>& anglesDegrees, const QBVector3T<double>& scale)
{
    // This constructor takes degrees, whereas rotX, rotY and rotZ take radians and toEulerAngle
    // returns radians. The scale acts first, then the turns about x, y and z, so the scale ends up
    // in the column lengths.
    const QBVector3T<double> a = anglesDegrees * Math::DEG2RAD;
    *this = rotZ(a.z) * rotY(a.y) * rotX(a.x) * scaling(scale);
}

// The axes become rows and view is negated, so for perpendicular unit axes the matrix maps view to
// (0, 0, -1), side to x and up to y.
QBRotationMatrix::QBRotationMatrix(const QBVector3T<double>& side, const QBVector3T<double>& up,
                                   const QBVector3T<double>& view)
{
    *this = fromRows(side, up, -view);
}

QBRotationMatrix QBRotationMatrix::rotX(double radians)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // A positive angle turns y towards z: at 90 degrees (0, 1, 0) becomes (0, 0, 1).
    return fromRows({1, 0, 0}, {0, c, -s}, {0, s, c});
}

QBRotationMatrix QBRotationMatrix::rotY(double radians)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The minus sign sits in the last row here because a positive angle turns z towards x.
    return fromRows({c, 0, s}, {0, 1, 0}, {-s, 0, c});
}

QBRotationMatrix QBRotationMatrix::rotZ(double radians)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return fromRows({c, -s, 0}, {s, c, 0}, {0, 0, 1});
}

QBRotationMatrix QBRotationMatrix::scaling(const QBVector3T<double>& scale)
{
    return fromRows({scale.x, 0, 0}, {0, scale.y, 0}, {0, 0, scale.z});
}

QBRotationMatrix QBRotationMatrix::uniformScaling(double scale)
{
    return scaling({scale, scale, scale});
}

QBRotationMatrix QBRotationMatrix::fromRowMajor(const double* rowMajor)
{
    QBRotationMatrix result;
    // A null pointer leaves the identity. Otherwise nine values are read, with index 5 going to
    // row 1, column 2.
    if (rowMajor != nullptr) {
        for (int i = 0; i < 9; ++i) {
            result.m_elements[i / 3][i % 3] = rowMajor[i];
        }
    }
    return result;
}

QBRotationMatrix QBRotationMatrix::fromRows(const QBVector3T<double>& row0, const QBVector3T<double>& row1,
                                            const QBVector3T<double>& row2)
{
    QBRotationMatrix result;
    const QBVector3T<double>* rows[3] = {&row0, &row1, &row2};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            result.m_elements[r][c] = (*rows[r])[static_cast<std::size_t>(c)];
        }
    }
    return result;
}

QBRotationMatrix QBRotationMatrix::fromColumns(const QBVector3T<double>& column0,
                                               const QBVector3T<double>& column1,
                                               const QBVector3T<double>& column2)
{
    return fromRows(column0, column1, column2).getTransposed();
}

QBVector3T<double> QBRotationMatrix::getRow(int row) const
{
    const int r = clampIndex(row);
    return {m_elements[r][0], m_elements[r][1], m_elements[r][2]};
}

QBVector3T<double> QBRotationMatrix::getColumn(int column) const
{
    const int c = clampIndex(column);
    return {m_elements[0][c], m_elements[1][c], m_elements[2][c]};
}

QBRotationMatrix QBRotationMatrix::operator*(const QBRotationMatrix& o) const
{
    QBRotationMatrix result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            result.m_elements[r][c] = m_elements[r][0] * o.m_elements[0][c] +
                                      m_elements[r][1] * o.m_elements[1][c] +
                                      m_elements[r][2] * o.m_elements[2][c];
        }
    }
    return result;
}

QBRotationMatrix QBRotationMatrix::getTransposed() const
{
    QBRotationMatrix result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            result.m_elements[r][c] = m_elements[c][r];
        }
    }
    return result;
}

double QBRotationMatrix::determinant() const
{
    // The triple product of the rows is the signed volume scale, negative when the matrix mirrors.
    return getRow(0).dot(getRow(1).cross(getRow(2)));
}

bool QBRotationMatrix::tryGetInverse(QBRotationMatrix& out) const
{
    // inverse = adjugate / det; the adjugate's columns are the cross products of the rows.
    const QBVector3T<double> r0 = getRow(0);
    const QBVector3T<double> r1 = getRow(1);
    const QBVector3T<double> r2 = getRow(2);
    const QBVector3T<double> c0 = r1.cross(r2);
    const QBVector3T<double> c1 = r2.cross(r0);
    const QBVector3T<double> c2 = r0.cross(r1);
    const double det = r0.dot(c0);
    // The product of each row's largest magnitude estimates the natural size of the determinant,
    // which makes the test below relative. A uniform scale of 1e-6 has det 1e-18 and rowScale
    // 1e-18, so the limit is 1e-32 and the matrix still inverts.
    double rowScale = 1.0;
    for (const auto& r : {r0, r1, r2}) {
        rowScale *= std::max({std::abs(r.x), std::abs(r.y), std::abs(r.z)});
    }
    // The strict comparison also refuses a zero row, where both sides are 0, and isfinite refuses
    // NaN and overflow. On refusal out is left untouched.
    if (!std::isfinite(det) || !(std::abs(det) > 1e-14 * rowScale)) {
        return false;
    }
    out = fromColumns(c0 / det, c1 / det, c2 / det);
    return true;
}

QBRotationMatrix QBRotationMatrix::getInverse() const
{
    QBRotationMatrix result;
    if (!tryGetInverse(result)) {
        return QBRotationMatrix();
    }
    return result;
}

// Fails on a column of zero or non-finite length, since it has no direction to keep; out is
// written only once all three columns have passed.
bool QBRotationMatrix::withUnitColumns(QBRotationMatrix& out) const
{
    QBVector3T<double> columns[3];
    for (int c = 0; c < 3; ++c) {
        columns[c] = getColumn(c);
        const double length = columns[c].length();
        if (!(length > 0.0) || !std::isfinite(length)) {
            return false;
        }
        columns[c] /= length;
    }
    out = fromColumns(columns[0], columns[1], columns[2]);
    return true;
}

QBVector3T<double> QBRotationMatrix::toEulerAngle() const
{
    QBRotationMatrix r;
    if (!withUnitColumns(r)) {
        return {};
    }
    const auto& m = r.m_elements;
    // R = Rz(z) Ry(y) Rx(x) has first column cos(y) (cos(z), sin(z), 0) + (0, 0, -sin(y)) and
    // last row cos(y) (.., sin(x), cos(x)), so y = asin(-m20), x = atan2(m21, m22) and
    // z = atan2(m10, m00) while cos(y) is not 0.
    const double sinY = std::clamp(-m[2][0], -1.0, 1.0);
    // The clamp matters because rounding can push the sine just past 1, where asin returns NaN.
    const double y = std::asin(sinY);
    // In a rotation these two elements are cos(y) sin(x) and cos(y) cos(x), so their squares add
    // up to cos(y) squared. The limit of 1e-20 therefore means |cos(y)| of about 1e-10, below
    // which the atan2 arguments are mostly rounding noise.
    const double cosYSquared = m[2][1] * m[2][1] + m[2][2] * m[2][2];
    // At y = 90 degrees only x - z can be recovered: angles x = 50 and z = 20 come back as x = 30
    // and z = 0, which is the same rotation.
    if (cosYSquared > 1e-20) {
        return {std::atan2(m[2][1], m[2][2]), y, std::atan2(m[1][0], m[0][0])};
    }
    // Gimbal lock (cos(y) = 0): with z = 0, m01 = sin(y) sin(x) and m11 = cos(x).
    return {std::atan2(sinY * m[0][1], m[1][1]), y, 0.0};
}

QBQuaternion QBRotationMatrix::toQuaternion() const
{
    return QBQuaternion::fromMatrix(*this);
}

void QBRotationMatrix::convertToFloatPtr(const QBRotationMatrix& matrix, float* out)
{
    if (out == nullptr) {
        return;
    }
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            // Column-major and tightly packed into nine floats: row 0 of column 2 lands in out[6].
            out[c * 3 + r] = static_cast<float>(matrix.m_elements[r][c]);
        }
    }
}

bool QBRotationMatrix::equals(const QBRotationMatrix& o, double tolerance) const
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Written as a negated <= so that a NaN element counts as a difference.
            if (!(std::abs(m_elements[r][c] - o.m_elements[r][c]) <= tolerance)) {
                return false;
            }
        }
    }
    return true;
}

QBVector3T<double> getSide(const QBRotationMatrix& m)
{
    return m.getSide();
}

QBVector3T<double> getUp(const QBRotationMatrix& m)
{
    return m.getUp();
}

QBVector3T<double> getView(const QBRotationMatrix& m)
{
    return m.getView();
}
