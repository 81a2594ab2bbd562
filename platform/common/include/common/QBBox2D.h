#pragma once

// Axis-aligned two-dimensional box of the common library (screen rectangles, in pixels). Like
// QBBox, the default box is empty (minimum +largest double, maximum -largest double), its
// corners are included, and empty boxes meet nothing.

#include <common/LegacyBox2f.h>
#include <common/QBVector2T.h>

class QBBox2D {
public:
    QBBox2D() = default;
    QBBox2D(const QBVector2T<double>& minimum, const QBVector2T<double>& maximum)
        : m_min(minimum), m_max(maximum)
    {
    }

    void clear();
    bool isEmpty() const { return !(m_min.x <= m_max.x) || !(m_min.y <= m_max.y); }

    void updateBounds(const QBVector2T<double>& point);
    void updateBounds(const QBVector2T<float>& point) { updateBounds(QBVector2T<double>(point)); }
    void updateBounds(const QBBox2D& box);

    // Whether the boxes share a point (touching counts); the second form also gives the common
    // part (the empty box when there is none).
    bool intersect(const QBBox2D& other) const;
    bool intersect(const QBBox2D& other, QBBox2D& out) const;
    bool contains(const QBVector2T<double>& point) const;

    const QBVector2T<double>& getMin() const { return m_min; }
    const QBVector2T<double>& getMax() const { return m_max; }
    // Centre and extent; (0, 0) for an empty box.
    QBVector2T<double> getCenter() const;
    QBVector2T<double> getSize() const;

    // The 24-byte file form; coordinates beyond the float range are stored as the largest
    // float of that sign.
    LegacyBox2f toLegacyBox() const;

    bool operator==(const QBBox2D& other) const { return m_min == other.m_min && m_max == other.m_max; }

private:
    QBVector2T<double> m_min{1.7976931348623157e308, 1.7976931348623157e308};
    QBVector2T<double> m_max{-1.7976931348623157e308, -1.7976931348623157e308};
};
