#pragma once

// Affine transform of the common library (world, global, scan and camera transforms): a 3 x 3
// linear part (rotation, scale, shear) and a translation, acting on points as
// p' = linear * p + translation; as a 4 x 4 matrix its last row is (0, 0, 0, 1). Conventions:
// QBMatrix4x4T.h.

#include <common/QBRotationMatrix.h>
#include <common/QBVector3T.h>

class QBTransform {
public:
    // The identity.
    QBTransform() = default;
    QBTransform(const QBRotationMatrix& linear, const QBVector3T<double>& translation)
        : m_linear(linear), m_translation(translation)
    {
    }
    // The linear part with no translation.
    explicit QBTransform(const QBRotationMatrix& linear) : m_linear(linear) {}

    static QBTransform makeTranslation(const QBVector3T<double>& translation);

    // Sixteen values; the last row of the 4 x 4 matrix is not stored (it is taken as
    // (0, 0, 0, 1)). Null pointers are ignored.
    void toColumnMajor(double* out) const;
    void fromColumnMajor(const double* in);
    void toRowMajor(double* out) const;
    void fromRowMajor(const double* in);

    // Element (row, column) of the 4 x 4 matrix; row 3 reads (0, 0, 0, 1). Indices are taken
    // modulo 4.
    double operator()(int row, int column) const;

    QBTransform operator*(const QBTransform& o) const;
    // This transform after a linear map (the map is applied first).
    QBTransform operator*(const QBRotationMatrix& linear) const;
    QBVector3T<double> operator*(const QBVector3T<double>& point) const
    {
        return m_linear * point + m_translation;
    }
    // Float points are transformed in double precision.
    QBVector3T<float> operator*(const QBVector3T<float>& point) const
    {
        return QBVector3T<float>(*this * QBVector3T<double>(point));
    }

    // A direction through the linear part alone (no translation).
    QBVector3T<double> rotateOnly(const QBVector3T<double>& v) const { return m_linear * v; }
    QBVector3T<float> rotateOnly(const QBVector3T<float>& v) const { return m_linear * v; }

    // The general affine inverse: linear part inverted, translation -inverse(linear) * t.
    // False with `out` untouched when the linear part is singular.
    bool tryGetInverse(QBTransform& out) const;
    // The inverse, or the identity when the linear part is singular.
    QBTransform getInverse() const;

    // The linear part (rotation times any scale).
    const QBRotationMatrix& getRotation() const { return m_linear; }
    void setRotation(const QBRotationMatrix& linear) { m_linear = linear; }
    const QBVector3T<double>& getTranslation() const { return m_translation; }
    void setTranslation(const QBVector3T<double>& translation) { m_translation = translation; }
    // Moves the result by `offset`: translation += offset.
    void translate(const QBVector3T<double>& offset) { m_translation += offset; }
    void zeroTranslation() { m_translation = {}; }

    // Camera axes of a world-to-eye transform (rows of the linear part; see QBMatrix4x4T.h).
    QBVector3T<double> getSide() const { return m_linear.getSide(); }
    QBVector3T<double> getUp() const { return m_linear.getUp(); }
    QBVector3T<double> getView() const { return m_linear.getView(); }

    bool equals(const QBTransform& o, double tolerance) const;
    bool operator==(const QBTransform& o) const { return equals(o, 0.0); }

private:
    QBRotationMatrix m_linear;
    QBVector3T<double> m_translation;
};

// A linear map after a transform (the transform is applied first).
QBTransform operator*(const QBRotationMatrix& linear, const QBTransform& transform);

QBVector3T<double> getSide(const QBTransform& t);
QBVector3T<double> getUp(const QBTransform& t);
QBVector3T<double> getView(const QBTransform& t);
