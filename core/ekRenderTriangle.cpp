#include "core/internal/FaceEdgeLinks.h"
#include <tessaline/ekFace.h>

namespace Marvane::Tessaline::SDK::Engine {

ekRenderTriangle::ekRenderTriangle(const ekRenderTriangle& other)
    : ekFace(other), m_plane(other.m_plane), m_center(other.m_center), m_bounds(other.m_bounds),
      m_toBeRemoved(other.m_toBeRemoved), m_selected(other.m_selected),
      m_selectionColor(other.m_selectionColor)
{
    for (int i = 0; i < 3; ++i) {
        m_vertices[i] = other.m_vertices[i];
        m_edges[i] = other.m_edges[i];
        m_vertexSelectionColors[i] = other.m_vertexSelectionColors[i];
    }
    internal::relinkCopiedEdges(m_edges, 3, other.m_vertices, m_vertices, 3, &other, this);
}

ekRenderTriangle& ekRenderTriangle::operator=(const ekRenderTriangle& other)
{
    if (this == &other) {
        return *this;
    }
    ekFace::operator=(other);
    for (int i = 0; i < 3; ++i) {
        m_vertices[i] = other.m_vertices[i];
        m_edges[i] = other.m_edges[i];
        m_vertexSelectionColors[i] = other.m_vertexSelectionColors[i];
    }
    m_plane = other.m_plane;
    m_center = other.m_center;
    m_bounds = other.m_bounds;
    m_toBeRemoved = other.m_toBeRemoved;
    m_selected = other.m_selected;
    m_selectionColor = other.m_selectionColor;
    internal::relinkCopiedEdges(m_edges, 3, other.m_vertices, m_vertices, 3, &other, this);
    return *this;
}

ekRenderTriangle::~ekRenderTriangle() = default;

} // namespace Marvane::Tessaline::SDK::Engine
