/*
 * Copies a body's linked faces, vertices and edges into vectors that tests can iterate and count.
 * The wider walks build on the narrower ones: the whole-body edge walk goes face by face through
 * the loop walk, and the manifold check runs over its result. The vectors are snapshots of raw
 * pointers into the body, so take them again after an edit.
 */
#pragma once

// Small read-only walks over a body for test assertions.

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <vector>

namespace solidtest {

inline std::vector<Polyvar::Face*> facesOf(const Polyvar::Body& body)
{
    std::vector<Polyvar::Face*> faces;
    for (Polyvar::Face* f = body.faces; f != nullptr; f = f->next) {
        faces.push_back(f);
    }
    return faces;
}

inline std::vector<Polyvar::Vertex*> verticesOf(const Polyvar::Body& body)
{
    std::vector<Polyvar::Vertex*> vertices;
    for (Polyvar::Vertex* v = body.vertices; v != nullptr; v = v->next) {
        vertices.push_back(v);
    }
    return vertices;
}

inline std::vector<Polyvar::Edge*> loopOf(const Polyvar::Face* face)
{
    std::vector<Polyvar::Edge*> loop;
    if (face->edges == nullptr) {
        return loop;
    }
    // The loop is circular, so the first edge is both start and stop; do-while takes it once
    // before the test can end the walk.
    Polyvar::Edge* e = face->edges;
    do {
        loop.push_back(e);
        e = e->next;
    } while (e != face->edges);
    return loop;
}

inline std::vector<Polyvar::Edge*> edgesOf(const Polyvar::Body& body)
{
    std::vector<Polyvar::Edge*> edges;
    for (Polyvar::Face* f : facesOf(body)) {
        for (Polyvar::Edge* e : loopOf(f)) {
            edges.push_back(e);
        }
    }
    return edges;
}

// The loop's start positions, from the face's first edge.
inline std::vector<Polyvar::Vector3> loopPoints(const Polyvar::Face* face)
{
    std::vector<Polyvar::Vector3> points;
    for (const Polyvar::Edge* e : loopOf(face)) {
        points.push_back(e->vertex->point);
    }
    return points;
}

// Whether every edge has exactly one partner, running the other way (a closed two-manifold).
inline bool isClosedManifold(const Polyvar::Body& body)
{
    for (const Polyvar::Edge* e : edgesOf(body)) {
        // An edge from vertex 3 to vertex 7 needs a partner that starts at 7 and whose successor
        // starts at 3. A body without edges passes.
        if (!e->isManifold() || e->partner->vertex != e->next->vertex ||
            e->partner->next->vertex != e->vertex) {
            return false;
        }
    }
    return true;
}

} // namespace solidtest
