#pragma once

#include "solid/modeler/Entity.h"
#include "solid/modeler/Vectors.h"

namespace Polyvar {

class Surface;

// The normal of one surface at a vertex. Owned by its vertex.
class VertexSurfaceData : public Entity {
public:
    VertexSurfaceData() = default;
    VertexSurfaceData(Surface* surfaceOfBody, const Vector3& normalAtVertex)
        : surface(surfaceOfBody), normal(normalAtVertex)
    {
    }

    Surface* surface = nullptr; // a surface of the same body
    VertexSurfaceData* next = nullptr;
    Vector3 normal;
};

} // namespace Polyvar
