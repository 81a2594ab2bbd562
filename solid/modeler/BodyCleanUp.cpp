// The clean-up passes: volume and negation, the post-boolean merge of coplanar seams, vertex
// merging and the general clean-up with its edge splitting.

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Polyvar {

using namespace EntityFlags;

namespace {

std::vector<Edge*> loopEdges(const Face* face)
{
    std::vector<Edge*> loop;
    if (face->edges == nullptr) {
        return loop;
    }
    Edge* e = face->edges;
    do {
        loop.push_back(e);
        e = e->next;
    } while (e != face->edges);
    return loop;
}

// The vertices with their keys, sorted by key ascending (ties keep list order).
std::vector<std::pair<double, Vertex*>> sortedByKey(Vertex* vertices)
{
    std::vector<std::pair<double, Vertex*>> sorted;
    for (Vertex* v = vertices; v != nullptr; v = v->next) {
        sorted.emplace_back(vertexKey(v->point), v);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return sorted;
}

double squaredDistance(const Vertex* a, const Vertex* b)
{
    return (a->point - b->point).squaredLength();
}

// Points every loop edge that starts at a vertex with a merge target at that target, and drops the
// cached geometry of the faces whose loops changed.
void redirectToTargets(Face* faces)
{
    for (Face* f = faces; f != nullptr; f = f->next) {
        bool changed = false;
        for (Edge* e : loopEdges(f)) {
            if (e->vertex->target != nullptr) {
                e->vertex = e->vertex->target;
                changed = true;
            }
        }
        if (changed) {
            f->invalidate();
        }
    }
}

// Unlinks and deletes the faces `doomed` selects.
template <typename Doomed>
void deleteFaces(Face*& head, Doomed doomed)
{
    Face** link = &head;
    while (*link != nullptr) {
        Face* f = *link;
        if (doomed(f)) {
            *link = f->next;
            f->deleteEdges();
            delete f;
        } else {
            link = &f->next;
        }
    }
}

bool sameSurface(const Face* f, const Face* g)
{
    if (f->surface == nullptr || g->surface == nullptr) {
        return f->surface == g->surface;
    }
    return f->surface->isEqual(*g->surface);
}

// Whether e is the member of its ring that comes first in the fixed order of edges.
bool leadsItsRing(const Edge* e)
{
    for (const Edge* m = e->partner; m != e; m = m->partner) {
        if (precedes(m, e)) {
            return false;
        }
    }
    return true;
}

} // namespace

double Body::volume()
{
    // Each face with unit normal n, offset d and area A contributes the cone from the origin over
    // it: A times the origin's height above the plane (-d) over 3.
    double sum = 0.0;
    for (Face* f = faces; f != nullptr; f = f->next) {
        const double area = f->computePlane();
        sum += area * f->plane[3];
    }
    return -sum / 3.0;
}

Body& Body::negate()
{
    flags ^= kBodyNegated;
    for (Face* f = faces; f != nullptr; f = f->next) {
        f->turnOver();
    }
    return *this;
}

bool Edge::canRemoveStartVertex() const
{
    const Edge* p = prev;
    if (p == this || p == nullptr || !isManifold() || !p->isManifold()) {
        return false;
    }
    if (partner->next != p->partner) {
        return false;
    }
    if ((flags & kEdgeMarks) != (p->flags & kEdgeMarks)) {
        return false;
    }
    if (curve != p->curve || partner->curve != p->partner->curve) {
        return false;
    }
    const Vector3 incoming = vertex->point - p->vertex->point;
    const Vector3 outgoing = next->vertex->point - vertex->point;
    if (!isParallel(unitOrZero(incoming), unitOrZero(outgoing), kDirectionTolerance) ||
        incoming.dot(outgoing) <= 0.0) {
        return false;
    }
    return color == p->color;
}

double Edge::sortKey() const
{
    return std::min(vertexKey(vertex->point), vertexKey(next->vertex->point));
}

int compareEdgeKeys(const Edge* a, const Edge* b)
{
    const double ka = a->sortKey();
    const double kb = b->sortKey();
    if (ka < kb) {
        return -1;
    }
    return ka > kb ? 1 : 0;
}

void Body::postBoolean(const double* plane)
{
    for (Face* f = faces; f != nullptr; f = f->next) {
        f->flags &= ~kFaceDeleteMark;
    }
    for (Face* f = faces; f != nullptr; f = f->next) {
        if ((f->flags & kFaceDeleteMark) != 0) {
            continue;
        }
        if (plane != nullptr && samePlane(f->planeCoefficients(), plane)) {
            continue;
        }
        bool merged = true;
        while (merged && f->edges != nullptr) {
            merged = false;
            Edge* e = f->edges;
            do {
                Edge* p = e->partner;
                Face* g = p->face;
                const bool seam = (e->flags & kEdgeRemovable) != 0 && leadsItsRing(e) && g != nullptr &&
                                  g != f && e->isManifold() && sameSurface(f, g) && f->color == g->color &&
                                  samePlane(f->planeCoefficients(), g->planeCoefficients());
                if (seam) {
                    g->flags |= kFaceDeleteMark;
                    if (g->surface != nullptr && f->surface != nullptr && precedes(g->surface, f->surface)) {
                        f->surface = g->surface;
                    }
                    e->mergeFaces();
                    f->invalidate();
                    // Two convex faces can merge into a non-convex one: the flag no longer holds.
                    f->flags &= ~(kFaceValid | kFaceConvex);
                    merged = true;
                    break;
                }
                e = e->next;
            } while (e != f->edges);
        }
    }
    deleteFaces(faces, [](const Face* f) { return (f->flags & kFaceDeleteMark) != 0; });

    for (Vertex* v = vertices; v != nullptr; v = v->next) {
        v->useCount = 0;
    }
    for (Face* f = faces; f != nullptr; f = f->next) {
        for (Edge* e : loopEdges(f)) {
            ++e->vertex->useCount;
        }
    }

    // Spikes: a vertex with one edge leaving it, whose arriving edge is that edge's own partner
    // in the same face, is the tip of a zero-width spike. Cut it off.
    for (Face* f = faces; f != nullptr; f = f->next) {
        bool removed = true;
        while (removed && f->edges != nullptr) {
            removed = false;
            Edge* e = f->edges;
            do {
                Edge* p = e->partner;
                if (e->vertex->useCount == 1 && p != e && p->partner == e && p->face == f && p == e->prev) {
                    Edge* before = p->prev;
                    Edge* after = e->next;
                    if (before == e) {
                        f->edges = nullptr; // the face was nothing but the spike
                    } else {
                        before->next = after;
                        after->prev = before;
                        f->edges = after;
                    }
                    --p->vertex->useCount;
                    delete e;
                    delete p;
                    f->invalidate();
                    removed = true;
                    break;
                }
                e = e->next;
            } while (e != f->edges);
        }
    }

    // Straight vertices: a vertex used twice, in the middle of a straight run on both sides.
    for (Face* f = faces; f != nullptr; f = f->next) {
        bool removed = true;
        while (removed && f->edges != nullptr) {
            removed = false;
            Edge* e = f->edges;
            do {
                if (e->vertex->useCount == 2 && e->canRemoveStartVertex()) {
                    Vertex* straight = e->vertex;
                    Face* neighbour = e->partner->face;
                    e->removeStartVertex();
                    straight->useCount = 0;
                    f->invalidate();
                    if (neighbour != nullptr) {
                        neighbour->invalidate();
                    }
                    removed = true;
                    break;
                }
                e = e->next;
            } while (e != f->edges);
        }
    }

    purge();
    invalidate();
}

bool Body::mergeVertices()
{
    if (vertices == nullptr) {
        return false;
    }
    const std::vector<std::pair<double, Vertex*>> sorted = sortedByKey(vertices);
    for (const auto& [key, v] : sorted) {
        v->target = nullptr;
    }
    // Kept vertices form the new list with the latest (largest key) at its head; a vertex is
    // compared only with kept vertices whose keys lie within the window below its own.
    Vertex* head = sorted.front().second;
    head->next = nullptr;
    std::vector<Vertex*> merged;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        Vertex* v = sorted[i].second;
        const double key = sorted[i].first;
        for (Vertex* kept = head; kept != nullptr; kept = kept->next) {
            if (vertexKey(kept->point) < key - kKeyWindow) {
                break;
            }
            if (squaredDistance(kept, v) <= kCoincidentSquared) {
                v->target = kept;
                break;
            }
        }
        if (v->target != nullptr) {
            merged.push_back(v);
        } else {
            v->next = head;
            head = v;
        }
    }
    vertices = head;
    if (merged.empty()) {
        return false;
    }
    redirectToTargets(faces);
    for (Vertex* v : merged) {
        delete v;
    }
    invalidate();
    return true;
}

void Body::cleanUp(bool withSplitEdges, bool withOrientShells, bool withCloseHoles)
{
    if (vertices == nullptr) {
        return;
    }
    // Coincident vertices: each vertex not merged yet claims the later vertices within the key
    // window that lie within the coincidence distance.
    const std::vector<std::pair<double, Vertex*>> sorted = sortedByKey(vertices);
    for (const auto& [key, v] : sorted) {
        v->flags &= ~kMergedMark;
        v->startingEdges = nullptr;
        v->target = nullptr;
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        Vertex* u = sorted[i].second;
        if ((u->flags & kMergedMark) != 0) {
            continue;
        }
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j].first <= sorted[i].first + kKeyWindow;
             ++j) {
            Vertex* w = sorted[j].second;
            if (squaredDistance(u, w) <= kCoincidentSquared) {
                w->flags |= kMergedMark;
                w->target = u;
            }
        }
    }
    redirectToTargets(faces);

    for (Face* f = faces; f != nullptr; f = f->next) {
        f->flags &= ~kFaceLowMarks;
    }
    // Degenerate edges (start and end coincide) go; a face left with two edges or fewer goes too.
    for (Face* f = faces; f != nullptr; f = f->next) {
        while (f->edgeCount() > 2) {
            Edge* degenerate = nullptr;
            for (Edge* e : loopEdges(f)) {
                if (squaredDistance(e->vertex, e->next->vertex) <= kCoincidentSquared) {
                    degenerate = e;
                    break;
                }
            }
            if (degenerate == nullptr) {
                break;
            }
            degenerate->unlink();
            delete degenerate;
            f->invalidate();
        }
        if (f->edgeCount() <= 2) {
            f->deleteEdges();
            f->flags |= kFaceLowMarks;
        }
    }
    deleteFaces(faces, [](const Face* f) { return (f->flags & kFaceLowMarks) != 0; });

    if (withSplitEdges) {
        std::vector<Vertex*> kept;
        for (const auto& [key, v] : sorted) {
            if ((v->flags & kMergedMark) == 0) {
                kept.push_back(v);
            }
        }
        splitEdgesAtVertices(kept.data(), kept.size());
    }
    {
        Vertex** link = &vertices;
        while (*link != nullptr) {
            Vertex* v = *link;
            if ((v->flags & kMergedMark) != 0) {
                *link = v->next;
                delete v;
            } else {
                link = &v->next;
            }
        }
    }

    // Partner rings from the geometry: every edge is first made lone, then joined with each edge
    // that runs along the same two vertices, found through the lists of edges leaving a vertex.
    std::vector<Edge*> allEdges;
    for (Vertex* v = vertices; v != nullptr; v = v->next) {
        v->startingEdges = nullptr;
    }
    for (Face* f = faces; f != nullptr; f = f->next) {
        for (Edge* e : loopEdges(f)) {
            e->link = e->vertex->startingEdges;
            e->vertex->startingEdges = e;
            e->partner = e;
            allEdges.push_back(e);
        }
    }
    for (Edge* e : allEdges) {
        Vertex* const b = e->next->vertex;
        for (Edge* x = e->vertex->startingEdges; x != nullptr; x = x->link) {
            if (x == e) {
                continue;
            }
            if (x->prev->vertex == b && !e->isInRingOf(x->prev)) {
                Edge::joinRings(e, x->prev);
            }
            if (x->next->vertex == b && !e->isInRingOf(x)) {
                Edge::joinRings(e, x);
            }
        }
    }
    invalidate();

    if (withOrientShells) {
        orientShells();
    }
    if (withCloseHoles) {
        closeHoles();
    }
    if (volume() < 0.0) {
        negate();
        flags &= ~kBodyNegated;
    }
}

void Body::splitEdgesAtVertices(Vertex* const* sortedVertices, std::size_t count)
{
    std::vector<double> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = vertexKey(sortedVertices[i]->point);
    }
    std::vector<Edge*> collected;
    for (Face* f = faces; f != nullptr; f = f->next) {
        for (Edge* e : loopEdges(f)) {
            if (leadsItsRing(e)) {
                collected.push_back(e);
            }
        }
    }
    std::vector<std::pair<double, Edge*>> byKey;
    byKey.reserve(collected.size());
    for (Edge* e : collected) {
        byKey.emplace_back(e->sortKey(), e);
    }
    std::stable_sort(byKey.begin(), byKey.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Edges come in ascending order of their lower key, so the window's lower end never moves
    // back: vertices below it can be passed over for good.
    std::size_t start = 0;
    for (const auto& [edgeKey, edge] : byKey) {
        Vertex* const a = edge->vertex;
        Vertex* const b = edge->next->vertex;
        if (squaredDistance(a, b) <= kSplitLengthSquared) {
            continue;
        }
        const double ka = vertexKey(a->point);
        const double kb = vertexKey(b->point);
        const double low = std::min(ka, kb) - kKeyWindow;
        const double high = std::max(ka, kb) + kKeyWindow;
        std::vector<Edge*> pieces{edge};
        for (std::size_t i = start; i < count; ++i) {
            if (keys[i] < low) {
                start = i + 1;
                continue;
            }
            if (keys[i] > high) {
                break;
            }
            Vertex* x = sortedVertices[i];
            if (x == a || x == b ||
                distancePointLine(a->point, b->point - a->point, x->point) >= kOnLineTolerance) {
                continue;
            }
            for (std::size_t p = 0; p < pieces.size(); ++p) {
                Edge* piece = pieces[p];
                Vertex* s = piece->vertex;
                Vertex* t = piece->next->vertex;
                if (squaredDistance(s, x) > kSplitLengthSquared &&
                    squaredDistance(t, x) > kSplitLengthSquared &&
                    (s->point - x->point).dot(t->point - x->point) <= 0.0) {
                    piece->splitAt(x);
                    pieces.push_back(piece->next);
                    break;
                }
            }
        }
        if (pieces.size() > 1) {
            // Every face along the split ring gained vertices.
            for (Edge* piece : pieces) {
                Edge* member = piece;
                do {
                    if (member->face != nullptr) {
                        member->face->invalidate();
                    }
                    member = member->partner;
                } while (member != piece);
            }
        }
    }
}

} // namespace Polyvar
