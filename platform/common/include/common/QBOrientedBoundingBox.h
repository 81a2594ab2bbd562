#pragma once

// Oriented box of the common library (a scan's oriented bounds): a centre, three orthonormal
// axes forming a right-handed frame, and a half extent along each. The default box is empty.

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <cstddef>
#include <vector>

class QBOrientedBoundingBox {
public:
    // The empty box (negative half extents, no points).
    QBOrientedBoundingBox() = default;
    // The axes are taken as given (callers pass an orthonormal set).
    QBOrientedBoundingBox(const QBVector3T<double>& centre, const QBVector3T<double>& axis0,
                          const QBVector3T<double>& axis1, const QBVector3T<double>& axis2,
                          const QBVector3T<double>& halfExtents);

    // A box holding every point of [begin, end), oriented along the principal axes of the
    // points (the eigenvectors of their covariance); when the axis-aligned box of the points is
    // smaller (by volume, then by surface), that one is answered instead. An empty range gives
    // the empty box.
    static QBOrientedBoundingBox approximateTightFitFromRange(const QBVector3T<double>* begin,
                                                              const QBVector3T<double>* end);
    static QBOrientedBoundingBox approximateTightFitFromRange(const std::vector<QBVector3T<double>>& points);

    bool isEmpty() const
    {
        return !(m_halfExtents.x >= 0.0) || !(m_halfExtents.y >= 0.0) || !(m_halfExtents.z >= 0.0);
    }
    const QBVector3T<double>& getCenter() const { return m_centre; }
    // Axis 0, 1 or 2 (other indices are clamped).
    const QBVector3T<double>& getAxis(int index) const
    {
        return m_axes[index < 0 ? 0 : (index > 2 ? 2 : index)];
    }
    const QBVector3T<double>& getHalfExtents() const { return m_halfExtents; }
    double getVolume() const;

    // Whether p lies in the box grown by `tolerance` on every side.
    bool contains(const QBVector3T<double>& p, double tolerance = 0.0) const;
    // The eight corners in the order of QBBox::getCorners, taken along the box's axes: 0 to 3
    // go round the face at -axis 2, corner k + 4 lies opposite corner k. Nothing for an empty box.
    void getCorners(QBVector3T<double>* out) const;
    // The axis-aligned box around the corners (empty for an empty box).
    QBBox getBoundingBox() const;

private:
    QBVector3T<double> m_centre;
    QBVector3T<double> m_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    QBVector3T<double> m_halfExtents{-1.0, -1.0, -1.0};
};
