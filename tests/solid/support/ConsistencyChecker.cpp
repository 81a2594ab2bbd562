/*
 * Checks the links of the modeler's half-edge structure and reports the first broken rule as a
 * gtest failure. One check reads a body as it stands. The other takes faces with edges still
 * waiting in their work chains, has relink compute in side maps what the loops will become, and
 * then tests vertices and partner rings over the result. The loop listing walks the same maps. The
 * modeler's own links are only read, so a check can run in the middle of an operation.
 */
#include "support/ConsistencyChecker.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace solidtest {

using Polyvar::Edge;
using Polyvar::Face;
using Polyvar::Vertex;

// Works in two passes: the first walks lists and loops and records every edge reached, the second
// follows partner rings against that record. The rings must wait, because a partner may belong to
// a face that comes later in the list.
testing::AssertionResult isConsistent(const Polyvar::Body& body)
{
    std::unordered_set<const Vertex*> vertices;
    for (const Vertex* v = body.vertices; v != nullptr; v = v->next) {
        // The failed insert also ends the walk when the list runs back into itself, which would
        // otherwise never reach null.
        if (!vertices.insert(v).second) {
            return testing::AssertionFailure() << "the vertex list holds a vertex twice";
        }
    }
    std::unordered_set<const Face*> faces;
    std::unordered_map<const Edge*, const Face*> edges;
    int faceIndex = 0;
    for (const Face* f = body.faces; f != nullptr; f = f->next, ++faceIndex) {
        if (!faces.insert(f).second) {
            return testing::AssertionFailure() << "the face list holds a face twice";
        }
        if (f->edges == nullptr) {
            continue;
        }
        const Edge* e = f->edges;
        int position = 0;
        do {
            // Catches a loop that closes on some edge other than the first, such as A, B, C, B,
            // where the loop condition alone would spin forever. It also catches an edge already
            // reached from an earlier face.
            if (!edges.emplace(e, f).second) {
                return testing::AssertionFailure() << "face " << faceIndex << ": edge " << position
                                                   << " is met twice (loop not circular)";
            }
            if (e->face != f) {
                return testing::AssertionFailure()
                       << "face " << faceIndex << ": edge " << position << " names another face";
            }
            // Must come before the step to e->next below, which relies on next being non-null.
            if (e->next == nullptr || e->prev == nullptr || e->next->prev != e || e->prev->next != e) {
                return testing::AssertionFailure()
                       << "face " << faceIndex << ": edge " << position << " has broken next/prev links";
            }
            if (vertices.count(e->vertex) == 0) {
                return testing::AssertionFailure() << "face " << faceIndex << ": edge " << position
                                                   << " starts at a vertex outside the body";
            }
            e = e->next;
            ++position;
        } while (e != f->edges);
    }
    for (const auto& [edge, face] : edges) {
        const Edge* member = edge;
        std::size_t steps = 0;
        do {
            if (member->partner == nullptr) {
                return testing::AssertionFailure() << "an edge has a null partner";
            }
            member = member->partner;
            if (edges.count(member) == 0) {
                return testing::AssertionFailure() << "a partner ring reaches an edge outside the body";
            }
            // A ring that returns to its edge visits distinct edges, so it needs at most
            // edges.size() steps. More means it has entered a cycle that bypasses the starting
            // edge. An edge that is its own partner passes after one step.
            if (++steps > edges.size()) {
                return testing::AssertionFailure() << "a partner ring does not return to its edge";
            }
        } while (member != edge);
    }
    return testing::AssertionSuccess();
}

namespace {

// A face's edges with the links they will have after the relink, held in maps so that the edges
// themselves stay untouched.
struct RelinkedFace {
    std::vector<Edge*> edges; // original loop, then chain
    std::map<Edge*, Edge*> next;
    std::map<Edge*, Edge*> prev;
};

// The face's edges and their links once every chain edge's neighbours point at it; an empty
// message when the structure allows the relink.
std::string relink(const Face* f, RelinkedFace& out)
{
    // Holds original and chain edges alike, so it serves both to detect repeats and to tell
    // whether a neighbour belongs to this face.
    std::unordered_set<Edge*> seen;
    if (f->edges != nullptr) {
        Edge* e = f->edges;
        do {
            if (!seen.insert(e).second) {
                return "the original loop is not circular";
            }
            out.edges.push_back(e);
            e = e->next;
            if (e == nullptr) {
                return "an original loop edge has no successor";
            }
        } while (e != f->edges);
    }
    std::vector<Edge*> chain;
    // The face's work field must hold the head of its chain, or null when no edges are pending.
    for (Edge* c = static_cast<Edge*>(f->work); c != nullptr; c = c->link) {
        if (!seen.insert(c).second) {
            return "a chain edge is met twice (or lies in the original loop)";
        }
        chain.push_back(c);
        out.edges.push_back(c);
    }
    for (Edge* e : out.edges) {
        if (e->face != f) {
            return "an edge names another face";
        }
        // Start from the stored links; the chain edges then override those of their neighbours.
        out.next[e] = e->next;
        out.prev[e] = e->prev;
    }
    std::unordered_set<Edge*> claimedAsNext;
    std::unordered_set<Edge*> claimedAsPrev;
    for (Edge* c : chain) {
        if (c->next == nullptr || c->prev == nullptr || seen.count(c->next) == 0 ||
            seen.count(c->prev) == 0) {
            return "a chain edge's neighbour is not an edge of the face";
        }
        // An edge has one successor and one predecessor, so a second claim would silently
        // overwrite the first in the maps.
        if (!claimedAsNext.insert(c->prev).second || !claimedAsPrev.insert(c->next).second) {
            return "two chain edges claim one neighbour";
        }
        // For a loop A, B, C, D cut by chain edges X (prev A, next D) and Y (prev C, next B), A
        // now leads to X and C to Y. The loop falls into A, X, D and B, C, Y.
        out.next[c->prev] = c;
        out.prev[c->next] = c;
    }
    // When next and prev undo each other for every edge, following next from any edge must lead
    // back to it, which relinkedLoops relies on. Membership is tested first so that the map
    // lookups never add an entry for a foreign edge.
    for (Edge* e : out.edges) {
        Edge* n = out.next[e];
        Edge* p = out.prev[e];
        if (seen.count(n) == 0 || seen.count(p) == 0 || out.prev[n] != e || out.next[p] != e) {
            return "the relinked loops are not closed";
        }
    }
    return {};
}

} // namespace

// Vertices are pooled over all the bodies, so an edge may start at a vertex of either operand, and
// partner rings may cross between the faces given. The face list must therefore be complete: a
// partner on a face left out counts as a failure.
testing::AssertionResult isConsistentWithPendingLinks(const std::vector<Face*>& faces,
                                                      const std::vector<const Polyvar::Body*>& bodies)
{
    std::unordered_set<const Vertex*> vertices;
    std::unordered_set<const Edge*> edges;
    int faceIndex = 0;
    for (const Polyvar::Body* body : bodies) {
        for (const Vertex* v = body->vertices; v != nullptr; v = v->next) {
            vertices.insert(v);
        }
    }
    {
        for (const Face* f : faces) {
            // Counted before use, so the messages number the faces from 1.
            ++faceIndex;
            RelinkedFace relinked;
            const std::string problem = relink(f, relinked);
            if (!problem.empty()) {
                return testing::AssertionFailure() << "face " << faceIndex << ": " << problem;
            }
            for (Edge* e : relinked.edges) {
                if (!edges.insert(e).second) {
                    return testing::AssertionFailure() << "face " << faceIndex << ": an edge is in two faces";
                }
                if (vertices.count(e->vertex) == 0) {
                    return testing::AssertionFailure()
                           << "face " << faceIndex << ": an edge starts at a vertex outside the bodies";
                }
            }
        }
    }
    for (const Edge* edge : edges) {
        const Edge* member = edge;
        std::size_t steps = 0;
        do {
            member = member->partner;
            if (member == nullptr || edges.count(member) == 0) {
                return testing::AssertionFailure() << "a partner ring reaches an edge outside the faces";
            }
            if (++steps > edges.size()) {
                return testing::AssertionFailure() << "a partner ring does not return to its edge";
            }
        } while (member != edge);
    }
    return testing::AssertionSuccess();
}

// Gives an empty result both for a face without edges and for one whose relink fails. Loops come
// in the order of their first edge in relinked.edges, original edges before chain edges.
std::vector<std::vector<Edge*>> relinkedLoops(const Face* face)
{
    RelinkedFace relinked;
    std::vector<std::vector<Edge*>> loops;
    if (!relink(face, relinked).empty()) {
        return loops;
    }
    std::unordered_set<Edge*> done;
    for (Edge* start : relinked.edges) {
        if (done.count(start) != 0) {
            continue;
        }
        std::vector<Edge*> loop;
        Edge* e = start;
        do {
            done.insert(e);
            loop.push_back(e);
            // Terminates because relink has already established that next and prev are inverse
            // over these edges.
            e = relinked.next[e];
        } while (e != start);
        loops.push_back(loop);
    }
    return loops;
}

} // namespace solidtest
