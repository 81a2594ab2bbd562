/*
 * Implements the three-corner face, whose plane, edges, centre and bounds are stored values
 * derived from the corners. calculatePlane refreshes them all and must follow a change of corners
 * before the ray or bounds results are used. ekRenderQuad also holds two of these triangles as its
 * halves.
 */
#include "core/internal/FaceEdgeLinks.h"
#include "core/internal/FaceGeometry.h"
#include <tessaline/core/ekFace.h>

#include <utility/QBLog.h>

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
    // Runs after the edges are copied, to turn their references from the other triangle's corners
    // and face to the ones held here. Otherwise they would still lead into the source.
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

// Swapping the order of the corners flips the normal once the plane is rebuilt.
void ekRenderTriangle::invert()
{
    internal::reverseCorners(m_vertices, 3);
    calculatePlane();
}

// Linking takes the finished plane, so the plane has to be computed before it. Centre and bounds
// depend on the corners alone.
void ekRenderTriangle::calculatePlane()
{
    m_plane = internal::planeOfCorners(m_vertices);
    internal::linkCornersAndEdges(this, m_vertices, m_edges, getNumVerts(), m_plane);
    calculateCenter();
    calculateBounds();
}

void ekRenderTriangle::calculateCenter()
{
    m_center = internal::centerOfCorners(m_vertices, getNumVerts());
}

// Three points cannot leave a common plane, so there is nothing to compare, unlike in a quad.
bool ekRenderTriangle::isPlanar() const
{
    return true;
}

void ekRenderTriangle::calculateBounds()
{
    m_bounds = internal::boundsOfCorners(m_vertices, getNumVerts());
}

// The hit point is meaningful only when this returns true: the plane test can succeed at a point
// that pointInside then rejects.
bool ekRenderTriangle::intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                                     QBVector3T<double>& hit) const
{
    if (!m_plane.intersect(origin, direction, hit)) {
        return false;
    }
    return pointInside(hit);
}

bool ekRenderTriangle::pointInside(const QBVector3T<double>& p) const
{
    return internal::pointOverCorners<false>(m_vertices, getNumVerts(), m_plane.getNormal(), p);
}

// Takes corners only and derives the rest anew. From a quad this gives the triangle 0, 1, 2, the
// same as the quad's first half; its fourth corner is ignored.
void ekRenderTriangle::copyFace(ekFace* other)
{
    if (other == nullptr) {
        QBLog::getLogFile()->addMessage(L"Error --> ekRenderTriangle::copyFace(): expected a face, got null",
                                        true);
        return;
    }
    if (other == this) {
        calculatePlane();
        return;
    }
    // Both kinds have at least three corners; a quad gives its first three.
    for (int i = 0; i < 3; ++i) {
        setVertexAt(i, *other->getVertexAt(i));
    }
    calculatePlane();
}

} // namespace Marvane::Tessaline::SDK::Engine
