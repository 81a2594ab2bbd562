// The boolean engine's classification: every uncut face and every loop piece of a cut face gets
// one class relative to the other operand (OUT, IN, ON-same, ON-opposite). Classes spread from
// face to face across pre-existing edges, so only one face per connected region needs a geometric
// test, and those are tried cheapest first: cut edges (local normals), the overlap box, rays.

#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Ray.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

using namespace EntityFlags;

namespace {

// Longest loop piece, and most partners around one edge, that classification walks.
constexpr std::size_t kMaxPieceEdges = 100000;
constexpr std::size_t kMaxPartnersAroundEdge = 1000;

bool isOfA(const Face* f)
{
    return (f->flags & kFaceOfA) != 0;
}

} // namespace

void BooleanWork::buildRing()
{
    Face* const end = sentinelFace();
    ringStart = nullptr;
    Face* last = nullptr;
    for (Face* head : candidates) {
        Face* f = head;
        while (f != nullptr && f != end) {
            Face* const following = f->next;
            if (last == nullptr) {
                ringStart = f;
            } else {
                last->next = f;
                f->prev = last;
            }
            last = f;
            f = following;
        }
    }
    if (last != nullptr) {
        last->next = ringStart;
        ringStart->prev = last;
    }
}

void BooleanWork::takeFromRing(Face* face)
{
    if ((face->flags & kFaceProcessed) != 0) {
        return;
    }
    if (face->next == face) {
        ringStart = nullptr;
    } else {
        face->prev->next = face->next;
        face->next->prev = face->prev;
        if (ringStart == face) {
            ringStart = face->next;
        }
    }
    face->prev = nullptr;
    appendProcessed(face);
}

void BooleanWork::classifyFaces()
{
    geometricSeeds = 0;
    pointTests = 0;
    buildRing();
    Face* lastProcessed = nullptr;
    for (;;) {
        for (Face* f = lastProcessed != nullptr ? lastProcessed->next : processedHead; f != nullptr;
             f = f->next) {
            processFace(f);
            lastProcessed = f;
        }
        if (ringStart == nullptr) {
            return;
        }
        Face* seed = nullptr;
        // A cut face classifies itself at its cut edges.
        Face* f = ringStart;
        do {
            f = f->next;
            if ((f->flags & kFaceCut) != 0) {
                seed = f;
            }
        } while (seed == nullptr && f != ringStart);
        if (seed == nullptr && sectionMode) {
            seed = sectionSeed();
        }
        if (seed == nullptr) {
            seed = findFaceOutsideBox();
            if (seed == nullptr) {
                seed = raySeed();
            }
            ++geometricSeeds;
        }
        takeFromRing(seed);
    }
}

Face* BooleanWork::sectionSeed()
{
    Face* const f = ringStart;
    if (f == sectionFace) {
        f->edges->flags |= kEdgeIn;
        return f;
    }
    // The first vertex off the plane, walking from the second edge round to the first.
    Edge* e = f->edges;
    do {
        e = e->next;
        const std::uint32_t side = e->vertex->flags & (kVertexAbove | kVertexBelow);
        if (side == kVertexBelow) {
            f->edges->flags |= kEdgeIn;
            return f;
        }
        if (side == kVertexAbove) {
            f->edges->flags |= kEdgeOut;
            return f;
        }
    } while (e != f->edges);
    throw InternalError::kSectionFaceOnPlane;
}

Face* BooleanWork::raySeed()
{
    Face* f = ringStart;
    do {
        f = f->next;
        if (f->edges != nullptr) {
            const Vector3& a = f->edges->vertex->point;
            const Vector3& b = f->edges->next->vertex->point;
            const int answer = classifyPointInWork(a + (b - a) * kEdgeSampleFraction, isOfA(f));
            // A sample on the other operand's boundary (or undecided) says nothing: try the next.
            if (answer == 0 || answer == 4) {
                f->edges->flags |= answer == 0 ? kEdgeOut : kEdgeIn;
                return f;
            }
        }
    } while (f != ringStart);
    throw InternalError::kNoClassifiableFace;
}

Face* BooleanWork::findFaceOutsideBox()
{
    if (ringStart == nullptr) {
        return nullptr;
    }
    Face* f = ringStart;
    do {
        f = f->next;
        if ((f->flags & kFaceBoxChecked) != 0 || f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            if (!boxContains(overlapBox, e->vertex->point)) {
                // Beyond the overlap box lies beyond the other operand's faces: outside it, or
                // inside when it is negated (it then stands for everything beyond its faces).
                const Body* other = isOfA(f) ? operandB : operandA;
                e->flags |= other->isNegated() ? kEdgeIn : kEdgeOut;
                return f;
            }
            e = e->next;
        } while (e != f->edges);
        f->flags |= kFaceBoxChecked;
    } while (f != ringStart);
    return nullptr;
}

int BooleanWork::classifyPointInWork(const Vector3& point, bool faceOfA)
{
    ++pointTests;
    Body* const other = faceOfA ? operandB : operandA;
    const int fallback = other->isNegated() ? 4 : 0;
    if (!boxContains(overlapBox, point)) {
        return fallback;
    }
    const double* otherBox = other->boundingBox(kBoxMargin);
    // The faces of the other operand: the ring from its start, then the processed list.
    const auto visitFaces = [&](auto visit) {
        if (ringStart != nullptr) {
            Face* f = ringStart;
            do {
                if (isOfA(f) != faceOfA && !visit(f)) {
                    return;
                }
                f = f->next;
            } while (f != ringStart);
        }
        for (Face* f = processedHead; f != nullptr; f = f->next) {
            if (isOfA(f) != faceOfA && !visit(f)) {
                return;
            }
        }
    };
    for (int attempt = 0; attempt < kMaxClassificationRays; ++attempt) {
        Ray ray{point, {}};
        randomDirection(ray.direction);
        double segmentBox[6];
        clipRayToBox(otherBox, segmentBox, ray);
        double nearest = kEmptyBoxExtent;
        Face* nearestFace = nullptr;
        int decided = -1; // 1, 2 or 3 when the point lies on the boundary
        bool abandoned = false;
        visitFaces([&](Face* f) {
            Entity* entity = nullptr;
            double distance = 0.0;
            const int answer =
                f->intersectRay(ray, segmentBox, kClassifyTolerance, entity, nearest, distance, true);
            if (answer == 0) {
                return true;
            }
            if (answer >= 1 && answer <= 3) {
                decided = answer;
                return false;
            }
            if (answer == 6) {
                nearest = distance;
                nearestFace = f;
                return true;
            }
            abandoned = true;
            return false;
        });
        if (decided > 0) {
            return decided;
        }
        if (abandoned) {
            continue;
        }
        if (nearestFace == nullptr) {
            return fallback;
        }
        return nearestFace->normal().dot(ray.direction) > 0.0 ? 4 : 0;
    }
    return -1;
}

std::size_t BooleanWork::countPieces(Face* face)
{
    std::size_t total = 0;
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        if ((c->flags & kEdgeCounted) != 0) {
            continue;
        }
        Edge* e = c;
        do {
            if ((e->flags & kEdgeCounted) != 0) {
                throw InternalError::kPieceEdgeCountedTwice;
            }
            e->flags |= kEdgeCounted;
            ++total;
            e = e->next;
        } while (e != c);
    }
    return total;
}

void BooleanWork::processFace(Face* face)
{
    if (face->work == nullptr) {
        if (face->edges != nullptr) {
            classifyPiece(face->edges);
        }
        return;
    }
    std::size_t edgeCount = 0;
    if ((face->flags & kFaceOwnSingleLoop) != 0) {
        // Every new edge hangs off the face's own loop: linking the pre-existing neighbours back
        // to the chain edges cuts the loop into its pieces.
        Edge* e = face->edges;
        do {
            ++edgeCount;
            e = e->next;
        } while (e != face->edges);
        for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
            c->prev->next = c;
            c->next->prev = c;
            ++edgeCount;
        }
    } else {
        edgeCount = splitLoops(face);
    }
    // Every piece holds a chain edge: counted from them, the pieces must hold every edge once.
    if (countPieces(face) != edgeCount) {
        throw InternalError::kPieceEdgeCountMismatch;
    }
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        if ((c->flags & kEdgeClassified) == 0) {
            classifyPiece(c);
        }
    }
}

void BooleanWork::classifyPiece(Edge* edge)
{
    std::uint32_t cls = 0;
    std::size_t length = 0;
    Edge* e = edge;
    do {
        if (++length > kMaxPieceEdges) {
            throw InternalError::kPieceTooLong;
        }
        const std::uint32_t found = e->flags & kEdgeClassMask;
        if (found != 0) {
            if (cls != 0 && found != cls) {
                throw InternalError::kPieceWithTwoClasses;
            }
            cls = found;
        }
        e = e->next;
    } while (e != edge);
    if (cls == 0) {
        e = edge;
        do {
            if ((e->flags & kEdgeCut) != 0) {
                cls = classifyAtCutEdge(e);
                break;
            }
            e = e->next;
        } while (e != edge);
    }
    if (cls == 0) {
        // A piece with neither a class nor a cut edge cannot be placed by anything.
        throw InternalError::kNoClassifiableFace;
    }
    e = edge;
    do {
        e->flags |= cls | kEdgeClassified;
        e = e->next;
    } while (e != edge);
    // Across a pre-existing edge the neighbouring face lies on the same side of the other operand.
    e = edge;
    do {
        if ((e->flags & kEdgeCut) == 0) {
            std::size_t partners = 0;
            for (Edge* r = e->partner; r != e; r = r->partner) {
                if (++partners > kMaxPartnersAroundEdge) {
                    throw InternalError::kTooManyPartnersAroundEdge;
                }
                if ((r->flags & kEdgeCut) != 0) {
                    throw InternalError::kPropagationReachedCutEdge;
                }
                const std::uint32_t found = r->flags & kEdgeClassMask;
                if (found != 0 && found != cls) {
                    throw InternalError::kPropagationReachedOtherClass;
                }
                r->flags |= cls;
                if (r->face != nullptr) {
                    takeFromRing(r->face);
                }
            }
        }
        e = e->next;
    } while (e != edge);
}

std::uint32_t BooleanWork::classifyAtCutEdge(Edge* edge)
{
    const Vector3 n = edge->face->normal();
    const bool ofA = isOfA(edge->face);
    // The other operand's face around the edge that lies nearest to this face's side: with both
    // faces' loops running along the edge the same way, the largest n . n_r.
    Edge* best = nullptr;
    double bestScore = -kEmptyBoxExtent;
    for (Edge* r = edge->partner; r != edge; r = r->partner) {
        if ((r->flags & kEdgeCut) == 0) {
            throw InternalError::kCutPartnerWithoutCutMark;
        }
        if (r->face == nullptr || isOfA(r->face) == ofA) {
            continue;
        }
        double score = n.dot(r->face->normal());
        if (r->vertex != edge->vertex) {
            score = -score;
        }
        if (score > bestScore) {
            bestScore = score;
            best = r;
        }
    }
    if (best == nullptr) {
        throw InternalError::kNoPartnerFaceOfOtherOperand;
    }
    const Vector3 m = best->face->normal();
    if ((n - m).squaredLength() > kDirectionTolerance && (n + m).squaredLength() > kDirectionTolerance) {
        // The piece lies left of the edge, along n x d; that side is outside the other face when
        // (n x d) . m = d . (m x n) is positive.
        const Vector3 w = unitOrZero(m.cross(n));
        if (w.squaredLength() <= kDirectionTolerance) {
            throw InternalError::kNullDirectionAcrossCutEdge;
        }
        const Vector3 d = edge->next->vertex->point - edge->vertex->point;
        return d.dot(w) > 0.0 ? kEdgeOut : kEdgeIn;
    }
    return n.dot(m) > 0.0 ? kEdgeOnSame : kEdgeOnOpposite;
}

} // namespace Polyvar
