/*
 * Implements a face of four corners together with the data derived from them: plane, two triangle
 * halves, edges, centre and bounds. calculatePlane rebuilds all of it, so it has to run after
 * corners change and before the ray, planarity or bounds results are used. Copying takes the
 * stored values over as they are and relinks the edges, while copyFace takes just the corners and
 * rebuilds the rest.
 */
#include "core/internal/FaceEdgeLinks.h"
#include "core/internal/FaceGeometry.h"
#include <tessaline/core/ekFace.h>

#include <utility/QBLog.h>

#include <string>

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
    // The edges were copied as they stood in the other quad. Relinking moves their references from
    // its corners and face to this quad's own; without it they would point into an object that may
    // be gone. It must follow the edge copy.
    internal::relinkCopiedEdges(m_edges, 4, other.m_vertices, m_vertices, 4, &other, this);
}

ekRenderQuad& ekRenderQuad::operator=(const ekRenderQuad& other)
{
    // Relinking expects two distinct sets of corners, so assigning a quad to itself stops here.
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

// Reversing the corner order turns the winding round and with it the normal; the rebuild brings
// halves and edges in line with the new order.
void ekRenderQuad::invert()
{
    internal::reverseCorners(m_vertices, 4);
    calculatePlane();
}

void ekRenderQuad::calculatePlane()
{
    // The plane comes first because the linking step below receives it.
    m_plane = internal::planeOfCorners(m_vertices);
    // The halves (corners 0, 1, 2 and 0, 2, 3) take positions only; isPlanar compares their
    // planes.
    static constexpr int kHalfCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 3; ++k) {
            m_triangles[half].getVertexAt(k)->position = m_vertices[kHalfCorners[half][k]].position;
        }
        m_triangles[half].calculatePlane();
    }
    internal::linkCornersAndEdges(this, m_vertices, m_edges, getNumVerts(), m_plane);
    calculateCenter();
    calculateBounds();
}

void ekRenderQuad::calculateCenter()
{
    m_center = internal::centerOfCorners(m_vertices, getNumVerts());
}

// Corner 3 belongs to the second half alone, so lifting it tilts one plane and leaves the other as
// it was. The halves hold copies of the positions, so the answer reflects the last calculatePlane.
bool ekRenderQuad::isPlanar() const
{
    return m_triangles[0].getPlane().equals(m_triangles[1].getPlane(), kPlanarTolerance);
}

void ekRenderQuad::calculateBounds()
{
    m_bounds = internal::boundsOfCorners(m_vertices, getNumVerts());
}

// Meets the ray with the quad's single plane and then checks the point against the corners. A bent
// quad is therefore tested on that one plane, not on its two halves.
bool ekRenderQuad::intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                                 QBVector3T<double>& hit) const
{
    if (!m_plane.intersect(origin, direction, hit)) {
        return false;
    }
    return pointInside(hit);
}

bool ekRenderQuad::pointInside(const QBVector3T<double>& p) const
{
    return internal::pointOverCorners<true>(m_vertices, getNumVerts(), m_plane.getNormal(), p);
}

void ekRenderQuad::copyFace(ekFace* other)
{
    if (other == nullptr) {
        QBLog::getLogFile()->addMessage(L"Error --> ekRenderQuad::copyFace(): expected a face, got null",
                                        true);
        return;
    }
    // A triangle has no fourth corner to read.
    if (other->getNumVerts() < 4) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekRenderQuad::copyFace(): expected a face of 4 corners, got " +
                std::to_wstring(other->getNumVerts()),
            true);
        return;
    }
    // When the quad is its own source there is nothing to copy, but the derived data is still
    // rebuilt.
    if (other != this) {
        for (int i = 0; i < 4; ++i) {
            setVertexAt(i, *other->getVertexAt(i));
        }
    }
    calculatePlane();
}

// Cuts the quad from a point on the given edge to one on the opposite edge. This quad keeps the
// part on the side of the edge's first corner and the rest is returned as a new quad, which the
// caller owns. A refused split returns null and changes nothing.
ekRenderQuad* ekRenderQuad::splitEdge(int edge, float t)
{
    // Also refuses NaN, which would spread into every coordinate of both quads.
    if (!(t >= 0.01f && t <= 0.99f)) {
        QBLog::getLogFile()->addMessage(L"ekWarning: splitting edge on-edge", true);
        return nullptr;
    }
    if (edge < 0 || edge > 3) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekRenderQuad::splitEdge(): expected an edge in 0 .. 3, got " + std::to_wstring(edge),
            true);
        return nullptr;
    }
    const int n = getNumVerts();
    const int opposite = (edge + 2) % n;
    // Edge i runs from corner i to corner i + 1 once the plane is built; reading the corners
    // gives the same ends and also serves a quad whose edges were never built.
    ekRenderVert a;
    a.lerp(m_vertices[edge], m_vertices[(edge + 1) % n], t);
    ekRenderVert b;
    // The opposite edge runs the other way round, hence 1 - t. For edge 0 and t = 0.25, a lies a
    // quarter of the way from corner 0 to 1 and b three quarters from 2 to 3; the new quad is b,
    // a, 1, 2 and this one becomes a, b, 3, 0.
    b.lerp(m_vertices[opposite], m_vertices[(opposite + 1) % n], 1.0f - t);

    auto* cut = new ekRenderQuad();
    cut->setVertexAt(0, b);
    cut->setVertexAt(1, a);
    cut->setVertexAt(2, m_vertices[(edge + 1) % n]);
    cut->setVertexAt(3, m_vertices[(edge + 2) % n]);

    // Saved before the corners are overwritten: for edge 0 the fourth corner is the old corner 0,
    // which the first setVertexAt replaces.
    const ekRenderVert keptThird = m_vertices[(opposite + 1) % n];
    const ekRenderVert keptFourth = m_vertices[(opposite + 2) % n];
    setVertexAt(0, a);
    setVertexAt(1, b);
    setVertexAt(2, keptThird);
    setVertexAt(3, keptFourth);
    calculatePlane();
    return cut;
}

ekRenderQuad* ekRenderQuad::splitQuad(int, int, int& count)
{
    count = 0;
    return nullptr;
}

} // namespace Marvane::Tessaline::SDK::Engine
