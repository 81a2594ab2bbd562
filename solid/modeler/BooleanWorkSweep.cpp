// The boolean engine's preparation (overlap box, marks, candidate lists) and the pair sweep.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/BooleanWorkSort.h"
#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>

namespace Polyvar {

using namespace EntityFlags;

void BooleanWork::takeOverFaces(Body& body, bool isA)
{
    for (Surface* s = body.surfaces; s != nullptr; s = s->next) {
        s->flags &= ~kUsedMark;
    }
    for (Curve* c = body.curves; c != nullptr; c = c->next) {
        c->flags &= ~kUsedMark;
    }
    for (Vertex* v = body.vertices; v != nullptr; v = v->next) {
        v->flags &= ~kVertexBooleanMarks;
    }
    for (Face* f = body.faces; f != nullptr; f = f->next) {
        faceRecord.push_back(f);
        f->flags = (f->flags & ~kFaceBooleanMarks) | kFaceOwnSingleLoop | (isA ? kFaceOfA : 0u);
        f->work = nullptr;
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            edgeRecord.push_back(e);
            e->flags &= ~kEdgeBooleanMarks;
            e->link = nullptr;
            e = e->next;
        } while (e != f->edges);
    }
    // From here on the record owns the faces; the list is rebuilt as candidate and processed lists.
    body.faces = nullptr;
}

void BooleanWork::appendProcessed(Face* face)
{
    face->next = nullptr;
    if (processedTail != nullptr) {
        processedTail->next = face;
    } else {
        processedHead = face;
    }
    processedTail = face;
    face->flags |= kFaceProcessed;
}

void BooleanWork::prepare()
{
    stage = 1;
    const double* boxA = operandA->boundingBox(kBoxMargin);
    const double* boxB = operandB->boundingBox(kBoxMargin);
    for (int axis = 0; axis < 3; ++axis) {
        overlapBox[axis] = std::max(boxA[axis], boxB[axis]);
        overlapBox[axis + 3] = std::min(boxA[axis + 3], boxB[axis + 3]);
    }
    takeOverFaces(*operandA, true);
    faceRecordOfA = faceRecord.size();
    takeOverFaces(*operandB, false);
    if (sectionMode) {
        prepareSection();
        return;
    }

    Face* const end = sentinelFace();
    for (int k = 0; k < 2; ++k) {
        const std::size_t from = k == 0 ? 0 : faceRecordOfA;
        const std::size_t to = k == 0 ? faceRecordOfA : faceRecord.size();
        // A face wholly outside the overlap box lies outside the other operand (inside it when
        // that operand is negated): it is classified here, without any ray.
        const Body* other = k == 0 ? operandB : operandA;
        const std::uint32_t outsideClass = other->isNegated() ? kEdgeIn : kEdgeOut;
        candidateScratch.clear();
        for (std::size_t i = from; i < to; ++i) {
            Face* face = faceRecord[i];
            const double* faceBox = face->boxBounds();
            if (boxesOverlap(faceBox, overlapBox)) {
                // A NaN key would make every comparison of the sort false and its result undefined.
                if (!std::isfinite(faceBox[0])) {
                    throw eBadPlane;
                }
                candidateScratch.push_back({faceBox[0], face});
            } else {
                appendProcessed(face);
                if (face->edges != nullptr) {
                    face->edges->flags |= outsideClass;
                }
            }
        }
        quicksortByKey(candidateScratch, [](const Candidate& c) { return c.key; });
        Face* head = end;
        for (std::size_t i = candidateScratch.size(); i-- > 0;) {
            candidateScratch[i].face->next = head;
            head = candidateScratch[i].face;
        }
        candidates[k] = head;
    }
}

void BooleanWork::pairFaces(Face* f, Face* g)
{
    ++pairsTested;
    intersectFaces(f, g);
    if (pairObserverForTesting) {
        pairObserverForTesting(f, g);
    }
}

namespace {

// The sweep and prune along x over two candidate lists sorted by minimum x and ended by the
// sentinel face, chained through `next` (booleans) or `work` (interference). B's list holds, from
// its head, the faces that can meet no later face of A, then the active faces from `activeStart`
// on: A's faces come in ascending minimum x, so a B face whose maximum x lies below the current
// face's minimum x is dead for good. `pair` returns false to stop the sweep.
template <typename Next, typename SetNext, typename Pair>
void sweepAlongX(Face* headA, Face*& headB, Next link, SetNext setLink, Pair pair)
{
    Face* const end = sentinelFace();
    if (headA == end || headB == end) {
        return;
    }
    Face* activeStart = headB;
    for (Face* f = headA; f != end; f = link(f)) {
        const double* fb = f->boxBounds();
        Face* before = nullptr;
        Face* g = activeStart;
        while (g != end) {
            const double* gb = g->boxBounds();
            Face* const following = link(g);
            if (gb[0] > fb[3]) {
                break;
            }
            if (gb[3] < fb[0]) {
                if (g == activeStart) {
                    activeStart = following;
                } else {
                    setLink(before, following);
                    setLink(g, headB);
                    headB = g;
                }
                g = following;
                continue;
            }
            if (fb[4] > gb[1] && gb[4] > fb[1] && fb[5] > gb[2] && gb[5] > fb[2] && !pair(f, g)) {
                return;
            }
            before = g;
            g = following;
        }
    }
}

Face* nextLink(Face* f)
{
    return f->next;
}

void setNextLink(Face* f, Face* to)
{
    f->next = to;
}

// Interference chains its candidates through the faces' working link.
Face* workLink(Face* f)
{
    return static_cast<Face*>(f->work);
}

void setWorkLink(Face* f, Face* to)
{
    f->work = to;
}

} // namespace

void BooleanWork::sweep()
{
    if (sectionMode) {
        // Every candidate of the body meets the section face, without box tests.
        for (Face* f = candidates[0]; f != sentinelFace(); f = f->next) {
            pairFaces(f, sectionFace);
        }
        return;
    }
    sweepAlongX(candidates[0], candidates[1], nextLink, setNextLink, [this](Face* f, Face* g) {
        pairFaces(f, g);
        return true;
    });
}

void BooleanWork::prepareInterference()
{
    const double* boxA = operandA->boundingBox(kBoxMargin);
    const double* boxB = operandB->boundingBox(kBoxMargin);
    for (int axis = 0; axis < 3; ++axis) {
        overlapBox[axis] = std::max(boxA[axis], boxB[axis]);
        overlapBox[axis + 3] = std::min(boxA[axis + 3], boxB[axis + 3]);
    }
    outsideFaces = nullptr;
    Face* const end = sentinelFace();
    for (int k = 0; k < 2; ++k) {
        Body& body = k == 0 ? *operandA : *operandB;
        candidateScratch.clear();
        for (Face* f = body.faces; f != nullptr; f = f->next) {
            f->flags = k == 0 ? (f->flags | kFaceOfA) : (f->flags & ~kFaceOfA);
            const double* faceBox = f->boxBounds();
            if (boxesOverlap(faceBox, overlapBox)) {
                if (!std::isfinite(faceBox[0])) {
                    throw eBadPlane;
                }
                f->flags &= ~kFaceOutsideOverlap;
                candidateScratch.push_back({faceBox[0], f});
            } else {
                f->flags |= kFaceOutsideOverlap;
                f->work = outsideFaces;
                outsideFaces = f;
            }
        }
        quicksortByKey(candidateScratch, [](const Candidate& c) { return c.key; });
        Face* head = end;
        for (std::size_t i = candidateScratch.size(); i-- > 0;) {
            candidateScratch[i].face->work = head;
            head = candidateScratch[i].face;
        }
        candidates[k] = head;
    }
    operandWithoutCandidate = candidates[0] == end || candidates[1] == end;
}

bool BooleanWork::runInterference()
{
    countingOnly = true;
    crossing = false;
    prepareInterference();
    if (!operandWithoutCandidate) {
        sweepAlongX(candidates[0], candidates[1], workLink, setWorkLink, [this](Face* f, Face* g) {
            ++pairsTested;
            intersectFaces(f, g);
            return !crossing;
        });
    }
    return crossing;
}

} // namespace Polyvar
