// Angular order of the partner ring of a non-manifold edge.

#include "solid/modeler/Edge.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Transf3d.h"
#include "solid/modeler/Vertex.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace Polyvar {

void Edge::orderPartners()
{
    if (partner == this || partner->partner == this) {
        return;
    }
    // The edge frame: x the in-face normal of this edge (into its face), y the face's inward
    // normal, z back along the edge. Each member's face then leaves the edge at the angle of its
    // own in-face normal about z, counted from this edge's face.
    Vector3 m;
    inFaceNormal(m);
    if (m.squaredLength() == 0.0) {
        throw eNullNormalVector;
    }
    const Vector3 a = vertex->point;
    const Vector3 b = next->vertex->point;
    Transf3d frame;
    Transf3d::fromFrame(frame, a, m, -face->normal(), a - b);
    Transf3d toFrame;
    Transf3d::inverse(frame, toFrame);

    std::vector<std::pair<Edge*, double>> around{{this, 0.0}};
    for (Edge* member = partner; member != this; member = member->partner) {
        Vector3 mp;
        member->inFaceNormal(mp);
        if (mp.squaredLength() == 0.0) {
            throw eNullNormalVector;
        }
        const Vector3 local = toFrame.transformVector(mp);
        double angle = std::atan2(local.y, local.x);
        if (angle < 0.0) {
            angle += 2.0 * std::numbers::pi;
        }
        around.emplace_back(member, angle);
    }
    if (around.size() % 2 != 0) {
        throw eNonManifoldEdgesMustHaveEvenNumberOfPartners;
    }
    // Selection sort from the second entry: the first of equal angles wins, this edge stays first.
    for (std::size_t position = 1; position < around.size(); ++position) {
        std::size_t smallest = position;
        for (std::size_t i = position + 1; i < around.size(); ++i) {
            if (around[i].second < around[smallest].second) {
                smallest = i;
            }
        }
        std::swap(around[position], around[smallest]);
    }
    // Neighbours round the edge must run opposite ways, or the faces between them are not closed
    // off against each other.
    for (std::size_t i = 0; i < around.size(); ++i) {
        if (around[i].first->vertex == around[(i + 1) % around.size()].first->vertex) {
            throw ePartnerEdgesOfNonManifoldEdgeCannotBeOrdered;
        }
    }
    for (std::size_t i = 0; i < around.size(); ++i) {
        around[i].first->partner = around[(i + 1) % around.size()].first;
    }
}

} // namespace Polyvar
