/*
 * Handles affine transforms as a 3x3 linear part plus a translation; the fourth row is implied as
 * 0 0 0 1. operator() presents the two parts as a 4x4 matrix, and both array exports read through
 * it. The imports fill the parts directly and ignore the fourth row of their input. Products and
 * inverses also work on the parts, without building a 4x4 matrix.
 */
#include <common/QBTransform.h>

#include <cmath>

QBTransform QBTransform::makeTranslation(const QBVector3T<double>& translation)
{
    return QBTransform(QBRotationMatrix(), translation);
}

void QBTransform::toColumnMajor(double* out) const
{
    if (out == nullptr) {
        return;
    }
    for (int i = 0; i < 16; ++i) {
        // Column-major order puts the translation in out[12] to out[14].
        out[i] = (*this)(i % 4, i / 4);
    }
}

void QBTransform::fromColumnMajor(const double* in)
{
    if (in == nullptr) {
        return;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // A column spans four slots, so row 1, column 2 comes from in[9].
            m_linear(r, c) = in[c * 4 + r];
        }
    }
    m_translation = {in[12], in[13], in[14]};
}

void QBTransform::toRowMajor(double* out) const
{
    if (out == nullptr) {
        return;
    }
    for (int i = 0; i < 16; ++i) {
        out[i] = (*this)(i / 4, i % 4);
    }
}

void QBTransform::fromRowMajor(const double* in)
{
    if (in == nullptr) {
        return;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Here a row spans four slots, so row 1, column 2 comes from in[6].
            m_linear(r, c) = in[r * 4 + c];
        }
    }
    m_translation = {in[3], in[7], in[11]};
}

double QBTransform::operator()(int row, int column) const
{
    // The mask wraps an index into 0 to 3: 4 reads row 0 and -1 reads row 3.
    const int r = row & 3;
    const int c = column & 3;
    if (r == 3) {
        return c == 3 ? 1.0 : 0.0;
    }
    if (c == 3) {
        return m_translation[static_cast<std::size_t>(r)];
    }
    return m_linear(r, c);
}

QBTransform QBTransform::operator*(const QBTransform& o) const
{
    // [A a] [B b] = [AB, A b + a]
    return QBTransform(m_linear * o.m_linear, m_linear * o.m_translation + m_translation);
}

QBTransform QBTransform::operator*(const QBRotationMatrix& linear) const
{
    // The right-hand factor acts before this translation is added, so the translation stays as it
    // is.
    return QBTransform(m_linear * linear, m_translation);
}

bool QBTransform::tryGetInverse(QBTransform& out) const
{
    // p = A q + a  <=>  q = inverse(A) p - inverse(A) a
    QBRotationMatrix inverseLinear;
    if (!m_linear.tryGetInverse(inverseLinear)) {
        return false;
    }
    // With a scale of 2 and a translation of 6 along x, the inverse has scale 0.5 and translation
    // -3.
    out = QBTransform(inverseLinear, -(inverseLinear * m_translation));
    return true;
}

QBTransform QBTransform::getInverse() const
{
    QBTransform result;
    if (!tryGetInverse(result)) {
        return QBTransform();
    }
    return result;
}

bool QBTransform::equals(const QBTransform& o, double tolerance) const
{
    // One absolute tolerance serves both the linear elements and the translation, whatever their
    // magnitudes.
    return m_linear.equals(o.m_linear, tolerance) &&
           std::abs(m_translation.x - o.m_translation.x) <= tolerance &&
           std::abs(m_translation.y - o.m_translation.y) <= tolerance &&
           std::abs(m_translation.z - o.m_translation.z) <= tolerance;
}

QBTransform operator*(const QBRotationMatrix& linear, const QBTransform& transform)
{
    // The linear map acts last here, so it changes the translation too, unlike the member operator
    // with the matrix on the right.
    return QBTransform(linear * transform.getRotation(), linear * transform.getTranslation());
}

QBVector3T<double> getSide(const QBTransform& t)
{
    return t.getSide();
}

QBVector3T<double> getUp(const QBTransform& t)
{
    return t.getUp();
}

QBVector3T<double> getView(const QBTransform& t)
{
    return t.getView();
}
