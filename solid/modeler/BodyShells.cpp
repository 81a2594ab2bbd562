// Shell orientation and hole closing, the optional steps of the general clean-up.

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Transf3d.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <unordered_set>
#include <vector>

namespace Polyvar {

using namespace EntityFlags;

namespace {

// The neighbour of face F across its edge e: the partner of a manifold edge; round a non-manifold
// edge, the member whose face comes first turning from F about the edge through the material side
// (the smallest angle of its in-face normal in e's frame); e itself when it is alone.
Edge* neighbourAcross(Edge* e)
{
    if (e->isManifold()) {
        return e->partner;
    }
    if (e->partner == e) {
        return e;
    }
    Vector3 m;
    e->inFaceNormal(m);
    if (m.squaredLength() == 0.0) {
        throw eNullNormalVector;
    }
    const Vector3 a = e->vertex->point;
    const Vector3 b = e->next->vertex->point;
    Transf3d frame;
    Transf3d::fromFrame(frame, a, m, -e->face->normal(), a - b);
    Transf3d toFrame;
    Transf3d::inverse(frame, toFrame);
    Edge* best = nullptr;
    double bestAngle = 0.0;
    for (Edge* r = e->partner; r != e; r = r->partner) {
        Vector3 mr;
        r->inFaceNormal(mr);
        if (mr.squaredLength() == 0.0) {
            throw eNullNormalVector;
        }
        const Vector3 local = toFrame.transformVector(mr);
        double angle = std::atan2(local.y, local.x);
        if (angle < 0.0) {
            angle += 2.0 * std::numbers::pi;
        }
        if (best == nullptr || angle < bestAngle) {
            best = r;
            bestAngle = angle;
        }
    }
    return best;
}

// Gives a shell body (its faces linked in, its vertices left in the original body) the box the
// nesting test needs: the union of its face boxes grown once more by the box margin. Then turns
// the shell to enclose positive volume.
void prepareShell(Body& shell)
{
    double box[6] = {kEmptyBoxExtent,  kEmptyBoxExtent,  kEmptyBoxExtent,
                     -kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent};
    for (Face* f = shell.faces; f != nullptr; f = f->next) {
        f->computeBox();
        for (int axis = 0; axis < 3; ++axis) {
            box[axis] = std::min(box[axis], f->box[axis]);
            box[axis + 3] = std::max(box[axis + 3], f->box[axis + 3]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        shell.cachedBox[axis] = box[axis] - kBoxMargin;
        shell.cachedBox[axis + 3] = box[axis + 3] + kBoxMargin;
    }
    shell.flags |= kBodyDerivedValid;
    if (shell.volume() < 0.0) {
        shell.negate();
        shell.flags &= ~kBodyNegated;
    }
}

} // namespace

void Body::orientShells()
{
    // Grouping: breadth-first over faces across edges. A neighbour reached through an edge that
    // runs the same way as ours has its loop against ours: it is turned over on first visit.
    std::vector<std::vector<Face*>> shells;
    std::unordered_set<const Face*> visited;
    for (Face* start = faces; start != nullptr; start = start->next) {
        if (!visited.insert(start).second) {
            continue;
        }
        std::vector<Face*> shell{start};
        for (std::size_t i = 0; i < shell.size(); ++i) {
            Face* f = shell[i];
            if (f->edges == nullptr) {
                continue;
            }
            Edge* e = f->edges;
            do {
                Edge* q = neighbourAcross(e);
                Face* g = q->face;
                if (g != nullptr && visited.insert(g).second) {
                    shell.push_back(g);
                    if (q->vertex == e->vertex) {
                        g->turnOver();
                    }
                }
                e = e->next;
            } while (e != f->edges);
        }
        shells.push_back(std::move(shell));
    }

    if (shells.size() <= 1) {
        if (volume() < 0.0) {
            negate();
            flags &= ~kBodyNegated;
        }
        return;
    }

    // Each shell in a body of its own; the bodies are made before any face moves, so running out
    // of memory here leaves the body as it is.
    std::vector<std::unique_ptr<Body>> shellBodies;
    for (std::size_t i = 0; i < shells.size(); ++i) {
        shellBodies.push_back(std::make_unique<Body>());
    }
    faces = nullptr;
    for (std::size_t i = 0; i < shells.size(); ++i) {
        Face** tail = &shellBodies[i]->faces;
        for (Face* f : shells[i]) {
            f->next = nullptr;
            *tail = f;
            tail = &f->next;
        }
    }
    try {
        for (const auto& shell : shellBodies) {
            prepareShell(*shell);
        }
        // A shell inside an odd number of others bounds a void: it must face inwards.
        std::vector<bool> outermost;
        for (std::size_t i = 0; i < shellBodies.size(); ++i) {
            bool parity = true;
            for (std::size_t j = 0; j < shellBodies.size(); ++j) {
                if (j != i && shellBodies[j]->encloses(*shellBodies[i])) {
                    parity = !parity;
                }
            }
            outermost.push_back(parity);
        }
        for (std::size_t i = 0; i < shellBodies.size(); ++i) {
            if (!outermost[i]) {
                shellBodies[i]->negate();
            }
        }
    } catch (...) {
        // The faces are the shell bodies' now and go with them; the rest of the body is emptied.
        clear(true);
        throw;
    }
    for (const auto& shell : shellBodies) {
        Face* f = shell->faces;
        while (f != nullptr) {
            Face* following = f->next;
            f->next = faces;
            faces = f;
            f = following;
        }
        shell->faces = nullptr;
        shell->clear(false);
    }
    invalidate();
}

void Body::closeHoles()
{
    // The open boundary, indexed by the vertex where each lone edge ends (one edge per vertex),
    // in the fixed order of entities.
    std::map<Vertex*, Edge*, SerialOrder> open;
    for (Face* f = faces; f != nullptr; f = f->next) {
        if (f->edges == nullptr) {
            continue;
        }
        Edge* e = f->edges;
        do {
            if (e->partner == e) {
                open.emplace(e->next->vertex, e);
            }
            e = e->next;
        } while (e != f->edges);
    }

    std::vector<Face*> made;
    bool closed = true;
    while (closed && !open.empty()) {
        Face* face = new Face();
        made.push_back(face);
        Vertex* const start = open.begin()->first;
        Vertex* v = start;
        do {
            const auto found = open.find(v);
            if (found == open.end()) {
                closed = false;
                break;
            }
            Edge* boundary = found->second;
            // The new edge runs back along the boundary edge, from its end to its start.
            Edge* closing = new Edge(v, face, nullptr, boundary, nullptr);
            closing->color = boundary->color;
            open.erase(found);
            v = boundary->vertex;
        } while (v != start);
        if (closed && !face->isPlanar(kHolePlanarity)) {
            closed = false;
        }
    }

    if (closed) {
        for (Face* face : made) {
            face->invalidate();
            face->next = faces;
            faces = face;
        }
        invalidate();
        return;
    }
    for (Face* face : made) {
        if (face->edges != nullptr) {
            std::vector<Edge*> loop;
            Edge* e = face->edges;
            do {
                loop.push_back(e);
                e = e->next;
            } while (e != face->edges);
            for (Edge* edge : loop) {
                edge->unlink();
                delete edge;
            }
        }
        delete face;
    }
}

} // namespace Polyvar
