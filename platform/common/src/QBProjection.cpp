/*
 * Wraps a double-precision 4x4 matrix: affine transforms are widened into it element by element,
 * while array imports and inversion are delegated to QBMatrix4x4T.
 */
#include <common/QBProjection.h>

QBProjection::QBProjection(const QBTransform& transform)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m_matrix(r, c) = transform(r, c);
        }
    }
}

QBProjection QBProjection::operator*(const QBTransform& o) const
{
    return *this * QBProjection(o);
}

void QBProjection::fromColumnMajor(const double* in)
{
    if (in != nullptr) {
        m_matrix = QBMatrix4x4T<double>::fromColumnMajor(in);
    }
}

void QBProjection::fromRowMajor(const double* in)
{
    if (in != nullptr) {
        m_matrix = QBMatrix4x4T<double>::fromRowMajor(in);
    }
}

void QBProjection::convertToFloatPtr(const QBProjection& matrix, float* out)
{
    if (out == nullptr) {
        return;
    }
    // Written column by column: i % 4 is the row and i / 4 the column, so out[13] takes row 1,
    // column 3.
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<float>(matrix.m_matrix(i % 4, i / 4));
    }
}

bool QBProjection::tryGetInverse(QBProjection& out) const
{
    QBMatrix4x4T<double> inverse;
    if (!m_matrix.tryGetInverse(inverse)) {
        return false;
    }
    // Assigned only on success, so the caller's value survives a failed inversion.
    out = QBProjection(inverse);
    return true;
}

QBProjection QBProjection::getInverse() const
{
    return QBProjection(m_matrix.getInverse());
}
