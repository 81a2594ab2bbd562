#pragma once

// The derived data of a face (plane, corner normals, edges, centre, bounds) and its point test,
// written once over a corner array of n corners for both the triangle and the quad.

#include <tessaline/core/ekFace.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBVector3T.h>

#include <utility>

namespace Marvane::Tessaline::SDK::Engine::internal {

// The plane through corners 1, 0, 2: its normal lies along (c1 - c0) x (c2 - c0), so corners
// wound counter-clockwise seen from the front give a normal towards the front.
inline QBPlane planeOfCorners(const ekRenderVert* corners)
{
    return QBPlane(QBVector3T<double>(corners[1].position), QBVector3T<double>(corners[0].position),
                   QBVector3T<double>(corners[2].position));
}

// Every corner's normal := the plane normal; edge i := corner i to corner (i + 1) mod n, owned
// by `face`, with its midpoint.
inline void linkCornersAndEdges(ekFace* face, ekRenderVert* corners, ekEdge* edges, int n,
                                const QBPlane& plane)
{
    const QBVector3T<float> normal(plane.getNormal());
    for (int i = 0; i < n; ++i) {
        corners[i].normal = normal;
        edges[i].set(&corners[i], &corners[(i + 1) % n]);
        edges[i].setFace(face);
    }
}

inline QBVector3T<float> centerOfCorners(const ekRenderVert* corners, int n)
{
    QBVector3T<float> sum;
    for (int i = 0; i < n; ++i) {
        sum += corners[i].position;
    }
    return sum * (1.0f / static_cast<float>(n));
}

inline QBBox boundsOfCorners(const ekRenderVert* corners, int n)
{
    QBBox bounds;
    for (int i = 0; i < n; ++i) {
        bounds.updateBounds(QBVector3T<double>(corners[i].position));
    }
    bounds.expand(ekFace::kBoundsGrowth);
    return bounds;
}

// Reverses the corner order in place (whole records).
inline void reverseCorners(ekRenderVert* corners, int n)
{
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        std::swap(corners[i], corners[j]);
    }
}

// The edge-side test of pointInside. For the edge a -> b, c = (b - a) x N points away from the
// face, to the right of the edge when the corners run counter-clockwise about N, so
// s = c . (p - a) is positive outside that edge and negative inside it. c is not normalised: the
// band +-kPlanarTolerance scales with the edge length. `Round` narrows s to single precision
// before it is compared (the quad does, the triangle does not).
template <bool Round>
bool pointOverCorners(const ekRenderVert* corners, int n, const QBVector3T<double>& normal,
                      const QBVector3T<double>& p)
{
    bool positive = false;
    bool negative = false;
    for (int i = 0; i < n; ++i) {
        const QBVector3T<double> a(corners[i].position);
        const QBVector3T<double> b(corners[(i + 1) % n].position);
        const QBVector3T<double> c = (b - a).cross(normal);
        double s = c.dot(p) - c.dot(a);
        if constexpr (Round) {
            s = static_cast<double>(static_cast<float>(s));
        }
        if (s > ekFace::kPlanarTolerance) {
            positive = true;
        } else if (s < -ekFace::kPlanarTolerance) {
            negative = true;
        }
        if (positive && negative) {
            return false;
        }
    }
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
