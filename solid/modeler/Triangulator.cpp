// Two-dimensional triangulation of one face on its dominant-axis projection.
//
// A ring of corner records (Edge2d) is cut by diagonals from reflex corners until each piece has
// at most one run of reflex corners (then ear clipping before the run and a zig-zag strip finish
// it) or none (a zig-zag strip alone). A diagonal from a reflex corner K is found by casting an
// axis-parallel ray from K into the polygon, taking the nearest side it hits, and connecting K to
// the corner, among that side's ends and the corners in front of it, seen under the smallest angle
// from the ray (the nearer on ties) that K can see. The order in which triangles come out is part
// of the behaviour: callers and tests rely on it.

#include "solid/modeler/Triangulator.h"

#include "solid/modeler/Edge.h"
#include "solid/modeler/Edge2d.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/OutputTriangleCallback.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

#include <cmath>

namespace Polyvar {

using namespace EntityFlags;

namespace {

constexpr double kSideTolerance = 1e-6;     // lengths, distances to lines and ray distances
constexpr double kAngleTolerance2d = 1e-10; // differences of the candidates' direction
constexpr double kCornerTurn = 1e-6;        // a quadrilateral's corner turns left by more than this
constexpr double kPlanarity = 1e-6;

enum Ray { kPlusU = 0, kPlusV = 1, kMinusU = 2, kMinusV = 3 };

} // namespace

Triangulator::Triangulator() = default;

Triangulator::~Triangulator() = default;

Edge2d* Triangulator::makeRecord()
{
    records.push_back(std::make_unique<Edge2d>());
    return records.back().get();
}

std::size_t Triangulator::ringSize(const Edge2d* ring) const
{
    std::size_t size = 0;
    const Edge2d* x = ring;
    do {
        ++size;
        x = x->next;
    } while (x != ring);
    return size;
}

void Triangulator::emitEdges(Edge* a, Edge* b, Edge* c)
{
    Edge* const triangle[3] = {a, b, c};
    callback->outputTriangle(triangle, 3);
}

void Triangulator::emit(const Edge2d* a, const Edge2d* b, const Edge2d* c)
{
    emitEdges(a->edge, b->edge, c->edge);
}

void Triangulator::run(Face* target, OutputTriangleCallback* sink)
{
    if (sink == nullptr) {
        throw eCallbackObjectPointerIsNull;
    }
    face = target;
    callback = sink;
    records.clear();
    const unsigned count = face->edgeCount();
    if (count <= 2) {
        return;
    }
    // The projection axes from the face's normal, or, for a face without a unit normal, from the
    // first corner that turns.
    const Vector3 n = face->normal();
    int k = 2;
    if (std::abs(n.length() - 1.0) < kUnitTolerance) {
        projectionAxes(n, u, v, k);
    } else {
        Edge* e = face->edges;
        Vector3 before = unitOrZero(e->next->vertex->point - e->vertex->point);
        bool found = false;
        for (unsigned corner = 1; corner <= count && !found; ++corner) {
            e = e->next;
            const Vector3 after = unitOrZero(e->next->vertex->point - e->vertex->point);
            const Vector3 turn = before.cross(after);
            if (turn.squaredLength() > kLengthTolerance) {
                projectionAxes(turn, u, v, k);
                found = true;
            }
            before = after;
        }
        if (!found) {
            return;
        }
    }
    if (count <= 4) {
        triangulateSmall();
        return;
    }
    Edge2d* ring = buildRing();
    if (face->isPlanar(kPlanarity)) {
        decompose(ring);
    } else {
        fan(ring);
    }
}

void Triangulator::triangulateSmall()
{
    Edge* const e0 = face->edges;
    if (face->edgeCount() == 3) {
        emitEdges(e0, e0->next, e0->next->next);
        return;
    }
    const auto su = static_cast<std::size_t>(u);
    const auto sv = static_cast<std::size_t>(v);
    const auto projected = [&](const Edge* e) { return Vector2{e->vertex->point[su], e->vertex->point[sv]}; };
    // Split at the first corner that does not turn strictly left (a reflex corner of a
    // non-convex quadrilateral), along the diagonal to the opposite corner.
    Edge* c = e0;
    if ((face->flags & kFaceConvex) == 0) {
        Edge* x = e0;
        do {
            const Vector2 before = unitOrZero(projected(x) - projected(x->prev));
            const Vector2 after = unitOrZero(projected(x->next) - projected(x));
            if (before.x * after.y - before.y * after.x <= kCornerTurn) {
                c = x;
                break;
            }
            x = x->next;
        } while (x != e0);
    }
    emitEdges(c, c->next, c->next->next);
    emitEdges(c->prev->prev, c->prev, c);
}

Edge2d* Triangulator::buildRing()
{
    const auto su = static_cast<std::size_t>(u);
    const auto sv = static_cast<std::size_t>(v);
    Edge2d* first = nullptr;
    Edge2d* last = nullptr;
    Edge* e = face->edges;
    do {
        Edge2d* record = makeRecord();
        record->edge = e;
        record->u = e->vertex->point[su];
        record->v = e->vertex->point[sv];
        if (first == nullptr) {
            first = record;
        } else {
            last->next = record;
            record->prev = last;
        }
        last = record;
        e->vertex->flags &= ~(kVertexSeen | kVertexRepeated);
        e = e->next;
    } while (e != face->edges);
    last->next = first;
    first->prev = last;
    Edge2d* x = first;
    do {
        x->update();
        x = x->next;
    } while (x != first);
    do {
        x->classify();
        x = x->next;
    } while (x != first);
    do {
        Vertex* const w = x->vertex();
        if ((w->flags & kVertexSeen) != 0) {
            w->flags |= kVertexRepeated;
        }
        w->flags |= kVertexSeen;
        x = x->next;
    } while (x != first);
    return first;
}

int Triangulator::decompose(Edge2d* start)
{
    // Pieces still to do, the current one on top: a piece cut by a diagonal is continued after the
    // piece on the diagonal's far side is done, as a recursion on that piece would.
    int result = 0;
    std::vector<Edge2d*> pending{start};
    while (!pending.empty()) {
        Edge2d* const r = pending.back();
        // The first run of reflex corners, A .. B.
        Edge2d* a = nullptr;
        if (r->kind == Edge2d::kReflex) {
            Edge2d* x = r->prev;
            while (x->kind == Edge2d::kReflex && x != r) {
                x = x->prev;
            }
            if (x == r) {
                pending.pop_back();
                zigzag(r);
                continue;
            }
            a = x->next;
        } else {
            Edge2d* x = r->next;
            while (x->kind != Edge2d::kReflex && x != r) {
                x = x->next;
            }
            if (x == r) {
                pending.pop_back();
                zigzag(r);
                continue;
            }
            a = x;
        }
        Edge2d* b = a;
        while (b->next->kind == Edge2d::kReflex && b->next != a) {
            b = b->next;
        }
        // The next run, A2 .. B2.
        Edge2d* a2 = b->next;
        while (a2->kind != Edge2d::kReflex) {
            a2 = a2->next;
        }
        Edge2d* b2 = a2;
        while (b2->next->kind == Edge2d::kReflex && b2->next != a2) {
            b2 = b2->next;
        }
        if (a2 == a) {
            pending.pop_back();
            result |= clipEars(a);
            continue;
        }
        Edge2d* a3 = b2->next;
        while (a3->kind != Edge2d::kReflex) {
            a3 = a3->next;
        }
        if (a3 == a && a == b && a2 == b2) {
            pending.pop_back();
            result |= connectTwoReflex(a, a2, pending);
            continue;
        }
        // The run's middle corner first (the earlier of two middles, A for a run of two).
        Edge2d* low = a;
        Edge2d* high = b;
        while (low != high && low->next != high) {
            low = low->next;
            high = high->prev;
        }
        Edge2d* const middle = low;
        Edge2d* otherEnd = nullptr;
        Edge2d* from = middle;
        bool found = findDiagonal(middle, otherEnd);
        if (!found && a != middle) {
            from = a;
            found = findDiagonal(a, otherEnd);
        }
        for (Edge2d* x = a->next; !found && x != a; x = x->next) {
            if (x->kind == Edge2d::kReflex && x != middle) {
                from = x;
                found = findDiagonal(x, otherEnd);
            }
        }
        if (!found) {
            for (Edge2d* x = a->next; x != a->prev; x = x->next) {
                emit(a, x, x->next);
            }
            pending.pop_back();
            result = 1;
            continue;
        }
        // The diagonal's first end stays in this piece, to be continued; its far side goes first.
        pending.back() = from;
        pending.push_back(otherEnd);
    }
    return result;
}

int Triangulator::connectTwoReflex(Edge2d* a, Edge2d* b, std::vector<Edge2d*>& pending)
{
    const auto flatBetween = [](const Edge2d* from, const Edge2d* to) {
        for (const Edge2d* x = from->next; x != to; x = x->next) {
            if (x->kind != Edge2d::kFlat) {
                return false;
            }
        }
        return true;
    };
    if (flatBetween(a, b)) {
        return clipEars(a);
    }
    if (flatBetween(b, a)) {
        return clipEars(b);
    }
    split(a, b);
    // A's piece first, then B's.
    pending.push_back(b);
    pending.push_back(a);
    return 0;
}

int Triangulator::clipEars(Edge2d* start)
{
    // Back from the reflex corner to the first corner whose predecessor is convex: the ears
    // before the reflex run are cut off, one at a time, until the run's corners turn convex.
    Edge2d* x = start;
    while (x->prev->kind != Edge2d::kConvex) {
        x = x->prev;
        if (x == start) {
            fan(x);
            return 1;
        }
    }
    std::size_t corners = ringSize(x);
    for (;;) {
        emit(x->prev->prev, x->prev, x);
        Edge2d* const ear = x->prev;
        ear->prev->next = x;
        x->prev = ear->prev;
        --corners;
        x->prev->update();
        x->classify();
        x->prev->classify();
        if (x->kind != Edge2d::kConvex && corners > 3) {
            continue;
        }
        x = x->next;
        if (x->kind != Edge2d::kConvex && corners > 3) {
            continue;
        }
        break;
    }
    zigzag(x);
    return 0;
}

void Triangulator::zigzag(Edge2d* start)
{
    Edge2d* s = start;
    while (s->kind != Edge2d::kConvex) {
        s = s->next;
        if (s == start) {
            fan(start);
            return;
        }
    }
    // Flat corners first: the ear before each is cut off, so the strip meets no straight corner.
    Edge2d* x = s->next;
    for (;;) {
        Edge2d* const following = x->next;
        if (x->kind == Edge2d::kFlat) {
            emit(x->prev->prev, x->prev, x);
            Edge2d* const ear = x->prev;
            if (ear == s) {
                s = ear->prev;
            }
            ear->prev->next = x;
            x->prev = ear->prev;
            x->kind = Edge2d::kConvex;
            x->prev->kind = Edge2d::kConvex;
        }
        if (x == s) {
            break;
        }
        x = following;
    }
    // The strip: triangles alternately on either side of the ring, from S outwards.
    Edge2d* a = s->prev;
    Edge2d* b = s;
    Edge2d* c = s->next;
    bool alternate = true;
    do {
        emit(a, b, c);
        if (alternate) {
            b = c;
            c = c->next;
        } else {
            b = a;
            a = a->prev;
        }
        alternate = !alternate;
    } while (a != c);
}

void Triangulator::fan(Edge2d* start)
{
    Edge2d* s = start;
    Edge2d* x = start;
    do {
        if (x->kind == Edge2d::kReflex) {
            s = x;
            break;
        }
        x = x->next;
    } while (x != start);
    for (x = s->next; x != s->prev; x = x->next) {
        emit(s, x, x->next);
    }
}

double Triangulator::rayDistance(const Edge2d* side) const
{
    const Edge2d* b = side->next;
    if (rayDirection == kPlusU || rayDirection == kMinusU) {
        const double t = std::abs(b->v - side->v) <= kSideTolerance
                             ? side->u - pointU
                             : (pointV - side->v) / (b->v - side->v) * (b->u - side->u) + (side->u - pointU);
        return rayDirection == kPlusU ? t : -t;
    }
    const double t = std::abs(b->u - side->u) <= kSideTolerance
                         ? side->v - pointV
                         : (pointU - side->u) / (b->u - side->u) * (b->v - side->v) + (side->v - pointV);
    return rayDirection == kPlusV ? t : -t;
}

bool Triangulator::isCandidate(const Edge2d* x) const
{
    const Vertex* w = x->vertex();
    if (w == corner->vertex() || w == corner->next->vertex() || w == corner->prev->vertex()) {
        return false;
    }
    if (w != hitSide->vertex() && w != hitSide->next->vertex() &&
        !(hitSide->leftOf(x->u, x->v) > kSideTolerance)) {
        return false;
    }
    return corner->sees(x->u, x->v);
}

void Triangulator::consider(Edge2d* x)
{
    double along = 0.0;
    double across = 0.0;
    switch (rayDirection) {
    case kPlusU:
        along = x->u - pointU;
        across = x->v - pointV;
        break;
    case kPlusV:
        along = x->v - pointV;
        across = x->u - pointU;
        break;
    case kMinusU:
        along = pointU - x->u;
        across = x->v - pointV;
        break;
    default:
        along = pointV - x->v;
        across = x->u - pointU;
        break;
    }
    const double a = std::abs(across);
    const auto squaredDistance = [&](const Edge2d* y) {
        return (y->u - pointU) * (y->u - pointU) + (y->v - pointV) * (y->v - pointV);
    };
    const auto bestIsNearer = [&] {
        return bestCandidate != nullptr && squaredDistance(bestCandidate) <= squaredDistance(x);
    };
    if (a > kSideTolerance) {
        // Cross product of the best direction and this one (both L1-normalised): not above 0
        // means this one lies no farther from the ray.
        const double length = std::abs(along) + a;
        const double s = (a * bestAlong - along * bestAcross) / length;
        if (s <= kAngleTolerance2d && isCandidate(x)) {
            if (std::abs(s) <= kAngleTolerance2d && bestIsNearer()) {
                return;
            }
            bestCandidate = x;
            bestAlong = along / length;
            bestAcross = a / length;
        }
        return;
    }
    if (along > 0.0 && isCandidate(x)) {
        if (bestAcross == 0.0 && bestIsNearer()) {
            return;
        }
        bestCandidate = x;
        bestAlong = 1.0;
        bestAcross = 0.0;
    }
}

bool Triangulator::findDiagonal(Edge2d* k, Edge2d*& otherEnd)
{
    corner = k;
    pointU = k->u;
    pointV = k->v;
    // Into the polygon: against the bisector of the corner's two directions.
    const Edge2d* before = k->prev;
    const double wu = k->next->vertex() == k->prev->vertex() ? before->du : before->du - k->du;
    const double wv = k->next->vertex() == k->prev->vertex() ? before->dv : before->dv - k->dv;
    if (std::abs(wu) >= std::abs(wv)) {
        rayDirection = wu > 0.0 ? kPlusU : kMinusU;
    } else {
        rayDirection = wv > 0.0 ? kPlusV : kMinusV;
    }
    const bool alongU = rayDirection == kPlusU || rayDirection == kMinusU;
    // The side the ray hits first (the two sides at K excluded).
    hitSide = nullptr;
    double best = kEmptyBoxExtent;
    for (Edge2d* side = k->next; side != k->prev; side = side->next) {
        if (side->vertex() == k->vertex() || side->next->vertex() == k->vertex()) {
            continue;
        }
        const double* box = side->box;
        const bool acrossHolds =
            alongU ? (box[1] <= pointV && pointV <= box[3]) : (box[0] <= pointU && pointU <= box[2]);
        const bool notBehind = rayDirection == kPlusU    ? box[2] >= pointU
                               : rayDirection == kMinusU ? box[0] <= pointU
                               : rayDirection == kPlusV  ? box[3] >= pointV
                                                         : box[1] <= pointV;
        if (!acrossHolds || !notBehind) {
            continue;
        }
        const double t = rayDistance(side);
        if (std::abs(t) <= kSideTolerance) {
            return false;
        }
        if (std::abs(t - best) <= kSideTolerance) {
            if (side->leftOf(pointU, pointV) > kSideTolerance) {
                hitSide = side;
                best = t;
            }
        } else if (t > 0.0 && t < best) {
            hitSide = side;
            best = t;
        }
    }
    if (hitSide == nullptr || hitSide->leftOf(pointU, pointV) <= -kSideTolerance) {
        return false;
    }
    bestCandidate = nullptr;
    bestAlong = -1.0;
    bestAcross = 0.0;
    consider(hitSide);
    consider(hitSide->next);
    if (bestCandidate == nullptr) {
        return false;
    }
    for (Edge2d* x = k->next; x != k->prev; x = x->next) {
        consider(x);
    }
    Edge2d* candidate = bestCandidate;
    if ((candidate->vertex()->flags & kVertexRepeated) != 0) {
        candidate = findCornerForDirection(pointU, pointV, candidate);
        if (candidate == nullptr) {
            return false;
        }
    }
    split(k, candidate);
    otherEnd = candidate;
    return true;
}

void Triangulator::split(Edge2d* a, Edge2d* b)
{
    Edge2d* const bCopy = makeRecord();
    Edge2d* const aCopy = makeRecord();
    bCopy->edge = b->edge;
    bCopy->u = b->u;
    bCopy->v = b->v;
    bCopy->kind = b->kind;
    aCopy->edge = a->edge;
    aCopy->u = a->u;
    aCopy->v = a->v;
    aCopy->kind = a->kind;
    Edge2d* const beforeB = b->prev;
    Edge2d* const beforeA = a->prev;
    beforeB->next = bCopy;
    bCopy->prev = beforeB;
    beforeA->next = aCopy;
    aCopy->prev = beforeA;
    // Rings A .. B.prev, B' and B .. A.prev, A'.
    bCopy->next = a;
    a->prev = bCopy;
    aCopy->next = b;
    b->prev = aCopy;
    bCopy->update();
    aCopy->du = -bCopy->du;
    aCopy->dv = -bCopy->dv;
    for (int i = 0; i < 4; ++i) {
        aCopy->box[i] = bCopy->box[i];
    }
    if (b->kind == Edge2d::kReflex) {
        b->classify();
        bCopy->classify();
    } else {
        b->kind = Edge2d::kConvex;
        bCopy->kind = Edge2d::kConvex;
    }
    a->classify();
    aCopy->classify();
}

Edge2d* findCornerForDirection(double pu, double pv, Edge2d* x)
{
    const double du = pu - x->u;
    const double dv = pv - x->v;
    Edge2d* y = x;
    do {
        if (y->vertex() == x->vertex()) {
            const Edge2d* r = y->prev;
            const double s1 = r->du * dv - r->dv * du;
            const double s2 = y->du * dv - y->dv * du;
            // Left of both sides of a convex corner, or of either side of a reflex one.
            const double test = (s1 > 0.0) == (s2 > 0.0) ? s1 : y->du * r->dv - y->dv * r->du;
            if (test > 0.0) {
                return y;
            }
        }
        y = y->next;
    } while (y != x);
    return nullptr;
}

} // namespace Polyvar
