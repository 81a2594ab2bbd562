/*
 * Keeps an axis-aligned 3D box as a lowest and a highest corner, and grows, moves, compares and
 * stores it as bytes. A box starts empty and grows through the two updateBounds overloads; expand,
 * translate and getTransformed leave an empty box empty, and the tests against boxes and planes
 * report no hit for it. Comparisons are closed, so boxes sharing just a face, edge or corner still
 * meet.
 */
#include <common/QBBox.h>
#include <common/QBTransform.h>

#include "internal/LittleEndian.h"

#include <algorithm>
#include <cmath>

QBBox::QBBox(const QBVector3T<double>& centre, double halfSize)
    : m_min(centre - QBVector3T<double>(halfSize, halfSize, halfSize)),
      m_max(centre + QBVector3T<double>(halfSize, halfSize, halfSize))
{
}

void QBBox::clear()
{
    *this = QBBox();
}

void QBBox::updateBounds(const QBVector3T<double>& point)
{
    if (isEmpty()) {
        m_min = point;
        m_max = point;
        return;
    }
    m_min = QBVector3T<double>::componentMin(m_min, point);
    m_max = QBVector3T<double>::componentMax(m_max, point);
}

void QBBox::updateBounds(const QBBox& box)
{
    if (box.isEmpty()) {
        return;
    }
    if (isEmpty()) {
        *this = box;
        return;
    }
    m_min = QBVector3T<double>::componentMin(m_min, box.m_min);
    m_max = QBVector3T<double>::componentMax(m_max, box.m_max);
}

void QBBox::expand(double amount)
{
    if (isEmpty()) {
        return;
    }
    const QBVector3T<double> delta(amount, amount, amount);
    m_min -= delta;
    m_max += delta;
}

bool QBBox::intersect(const QBBox& other) const
{
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    return m_min.x <= other.m_max.x && other.m_min.x <= m_max.x && m_min.y <= other.m_max.y &&
           other.m_min.y <= m_max.y && m_min.z <= other.m_max.z && other.m_min.z <= m_max.z;
}

bool QBBox::intersect(const QBBox& other, QBBox& out) const
{
    if (!intersect(other)) {
        out = QBBox();
        return false;
    }
    // The overlap runs from the larger minimum to the smaller maximum: x ranges 0..4 and 3..9 give
    // 3..4, while 0..1 and 1..2 give the flat range 1..1, still a hit. The box is built before the
    // assignment, so out may be one of the inputs.
    out = QBBox(QBVector3T<double>::componentMax(m_min, other.m_min),
                QBVector3T<double>::componentMin(m_max, other.m_max));
    return true;
}

bool QBBox::intersect(const QBPlane& plane, double thickness) const
{
    if (isEmpty()) {
        return false;
    }
    // Over the box, n . p + d ranges over centre distance +- sum |n_i| half-extent_i.
    const QBVector3T<double> centre = getCenter();
    const QBVector3T<double> half = getSize() * 0.5;
    const QBVector3T<double>& n = plane.getNormal();
    const double reach = std::abs(n.x) * half.x + std::abs(n.y) * half.y + std::abs(n.z) * half.z;
    const double middle = plane.distanceToPlane(centre, true);
    // For normal (1, 0, 0), d = -3 and a box from 0 to 2 in x, middle is -2 and reach is 1, so the
    // box spans -3..-1. Thickness 0 misses it; thickness 1 accepts -1..1 and hits.
    return middle - reach <= thickness && middle + reach >= -thickness;
}

bool QBBox::contains(const QBBox& other) const
{
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    return m_min.x <= other.m_min.x && m_min.y <= other.m_min.y && m_min.z <= other.m_min.z &&
           other.m_max.x <= m_max.x && other.m_max.y <= m_max.y && other.m_max.z <= m_max.z;
}

bool QBBox::pointInBox(const QBVector3T<double>& point) const
{
    return m_min.x <= point.x && point.x <= m_max.x && m_min.y <= point.y && point.y <= m_max.y &&
           m_min.z <= point.z && point.z <= m_max.z;
}

QBVector3T<double> QBBox::getCenter() const
{
    if (isEmpty()) {
        return {};
    }
    return (m_min + m_max) * 0.5;
}

QBVector3T<double> QBBox::getSize() const
{
    if (isEmpty()) {
        return {};
    }
    return m_max - m_min;
}

// Bounds the eight moved corners, so the result encloses the turned box but can be larger, and the
// slack builds up over repeated calls. A cube from -1 to 1 turned twice by 45 degrees about z ends
// at -2..2 in x and y.
QBBox QBBox::getTransformed(const QBTransform& transform) const
{
    if (isEmpty()) {
        return QBBox();
    }
    QBVector3T<double> corners[8];
    getCorners(corners);
    QBBox result;
    for (const auto& corner : corners) {
        result.updateBounds(transform * corner);
    }
    return result;
}

void QBBox::transform(const QBTransform& transform)
{
    *this = getTransformed(transform);
}

void QBBox::translate(const QBVector3T<double>& offset)
{
    if (isEmpty()) {
        return;
    }
    m_min += offset;
    m_max += offset;
}

// Needs room for eight corners. The first four go round the low z face, and corner k + 4 lies
// straight above corner k.
void QBBox::getCorners(const QBBox& box, QBVector3T<double>* out)
{
    if (out == nullptr) {
        return;
    }
    const QBVector3T<double>& lo = box.m_min;
    const QBVector3T<double>& hi = box.m_max;
    out[0] = {lo.x, lo.y, lo.z};
    out[1] = {hi.x, lo.y, lo.z};
    out[2] = {hi.x, hi.y, lo.z};
    out[3] = {lo.x, hi.y, lo.z};
    for (int k = 0; k < 4; ++k) {
        out[k + 4] = {out[k].x, out[k].y, hi.z};
    }
}

// Normals point outward, so inside points give n . p + d <= 0. For x from 2 to 5, side 0 is -x + 2
// and side 1 is x - 5; at x = 3 they give -1 and -2.
QBPlane QBBox::getSide(int index) const
{
    switch (std::clamp(index, 0, 5)) {
    case 0:
        return QBPlane({-1, 0, 0}, m_min.x);
    case 1:
        return QBPlane({1, 0, 0}, -m_max.x);
    case 2:
        return QBPlane({0, -1, 0}, m_min.y);
    case 3:
        return QBPlane({0, 1, 0}, -m_max.y);
    case 4:
        return QBPlane({0, 0, -1}, m_min.z);
    default:
        return QBPlane({0, 0, 1}, -m_max.z);
    }
}

void QBBox::serialize(unsigned char* out) const
{
    if (out == nullptr) {
        return;
    }
    // The layout is 48 bytes, minimum corner first, so m_max.x starts at byte 24. deserialize
    // relies on this order, and both must change together.
    const double values[6] = {m_min.x, m_min.y, m_min.z, m_max.x, m_max.y, m_max.z};
    for (int i = 0; i < 6; ++i) {
        CommonInternal::putF64(out + 8 * i, values[i]);
    }
}

QBBox QBBox::deserialize(const unsigned char* in)
{
    if (in == nullptr) {
        return QBBox();
    }
    double v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = CommonInternal::getF64(in + 8 * i);
    }
    return QBBox({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
}
