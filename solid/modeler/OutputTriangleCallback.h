#pragma once

namespace Polyvar {

class Edge;

// Receives the triangles of a face from the triangulator: each as the three edges of the face's
// loop that start at its three corners, in the order of the corners (count is 3).
class OutputTriangleCallback {
public:
    virtual ~OutputTriangleCallback() = default;
    virtual void outputTriangle(Edge* const* edges, int count) = 0;
};

} // namespace Polyvar
