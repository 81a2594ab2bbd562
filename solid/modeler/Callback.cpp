#include "solid/modeler/Callback.h"

#include "solid/modeler/Edge.h"
#include "solid/modeler/Vertex.h"

#include <memory>

namespace Polyvar {

void Callback::outputTriangle(Edge* const* triangle, int count)
{
    for (int i = 0; i < count; ++i) {
        Edge* const e = triangle[i];
        Edge* const following = triangle[(i + 1) % count];
        if (e->next->vertex == following->vertex) {
            edges.append(e);
            continue;
        }
        // Held until the array has it, so a failure cannot lose the new edge.
        auto diagonal = std::make_unique<Edge>(e->vertex, nullptr, nullptr, nullptr, nullptr);
        edges.append(diagonal.get());
        diagonal->link = e->vertex->startingEdges;
        e->vertex->startingEdges = diagonal.release();
    }
}

} // namespace Polyvar
