#include "support/ConsistencyChecker.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <unordered_map>
#include <unordered_set>

namespace solidtest {

using Polyvar::Edge;
using Polyvar::Face;
using Polyvar::Vertex;

testing::AssertionResult isConsistent(const Polyvar::Body& body)
{
    std::unordered_set<const Vertex*> vertices;
    for (const Vertex* v = body.vertices; v != nullptr; v = v->next) {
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
            if (!edges.emplace(e, f).second) {
                return testing::AssertionFailure() << "face " << faceIndex << ": edge " << position
                                                   << " is met twice (loop not circular)";
            }
            if (e->face != f) {
                return testing::AssertionFailure()
                       << "face " << faceIndex << ": edge " << position << " names another face";
            }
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
            if (++steps > edges.size()) {
                return testing::AssertionFailure() << "a partner ring does not return to its edge";
            }
        } while (member != edge);
    }
    return testing::AssertionSuccess();
}

} // namespace solidtest
