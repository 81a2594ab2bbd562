#include <tessaline/ekFace.h>

namespace Marvane::Tessaline::SDK::Engine {

ekEdge::ekEdge(ekRenderVert* p1, ekRenderVert* p2)
{
    set(p1, p2);
}

void ekEdge::set(ekRenderVert* p1, ekRenderVert* p2)
{
    m_p1 = p1;
    m_p2 = p2;
    if (m_p1 != nullptr && m_p2 != nullptr) {
        m_center = (m_p1->position + m_p2->position) * 0.5f;
    }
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
