#include "core/internal/FaceEdgeLinks.h"
#include <tessaline/ekFace.h>

namespace Marvane::Tessaline::SDK::Engine {

ekRenderQuad::ekRenderQuad(const ekRenderQuad& other)
    : ekFace(other), m_center(other.m_center), m_triangles{other.m_triangles[0], other.m_triangles[1]},
      m_plane(other.m_plane), m_bounds(other.m_bounds), m_toBeRemoved(other.m_toBeRemoved),
      m_selectionColor(other.m_selectionColor), m_selected(other.m_selected)
{
    for (int i = 0; i < 4; ++i) {
        m_vertices[i] = other.m_vertices[i];
        m_edges[i] = other.m_edges[i];
        m_vertexSelectionColors[i] = other.m_vertexSelectionColors[i];
    }
    internal::relinkCopiedEdges(m_edges, 4, other.m_vertices, m_vertices, 4, &other, this);
}

ekRenderQuad& ekRenderQuad::operator=(const ekRenderQuad& other)
{
    if (this == &other) {
        return *this;
    }
    ekFace::operator=(other);
    for (int i = 0; i < 4; ++i) {
        m_vertices[i] = other.m_vertices[i];
        m_edges[i] = other.m_edges[i];
        m_vertexSelectionColors[i] = other.m_vertexSelectionColors[i];
    }
    m_center = other.m_center;
    // The halves re-point their own edges.
    m_triangles[0] = other.m_triangles[0];
    m_triangles[1] = other.m_triangles[1];
    m_plane = other.m_plane;
    m_bounds = other.m_bounds;
    m_toBeRemoved = other.m_toBeRemoved;
    m_selectionColor = other.m_selectionColor;
    m_selected = other.m_selected;
    internal::relinkCopiedEdges(m_edges, 4, other.m_vertices, m_vertices, 4, &other, this);
    return *this;
}

ekRenderQuad::~ekRenderQuad() = default;

} // namespace Marvane::Tessaline::SDK::Engine
