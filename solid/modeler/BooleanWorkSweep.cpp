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

void BooleanWork::sweep()
{
    Face* const end = sentinelFace();
    if (candidates[0] == end || candidates[1] == end) {
        return;
    }
    // B's list holds, from its head, the faces that can meet no later face of A, then the active
    // faces from `activeStart` on. A's faces come in ascending minimum x, so a B face whose maximum
    // x lies below the current face's minimum x is dead for good.
    Face* activeStart = candidates[1];
    for (Face* f = candidates[0]; f != end; f = f->next) {
        const double* fb = f->boxBounds();
        Face* before = nullptr;
        Face* g = activeStart;
        while (g != end) {
            const double* gb = g->boxBounds();
            Face* const following = g->next;
            if (gb[0] > fb[3]) {
                break;
            }
            if (gb[3] < fb[0]) {
                if (g == activeStart) {
                    activeStart = following;
                } else {
                    before->next = following;
                    g->next = candidates[1];
                    candidates[1] = g;
                }
                g = following;
                continue;
            }
            if (fb[4] > gb[1] && gb[4] > fb[1] && fb[5] > gb[2] && gb[5] > fb[2]) {
                pairFaces(f, g);
            }
            before = g;
            g = following;
        }
    }
}

} // namespace Polyvar
