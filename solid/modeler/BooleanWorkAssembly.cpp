// The boolean engine's union core, the assembly of its result and its failure handling.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Vertex.h"
#include "solid/modeler/VertexSurfaceData.h"

#include <new>

namespace Polyvar {

using namespace EntityFlags;

namespace {

// A one-shot failure request. The single instance is thread-local, so arming it on one thread
// cannot trip a union that runs on another.
struct ArmedFault {
    bool armed = false;
    ErrorCode code = eOk;
    std::uint32_t stage = 0;
    // When set, `code` is ignored and a std::bad_alloc is thrown, which exercises the catch-all
    // path of runUnionCore instead of the ErrorCode one.
    bool foreign = false;
};

ArmedFault& armedFault()
{
    thread_local ArmedFault fault;
    return fault;
}

void faultPoint(std::uint32_t stage)
{
    ArmedFault& fault = armedFault();
    if (!fault.armed || fault.stage != stage) {
        return;
    }
    // Disarmed before the throw, so a later union on this thread does not fail from the same
    // request.
    fault.armed = false;
    if (fault.foreign) {
        throw std::bad_alloc();
    }
    throw fault.code;
}

// Which classes survive a union. Where both operands have coincident faces pointing the same way,
// only A's copy stays, so the result does not get the face twice; inside pieces and oppositely
// facing coincident ones go from both operands.
bool kept(std::uint32_t cls, bool ofA)
{
    return cls == kEdgeOut || (cls == kEdgeOnSame && ofA);
}

// `start` must not be null and its partner links must form a closed ring. The partner is read
// before the visit, so the visitor may change the links of the edge it is given.
template <typename T>
void forEachInRing(Edge* start, T visit)
{
    Edge* m = start;
    do {
        Edge* const following = m->partner;
        visit(m);
        m = following;
    } while (m != start);
}

} // namespace

// Replaces any request still armed on the calling thread. The stages tested here are 0 before any
// work, 1 once the faces are sorted into kept and doomed, and 2 after the entities have moved to
// the result.
void armBooleanFaultForTesting(ErrorCode code, std::uint32_t stage, bool foreign)
{
    armedFault() = {true, code, stage, foreign};
}

// Each step relies on the one before: classification needs the cuts made by the sweep, assembly
// needs a class on every piece, and the coplanar pass needs the single cut mark per ring that
// assembly leaves. On any exception both operands end up empty, so callers cannot retry with them.
void BooleanWork::runUnionCore()
{
    Body& a = *operandA;
    Body& b = *operandB;
    try {
        faultPoint(0);
        // An operand without faces is the empty set, or everything when negated.
        for (int k = 0; k < 2; ++k) {
            // A is tested first, so two empty operands are settled by A: a plain empty A yields B,
            // whatever B is, and a negated empty A yields everything.
            Body& empty = k == 0 ? a : b;
            Body& other = k == 0 ? b : a;
            if (empty.faces == nullptr) {
                if (!empty.isNegated()) {
                    result = std::move(other);
                    empty.clear(true);
                } else {
                    result = std::move(empty);
                    other.clear(true);
                }
                return;
            }
        }
        prepare();
        sweep();
        classifyFaces();
        assemble();
        markCoplanarEdges();
    } catch (ErrorCode) {
        emptyOperandsAfterFailure();
        throw;
    } catch (...) {
        emptyOperandsAfterFailure();
        throw InternalError::kUnexpectedException;
    }
}

// Chooses the cleanup by who owns the entities at the time of the failure. The doomed lists and
// the records are only cleared, not deleted through, because they hold pointers that the branches
// and clears above them account for.
void BooleanWork::emptyOperandsAfterFailure()
{
    // Each entity deleted exactly once: before stage 2 the faces and edges are all in the records
    // (whatever lists they are in by now) and the vertices, surfaces and curves in the operands'
    // lists; from stage 2 on the result owns what it kept and the operands what is left.
    if (stage == 1) {
        discardTakenEntities();
    } else {
        result.clear(true);
    }
    operandA->clear(true);
    operandB->clear(true);
    doomedFaces.clear();
    doomedEdges.clear();
    edgeRecord.clear();
    faceRecord.clear();
}

// Replaces a cut face by one new face per kept loop piece. Each piece holds at least one edge of
// the work chain, so walking the chain reaches them all, and kEdgeHandled skips a piece met again
// through another of its chain edges. The original face is doomed even when all its pieces
// survive.
void BooleanWork::assembleCutFace(Face* face)
{
    const bool ofA = (face->flags & kFaceOfA) != 0;
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        if ((c->flags & kEdgeHandled) != 0) {
            continue;
        }
        // Classification wrote the same class to every edge of the piece, so this one edge speaks
        // for the whole loop.
        if (kept(c->flags & kEdgeClassMask, ofA)) {
            // Growing the record first means push_back cannot throw after the allocation, so a new
            // face never goes unrecorded.
            faceRecord.reserve(faceRecord.size() + 1);
            Face* piece = new Face(&result);
            faceRecord.push_back(piece);
            // A piece of a convex face need not be convex (a face with a hole is not).
            piece->flags = face->flags & ~kFaceConvex;
            piece->color = face->color;
            piece->data = face->data;
            piece->surface = face->surface;
            if (piece->surface != nullptr) {
                // These marks on surface, vertices and curves are what moveUsedEntities later
                // reads to decide what moves to the result and what is deleted.
                piece->surface->flags |= kUsedMark;
            }
            piece->edges = c;
            Edge* e = c;
            do {
                e->face = piece;
                e->flags |= kEdgeHandled;
                e->vertex->flags |= kVertexUsed;
                if (e->curve != nullptr) {
                    e->curve->flags |= kUsedMark;
                }
                e = e->next;
            } while (e != c);
        } else {
            Edge* e = c;
            do {
                e->flags |= kEdgeDiscarded | kEdgeHandled;
                // Leaves the partner ring so that surviving edges no longer reach this one; the
                // loop link `next` is still needed to continue the walk.
                e->removeFromRing();
                doomedEdges.push_back(e);
                e = e->next;
            } while (e != c);
        }
    }
    doomedFaces.push_back(face);
}

void BooleanWork::assembleUncutFace(Face* face)
{
    // A face without edges gets class 0, which is not a kept class, so it is doomed and the loop
    // over kept edges can assume a first edge.
    const std::uint32_t cls = face->edges != nullptr ? face->edges->flags & kEdgeClassMask : 0;
    if (kept(cls, (face->flags & kFaceOfA) != 0)) {
        // Overwrites the link of the processed list, which is why assemble reads the following
        // face beforehand.
        face->next = result.faces;
        result.faces = face;
        if (face->surface != nullptr) {
            face->surface->flags |= kUsedMark;
        }
        Edge* e = face->edges;
        do {
            e->vertex->flags |= kVertexUsed;
            if (e->curve != nullptr) {
                e->curve->flags |= kUsedMark;
            }
            e = e->next;
        } while (e != face->edges);
        return;
    }
    if (face->edges != nullptr) {
        Edge* e = face->edges;
        do {
            e->removeFromRing();
            doomedEdges.push_back(e);
            e = e->next;
        } while (e != face->edges);
    }
    doomedFaces.push_back(face);
}

// Runs after all discarded edges have left their rings and before ownership changes hands, so a
// throw here is still cleaned up as stage 1.
void BooleanWork::checkAndResetRings()
{
    for (Face* f = result.faces; f != nullptr; f = f->next) {
        Edge* e = f->edges;
        do {
            if (e->face != f) {
                throw InternalError::kEdgeOfOtherFace;
            }
            // An edge alone in its ring has lost everything on its other side, which would leave
            // the result's boundary open.
            if (e->partner == e) {
                throw InternalError::kEdgeWithoutPartner;
            }
            if ((e->flags & kEdgeCut) != 0) {
                // A ring along the intersection, met here once: its members came from both
                // operands, so colours and marks that do not agree are reset.
                bool sameColour = true;
                forEachInRing(e, [&](Edge* m) { sameColour = sameColour && m->color == e->color; });
                const bool simplePair = e->partner->partner == e;
                // Survives only when exactly two edges meet and both carry the mark; in a ring of
                // four, for example, it is cleared from all four.
                const bool keepMark1 = simplePair && (e->flags & kEdgeApproximating) != 0 &&
                                       (e->partner->flags & kEdgeApproximating) != 0;
                forEachInRing(e, [&](Edge* m) {
                    if (!sameColour) {
                        m->color = kDefaultColor;
                    }
                    if (!keepMark1) {
                        m->flags &= ~kEdgeApproximating;
                    }
                    m->flags &= ~(kEdgeRemovable | kEdgeCut);
                });
                // Put back on this edge alone, so exactly one member per ring carries it and the
                // other members skip this block when the walk reaches them.
                e->flags |= kEdgeCut;
            }
            e = e->next;
        } while (e != f->edges);
    }
}

void BooleanWork::deleteDoomed()
{
    for (Edge* e : doomedEdges) {
        delete e;
    }
    for (Face* f : doomedFaces) {
        delete f;
    }
    doomedEdges.clear();
    doomedFaces.clear();
    // What is left is the result's: the records name deleted entities from here on.
    edgeRecord.clear();
    faceRecord.clear();
}

// Both operands' faces must be assembled before the first call, since the used marks come from
// there. Vertices are handled before surfaces because filtering their surface data reads surface
// flags, which must not yet be freed.
void BooleanWork::moveUsedEntities(Body& operand)
{
    Vertex* v = operand.vertices;
    while (v != nullptr) {
        Vertex* const following = v->next;
        if ((v->flags & kVertexUsed) != 0) {
            // Surface data of surfaces that go on; the survivors end in reversed order.
            VertexSurfaceData* keptData = nullptr;
            VertexSurfaceData* data = v->surfaceData;
            while (data != nullptr) {
                VertexSurfaceData* const nextData = data->next;
                if (data->surface == nullptr || (data->surface->flags & kUsedMark) != 0) {
                    data->next = keptData;
                    keptData = data;
                } else {
                    delete data;
                }
                data = nextData;
            }
            v->surfaceData = keptData;
            v->next = result.vertices;
            result.vertices = v;
        } else {
            delete v;
        }
        v = following;
    }
    operand.vertices = nullptr;
    Surface* s = operand.surfaces;
    while (s != nullptr) {
        Surface* const following = s->next;
        if ((s->flags & kUsedMark) != 0) {
            s->next = result.surfaces;
            result.surfaces = s;
        } else {
            delete s;
        }
        s = following;
    }
    operand.surfaces = nullptr;
    Curve* c = operand.curves;
    while (c != nullptr) {
        Curve* const following = c->next;
        if ((c->flags & kUsedMark) != 0) {
            c->next = result.curves;
            result.curves = c;
        } else {
            delete c;
        }
        c = following;
    }
    operand.curves = nullptr;
    // The faces have already gone to the result or been deleted, so the operand must not keep a
    // pointer to them for a later clear.
    operand.faces = nullptr;
}

void BooleanWork::assemble()
{
    // A negated operand covers everything beyond its faces, so its union with anything does too.
    if (operandA->isNegated() || operandB->isNegated()) {
        result.flags |= kBodyNegated;
    }
    doomedFaces.clear();
    doomedEdges.clear();
    for (Face* f = processedHead; f != nullptr;) {
        Face* const following = f->next;
        if (f->work != nullptr) {
            assembleCutFace(f);
        } else {
            assembleUncutFace(f);
        }
        f = following;
    }
    processedHead = processedTail = nullptr;
    faultPoint(1);
    // Kept faces may carry values computed before their loops were split, so box and cache are
    // dropped.
    for (Face* f = result.faces; f != nullptr; f = f->next) {
        f->box.reset();
        f->cache.reset();
    }
    checkAndResetRings();
    // Set before the first deletion: from here on the records may name freed entities, and a
    // failure must clean up by ownership instead.
    stage = 2;
    deleteDoomed();
    moveUsedEntities(*operandA);
    moveUsedEntities(*operandB);
    faultPoint(2);
    // Every kept edge marks its vertex, so faces and vertices are either both present or both
    // absent; an empty result passes.
    if ((result.faces == nullptr) != (result.vertices == nullptr)) {
        throw InternalError::kResultFacesWithoutVertices;
    }
}

// Finds intersection edges that separate two faces in the same plane and marks both halves
// removable, with the default colour. Edges where more than two faces meet fail isManifold and
// keep their cut mark untouched.
void BooleanWork::markCoplanarEdges()
{
    for (Face* f = result.faces; f != nullptr; f = f->next) {
        Edge* e = f->edges;
        do {
            if ((e->flags & kEdgeCut) != 0 && e->isManifold()) {
                Edge* const p = e->partner;
                // Keeps the cut mark on one half only, so the pair is not examined again from the
                // other face.
                p->flags &= ~kEdgeCut;
                if (p->face != nullptr && samePlane(f->planeCoefficients(), p->face->planeCoefficients())) {
                    e->flags |= kEdgeRemovable;
                    p->flags |= kEdgeRemovable;
                    e->color = kDefaultColor;
                    p->color = kDefaultColor;
                }
            }
            e = e->next;
        } while (e != f->edges);
    }
}

} // namespace Polyvar
