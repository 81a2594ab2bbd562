// The work area's section mode (the body against the slab's section face) and interference's
// counting form of the face-pair steps.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

using namespace EntityFlags;

namespace {

// Below this, a stretch's side test says the faces only touch.
constexpr double kPenetrationTolerance = 1e-10;

} // namespace

void BooleanWork::prepareSection()
{
    // The section face's normal points out of the slab, towards the part of the body that is kept:
    // "above" is kept, "below" lies inside the slab.
    const double* plane = sectionFace->planeCoefficients();
    const Vector3 n{plane[0], plane[1], plane[2]};
    for (Vertex* v = operandA->vertices; v != nullptr; v = v->next) {
        const double distance = n.dot(v->point) + plane[3];
        v->flags |= distance > kPlaneTolerance    ? kVertexAbove
                    : distance < -kPlaneTolerance ? kVertexBelow
                                                  : (kVertexAbove | kVertexBelow);
    }
    Face* const end = sentinelFace();
    Face* head = end;
    Face** tail = &head;
    for (std::size_t i = 0; i < faceRecordOfA; ++i) {
        Face* f = faceRecord[i];
        std::uint32_t sides = 0;
        if (f->edges != nullptr) {
            Edge* e = f->edges;
            do {
                sides |= e->vertex->flags & (kVertexAbove | kVertexBelow);
                e = e->next;
            } while (e != f->edges);
        }
        if (sides == (kVertexAbove | kVertexBelow)) {
            *tail = f;
            tail = &f->next;
            *tail = end;
        } else {
            appendProcessed(f);
            if (f->edges != nullptr) {
                f->edges->flags |= (f->edges->vertex->flags & kVertexBelow) != 0 ? kEdgeIn : kEdgeOut;
            }
        }
    }
    candidates[0] = head;
    // The slab's faces lie inside the complement of the body (the body is negated for the
    // subtraction): all are IN, and only the section face meets the body.
    candidates[1] = end;
    for (std::size_t i = faceRecordOfA; i < faceRecord.size(); ++i) {
        Face* f = faceRecord[i];
        if (f->edges != nullptr) {
            f->edges->flags |= kEdgeIn;
        }
        if (f == sectionFace) {
            f->next = end;
            candidates[1] = f;
        } else {
            appendProcessed(f);
        }
    }
}

void BooleanWork::countCrossings()
{
    // One walk with both faces' running coverages; at each point a face touches, its first onward
    // edge is remembered: where both faces cover the stretch after a point, a face covering it
    // with coverage 1 does so along that edge of its boundary.
    Face* const f = pairFace[0];
    Face* const g = pairFace[1];
    int coverage[2] = {0, 0};
    Edge* remembered[2] = {nullptr, nullptr};
    for (CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        for (int k = 0; k < 2; ++k) {
            coverage[k] += p->side[k].step;
            if (coverage[k] < 0 || coverage[k] > 2) {
                return;
            }
            if (p->side[k].touched) {
                remembered[k] = p->side[k].onwardCount > 0 ? p->side[k].onward[0] : nullptr;
            }
        }
        if (coverage[0] >= 1 && coverage[1] >= 1 &&
            penetrates(f, g, coverage[0] == 1 ? remembered[0] : nullptr,
                       coverage[1] == 1 ? remembered[1] : nullptr)) {
            crossing = true;
            return;
        }
    }
}

bool BooleanWork::penetrates(Face* f, Face* g, Edge* ef, Edge* eg)
{
    if (ef == nullptr && eg == nullptr) {
        // The stretch lies inside both faces.
        return true;
    }
    if (ef == nullptr || eg == nullptr) {
        // Inside one face, along the other's boundary edge e: the other face reaches into the
        // first one's far side when its in-face direction n_P x d points against n_Q.
        Edge* const e = ef != nullptr ? ef : eg;
        Face* const p = ef != nullptr ? f : g;
        Face* const q = ef != nullptr ? g : f;
        Vector3 d;
        e->direction(d);
        return p->normal().cross(d).dot(q->normal()) < -kPenetrationTolerance;
    }
    // Along boundary edges of both: each face's side of its edge against the other body's face
    // round the other edge that lies nearest to it.
    const struct {
        Edge* edge;
        Face* face;
        Edge* other;
    } passes[] = {{ef, f, eg}, {eg, g, ef}};
    for (const auto& pass : passes) {
        Vector3 t;
        pass.edge->inFaceNormal(t);
        const Vector3 n = pass.face->normal();
        Edge* best = nullptr;
        double bestScore = 0.0;
        Edge* r = pass.other;
        do {
            if (r->face != nullptr) {
                Vector3 d;
                r->direction(d);
                const double score = d.cross(t).dot(r->face->normal());
                if (best == nullptr || score > bestScore) {
                    best = r;
                    bestScore = score;
                }
            }
            r = r->partner;
        } while (r != pass.other);
        if (best == nullptr) {
            throw InternalError::kNoNeighbourFaceAroundEdge;
        }
        const Vector3 m = best->face->normal();
        if ((n - m).squaredLength() > kDirectionTolerance && (n + m).squaredLength() > kDirectionTolerance) {
            if (t.dot(m) < 0.0) {
                return true;
            }
        } else if (n.dot(m) > 0.0) {
            return true;
        }
    }
    return false;
}

} // namespace Polyvar
