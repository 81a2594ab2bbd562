/*
 * Blends and flags vertices, and compares edges by where their ends lie. An edge keeps pointers to
 * its two vertices, and the comparisons read positions through them, so two separate vertices at
 * the same place count as the same end. The centre is computed in set alone: moving a vertex later
 * leaves it stale until set is called again.
 */
#include <tessaline/core/ekFace.h>

#include <common/Math.h>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Two ends are equal when each of x, y and z agrees within the tolerance; a null end equals
// nothing.
bool sameEnd(const ekRenderVert* a, const ekRenderVert* b, float tolerance)
{
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return Math::equals(a->position.x, b->position.x, tolerance) &&
           Math::equals(a->position.y, b->position.y, tolerance) &&
           Math::equals(a->position.z, b->position.z, tolerance);
}

bool samePoint(const ekRenderVert* end, const QBVector3T<float>& point, float tolerance)
{
    return end != nullptr && Math::equals(end->position.x, point.x, tolerance) &&
           Math::equals(end->position.y, point.y, tolerance) &&
           Math::equals(end->position.z, point.z, tolerance);
}

} // namespace

void ekRenderVert::lerp(const ekRenderVert& a, const ekRenderVert& b, float t)
{
    // Outside 0 to 1 the nearer end is returned unchanged, so t = 1 gives b without rounding. In
    // between, 2 and 6 at t = 0.25 give 2 + 4 * 0.25 = 3.
    const auto mix = [t](const QBVector3T<float>& from, const QBVector3T<float>& to) {
        if (t <= 0.0f) {
            return from;
        }
        if (t >= 1.0f) {
            return to;
        }
        return from + (to - from) * t;
    };
    position = mix(a.position, b.position);
    attributeA = mix(a.attributeA, b.attributeA);
    normal = mix(a.normal, b.normal);
    attributeB = mix(a.attributeB, b.attributeB);
    attributeC = mix(a.attributeC, b.attributeC);
    // The pairs get t as it came, without the limits applied in mix.
    pairA = QBVector2T<float>::lerp(a.pairA, b.pairA, t);
    pairB = QBVector2T<float>::lerp(a.pairB, b.pairB, t);
}

void ekRenderVert::copyVertInfo(ekRenderVert* source)
{
    if (source != nullptr) {
        *this = *source;
    }
}

void ekRenderVert::setSelected(bool selected)
{
    if (selected) {
        // Bit 0 alone holds the selection; the other flags survive, so 6 becomes 7 and then 6
        // again.
        flags |= 1u;
    } else {
        flags &= ~1u;
    }
}

ekEdge::ekEdge(ekRenderVert* p1, ekRenderVert* p2)
{
    set(p1, p2);
}

void ekEdge::set(ekRenderVert* p1, ekRenderVert* p2)
{
    m_p1 = p1;
    m_p2 = p2;
    // With a null end there is no midpoint, and the centre keeps its previous value.
    if (m_p1 != nullptr && m_p2 != nullptr) {
        m_center = (m_p1->position + m_p2->position) * 0.5f;
    }
}

bool ekEdge::isShared(ekEdge* other) const
{
    return isShared(other, 0.0f);
}

bool ekEdge::isShared(ekEdge* other, float tolerance) const
{
    if (other == nullptr) {
        return false;
    }
    // One common end is enough, in whichever position it stands.
    return sameEnd(m_p1, other->m_p1, tolerance) || sameEnd(m_p1, other->m_p2, tolerance) ||
           sameEnd(m_p2, other->m_p1, tolerance) || sameEnd(m_p2, other->m_p2, tolerance);
}

bool ekEdge::equals(ekEdge* other, float tolerance) const
{
    if (other == nullptr) {
        return false;
    }
    // Direction does not matter: A to B equals B to A. An edge with a null end equals nothing, not
    // even itself.
    const bool sameOrder = sameEnd(m_p1, other->m_p1, tolerance) && sameEnd(m_p2, other->m_p2, tolerance);
    const bool crosswise = sameEnd(m_p1, other->m_p2, tolerance) && sameEnd(m_p2, other->m_p1, tolerance);
    return sameOrder || crosswise;
}

bool ekEdge::contains(QBVector3T<float>* point) const
{
    if (point == nullptr) {
        return false;
    }
    // Tests the two ends, not the line between them: (1, 0, 0) is not contained in an edge from
    // (0, 0, 0) to (2, 0, 0).
    return samePoint(m_p1, *point, 0.01f) || samePoint(m_p2, *point, 0.01f);
}

void ekEdge::setSelectionColor(unsigned char* const rgb)
{
    if (rgb == nullptr) {
        return;
    }
    m_selectionColor[0] = rgb[0];
    m_selectionColor[1] = rgb[1];
    m_selectionColor[2] = rgb[2];
}

} // namespace Marvane::Tessaline::SDK::Engine
