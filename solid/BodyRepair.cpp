// The repair of a freshly built body: coincident vertices, faces without area, edges without
// length, the modeler's clean-up, curves along partner rings, unused entities, and the sign.

#include "solid/BodyFromPoints.h"
#include "solid/internal/SolidTolerances.h"
#include "solid/modeler/Curve.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace Marvane::Orvalis::SolidModeling {

namespace {

// The mark of a face that removeDegenerateFaces deletes.
constexpr std::uint32_t kDegenerateFaceMark = Polyvar::EntityFlags::kFaceDeleteMark;

// Snapshots the face's circular edge list by following next until it returns to the first edge, so
// the loop must be closed. A face without edges gives an empty vector.
std::vector<Polyvar::Edge*> loopEdges(const Polyvar::Face* face)
{
    std::vector<Polyvar::Edge*> edges;
    if (face->edges == nullptr) {
        return edges;
    }
    Polyvar::Edge* e = face->edges;
    do {
        edges.push_back(e);
        e = e->next;
    } while (e != face->edges);
    return edges;
}

// Needs a list that ends in null; the edge loops are circular and would never finish here.
template <typename Entity>
std::size_t listLength(const Entity* head)
{
    std::size_t n = 0;
    for (; head != nullptr; head = head->next) {
        ++n;
    }
    return n;
}

// Counts edges per face, so an edge shared by two faces counts twice: a triangular prism gives 2 x
// 3 + 3 x 4 = 18.
std::size_t loopEdgeCount(const Polyvar::Body& body)
{
    std::size_t n = 0;
    for (const Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
        n += f->edgeCount();
    }
    return n;
}

} // namespace

// Works in two passes: the first strips and marks the small faces while the list stays intact, the
// second unlinks and frees them. Without a marked face it returns before the purge and clean-up.
bool removeDegenerateFaces(Polyvar::Body& body)
{
    bool marked = false;
    for (Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
        // A mark left from earlier use would otherwise get a sound face deleted below.
        f->flags &= ~kDegenerateFaceMark;
        if (f->computePlane() < kDegenerateFaceArea) {
            f->deleteEdges();
            f->flags |= kDegenerateFaceMark;
            marked = true;
        }
    }
    if (!marked) {
        return false;
    }
    // Holding the address of the pointer that leads to the current face lets the head be removed
    // like any other face. After a removal link stays put, because it already leads to the next
    // candidate.
    Polyvar::Face** link = &body.faces;
    while (*link != nullptr) {
        Polyvar::Face* f = *link;
        if ((f->flags & kDegenerateFaceMark) != 0) {
            *link = f->next;
            delete f;
        } else {
            link = &f->next;
        }
    }
    body.purge();
    body.cleanUp(false, false, false);
    return true;
}

bool collapseShortEdges(Polyvar::Body& body)
{
    bool collapsed = false;
    for (Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
        std::vector<Polyvar::Edge*> pending;
        // Short edges are gathered before the first collapse, since collapsing deletes edges that
        // a walk along the loop would still have to step through.
        for (Polyvar::Edge* e : loopEdges(f)) {
            if ((e->next->vertex->point - e->vertex->point).squaredLength() <= kShortEdgeSquared) {
                pending.push_back(e);
            }
        }
        // Indexed because the erase below shrinks the vector; it removes entries only after i, so
        // the current one keeps its place.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Polyvar::Edge* const e = pending[i];
            // Collapsing deletes the edge's whole partner ring: a later entry of that ring (a
            // face can hold both edges of a pair) is gone afterwards and must not be collapsed.
            pending.erase(std::remove_if(pending.begin() + static_cast<std::ptrdiff_t>(i) + 1, pending.end(),
                                         [e](const Polyvar::Edge* later) { return e->isInRingOf(later); }),
                          pending.end());
            e->collapse();
            collapsed = true;
        }
    }
    return collapsed;
}

// The first curve met in face and loop order wins: it replaces differing curves in its ring as
// well as missing ones, and later members then find nothing to change.
bool propagateEdgeCurves(Polyvar::Body& body)
{
    bool changed = false;
    for (Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
        for (Polyvar::Edge* e : loopEdges(f)) {
            if (e->curve == nullptr) {
                continue;
            }
            // The partner ring is circular; an edge that is its own partner ends the loop at once.
            for (Polyvar::Edge* m = e->partner; m != e; m = m->partner) {
                if (m->curve != e->curve) {
                    m->curve = e->curve;
                    changed = true;
                }
            }
        }
    }
    if (changed) {
        body.purge();
    }
    return changed;
}

bool repairBody(Polyvar::Body& body)
{
    Polyvar::Body backup;
    body.copyInto(backup);
    bool changed = false;
    try {
        const std::size_t verticesBeforeMerge = listLength(body.vertices);
        body.mergeVertices();
        // The merge's effect is read from the vertex count, as are those of the clean-up and the
        // final purge from their list lengths.
        changed = listLength(body.vertices) != verticesBeforeMerge;

        // The call stands left of the || so that it runs even when changed is already true;
        // swapped, short-circuiting would skip the pass.
        changed = removeDegenerateFaces(body) || changed;
        changed = collapseShortEdges(body) || changed;

        // Counted afresh after the earlier passes, so the comparison shows the clean-up's effect
        // alone.
        const std::size_t vertices = listLength(body.vertices);
        const std::size_t faces = listLength(body.faces);
        const std::size_t edges = loopEdgeCount(body);
        body.cleanUp(true, true, true);
        changed = changed || listLength(body.vertices) != vertices || listLength(body.faces) != faces ||
                  loopEdgeCount(body) != edges;

        changed = propagateEdgeCurves(body) || changed;

        const std::size_t curves = listLength(body.curves);
        const std::size_t surfaces = listLength(body.surfaces);
        const std::size_t verticesBeforePurge = listLength(body.vertices);
        body.purge();
        changed = changed || listLength(body.curves) != curves || listLength(body.surfaces) != surfaces ||
                  listLength(body.vertices) != verticesBeforePurge;

        // Loops that still run inward: turn the body inside out (not counted as a change).
        if (body.volume() < 0.0) {
            body.negate();
        }
    } catch (...) {
        // Whatever a pass threw, the body goes back to what was built.
        body = std::move(backup);
        // False even if earlier passes had set changed, since their work has just been discarded.
        return false;
    }
    return changed;
}

} // namespace Marvane::Orvalis::SolidModeling
