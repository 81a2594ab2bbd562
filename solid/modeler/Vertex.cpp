/*
 * Links a vertex into its body's list at construction and frees its chain of surface data at
 * destruction.
 */
#include "solid/modeler/Vertex.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/VertexSurfaceData.h"

namespace Polyvar {

Vertex::Vertex(const Vector3& position, Body* body) : point(position)
{
    if (body != nullptr) {
        next = body->vertices;
        body->vertices = this;
    }
}

Vertex::~Vertex()
{
    deleteSurfaceData();
}

void Vertex::deleteSurfaceData()
{
    while (surfaceData != nullptr) {
        // Read before the delete, after which the entry's link is gone.
        VertexSurfaceData* following = surfaceData->next;
        delete surfaceData;
        surfaceData = following;
    }
}

} // namespace Polyvar
