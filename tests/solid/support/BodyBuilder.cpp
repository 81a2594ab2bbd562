/*
 * Turns plain descriptions, points plus one index loop per face, into linked bodies, and supplies
 * the descriptions themselves. Building goes in stages: indices are checked, vertices and faces
 * made, each loop closed, and only then are edges paired across faces, since pairing reads where
 * each edge's next one starts. The shape functions return new descriptions and leave their input
 * alone, so they can be chained before a build. The plane and distance functions work from the
 * description only and give answers that do not depend on a built body.
 */
#include "support/BodyBuilder.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace solidtest {

using Polyvar::Body;
using Polyvar::Edge;
using Polyvar::Face;
using Polyvar::Vertex;

BuiltBody buildBody(Body& body, const BodyShape& shape, Pairing pairing)
{
    // All indices are checked before the body is cleared, so a bad description throws and leaves
    // the body as it was.
    for (const std::vector<int>& loop : shape.loops) {
        for (int index : loop) {
            if (index < 0 || static_cast<std::size_t>(index) >= shape.points.size()) {
                throw std::out_of_range("BodyShape loop index outside the points");
            }
        }
    }
    body.clear(true);
    BuiltBody built;
    built.vertices.resize(shape.points.size());
    // Made back to front, since the modeler's constructors link at the front of the lists.
    for (std::size_t i = shape.points.size(); i-- > 0;) {
        built.vertices[i] = new Vertex(shape.points[i], &body);
    }
    built.faces.resize(shape.loops.size());
    for (std::size_t i = shape.loops.size(); i-- > 0;) {
        built.faces[i] = new Face(&body);
    }
    // Keeps edges face by face in loop order; both ways of pairing depend on this order to be
    // repeatable.
    std::vector<Edge*> created;
    for (std::size_t f = 0; f < shape.loops.size(); ++f) {
        const std::vector<int>& loop = shape.loops[f];
        Face* face = built.faces[f];
        std::vector<Edge*> edges;
        for (int index : loop) {
            Edge* e =
                new Edge(built.vertices[static_cast<std::size_t>(index)], nullptr, nullptr, nullptr, nullptr);
            e->face = face;
            edges.push_back(e);
            created.push_back(e);
        }
        for (std::size_t i = 0; i < edges.size(); ++i) {
            edges[i]->next = edges[(i + 1) % edges.size()];
            // Adding the size first keeps the unsigned value from going below zero: for i = 0 of 4
            // edges it gives 3.
            edges[i]->prev = edges[(i + edges.size() - 1) % edges.size()];
        }
        face->edges = edges.empty() ? nullptr : edges.front();
    }
    if (pairing == Pairing::Manifold) {
        // Keyed by direction, start then end. In the cube, 0 -> 4 of the first face waits here
        // until 4 -> 0 of the y-min face looks it up.
        std::map<std::pair<Vertex*, Vertex*>, std::vector<Edge*>> unpaired;
        for (Edge* e : created) {
            auto opposite = unpaired.find({e->next->vertex, e->vertex});
            if (opposite != unpaired.end() && !opposite->second.empty()) {
                // Takes the edge that has waited longest, then removes it so that it cannot be
                // paired twice.
                Edge* q = opposite->second.front();
                opposite->second.erase(opposite->second.begin());
                e->partner = q;
                q->partner = e;
            } else {
                // An edge that never meets its opposite, as at an open border, is left with the
                // partner it was constructed with.
                unpaired[{e->vertex, e->next->vertex}].push_back(e);
            }
        }
    } else {
        std::map<std::pair<Vertex*, Vertex*>, std::vector<Edge*>> segments;
        for (Edge* e : created) {
            Vertex* a = e->vertex;
            Vertex* b = e->next->vertex;
            // Ordering the two ends gives a -> b and b -> a the same key. std::less is used
            // because it orders unrelated pointers reliably, which a plain < need not do.
            segments[{std::min(a, b, std::less<>()), std::max(a, b, std::less<>())}].push_back(e);
        }
        for (auto& [segment, ring] : segments) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                // Three edges link 0 to 1 to 2 and back to 0; a lone edge becomes its own partner.
                ring[i]->partner = ring[(i + 1) % ring.size()];
            }
        }
    }
    return built;
}

BodyShape cubeShape(const Vector3& low, const Vector3& high)
{
    BodyShape shape;
    for (int i = 0; i < 8; ++i) {
        // Index 5 is 4 + 1, so it takes high x, low y and high z.
        shape.points.push_back(
            {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
    }
    // Corner index = x bit 1, y bit 2, z bit 4.
    shape.loops = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return shape;
}

BodyShape tetrahedronShape()
{
    BodyShape shape;
    shape.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shape.loops = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return shape;
}

BodyShape splitBoxShape()
{
    BodyShape shape;
    shape.points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 1},
                    {1, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}, {0, 1, 1}};
    // The front and back loops must pass through 5 and 8. If the front ran straight from 6 to 4,
    // the top edges 4 -> 5 and 5 -> 6 would find no opposite.
    shape.loops = {{0, 3, 2, 1},    {4, 5, 8, 9}, {5, 6, 7, 8}, {0, 1, 6, 5, 4},
                   {3, 9, 8, 7, 2}, {0, 4, 9, 3}, {1, 2, 7, 6}};
    return shape;
}

BodyShape prismShape(const std::vector<Vector2>& polygon, double z0, double z1)
{
    BodyShape shape;
    const int n = static_cast<int>(polygon.size());
    for (const Vector2& p : polygon) {
        shape.points.push_back({p.x, p.y, z0});
    }
    for (const Vector2& p : polygon) {
        shape.points.push_back({p.x, p.y, z1});
    }
    std::vector<int> bottom;
    std::vector<int> top;
    for (int i = 0; i < n; ++i) {
        // The bottom runs backwards so that it faces down. For n = 4 it is 3, 2, 1, 0, the top is
        // 4, 5, 6, 7 and the first side is 0, 1, 5, 4.
        bottom.push_back(n - 1 - i);
        top.push_back(n + i);
    }
    shape.loops.push_back(bottom);
    shape.loops.push_back(top);
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        shape.loops.push_back({i, j, n + j, n + i});
    }
    return shape;
}

std::vector<Vector2> regularPolygon(int sides, double radius)
{
    std::vector<Vector2> polygon;
    for (int i = 0; i < sides; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / sides;
        polygon.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return polygon;
}

BodyShape transformed(const BodyShape& shape, const Vector3& x, const Vector3& y, const Vector3& z,
                      const Vector3& offset)
{
    BodyShape result = shape;
    for (Vector3& p : result.points) {
        // The loops are kept, so they stay outward only if the axes form a true rotation; a
        // mirrored set would turn the body inside out.
        p = x * p.x + y * p.y + z * p.z + offset;
    }
    return result;
}

BodyShape combined(const BodyShape& a, const BodyShape& b)
{
    BodyShape result = a;
    const int shift = static_cast<int>(a.points.size());
    result.points.insert(result.points.end(), b.points.begin(), b.points.end());
    // Copies each loop, so the shift does not reach the caller's description. After a cube's 8
    // points, index 3 becomes 11.
    for (std::vector<int> loop : b.loops) {
        for (int& index : loop) {
            index += shift;
        }
        result.loops.push_back(loop);
    }
    return result;
}

BodyShape withSharedPoints(const BodyShape& shape)
{
    BodyShape result;
    // Maps old indices to new ones: points A, B, A, C give 0, 1, 0, 2. Points that differ by
    // rounding stay apart.
    std::vector<int> newIndex;
    for (const Vector3& p : shape.points) {
        const auto found = std::find(result.points.begin(), result.points.end(), p);
        if (found != result.points.end()) {
            newIndex.push_back(static_cast<int>(found - result.points.begin()));
        } else {
            newIndex.push_back(static_cast<int>(result.points.size()));
            result.points.push_back(p);
        }
    }
    for (std::vector<int> loop : shape.loops) {
        for (int& index : loop) {
            index = newIndex[static_cast<std::size_t>(index)];
        }
        result.loops.push_back(loop);
    }
    return result;
}

BodyShape withoutFace(const BodyShape& shape, int face)
{
    BodyShape result = shape;
    // Later faces move down by one, which matters when several changes are chained by face number.
    result.loops.erase(result.loops.begin() + face);
    return result;
}

BodyShape withFlippedLoop(const BodyShape& shape, int face)
{
    BodyShape result = shape;
    // The loop now runs each edge the same way as its neighbour in a closed shape, so Manifold
    // pairing finds no opposites for it.
    std::reverse(result.loops[static_cast<std::size_t>(face)].begin(),
                 result.loops[static_cast<std::size_t>(face)].end());
    return result;
}

BodyShape withDuplicateVertex(const BodyShape& shape, int face, int corner)
{
    BodyShape result = shape;
    // Refers into the loops, not the points, so it stays valid when the next line makes the point
    // list grow.
    int& index = result.loops[static_cast<std::size_t>(face)][static_cast<std::size_t>(corner)];
    result.points.push_back(result.points[static_cast<std::size_t>(index)]);
    index = static_cast<int>(result.points.size()) - 1;
    return result;
}

BodyShape withBowTie(const BodyShape& shape, int face)
{
    BodyShape result = shape;
    std::vector<int>& loop = result.loops[static_cast<std::size_t>(face)];
    // Needs at least four corners to cross: {0, 4, 6, 2} becomes {0, 6, 4, 2}, while a triangle
    // would only be reversed.
    std::swap(loop[1], loop[2]);
    return result;
}

BodyShape withMovedPoint(const BodyShape& shape, int point, const Vector3& offset)
{
    BodyShape result = shape;
    // Every face using the point moves with it, so faces with more than three corners may no
    // longer be flat.
    result.points[static_cast<std::size_t>(point)] += offset;
    return result;
}

void shapePlane(const BodyShape& shape, int face, Vector3& normal, double& offset)
{
    const std::vector<int>& loop = shape.loops[static_cast<std::size_t>(face)];
    Vector3 sum;
    Vector3 centre;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vector3& p = shape.points[static_cast<std::size_t>(loop[i])];
        const Vector3& q = shape.points[static_cast<std::size_t>(loop[(i + 1) % loop.size()])];
        sum += p.cross(q);
        centre += p;
    }
    normal = sum.normalized();
    centre /= static_cast<double>(loop.size());
    // Chosen so that normal.dot(p) + offset is 0 at the mean of the corners, which shares out the
    // error of a loop that is not quite flat. The unit cube's top gives (0, 0, 1) and -1.
    offset = -normal.dot(centre);
}

double convexSignedDistance(const BodyShape& shape, const Vector3& point)
{
    double largest = -1e300;
    for (std::size_t f = 0; f < shape.loops.size(); ++f) {
        Vector3 n;
        double d = 0;
        shapePlane(shape, static_cast<int>(f), n, d);
        // The largest value decides, as a point is inside only if it lies behind every plane. In
        // the unit cube the centre gives -0.5. The point (2, 2, 0.5) gives 1, its distance from a
        // plane and not the longer one to the cube's edge.
        largest = std::max(largest, n.dot(point) + d);
    }
    return largest;
}

} // namespace solidtest
