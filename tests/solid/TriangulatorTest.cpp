/*
 * Tests the splitting of faces into triangles, first as a plain stream of triangles and then as a
 * change to a body. For the stream, a list of points becomes a one-face body, the triangulator
 * hands each triangle's edges to a recording callback, and their vertices are turned back into
 * point indices. Small faces are compared with exact lists; larger and random ones are judged by
 * triangle count, orientation and total area. The body tests then check that split faces stay
 * linked to each other and keep colour, marks and volume.
 */
#include "solid/modeler/Triangulator.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/OutputTriangleCallback.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/BooleanCases.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

using Triangle = std::array<int, 3>;

// Records each triangle as the indices (in the description) of its three corners' vertices.
struct Recorder : OutputTriangleCallback {
    // Must be filled before the run: at() throws for a vertex that is not in the map.
    std::map<const Vertex*, int> index;
    std::vector<Triangle> triangles;

    void outputTriangle(Edge* const* edges, int count) override
    {
        // A failed ASSERT returns from this method, so a call with another count records nothing
        // and edges[2] is not read.
        ASSERT_EQ(count, 3);
        triangles.push_back(
            {index.at(edges[0]->vertex), index.at(edges[1]->vertex), index.at(edges[2]->vertex)});
    }
};

// A one-face body from points in the plane z = 0 (or any points) and its loop of indices.
struct Polygon {
    // Holds the entities that the pointers in `built` refer to, so those pointers are good only
    // while the body keeps them.
    Body body;
    BuiltBody built;

    Polygon(const std::vector<Vector3>& points, const std::vector<int>& loop)
    {
        BodyShape shape;
        shape.points = points;
        shape.loops = {loop};
        built = buildBody(body, shape);
    }

    Face* face() const { return built.faces.front(); }

    std::vector<Triangle> triangulated() const
    {
        Recorder recorder;
        for (std::size_t i = 0; i < built.vertices.size(); ++i) {
            // A vertex the loop passes twice has one entry, so both of its corners are recorded
            // under the same number.
            recorder.index[built.vertices[i]] = static_cast<int>(i);
        }
        Triangulator triangulator;
        triangulator.run(face(), &recorder);
        return recorder.triangles;
    }
};

std::vector<int> sequence(int n)
{
    std::vector<int> loop;
    for (int i = 0; i < n; ++i) {
        loop.push_back(i);
    }
    return loop;
}

std::vector<Vector3> flat(const std::vector<Vector2>& points)
{
    std::vector<Vector3> out;
    for (const Vector2& p : points) {
        out.push_back({p.x, p.y, 0});
    }
    return out;
}

TEST(Triangulator, OrdersOfTheSmallAndRegularFaces)
{
    const struct {
        const char* name;
        std::vector<Vector2> points;
        // Compared as they stand, so both the order of the triangles and the corner each one
        // starts from count: {1, 2, 0} would not match {0, 1, 2}. In the dart, corner 2 at (1, 1)
        // is reflex and the diagonal 1 - 3 would run outside the face, which leaves 2 - 0 as the
        // only split.
        std::vector<Triangle> expected;
    } cases[] = {
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
        {"square, split from the first edge's corner",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {{0, 1, 2}, {2, 3, 0}}},
        {"dart, split from its reflex corner", {{0, 0}, {4, 0}, {1, 1}, {0, 4}}, {{2, 3, 0}, {0, 1, 2}}},
        {"convex hexagon", regularPolygon(6, 1.0), {{5, 0, 1}, {5, 1, 2}, {4, 5, 2}, {4, 2, 3}}},
        // The flat corner 3 first loses the ear before it; the quadrilateral left is a strip.
        {"pentagon with a flat corner",
         {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {0, 2}},
         {{1, 2, 3}, {4, 0, 1}, {4, 1, 3}}},
        // One reflex corner (3): ears clipped before it until it turns convex, then a strip.
        {"L-shaped hexagon",
         {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
         {{1, 2, 3}, {0, 1, 3}, {3, 4, 5}, {3, 5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Polygon polygon(flat(c.points), sequence(static_cast<int>(c.points.size())));
        EXPECT_EQ(polygon.triangulated(), c.expected);
    }
}

TEST(Triangulator, NullCallbackRaises47)
{
    // The face itself is a valid triangle, so the missing callback is the one thing that can raise
    // the code.
    const Polygon polygon(flat({{0, 0}, {1, 0}, {0, 1}}), {0, 1, 2});
    Triangulator triangulator;
    try {
        triangulator.run(polygon.face(), nullptr);
        ADD_FAILURE() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eCallbackObjectPointerIsNull);
    }
}

// The triangles' signed areas about the face's normal (twice the area each).
std::vector<double> signedAreas(const Polygon& polygon, const std::vector<Triangle>& triangles,
                                const Vector3& normal)
{
    std::vector<double> areas;
    for (const Triangle& t : triangles) {
        const Vector3& a = polygon.built.vertices[static_cast<std::size_t>(t[0])]->point;
        const Vector3& b = polygon.built.vertices[static_cast<std::size_t>(t[1])]->point;
        const Vector3& c = polygon.built.vertices[static_cast<std::size_t>(t[2])]->point;
        // Positive when the triangle turns counter-clockwise seen against the normal. For (0, 0),
        // (1, 0), (1, 1) and normal +z this gives 1, twice the area of 0.5; the reverse order
        // gives -1.
        areas.push_back((b - a).cross(c - a).dot(normal));
    }
    return areas;
}

TEST(Triangulator, BridgedHoleGetsEachDiagonalInTheCornerThatHoldsIt)
{
    // A 4 x 4 square with a 2 x 2 hole, bridged from corner 3 to the hole's corner 5: both pass
    // twice round the loop.
    const std::vector<Vector3> points =
        flat({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {1, 3}, {3, 3}, {3, 1}});
    // The outer corners run counter-clockwise and the hole's 5, 6, 7, 4 clockwise, so the material
    // lies to the left of every edge, the bridge's two passes included.
    const std::vector<int> loop = {0, 1, 2, 3, 5, 6, 7, 4, 5, 3};
    const Polygon polygon(points, loop);
    const std::vector<Triangle> triangles = polygon.triangulated();
    // Repeated corners count each time: 10 corners give 8 triangles although there are only 8
    // vertices.
    ASSERT_EQ(triangles.size(), loop.size() - 2);
    double sum = 0;
    for (double area : signedAreas(polygon, triangles, {0, 0, 1})) {
        // The margin also rejects slivers of no area, such as one laid along the two passes of the
        // bridge.
        EXPECT_GT(area, 1e-9);
        sum += area / 2;
    }
    // The square's 16 less the hole's 4. A diagonal attached to the wrong pass of corner 3 or 5
    // can reverse or overlap triangles, which the signs and this sum are there to show.
    EXPECT_NEAR(sum, 12.0, 1e-12);
    EXPECT_NE(polygon.built.vertices[3]->flags & EntityFlags::kVertexRepeated, 0u);
    EXPECT_NE(polygon.built.vertices[5]->flags & EntityFlags::kVertexRepeated, 0u);
    EXPECT_EQ(polygon.built.vertices[0]->flags & EntityFlags::kVertexRepeated, 0u);
}

TEST(BodyTriangulate, TriangleStaysAndSquareBecomesTwoPairedTriangles)
{
    {
        Polygon triangle(flat({{0, 0}, {1, 0}, {0, 1}}), {0, 1, 2});
        // Keeping the pointer shows that a triangle's loop is left in place, not merely rebuilt
        // with the same shape.
        Edge* const first = triangle.face()->edges;
        triangle.body.triangulate(triangle.face());
        EXPECT_EQ(triangle.body.faceCount(), 1u);
        EXPECT_EQ(triangle.face()->edges, first);
    }
    Polygon square(flat({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {0, 1, 2, 3});
    // Set before the split, so that the new face and both halves of the diagonal can be seen to
    // inherit it.
    square.face()->color = 7;
    square.body.triangulate(square.face());
    ASSERT_EQ(square.body.faceCount(), 2u);
    EXPECT_TRUE(isConsistent(square.body));
    std::size_t diagonals = 0;
    for (Face* f : facesOf(square.body)) {
        EXPECT_EQ(f->edgeCount(), 3u);
        EXPECT_EQ(f->color, 7u);
        for (Edge* e : loopOf(f)) {
            if ((e->flags & EntityFlags::kEdgeApproximating) != 0) {
                ++diagonals;
                EXPECT_EQ(e->color, 7u);
                // The two halves of the diagonal 0 - 2 are partners.
                EXPECT_TRUE(e->isManifold());
                // An edge ends where its next one starts, so a partner starting there runs the
                // same segment the other way.
                EXPECT_EQ(e->partner->vertex, e->next->vertex);
            }
        }
    }
    // One diagonal, counted once from each of its two triangles. The square's four outer edges
    // must not carry the mark.
    EXPECT_EQ(diagonals, 2u);
}

TEST(BodyTriangulate, CollinearFaceEmitsNothingAndStaysAsItWas)
{
    // Five corners would give three triangles in a proper polygon, but here every possible
    // triangle has zero area.
    Polygon line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, sequence(5));
    const std::vector<Vector3> before = loopPoints(line.face());
    EXPECT_TRUE(line.triangulated().empty());
    line.body.triangulate(line.face());
    EXPECT_EQ(line.body.faceCount(), 1u);
    // Compares the points in loop order, so a loop that merely started at another corner would
    // fail too.
    EXPECT_EQ(loopPoints(line.face()), before);
    EXPECT_TRUE(isConsistent(line.body));
}

TEST(BodyTriangulate, RemovableEdgesBecomeApproximatingRoundTheirRing)
{
    Body body;
    buildBody(body, cubeShape());
    Face* top = nullptr;
    for (Face* f : facesOf(body)) {
        // Of the cube's six unit normals only the top's has z above 0.5.
        if (f->normal().z > 0.5) {
            top = f;
        }
    }
    Edge* marked = top->edges;
    marked->flags |= EntityFlags::kEdgeRemovable;
    // Each cube edge has two halves, so this marks the whole ring. The partner lies on a side face
    // that is not triangulated, yet its mark has to change as well.
    marked->partner->flags |= EntityFlags::kEdgeRemovable;
    body.triangulate(top);
    // Comparing under the whole mask demands that the approximating mark is the only one of the
    // group left, not just that it was added.
    EXPECT_EQ(marked->flags & EntityFlags::kEdgeMarks, EntityFlags::kEdgeApproximating);
    EXPECT_EQ(marked->partner->flags & EntityFlags::kEdgeMarks, EntityFlags::kEdgeApproximating);
    EXPECT_TRUE(body.checkNewBody());
}

// Random simple polygons in the plane z = 0. A star about the origin: every angular gap under a
// half turn keeps it simple (and counter-clockwise).
std::vector<Vector2> starPolygon(std::mt19937& random, int n)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vector2> points;
    for (int i = 0; i < n; ++i) {
        // Each point stays within the first 0.8 of its own step, so the angles always increase.
        // For n = 5 the step is 72 degrees and gaps lie between 14.4 and 129.6 degrees; with n = 3
        // a gap could pass a half turn.
        const double a = 2 * std::numbers::pi * (i + 0.8 * unit(random)) / n;
        const double r = 0.3 + unit(random);
        points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return points;
}

double cross2(const Vector2& o, const Vector2& a, const Vector2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool segmentsCross(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d)
{
    // Each segment must have the other's ends strictly on opposite sides. Ends that only touch
    // give a product of 0 and do not count as a crossing.
    return cross2(a, b, c) * cross2(a, b, d) < 0 && cross2(c, d, a) * cross2(c, d, b) < 0;
}

// Random points put in an order without crossings by 2-opt moves (each removes one crossing and
// shortens the loop, so the moves end).
std::vector<Vector2> twoOptPolygon(std::mt19937& random, int n)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vector2> points;
    for (int i = 0; i < n; ++i) {
        points.push_back({unit(random), unit(random)});
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < n && !changed; ++i) {
            for (int j = i + 2; j < n && !changed; ++j) {
                // The last edge runs back to point 0 and so shares a corner with the first, like
                // the neighbours that starting j at i + 2 leaves out.
                if (i == 0 && j == n - 1) {
                    continue;
                }
                const std::size_t ui = static_cast<std::size_t>(i);
                const std::size_t uj = static_cast<std::size_t>(j);
                // Only j needs the wrap: j is at least i + 2 and below n, so i + 1 stays inside
                // the list.
                if (segmentsCross(points[ui], points[ui + 1], points[uj], points[(uj + 1) % points.size()])) {
                    // Reversing points i + 1 to j replaces the two crossing edges by i - j and (i
                    // + 1) - (j + 1). With i = 0 and j = 2 the order 0 1 2 3 becomes 0 2 1 3.
                    std::reverse(points.begin() + i + 1, points.begin() + j + 1);
                    // Ends both loops and starts the scan again, since the new edges may cross
                    // ones already checked.
                    changed = true;
                }
            }
        }
    }
    double area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Sums twice the signed area; only its sign is used, to turn a clockwise loop round.
        area += cross2({0, 0}, points[i], points[(i + 1) % points.size()]);
    }
    if (area < 0) {
        std::reverse(points.begin(), points.end());
    }
    return points;
}

// The three checks work together: the count shows no corner was dropped, the signs catch a
// reversed triangle, and the sum catches area lost or covered twice. The tolerance scales with the
// area.
void expectTriangulatedExactly(const Polygon& polygon, const Vector3& normal, double area)
{
    const std::vector<Triangle> triangles = polygon.triangulated();
    ASSERT_EQ(triangles.size(), polygon.face()->edgeCount() - 2);
    double sum = 0;
    for (double twice : signedAreas(polygon, triangles, normal)) {
        EXPECT_GT(twice, 0.0);
        sum += twice / 2;
    }
    EXPECT_NEAR(sum, area, 1e-9 * area);
}

TEST(Triangulator, RandomSimplePolygonsGiveNMinusTwoPositiveTrianglesCoveringThem)
{
    // The fixed seed repeats the same run, so the index in a failure's trace leads back to its
    // polygon.
    std::mt19937 random(43);
    // The environment variable scales the run: 10 gives 500 polygons, and without it 60 are tried.
    const int polygons = std::getenv("TESSALINE_MODELER_PAIRS") != nullptr
                             ? 50 * std::atoi(std::getenv("TESSALINE_MODELER_PAIRS"))
                             : 60;
    for (int i = 0; i < polygons; ++i) {
        SCOPED_TRACE(i);
        // From 5 to 44 corners; five or more also keeps the star's gaps under a half turn.
        const int n = 5 + static_cast<int>(random() % 40);
        const std::vector<Vector2> points = i % 2 == 0 ? starPolygon(random, n) : twoOptPolygon(random, n);
        const Polygon polygon(flat(points), sequence(n));
        const double area = polygon.face()->computePlane();
        expectTriangulatedExactly(polygon, polygon.face()->normal(), area);
    }
}

TEST(Triangulator, FacesOfBooleanResultsWithHolesAreCoveredExactly)
{
    // The box minus prisms: its top and bottom are faces with bridged holes (and sides split where
    // the bridges end have five edges).
    Body box;
    Body::box(box, {0, 0, 0}, {100, 100, 20});
    for (const BodyShape& prism : prismsThroughBox(4, 3, 3.0, 5)) {
        Body tool;
        buildBody(tool, prism);
        box.subtract(tool);
    }
    int holed = 0;
    for (Face* f : facesOf(box)) {
        const unsigned n = f->edgeCount();
        if (n <= 4) {
            continue;
        }
        // Side faces with more than four edges are still triangulated below but not counted here.
        holed += std::abs(f->normal().z) > 0.5 ? 1 : 0;
        Recorder recorder;
        std::vector<Vertex*> order;
        for (Vertex* v : verticesOf(box)) {
            // The index is the vertex's place in `order`, taken before the push, so a recorded
            // number leads straight back to its point.
            recorder.index[v] = static_cast<int>(order.size());
            order.push_back(v);
        }
        Triangulator triangulator;
        triangulator.run(f, &recorder);
        // No extra term for holes is needed, because the edge count includes both passes of every
        // bridge.
        ASSERT_EQ(recorder.triangles.size(), n - 2);
        const Vector3 normal = f->normal();
        double sum = 0;
        for (const Triangle& t : recorder.triangles) {
            const Vector3& a = order[static_cast<std::size_t>(t[0])]->point;
            const Vector3& b = order[static_cast<std::size_t>(t[1])]->point;
            const Vector3& c = order[static_cast<std::size_t>(t[2])]->point;
            const double twice = (b - a).cross(c - a).dot(normal);
            EXPECT_GT(twice, 0.0);
            sum += twice / 2;
        }
        const double area = f->computePlane();
        EXPECT_NEAR(sum, area, 1e-9 * area);
    }
    // Guards the test itself: without large top and bottom faces the loop could pass having
    // checked no holes.
    EXPECT_EQ(holed, 2);
}

void triangulateEveryFace(Body& body)
{
    // The range is evaluated once, before the first split. A triangle that is visited again is
    // left alone.
    for (Face* f : facesOf(body)) {
        body.triangulate(f);
    }
}

TEST(BodyTriangulate, WholeBodiesStayClosedValidAndKeepTheirVolume)
{
    std::vector<Body> bodies(4);
    buildBody(bodies[0], prismShape(regularPolygon(12, 2.0), 0, 1));
    buildBody(bodies[1], caseCStars(3)[0]);
    Body::box(bodies[2], {0, 0, 0}, {3, 3, 3});
    Body hole;
    // The tool starts at z = -1, below the box, so its end does not lie in the plane of the box's
    // bottom.
    Body::box(hole, {1, 1, -1}, {1, 1, 5});
    bodies[2].subtract(hole);
    buildBody(bodies[3], caseACube());
    Body turned;
    buildBody(turned, caseATurnedCube());
    bodies[3].unite(turned);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        Body& body = bodies[i];
        // Taken before the split: diagonals lie inside flat faces, so the enclosed volume must not
        // change.
        const double volume = body.volume();
        triangulateEveryFace(body);
        EXPECT_TRUE(isConsistent(body));
        EXPECT_TRUE(isClosedManifold(body));
        for (Face* f : facesOf(body)) {
            EXPECT_EQ(f->edgeCount(), 3u);
        }
        EXPECT_NEAR(body.volume(), volume, 1e-9 * volume);
        EXPECT_TRUE(body.checkNewBody());
    }
}

} // namespace
