// Cached face geometry (plane, box), planarity and the self-intersection test.

#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Geometry.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

namespace Polyvar {

double Face::computePlane()
{
    const unsigned count = edgeCount();
    Vector3 n;
    Vector3 sum;
    if (count == 3) {
        const Vector3& p0 = edges->vertex->point;
        const Vector3& p1 = edges->next->vertex->point;
        const Vector3& p2 = edges->next->next->vertex->point;
        n = (p1 - p0).cross(p2 - p0);
        sum = p0 + p1 + p2;
    } else if (count == 4) {
        // For a planar quadrilateral the cross product of the diagonals is twice the area vector,
        // as the cross product of two sides is for a triangle.
        const Vector3& p0 = edges->vertex->point;
        const Vector3& p1 = edges->next->vertex->point;
        const Vector3& p2 = edges->next->next->vertex->point;
        const Vector3& p3 = edges->next->next->next->vertex->point;
        n = (p2 - p0).cross(p3 - p1);
        sum = p0 + p1 + p2 + p3;
    } else if (count > 0) {
        // Newell's rule: twice the area vector is sum(p_i x p_i+1); regrouping each component by
        // vertex gives n.x = sum y_i (z_i+1 - z_i-1) and its cyclic twins, which needs only each
        // vertex's predecessor and successor.
        const Edge* last = edges;
        while (last->next != edges) {
            last = last->next;
        }
        Vector3 before = last->vertex->point;
        const Edge* e = edges;
        do {
            const Vector3& p = e->vertex->point;
            const Vector3& after = e->next->vertex->point;
            n.x += p.y * (after.z - before.z);
            n.y += p.z * (after.x - before.x);
            n.z += p.x * (after.y - before.y);
            sum += p;
            before = p;
            e = e->next;
        } while (e != edges);
    }
    double d = count > 0 ? -n.dot(sum) / count : 0.0;
    double length = n.length();
    if (!plane) {
        plane = std::make_unique<double[]>(4);
    }
    if (length > kLengthTolerance) {
        n /= length;
        d /= length;
    } else {
        n = {};
        d = 0.0;
        length = 0.0;
    }
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    plane[3] = d;
    return length / 2.0;
}

void Face::computeBox()
{
    if (!box) {
        box = std::make_unique<double[]>(6);
    }
    double bounds[6] = {kEmptyBoxExtent,  kEmptyBoxExtent,  kEmptyBoxExtent,
                        -kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent};
    if (edges != nullptr) {
        const Edge* e = edges;
        do {
            const Vector3& p = e->vertex->point;
            for (std::size_t axis = 0; axis < 3; ++axis) {
                bounds[axis] = std::min(bounds[axis], p[axis]);
                bounds[axis + 3] = std::max(bounds[axis + 3], p[axis]);
            }
            e = e->next;
        } while (e != edges);
        for (int axis = 0; axis < 3; ++axis) {
            bounds[axis] -= kBoxMargin;
            bounds[axis + 3] += kBoxMargin;
        }
    }
    std::copy(std::begin(bounds), std::end(bounds), box.get());
}

bool Face::isPlanar(double tolerance)
{
    const double* p = planeCoefficients();
    const Vector3 n{p[0], p[1], p[2]};
    if (!(std::abs(n.length() - 1.0) < kUnitTolerance)) {
        return false;
    }
    if (edges == nullptr) {
        return true;
    }
    const Edge* e = edges;
    do {
        if (std::abs(n.dot(e->vertex->point) + p[3]) > tolerance) {
            return false;
        }
        e = e->next;
    } while (e != edges);
    return true;
}

namespace {

// Angles a and b (radians, one turn) within the angle tolerance of each other, either way round.
bool sameAngle(double a, double b)
{
    const double difference = std::abs(a - b);
    return std::min(difference, 2.0 * std::numbers::pi - difference) < kAngleTolerance;
}

struct ProjectedEdge {
    Edge* edge;
    Vector2 start;
    double box[4]; // min u, min v, max u, max v, widened
};

bool boxesOverlap2d(const double a[4], const double b[4])
{
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

} // namespace

bool Face::isSelfIntersecting()
{
    if (!isPlanar(kSelfIntersectionPlanarity)) {
        return true;
    }
    if (edges == nullptr) {
        return false;
    }
    int u = 0;
    int v = 1;
    int k = 2;
    projectionAxes(normal(), u, v, k);
    auto project = [&](const Vertex* vertex) {
        return Vector2{vertex->point[static_cast<std::size_t>(u)],
                       vertex->point[static_cast<std::size_t>(v)]};
    };

    std::vector<ProjectedEdge> loop;
    Edge* e = edges;
    do {
        loop.push_back({e, project(e->vertex), {}});
        e = e->next;
    } while (e != edges);
    const std::size_t n = loop.size();
    auto after = [n](std::size_t index) { return (index + 1) % n; };
    auto before = [n](std::size_t index) { return (index + n - 1) % n; };
    for (std::size_t index = 0; index < n; ++index) {
        const Vector2& a = loop[index].start;
        const Vector2& b = loop[after(index)].start;
        const double w = kSelfIntersectionBoxWidening;
        loop[index].box[0] = std::min(a.x, b.x) - w;
        loop[index].box[1] = std::min(a.y, b.y) - w;
        loop[index].box[2] = std::max(a.x, b.x) + w;
        loop[index].box[3] = std::max(a.y, b.y) + w;
    }

    for (std::size_t first = 0; first < n; ++first) {
        for (std::size_t second = first + 1; second < n; ++second) {
            if (!boxesOverlap2d(loop[first].box, loop[second].box)) {
                continue;
            }
            Edge* const e1 = loop[first].edge;
            Edge* const e2 = loop[second].edge;
            Edge* const before1 = loop[before(first)].edge;
            Edge* const before2 = loop[before(second)].edge;
            const Vertex* const start1 = e1->vertex;
            const Vertex* const start2 = e2->vertex;
            const Vertex* const end1 = loop[after(first)].edge->vertex;
            const Vertex* const end2 = loop[after(second)].edge->vertex;
            if (start1 == start2) {
                // The loop passes twice through one vertex: each pass is a corner from the edge
                // leaving it (D) counter-clockwise round to the edge that arrived (R), the face's
                // side of a counter-clockwise loop. Measured counter-clockwise from R1, corner 1
                // spans [a(D1), 2 pi]; corner 2 must fit in what is left,
                // 0 <= a(D2) <= a(R2) <= a(D1).
                const Vector2 corner = loop[first].start;
                const Vector2 r1 = loop[before(first)].start - corner;
                const Vector2 d1 = loop[after(first)].start - corner;
                const Vector2 r2 = loop[before(second)].start - corner;
                const Vector2 d2 = loop[after(second)].start - corner;
                const double angleD2 = angle2d(r1, d2);
                const double angleR2 = angle2d(r1, r2);
                double angleD1 = angle2d(r1, d1);
                if (angleD1 < kAngleTolerance) {
                    angleD1 = 2.0 * std::numbers::pi;
                }
                // Sides that run along each other are allowed only as the two edges of one
                // geometric segment (a bridge and its return).
                const struct {
                    bool coincide;
                    const Edge* a;
                    const Edge* b;
                } touching[] = {
                    {sameAngle(angleD2, 0.0), before1, e2},
                    {sameAngle(angleD2, angleR2), e2, before2},
                    {sameAngle(angleR2, angleD1), before2, e1},
                    {sameAngle(angleD1, 0.0), e1, before1},
                };
                for (const auto& pair : touching) {
                    if (pair.coincide && !pair.a->isInRingOf(pair.b)) {
                        return true;
                    }
                }
                if (!(angleD2 < angleR2 + kAngleTolerance && angleR2 < angleD1 + kAngleTolerance)) {
                    return true;
                }
                continue;
            }
            const bool adjacent = after(first) == second || after(second) == first;
            if (adjacent || start1 == end2 || end1 == start2 || end1 == end2) {
                continue;
            }
            if (segmentsIntersect2d(loop[first].start, loop[after(first)].start, loop[second].start,
                                    loop[after(second)].start)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace Polyvar
