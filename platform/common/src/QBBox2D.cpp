/*
 * Keeps an axis-aligned rectangle in double precision, grows it from points or other rectangles,
 * tests overlap and containment with closed comparisons, and converts it to a float record. An
 * empty rectangle overlaps nothing and adds nothing when merged; in the float record it is marked
 * by a flag instead of by its coordinates.
 */
#include <common/QBBox2D.h>

#include <algorithm>
#include <limits>

void QBBox2D::clear()
{
    *this = QBBox2D();
}

void QBBox2D::updateBounds(const QBVector2T<double>& point)
{
    if (isEmpty()) {
        m_min = point;
        m_max = point;
        return;
    }
    m_min = {std::min(m_min.x, point.x), std::min(m_min.y, point.y)};
    m_max = {std::max(m_max.x, point.x), std::max(m_max.y, point.y)};
}

void QBBox2D::updateBounds(const QBBox2D& box)
{
    if (box.isEmpty()) {
        return;
    }
    // On an empty rectangle the first call sets both corners to box.m_min and the second stretches
    // the upper one to box.m_max, so this case needs no separate copy.
    updateBounds(box.m_min);
    updateBounds(box.m_max);
}

bool QBBox2D::intersect(const QBBox2D& other) const
{
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    return m_min.x <= other.m_max.x && other.m_min.x <= m_max.x && m_min.y <= other.m_max.y &&
           other.m_min.y <= m_max.y;
}

bool QBBox2D::intersect(const QBBox2D& other, QBBox2D& out) const
{
    if (!intersect(other)) {
        out = QBBox2D();
        return false;
    }
    out = QBBox2D({std::max(m_min.x, other.m_min.x), std::max(m_min.y, other.m_min.y)},
                  {std::min(m_max.x, other.m_max.x), std::min(m_max.y, other.m_max.y)});
    return true;
}

bool QBBox2D::contains(const QBVector2T<double>& point) const
{
    return m_min.x <= point.x && point.x <= m_max.x && m_min.y <= point.y && point.y <= m_max.y;
}

QBVector2T<double> QBBox2D::getCenter() const
{
    if (isEmpty()) {
        return {};
    }
    return (m_min + m_max) * 0.5;
}

QBVector2T<double> QBBox2D::getSize() const
{
    if (isEmpty()) {
        return {};
    }
    return m_max - m_min;
}

namespace {

// Converting a double beyond the float range to float is undefined; clamp to the float range.
float toStoredFloat(double value)
{
    // numeric_limits<float>::min() is the smallest positive normal value, so the lower bound has
    // to be -largest. A value of 1e39 is stored as about 3.4e38.
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
}

} // namespace

LegacyBox2f QBBox2D::toLegacyBox() const
{
    LegacyBox2f box;
    if (isEmpty()) {
        box.flags = LegacyBox2f::kEmptyFlag;
        return box;
    }
    box.minX = toStoredFloat(m_min.x);
    box.minY = toStoredFloat(m_min.y);
    box.maxX = toStoredFloat(m_max.x);
    box.maxY = toStoredFloat(m_max.y);
    box.flags = 0;
    return box;
}
