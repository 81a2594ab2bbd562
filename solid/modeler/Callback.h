#pragma once

#include "solid/modeler/OutputTriangleCallback.h"
#include "solid/modeler/PointerArray.h"

namespace Polyvar {

// The modeler's own triangle sink (Body::triangulate): collects the sides of every triangle,
// three per triangle. A side that is an edge of the face's loop is that edge; any other side (a
// diagonal) becomes a new loose edge from the corner's vertex, chained at the front of that
// vertex's list of starting edges (through Edge::link) so that the two halves of a diagonal can be
// paired afterwards.
class Callback : public OutputTriangleCallback {
public:
    void outputTriangle(Edge* const* edges, int count) override;

    PointerArray edges; // the collected sides, three per triangle
};

} // namespace Polyvar
