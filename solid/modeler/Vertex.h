#pragma once

#include "solid/modeler/Entity.h"
#include "solid/modeler/Vectors.h"

#include <cstdint>

namespace Polyvar {

class Body;
class Edge;
class VertexSurfaceData;

// A point of a body. The edges starting at a vertex are not listed here: the loops own that
// relation, and the passes that need the list build it in `startingEdges`.
class Vertex : public Entity {
public:
    // flags 0, no surface data; inserted at the front of the body's vertex list when a body is given.
    Vertex(const Vector3& position, Body* body);
    ~Vertex() override; // deletes the surface data

    // Deletes every surface data entry.
    void deleteSurfaceData();

    // Working fields, meaningful inside one operation only.
    Vertex* copy = nullptr;        // the copy made by the current body copy
    Vertex* target = nullptr;      // the vertex this one is merged into (clean-up)
    Edge* startingEdges = nullptr; // head of the chain of edges starting here, through Edge::link
    std::int32_t useCount = 0;     // number of edges starting here (post-boolean pass)

    Vector3 point;
    VertexSurfaceData* surfaceData = nullptr; // list through VertexSurfaceData::next
    Vertex* next = nullptr;                   // next vertex of the body
};

} // namespace Polyvar
