// The face-pair intersection of the boolean engine: for a pair (f of A, g of B) the crossing points
// of both boundaries with the line where the two planes meet, the coverage of that line by each
// face, the splits of the edges that pass through the other face, and the intersection edges
// along every stretch that lies inside both faces.
//
// Coverage counts in half steps along the line: 0 outside a face, 1 along its boundary (an edge
// lying in the other plane), 2 inside. At a crossing point each side of the boundary that leaves
// the line contributes one half step, its sign given by the side (above or below the other plane)
// and by which face it is: with l = n_f x n_g, f's interior lies on the +l side of an edge of f
// that rises through g's plane (its left, n_f x d, has a positive component on l), while g's lies
// on the -l side of an edge of g rising through f's plane. With the line's sense (the sign of l on
// the line axis) keys grow along +l or -l.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>

namespace Polyvar {

using namespace EntityFlags;

namespace {

int signOf(double d)
{
    return d > 0.0 ? 1 : -1;
}

void collectLoop(const Face* face, std::vector<Edge*>& loop)
{
    loop.clear();
    if (face->edges == nullptr) {
        return;
    }
    Edge* e = face->edges;
    do {
        loop.push_back(e);
        e = e->next;
    } while (e != face->edges);
}

} // namespace

bool BooleanWork::straddles(Face* f, Face* g)
{
    pairFace[0] = f;
    pairFace[1] = g;
    const double* const planes[2] = {f->planeCoefficients(), g->planeCoefficients()};
    const Vector3 normals[2] = {{planes[0][0], planes[0][1], planes[0][2]},
                                {planes[1][0], planes[1][1], planes[1][2]}};
    if (normals[0].squaredLength() <= kDirectionTolerance ||
        normals[1].squaredLength() <= kDirectionTolerance) {
        throw eBadPlane;
    }
    // Coincident and parallel faces are settled by the classification.
    if (isParallel(normals[0], normals[1], kDirectionTolerance)) {
        return false;
    }
    collectLoop(f, pairLoop[0]);
    collectLoop(g, pairLoop[1]);
    if (pairLoop[0].size() + pairLoop[1].size() + 4 > kDistanceTableCapacity) {
        throw InternalError::kDistanceTableFull;
    }
    // A vertex within 1e-6 of the other plane lies on it when it is within tau = s 1e-6, s being
    // the sine of the planes' angle (at least 0.01): a point of the own plane at distance delta
    // from the line is s delta from the other plane, so tau keeps the on-plane band 1e-6 wide
    // across the own face. A vertex off its own plane (a slightly warped face) is judged by its
    // projection onto the own plane.
    const double sine = std::max(normals[0].cross(normals[1]).length(), kMinPlaneSine);
    const double tau = sine * kOnPlaneTolerance;
    bool straddling = true;
    for (int k = 0; k < 2; ++k) {
        const int other = 1 - k;
        const double* own = planes[k];
        const double* far = planes[other];
        const Vector3& n = normals[other];
        const Vector3& m = normals[k];
        const std::vector<Edge*>& loop = pairLoop[k];
        runStart[k] = k == 0 ? 0 : pairLoop[0].size() + 2;
        const std::size_t first = runStart[k] + 1;
        bool onOrAbove = false;
        bool onOrBelow = false;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vector3& p = loop[i]->vertex->point;
            const double d = n.dot(p) + far[3];
            int side = signOf(d);
            if (std::abs(d) <= kOnPlaneTolerance) {
                if (std::abs(d) <= tau) {
                    side = 0;
                } else {
                    const Vector3 projected = p - m * (m.dot(p) + own[3]);
                    if (std::abs(n.dot(projected) + far[3]) <= tau) {
                        side = 0;
                    }
                }
            }
            distances[first + i] = d;
            sides[first + i] = static_cast<std::int8_t>(side);
            onOrAbove = onOrAbove || side >= 0;
            onOrBelow = onOrBelow || side <= 0;
        }
        if (!loop.empty()) {
            distances[first - 1] = distances[first + loop.size() - 1];
            sides[first - 1] = sides[first + loop.size() - 1];
            distances[first + loop.size()] = distances[first];
            sides[first + loop.size()] = sides[first];
        }
        straddling = straddling && onOrAbove && onOrBelow;
    }
    return straddling;
}

void BooleanWork::chooseLineAxis(Face* f, Face* g)
{
    const Vector3 l = f->normal().cross(g->normal());
    const double ax = std::abs(l.x);
    const double ay = std::abs(l.y);
    const double az = std::abs(l.z);
    lineAxis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    lineSensePositive = l[static_cast<std::size_t>(lineAxis)] > 0.0;
}

CrossingPoint* BooleanWork::addCrossingPoint(Edge* edge, Edge* edgeBefore, double t, int sideBefore,
                                             int sideAfter, int faceIndex)
{
    const auto axis = static_cast<std::size_t>(lineAxis);
    const Vector3& a = edge->vertex->point;
    const Vector3& b = edge->next->vertex->point;
    const bool atVertex = t == 0.0;
    const Vector3 position = atVertex ? a : a + (b - a) * t;
    const double key = position[axis];
    keyLow[faceIndex] = std::min(keyLow[faceIndex], key);
    keyHigh[faceIndex] = std::max(keyHigh[faceIndex], key);

    // Points within 1e-6 of each other are one point; the candidates are the points up to the new
    // key and the first one past it.
    CrossingPoint* point = nullptr;
    CrossingPoint* last = &pointHead;
    for (CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        const bool atOrBelow = p->key <= key;
        if (point == nullptr && (p->position - position).squaredLength() <= kCrossingReuseSquared) {
            point = p;
        }
        if (!atOrBelow) {
            break;
        }
        last = p;
    }
    if (point == nullptr) {
        // After the last point of key <= the new key: equal keys keep their arrival order.
        point = acquirePoint(position, key);
        point->prev = last;
        point->next = last->next;
        last->next->prev = point;
        last->next = point;
    }
    if (atVertex) {
        if (point->vertex == nullptr) {
            point->vertex = edge->vertex;
            point->position = edge->vertex->point;
        } else if (point->vertex != edge->vertex && !countingOnly) {
            // Coincident vertices of the two faces become one; interference changes nothing.
            redirectVertex(edge->vertex, point->vertex);
        }
    }

    CrossingPoint::FaceSide& side = point->side[faceIndex];
    side.touched = true;
    point->touchedByBoth = point->side[0].touched && point->side[1].touched;
    if (atVertex) {
        ++side.fanCount;
        if (!countingOnly) {
            if (side.fan.size() == kMaxFanEdges) {
                throw InternalError::kTooManyFanEdges;
            }
            side.fan.push_back(edge);
        }
    } else {
        ++side.crossingCount;
        if (!countingOnly) {
            if (side.crossingCount > kMaxCrossingEdges) {
                throw InternalError::kTooManyCrossingEdges;
            }
            side.crossing[side.crossingCount - 1] = edge;
        }
    }

    const auto addOnward = [&](Edge* onward, ErrorCode tooMany) {
        if (side.onwardCount == kMaxOnwardEdges) {
            if (!countingOnly) {
                throw tooMany;
            }
            return; // counting keeps the first two
        }
        side.onward[side.onwardCount++] = onward;
    };
    // The half step of each side that leaves the line; a side along the line (0) instead names
    // the edge there when it runs on towards larger keys.
    if (sideBefore != 0) {
        side.step += (((faceIndex == 1) == lineSensePositive) == (sideBefore > 0)) ? 1 : -1;
    } else if (edgeBefore->vertex->point[axis] > point->key) {
        addOnward(edgeBefore, InternalError::kTooManyOnwardEdgesBefore);
    }
    if (sideAfter != 0) {
        side.step += (((faceIndex == 0) == lineSensePositive) == (sideAfter > 0)) ? 1 : -1;
    } else if (b[axis] > point->key) {
        addOnward(edge, InternalError::kTooManyOnwardEdgesAfter);
    }
    if (!countingOnly) {
        if (std::abs(side.step) > kMaxWindingStep) {
            throw InternalError::kWindingTooLarge;
        }
        if (side.fanCount > 0 && side.crossingCount > 0) {
            throw InternalError::kFanAndCrossingMixed;
        }
    }
    return point;
}

void BooleanWork::crossingsOfFace(int faceIndex)
{
    const std::vector<Edge*>& loop = pairLoop[faceIndex];
    const std::size_t n = loop.size();
    const std::size_t first = runStart[faceIndex] + 1;
    for (std::size_t i = 0; i < n; ++i) {
        Edge* const e = loop[i];
        Edge* const before = loop[(i + n - 1) % n];
        const int s0 = sides[first + i];
        const int s1 = sides[first + i + 1];
        if (s0 != 0) {
            if (s1 != 0 && s1 != s0) {
                const double d0 = distances[first + i];
                const double d1 = distances[first + i + 1];
                addCrossingPoint(e, before, d0 / (d0 - d1), s0, s1, faceIndex);
            }
        } else {
            addCrossingPoint(e, before, 0.0, sides[first + i - 1], s1, faceIndex);
        }
    }
}

void BooleanWork::ensureVertex(CrossingPoint* point)
{
    if (point->vertex == nullptr) {
        point->vertex = makeVertex(point->position);
    }
}

void BooleanWork::splitAt(Edge* edge, CrossingPoint* point)
{
    // Room for the halves first: the ring is split without a failure in between.
    edgeRecord.reserve(edgeRecord.size() + edge->ringSize());
    edge->splitRingAt(point->vertex, &edgeRecord);
}

void BooleanWork::coverageWalk(int faceIndex)
{
    const auto axis = static_cast<std::size_t>(lineAxis);
    int coverage = 0;
    CrossingPoint* previous = nullptr;
    for (CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        CrossingPoint::FaceSide& side = p->side[faceIndex];
        coverage += side.step;
        if (coverage < 0 || coverage > 2) {
            throw InternalError::kCoverageOutOfRange;
        }
        side.coverage = coverage;
        CrossingPoint::FaceSide* before = previous != nullptr ? &previous->side[faceIndex] : nullptr;
        if (before != nullptr && before->onwardCount > 0 && !side.touched) {
            // The boundary edge along the line passes through this point (a point of the other
            // face): it is split here, so that every stretch between points has edges of its own.
            ensureVertex(p);
            Vertex* const v = p->vertex;
            for (std::size_t i = 0; i < before->onwardCount; ++i) {
                Edge* x = before->onward[i];
                if (x->vertex != v && x->next->vertex != v) {
                    splitAt(x, p);
                }
            }
            // Each onward edge now ends here. One that came from the previous point is continued by
            // its second half; one that came from beyond now covers the stretch after this point,
            // and its second half the stretch before.
            for (std::size_t i = 0; i < before->onwardCount; ++i) {
                Edge* x = before->onward[i];
                if (x->vertex->point[axis] < p->key) {
                    side.onward[i] = x->next;
                } else {
                    side.onward[i] = x;
                    before->onward[i] = x->next;
                }
            }
            side.onwardCount = before->onwardCount;
            side.touched = true;
            p->touchedByBoth = p->side[0].touched && p->side[1].touched;
        }
        previous = p;
    }
    if (coverage != 0) {
        throw InternalError::kCoverageNotClosed;
    }
}

void BooleanWork::splitCrossings(int faceIndex)
{
    const int other = 1 - faceIndex;
    for (CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        CrossingPoint::FaceSide& side = p->side[faceIndex];
        if (side.crossingCount == 0 || !(p->touchedByBoth || p->side[other].coverage != 0)) {
            continue;
        }
        ensureVertex(p);
        for (std::size_t i = 0; i < side.crossingCount; ++i) {
            Edge* x = side.crossing[i];
            if (x->next->vertex != p->vertex) {
                splitAt(x, p);
            }
        }
        for (std::size_t i = 0; i < side.crossingCount; ++i) {
            if (side.fan.size() == kMaxFanEdges) {
                throw InternalError::kTooManySplitFanEdges;
            }
            side.fan.push_back(side.crossing[i]->next);
            ++side.fanCount;
        }
        side.crossingCount = 0;
    }
}

void BooleanWork::buildIntersectionEdges(int faceIndex, Face* face)
{
    const int other = 1 - faceIndex;
    for (CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        if (!p->insideBothAfter) {
            continue;
        }
        CrossingPoint* const following = p->next;
        CrossingPoint::FaceSide& mine = p->side[faceIndex];
        const CrossingPoint::FaceSide& theirs = p->side[other];
        const bool theirsIsCut = theirs.onwardCount > 0 && (theirs.onward[0]->flags & kEdgeCut) != 0;
        if (mine.onwardCount == 0 && !theirsIsCut && following != &pointHead) {
            ensureVertex(p);
            ensureVertex(following);
            // Two opposite edges along the stretch, first a loop of two of their own.
            Edge* const out = makeEdge(p->vertex, face);
            Edge* const back = makeEdge(following->vertex, face);
            out->flags = kEdgeIntersection;
            back->flags = kEdgeIntersection;
            out->next = out->prev = back;
            back->next = back->prev = out;
            Edge::joinRings(out, back);
            insertEdgeAtVertex(out, back, p, faceIndex, face);
            insertEdgeAtVertex(back, out, following, faceIndex, face);
            back->link = static_cast<Edge*>(face->work);
            out->link = back;
            face->work = out;
            if (out->next == back && back->next == out) {
                face->flags &= ~kFaceOwnSingleLoop;
            }
            mine.onward[0] = out;
            mine.onward[1] = back;
            mine.onwardCount = 2;
        }
        if (faceIndex == 1) {
            joinStretch(p);
        }
    }
}

void BooleanWork::joinStretch(CrossingPoint* point)
{
    Edge* const ef = point->side[0].onwardCount > 0 ? point->side[0].onward[0] : nullptr;
    Edge* const eg = point->side[1].onwardCount > 0 ? point->side[1].onward[0] : nullptr;
    if (ef == nullptr || eg == nullptr || ef->isInRingOf(eg)) {
        return;
    }
    // Checked before the join, so a failure leaves both rings as they were.
    for (Edge* start : {ef, eg}) {
        Edge* m = start;
        do {
            if ((m->flags & kEdgeCut) != 0) {
                throw InternalError::kRingAlreadyCut;
            }
            m = m->partner;
        } while (m != start);
    }
    Edge::joinRings(ef, eg);
    Edge* m = ef;
    do {
        m->flags |= kEdgeCut;
        if (m->face != nullptr) {
            m->face->flags |= kFaceCut;
        }
        m = m->partner;
    } while (m != ef);
}

void BooleanWork::intersectFaces(Face* f, Face* g)
{
    releasePoints();
    if (!straddles(f, g)) {
        return;
    }
    ++pairsStraddling;
    chooseLineAxis(f, g);
    const auto axis = static_cast<std::size_t>(lineAxis);
    keyLow[0] = keyLow[1] = kEmptyBoxExtent;
    keyHigh[0] = keyHigh[1] = -kEmptyBoxExtent;
    const double* gBox = g->boxBounds();
    boxLowOfG = gBox[axis];
    boxHighOfG = gBox[axis + 3];
    crossingsOfFace(0);
    // f's crossings against g's extent along the line: most pairs whose crossings cannot overlap
    // stop before g's crossings are made.
    if (keyLow[0] > boxHighOfG + kKeyExtentTolerance || boxLowOfG > keyHigh[0] + kKeyExtentTolerance) {
        return;
    }
    crossingsOfFace(1);
    if (keyLow[0] > keyHigh[1] + kKeyExtentTolerance || keyLow[1] > keyHigh[0] + kKeyExtentTolerance) {
        return;
    }
    ++pairsIntersected;
    if (countingOnly) {
        countCrossings();
        return;
    }
    coverageWalk(0);
    coverageWalk(1);
    for (CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        p->insideBothAfter = p->side[0].coverage != 0 && p->side[1].coverage != 0;
    }
    splitCrossings(0);
    splitCrossings(1);
    buildIntersectionEdges(0, f);
    buildIntersectionEdges(1, g);
}

} // namespace Polyvar
