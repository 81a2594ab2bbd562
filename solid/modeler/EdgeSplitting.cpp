// Edge operations that split an edge's ring, remove a vertex from a straight run and collapse an
// edge.

#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace Polyvar {

namespace {

std::vector<Edge*> ringMembers(Edge* e)
{
    std::vector<Edge*> members;
    Edge* member = e;
    do {
        members.push_back(member);
        member = member->partner;
    } while (member != e);
    return members;
}

} // namespace

void Edge::splitAt(Vertex* x)
{
    if (x == nullptr) {
        throw eVertexPointerIsNull;
    }
    const std::vector<Edge*> members = ringMembers(this);
    Edge* previousMember = this;
    Edge* previousPiece = nullptr;
    for (Edge* m : members) {
        m->removeFromRing();
        Face* const f = m->face;
        Edge* const firstOfFace = f != nullptr ? f->edges : nullptr;
        // The new piece runs from x to m's old end; m now ends at x.
        Edge* piece = new Edge(x, f, m, nullptr, nullptr);
        if (f != nullptr) {
            f->edges = firstOfFace;
        }
        piece->flags = m->flags;
        piece->color = m->color;
        if (previousPiece != nullptr) {
            if (previousMember->vertex == m->vertex) {
                // Same direction: start pieces together, end pieces together.
                joinRings(previousMember, m);
                joinRings(previousPiece, piece);
            } else {
                // Opposite direction: the previous member's start piece lies on m's end piece.
                joinRings(previousMember, piece);
                joinRings(previousPiece, m);
            }
        }
        previousMember = m;
        previousPiece = piece;
    }
}

void Edge::splitRingAt(Vertex* x, std::vector<Edge*>* made)
{
    if (x == nullptr) {
        throw eVertexPointerIsNull;
    }
    const std::vector<Edge*> members = ringMembers(this);
    // Where each member ran to before the split: it decides which way a member runs relative to
    // the previous one (by position, since coincident ends need not be one vertex yet).
    std::vector<Vector3> ends;
    ends.reserve(members.size());
    for (const Edge* m : members) {
        ends.push_back(m->next->vertex->point);
    }
    std::vector<Edge*> halves;
    halves.reserve(members.size());
    if (made != nullptr) {
        made->reserve(made->size() + members.size());
    }
    try {
        for (std::size_t i = 0; i < members.size(); ++i) {
            halves.push_back(new Edge(x, nullptr, nullptr, nullptr, nullptr));
        }
    } catch (...) {
        for (Edge* half : halves) {
            delete half;
        }
        throw;
    }
    if (made != nullptr) {
        made->insert(made->end(), halves.begin(), halves.end());
    }
    // Nothing below can fail: the ring is never left half split.
    for (std::size_t i = 0; i < members.size(); ++i) {
        Edge* const m = members[i];
        Edge* const half = halves[i];
        m->removeFromRing();
        half->face = m->face;
        half->flags = m->flags;
        half->color = m->color;
        half->next = m->next;
        half->prev = m;
        m->next->prev = half;
        m->next = half;
        if ((m->flags & EntityFlags::kEdgeIntersection) != 0) {
            if (m->face != nullptr) {
                half->link = static_cast<Edge*>(m->face->work);
                m->face->work = half;
            }
        } else if (m->link != nullptr) {
            half->link = m->link;
            half->link->prev = half;
            m->link = nullptr;
        }
        if (i > 0) {
            Edge* const before = members[i - 1];
            const Vector3& start = m->vertex->point;
            const bool sameWay =
                (start - before->vertex->point).squaredLength() <= (start - ends[i - 1]).squaredLength();
            if (sameWay) {
                joinRings(before, m);
                joinRings(halves[i - 1], half);
            } else {
                // The previous member's first half lies on this member's second half.
                joinRings(before, half);
                joinRings(halves[i - 1], m);
            }
        }
    }
}

void Edge::removeStartVertex()
{
    Vertex* const v = vertex;
    Vertex* const u = prev->vertex;
    struct Step {
        Edge* member;
        Edge* dropped;
        bool sameWay;
    };
    std::vector<Step> steps;
    for (Edge* m : ringMembers(this)) {
        const bool sameWay = m->vertex == v;
        steps.push_back({m, sameWay ? m->prev : m->next, sameWay});
    }
    for (const Step& step : steps) {
        if (step.sameWay) {
            step.member->vertex = u;
        }
    }
    std::unordered_set<Edge*> done;
    for (const Step& step : steps) {
        // A dropped edge is met once per member that borders it; delete it once, and never a
        // member of this ring (only a degenerate loop could offer one).
        const bool isMember = std::any_of(steps.begin(), steps.end(),
                                          [&](const Step& other) { return other.member == step.dropped; });
        if (step.dropped == nullptr || isMember || !done.insert(step.dropped).second) {
            continue;
        }
        step.dropped->unlink();
        delete step.dropped;
    }
}

void Edge::collapse()
{
    Vertex* const a = vertex;
    Vertex* const b = endVertex();
    a->deleteSurfaceData();
    if (b != nullptr && a != b) {
        // Walk around b from this edge's successor: in each ring, the members leaving b now leave
        // a, and a member arriving at b leads (through its successor) to the next ring round b.
        // The walk ends at this edge's own ring, which is deleted below.
        std::unordered_set<Edge*> visited;
        Edge* x = next;
        while (x != nullptr && visited.insert(x).second && !x->isInRingOf(this)) {
            Edge* arriving = nullptr;
            Edge* member = x;
            do {
                if (member->vertex == b) {
                    member->vertex = a;
                } else {
                    arriving = member;
                }
                member = member->partner;
            } while (member != x);
            x = arriving != nullptr ? arriving->next : nullptr;
        }
    }
    for (Edge* member : ringMembers(this)) {
        member->unlink();
        delete member;
    }
}

} // namespace Polyvar
