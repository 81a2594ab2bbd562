#pragma once

// Axis-aligned box of the common library (bounds of scans, containers and selections): a
// minimum and a maximum corner, both included. The default box is empty (minimum +largest
// double, maximum -largest double), so growing it by a point gives that point's box. A box is
// empty when its minimum exceeds its maximum on some axis (or a coordinate is NaN); empty boxes
// take part in nothing: they meet, contain and are contained by no box, contain no point, and
// transforming or expanding one keeps it empty.
//
// Its value is 48 bytes, the minimum corner then the maximum corner, three doubles each; files
// store it in that form (serialize / deserialize, little-endian).

#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

class QBTransform;

class QBBox {
public:
    QBBox() = default;
    QBBox(const QBVector3T<double>& minimum, const QBVector3T<double>& maximum)
        : m_min(minimum), m_max(maximum)
    {
    }
    // The cube from centre - halfSize to centre + halfSize on each axis.
    QBBox(const QBVector3T<double>& centre, double halfSize);

    // Back to the empty box.
    void clear();
    bool isEmpty() const { return !(m_min.x <= m_max.x) || !(m_min.y <= m_max.y) || !(m_min.z <= m_max.z); }

    // Grows the box to include a point or a box (an empty box adds nothing).
    void updateBounds(const QBVector3T<double>& point);
    void updateBounds(const QBVector3T<float>& point) { updateBounds(QBVector3T<double>(point)); }
    void updateBounds(const QBBox& box);

    // Moves every side outwards by `amount` (inwards for a negative amount, which can empty the
    // box). An empty box stays empty.
    void expand(double amount);

    // Whether the boxes share a point (touching counts).
    bool intersect(const QBBox& other) const;
    // The same test, with the common part in `out` (the empty box when there is none).
    bool intersect(const QBBox& other, QBBox& out) const;
    // Whether the box reaches into the slab of points within `thickness` of the plane
    // (|signed distance| <= thickness); the plane's normal is taken to be unit length.
    bool intersect(const QBPlane& plane, double thickness) const;
    // Whether `other` lies wholly in this box.
    bool contains(const QBBox& other) const;
    bool pointInBox(const QBVector3T<double>& point) const;
    bool pointInBox(const QBVector3T<float>& point) const { return pointInBox(QBVector3T<double>(point)); }

    const QBVector3T<double>& getMin() const { return m_min; }
    const QBVector3T<double>& getMax() const { return m_max; }
    void setMin(const QBVector3T<double>& minimum) { m_min = minimum; }
    void setMax(const QBVector3T<double>& maximum) { m_max = maximum; }
    // Centre and extent (maximum - minimum); both are (0, 0, 0) for an empty box.
    QBVector3T<double> getCenter() const;
    QBVector3T<double> getSize() const;

    // The box around the eight transformed corners.
    QBBox getTransformed(const QBTransform& transform) const;
    // The same, in place.
    void transform(const QBTransform& transform);
    // Moves the box by `offset`.
    void translate(const QBVector3T<double>& offset);

    // The eight corners: 0 to 3 go round the face z = min (x, y) = (min, min), (max, min),
    // (max, max), (min, max); corner k + 4 lies above corner k on the face z = max.
    static void getCorners(const QBBox& box, QBVector3T<double>* out);
    void getCorners(QBVector3T<double>* out) const { getCorners(*this, out); }

    // Side i as a plane with its normal pointing out of the box: 0 x = min, 1 x = max,
    // 2 y = min, 3 y = max, 4 z = min, 5 z = max (indices outside 0..5 are clamped).
    QBPlane getSide(int index) const;

    static constexpr std::size_t kSerializedSize = 48;
    void serialize(unsigned char* out) const;
    static QBBox deserialize(const unsigned char* in);

    bool operator==(const QBBox& other) const { return m_min == other.m_min && m_max == other.m_max; }

private:
    QBVector3T<double> m_min{1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308};
    QBVector3T<double> m_max{-1.7976931348623157e308, -1.7976931348623157e308, -1.7976931348623157e308};
};

static_assert(sizeof(QBBox) == QBBox::kSerializedSize && std::is_standard_layout_v<QBBox> &&
              std::is_trivially_copyable_v<QBBox>);
