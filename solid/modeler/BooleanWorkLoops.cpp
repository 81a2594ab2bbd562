// Splitting the loops of a cut face whose intersection edges formed loops of their own (holes):
// the face's edges are gathered into connected groups, and each group other than the face's own
// boundary is bridged to the nearest boundary towards +u by a pair of bridge edges, so that every
// loop piece of the face is again reachable from its work chain and has one loop.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Vertex.h"

#include <cmath>
#include <vector>

namespace Polyvar {

using namespace EntityFlags;

namespace {

constexpr std::size_t kMaxGatheredEdges = 20000;
constexpr std::size_t kMaxFurtherGroups = 1999;
constexpr std::size_t kMaxEdgesAtVertex = 100;

// An edge of the face with the group it was gathered into.
struct GroupedEdge {
    Edge* edge;
    std::size_t group;
};

} // namespace

std::size_t BooleanWork::splitLoops(Face* face)
{
    std::vector<GroupedEdge> all;
    std::vector<std::size_t> groupStart; // index into `all` where each group begins
    // The face's own loop (its pre-existing edges) is group 0.
    Edge* e = face->edges;
    do {
        if (all.size() == kMaxGatheredEdges) {
            throw InternalError::kGatheringTooLargeFirst;
        }
        e->flags |= kEdgeGathered;
        e->link = nullptr;
        all.push_back({e, 0});
        e = e->next;
    } while (e != face->edges);
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        c->prev->next = c;
        c->next->prev = c;
    }
    // Breadth first over next, previous and partners in the face, from each group's first edges.
    const auto gather = [&](std::size_t group, std::size_t from) {
        for (std::size_t i = from; i < all.size(); ++i) {
            Edge* const x = all[i].edge;
            const auto reach = [&](Edge* y, ErrorCode tooMany) {
                if (y == nullptr || y->face != face || (y->flags & kEdgeGathered) != 0) {
                    return;
                }
                if (all.size() == kMaxGatheredEdges) {
                    throw tooMany;
                }
                y->flags |= kEdgeGathered;
                all.push_back({y, group});
            };
            reach(x->next, static_cast<ErrorCode>(1023));
            reach(x->prev, static_cast<ErrorCode>(1024));
            for (Edge* r = x->partner; r != x; r = r->partner) {
                reach(r, static_cast<ErrorCode>(1025));
            }
        }
    };
    groupStart.push_back(0);
    gather(0, 0);
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        if ((c->flags & kEdgeGathered) != 0) {
            continue;
        }
        if (groupStart.size() > kMaxFurtherGroups) {
            throw InternalError::kTooManyLoops;
        }
        if (all.size() == kMaxGatheredEdges) {
            throw InternalError::kGatheringTooLargeLast;
        }
        const std::size_t group = groupStart.size();
        groupStart.push_back(all.size());
        c->flags |= kEdgeGathered;
        all.push_back({c, group});
        gather(group, all.size() - 1);
    }
    std::size_t edgeCount = all.size();
    if (groupStart.size() == 1) {
        return edgeCount;
    }

    const Vector3 n = face->normal();
    int u = 0;
    int v = 1;
    int k = 2;
    projectionAxes(n, u, v, k);
    const auto su = static_cast<std::size_t>(u);
    const auto sv = static_cast<std::size_t>(v);
    Vector3 plusU;
    plusU[su] = 1.0;

    for (std::size_t group = groupStart.size(); group-- > 1;) {
        const std::size_t first = groupStart[group];
        const std::size_t last = group + 1 < groupStart.size() ? groupStart[group + 1] : all.size();
        // The hole's extreme vertex towards +u; a later one wins only by more than 1e-6.
        Vertex* p = all[first].edge->vertex;
        for (std::size_t i = first + 1; i < last; ++i) {
            Vertex* w = all[i].edge->vertex;
            if (w->point[su] > p->point[su] + kPlaneTolerance) {
                p = w;
            }
        }
        std::vector<Edge*> leaving;
        for (std::size_t i = first; i < last; ++i) {
            if (all[i].edge->vertex == p) {
                if (leaving.size() == kMaxEdgesAtVertex) {
                    throw InternalError::kTooManyEdgesAtHoleVertex;
                }
                leaving.push_back(all[i].edge);
            }
        }
        // The bridge leaves P towards +u, into the corner before the edge met first turning
        // clockwise from +u.
        const Vector3& pp = p->point;
        Edge* departure = leaving.front();
        for (std::size_t i = 1; i < leaving.size(); ++i) {
            if (isInsideSector(pp + plusU, pp, departure->next->vertex->point,
                               leaving[i]->next->vertex->point, n)) {
                departure = leaving[i];
            }
        }

        // The ray from P towards +u: the nearest edge of another group that it meets going up
        // across it (or that starts on it).
        const double pu = pp[su];
        const double pv = pp[sv];
        Edge* hit = nullptr;
        std::size_t hitGroup = 0;
        bool hitAtStart = false;
        double hitU = 0.0;
        double hitT = 0.0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].group == group) {
                continue;
            }
            Edge* const x = all[i].edge;
            const Vector3& a = x->vertex->point;
            const Vector3& b = x->next->vertex->point;
            const bool startsOnLine = std::abs(a[sv] - pv) <= kPlaneTolerance;
            const bool crossesUp = a[sv] <= pv - kPlaneTolerance && b[sv] > pv + kPlaneTolerance;
            if (!startsOnLine && !crossesUp) {
                continue;
            }
            const double t = startsOnLine ? 0.0 : (pv - a[sv]) / (b[sv] - a[sv]);
            const double xu = a[su] + t * (b[su] - a[su]);
            if (!(xu > pu)) {
                continue;
            }
            if (hit == nullptr || xu < hitU - kPlaneTolerance) {
                hit = x;
                hitGroup = all[i].group;
                hitAtStart = startsOnLine;
                hitU = xu;
                hitT = t;
            }
        }
        if (hit == nullptr) {
            throw InternalError::kBridgeRayHitsNothing;
        }

        // X: the hit edge's start vertex, or a new vertex splitting the hit edge's ring there.
        Edge* incoming = nullptr;
        Edge* outgoing = nullptr;
        Vertex* x = nullptr;
        if (hitAtStart) {
            x = hit->vertex;
            std::vector<Edge*> atX;
            for (const GroupedEdge& g : all) {
                if (g.group != group && g.edge->vertex == x) {
                    if (atX.size() == kMaxEdgesAtVertex) {
                        throw InternalError::kTooManyEdgesAtBridgeTarget;
                    }
                    atX.push_back(g.edge);
                }
            }
            // The corner at X whose interior holds the direction back to P.
            outgoing = atX.front();
            for (Edge* c : atX) {
                if (isInsideSector(c->prev->vertex->point, x->point, c->next->vertex->point, pp, n)) {
                    outgoing = c;
                    break;
                }
            }
            incoming = outgoing->prev;
        } else {
            const Vector3& a = hit->vertex->point;
            const Vector3& b = hit->next->vertex->point;
            x = makeVertex(a + (b - a) * hitT);
            const std::size_t before = edgeRecord.size();
            edgeRecord.reserve(edgeRecord.size() + hit->ringSize());
            hit->splitRingAt(x, &edgeRecord);
            for (std::size_t i = before; i < edgeRecord.size(); ++i) {
                if (edgeRecord[i]->face == face) {
                    ++edgeCount;
                }
            }
            incoming = hit;
            outgoing = hit->next;
            all.push_back({outgoing, hitGroup});
        }

        if (edgeCount + 2 > kMaxGatheredEdges) {
            throw InternalError::kBridgingTooLargeFirst;
        }
        Edge* const toX = makeEdge(p, face);
        Edge* const toP = makeEdge(x, face);
        toX->flags = kEdgeIntersection | kEdgeRemovable;
        toP->flags = kEdgeIntersection | kEdgeRemovable;
        Edge::joinRings(toX, toP);
        Edge* const beforeDeparture = departure->prev;
        beforeDeparture->next = toX;
        toX->prev = beforeDeparture;
        toX->next = outgoing;
        outgoing->prev = toX;
        incoming->next = toP;
        toP->prev = incoming;
        toP->next = departure;
        departure->prev = toP;
        toP->link = static_cast<Edge*>(face->work);
        toX->link = toP;
        face->work = toX;
        edgeCount += 2;
        // The hole now belongs to the loop it was bridged to.
        for (std::size_t i = first; i < last; ++i) {
            all[i].group = hitGroup;
        }
        all.push_back({toX, hitGroup});
        all.push_back({toP, hitGroup});
    }
    return edgeCount;
}

} // namespace Polyvar
