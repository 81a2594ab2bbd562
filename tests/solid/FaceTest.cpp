/*
 * Checks the geometry of single faces (plane, area, box, planarity, self-intersection) and the
 * linking of edges when loops are made, swept or deleted. Geometry tests mostly describe points
 * and loops in a BodyShape, let buildBody fill a Body and query its first face. Linking tests
 * mostly create vertices and faces straight in a Body, then check partner rings, counts and
 * isConsistent. The plane and box are stored on the face, so a test that moves a vertex must call
 * invalidate before asking again.
 */
#include "solid/modeler/Face.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Surface.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

// A body of one face (an open body) over the given points, in loop order.
BodyShape singleFace(const std::vector<Vector3>& points)
{
    BodyShape shape;
    shape.points = points;
    shape.loops.emplace_back();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Index i refers to point i, so the loop visits each point once, in the order given. A
        // loop that returns to a vertex needs a BodyShape filled by hand.
        shape.loops[0].push_back(static_cast<int>(i));
    }
    return shape;
}

std::vector<Vector3> planarPolygon(const std::vector<Vector2>& polygon, double z)
{
    std::vector<Vector3> points;
    for (const Vector2& p : polygon) {
        points.push_back({p.x, p.y, z});
    }
    return points;
}

TEST(Face, ComputePlaneGivesUnitNormalOffsetAndArea)
{
    struct Case {
        std::vector<Vector3> points;
        double plane[4];
        double area;
        const char* what;
    };
    // The plane holds a unit normal and an offset d with normal · p + d = 0. The square at z = 3
    // has normal (0, 0, 1), so d = -3. Walked clockwise, all signs flip to (0, 0, -1, 3), while
    // the area stays positive at 4.
    const std::vector<Case> cases = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1, 0}, 0.5, "triangle"},
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, 0, 0}, 0.0, "collinear triangle"},
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {1.5, 1.5, 1.5}},
         {0, 0, 0, 0},
         0.0,
         "collinear pentagon"},
        {{{0, 0, 3}, {2, 0, 3}, {2, 2, 3}, {0, 2, 3}}, {0, 0, 1, -3}, 4.0, "square"},
        {{{0, 2, 3}, {2, 2, 3}, {2, 0, 3}, {0, 0, 3}}, {0, 0, -1, 3}, 4.0, "square, clockwise"},
        {planarPolygon(regularPolygon(6, 1.0), -1), {0, 0, 1, 1}, 3 * std::sqrt(3.0) / 2, "hexagon"},
        {{{5, 0, 0}, {5, 1, 0}, {5, 1, 1}, {5, 0.5, 1.5}, {5, 0, 1}}, {1, 0, 0, -5}, 1.25, "pentagon"},
    };
    for (const Case& c : cases) {
        Body body;
        buildBody(body, singleFace(c.points));
        Face* face = body.faces;
        const double area = face->computePlane();
        EXPECT_NEAR(area, c.area, 1e-12) << c.what;
        // Collinear loops store a plane too, with four zero coefficients, so a stored plane does
        // not prove that the face has a usable normal.
        ASSERT_TRUE(face->plane) << c.what;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(face->plane[i], c.plane[i], 1e-12) << c.what << ", coefficient " << i;
        }
    }
}

TEST(Face, FourEdgesUseTheDiagonalsAndNewellAveragesAWarpedLoop)
{
    // A warped quadrilateral: the diagonals' cross product, not any three corners, gives the normal.
    Body body;
    // The diagonals are (1, 1, 0) and (-1, 1, 0), whose cross product (0, 0, 2) gives the normal
    // +z. The corner heights 0, 0.2, 0, 0.2 average 0.1, so each corner lies 0.1 from the plane:
    // outside a tolerance of 1e-6, inside 0.11.
    buildBody(body, singleFace({{0, 0, 0}, {1, 0, 0.2}, {1, 1, 0}, {0, 1, 0.2}}));
    body.faces->computePlane();
    EXPECT_NEAR(body.faces->plane[0], 0.0, 1e-12);
    EXPECT_NEAR(body.faces->plane[1], 0.0, 1e-12);
    EXPECT_NEAR(body.faces->plane[2], 1.0, 1e-12);
    EXPECT_NEAR(body.faces->plane[3], -0.1, 1e-12); // through the mean of the corners
    EXPECT_FALSE(body.faces->isPlanar(1e-6));
    EXPECT_TRUE(body.faces->isPlanar(0.11));
}

TEST(Face, BoxIsTheGrownLoopExtentAndEmptyWithoutEdges)
{
    Body body;
    buildBody(body, singleFace({{1, 2, 3}, {4, 2, 3}, {4, 6, 3}}));
    body.faces->computeBox();
    // Three minima come first, then three maxima, each pushed outwards by 1e-5. The flat triangle
    // at z = 3 therefore still gets a box with some thickness in z.
    const double expected[6] = {1 - 1e-5, 2 - 1e-5, 3 - 1e-5, 4 + 1e-5, 6 + 1e-5, 3 + 1e-5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(body.faces->box[i], expected[i]) << i;
    }
    Face empty;
    empty.computeBox();
    // With no edges the minimum stays above the maximum, an inverted box that contains no point.
    EXPECT_EQ(empty.box[0], 1e30);
    EXPECT_EQ(empty.box[3], -1e30);
    body.faces->invalidate();
    EXPECT_FALSE(body.faces->box);
    EXPECT_FALSE(body.faces->plane);
    EXPECT_EQ(body.faces->boxBounds()[3], 4 + 1e-5); // recomputed on demand
}

TEST(Face, PlanarityTolerance)
{
    Body body;
    const BuiltBody built =
        buildBody(body, singleFace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 3, 0}, {0, 2, 0}}));
    Face* face = body.faces;
    EXPECT_TRUE(face->isPlanar(1e-6));
    // Writing the coordinate directly tells the face nothing, hence the invalidate call after each
    // move. A lift of 5e-7 stays within the tolerance of 1e-6, and 1e-4 exceeds it.
    built.vertices[3]->point.z = 5e-7;
    face->invalidate();
    EXPECT_TRUE(face->isPlanar(1e-6));
    built.vertices[3]->point.z = 1e-4;
    face->invalidate();
    EXPECT_FALSE(face->isPlanar(1e-6));
    Body line;
    buildBody(line, singleFace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    EXPECT_FALSE(line.faces->isPlanar(1.0)); // no unit normal
}

TEST(Face, MakeLoopKinds)
{
    struct Case {
        int kind;
        std::vector<int> order; // corner indices of the loop from `edges`
        unsigned faces;
    };
    // Kind 0 keeps the corner order, kind 1 walks it backwards from the same first corner, and
    // kind 2 keeps the order and adds a back face, which makes two faces.
    const Case cases[] = {{0, {0, 1, 2, 3}, 1}, {1, {0, 3, 2, 1}, 1}, {2, {0, 1, 2, 3}, 2}};
    for (const Case& c : cases) {
        Body body;
        Vertex* v[4];
        for (int i = 3; i >= 0; --i) {
            // Corners 0 to 3 become (0, 0), (1, 0), (1, 1) and (0, 1), counter-clockwise seen from
            // +z. The normal checks for kind 2 depend on this order.
            v[i] = new Vertex({i == 1 || i == 2 ? 1.0 : 0.0, i >= 2 ? 1.0 : 0.0, 0}, &body);
        }
        Face* face = new Face();
        Edge* out[4] = {};
        // A null partner array means there are no rings to join. The out array receives the new
        // edges in loop order, and the returned edge is the one the face starts from.
        Edge* first = face->makeLoop(v, nullptr, c.kind, &body, out);
        EXPECT_TRUE(isConsistent(body)) << c.kind;
        EXPECT_EQ(body.faces, face);
        EXPECT_EQ(body.faceCount(), c.faces);
        EXPECT_EQ(face->edges, first);
        const std::vector<Edge*> loop = loopOf(face);
        ASSERT_EQ(loop.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(loop[i]->vertex, v[c.order[i]]) << "kind " << c.kind << ", position " << i;
            EXPECT_EQ(out[i], loop[i]);
        }
        if (c.kind == 2) {
            Face* back = face->next;
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->edges, first->partner);
            for (Edge* e : loop) {
                EXPECT_EQ(e->ringSize(), 2u);
                EXPECT_EQ(e->partner->face, back);
                // Partners run in opposite directions: if e goes from corner 0 to corner 1, its
                // partner on the back face starts at corner 1.
                EXPECT_EQ(e->partner->vertex, e->next->vertex);
            }
            EXPECT_NEAR(face->normal().z, 1.0, 1e-12);
            EXPECT_NEAR(back->normal().z, -1.0, 1e-12);
        } else {
            for (Edge* e : loop) {
                // An edge without neighbours is its own partner, a ring of one, so following
                // partner never meets null here.
                EXPECT_EQ(e->partner, e);
            }
        }
    }
}

TEST(Face, MakeLoopJoinsTheGivenPartnerRings)
{
    Body body;
    Vertex* v[4];
    for (int i = 3; i >= 0; --i) {
        // The corners lie on one line, which gives no usable normal. That does not matter here, as
        // only the links are checked.
        v[i] = new Vertex({static_cast<double>(i), 0, 0}, &body);
    }
    Face* first = new Face();
    Edge* firstEdges[4];
    first->makeLoop(v, nullptr, 0, &body, firstEdges);
    Face* second = new Face();
    Edge* secondEdges[4];
    // Each entry names an existing edge whose ring the new edge at that position joins. Null
    // entries join nothing, so firstEdges[1] stays alone while firstEdges[2] ends in a ring of
    // two.
    Edge* partners[4] = {firstEdges[0], nullptr, firstEdges[2], nullptr};
    second->makeLoop(v, partners, 1, &body, secondEdges);
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(firstEdges[0]->isInRingOf(second->edges));
    EXPECT_EQ(firstEdges[1]->partner, firstEdges[1]);
    EXPECT_EQ(firstEdges[2]->ringSize(), 2u);
}

TEST(Face, FourCornerConstructorMakesATwoSidedQuadrilateral)
{
    Body body;
    Face* front = new Face({0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, &body);
    EXPECT_TRUE(isConsistent(body));
    EXPECT_EQ(body.faces, front);
    ASSERT_NE(front->next, nullptr);
    EXPECT_EQ(front->next->next, nullptr);
    // Front and back use the same four vertices, so the second face adds none.
    EXPECT_EQ(body.vertexCount(), 4u);
    const std::vector<Vector3> corners = loopPoints(front);
    EXPECT_EQ(corners, (std::vector<Vector3>{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}));
    EXPECT_NEAR(front->computePlane(), 2.0, 1e-12);
    EXPECT_NEAR(front->next->computePlane(), 2.0, 1e-12);
    EXPECT_NEAR(front->next->plane[2], -1.0, 1e-12);
}

TEST(Face, SweepBuildsSideFacesPartneredAllRound)
{
    Body body;
    Face* front = new Face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, &body);
    // A sheared, scaled lift: any regular transform will do.
    front->sweep({1, 0, 0.5, 0, 0, 2, 0, 1, 0, 0, 3, 0}, &body);
    EXPECT_TRUE(isConsistent(body));
    // The two original faces remain and each of the four edges adds a side face, giving six. The
    // four moved corners are new vertices beside the four old ones, giving eight.
    EXPECT_EQ(body.faceCount(), 6u);
    EXPECT_EQ(body.vertexCount(), 8u);
    EXPECT_TRUE(isClosedManifold(body));
    // The moved face lies at the image of its corners.
    const std::vector<Vector3> moved = loopPoints(front);
    EXPECT_EQ(moved[0], Vector3(0, 1, 0));
    EXPECT_EQ(moved[2], Vector3(1, 3, 0));
}

TEST(Face, SweepWithCoplanarColumnsRaises12AndChangesNothing)
{
    Body body;
    Face* front = new Face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, &body);
    try {
        // The first two columns are both (1, 0, 0), so the transform flattens space and has no
        // inverse. The counts below must still be those the constructor left.
        front->sweep({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5}, &body);
        FAIL() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eBadTransform);
    }
    EXPECT_EQ(body.faceCount(), 2u);
    EXPECT_EQ(body.vertexCount(), 4u);
    EXPECT_TRUE(isConsistent(body));
}

TEST(Face, DeleteEdgesTakesTheLoopOutOfItsRings)
{
    Body body;
    const BuiltBody built = buildBody(body, cubeShape());
    Face* top = built.faces[5];
    struct Marker : Surface {
        Surface* clone() const override { return new Marker(); }
    };
    auto* surface = new Marker();
    body.surfaces = surface;
    top->surface = surface;
    // The plane and surface are set beforehand, so the checks after deleteEdges show that it
    // cleared them rather than that they were never there.
    top->computePlane();
    top->deleteEdges();
    EXPECT_EQ(top->edges, nullptr);
    EXPECT_EQ(top->surface, nullptr);
    EXPECT_FALSE(top->plane);
    EXPECT_EQ(top->edgeCount(), 0u);
    EXPECT_TRUE(isConsistent(body));
    int lone = 0;
    for (const Edge* e : edgesOf(body)) {
        // The top shared one edge with each of its four neighbours. Once its loop is gone, those
        // four edges must be closed into rings of one, not left pointing at deleted edges.
        lone += e->partner == e ? 1 : 0;
    }
    EXPECT_EQ(lone, 4);
    top->deleteEdges(); // an edgeless face is left alone
    EXPECT_EQ(top->edges, nullptr);
}

TEST(Face, SelfIntersection)
{
    struct Case {
        std::vector<Vector3> points;
        std::vector<int> loop;
        bool expected;
        const char* what;
    };
    // The loop lists indices into points, so reordering them changes the shape. The bow-tie 0, 2,
    // 1, 3 runs along both diagonals of the square, which cross at (2, 2). A loop that is not
    // planar also answers true, so true does not always mean that edges cross.
    const std::vector<Case> cases = {
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {0, 1, 2, 3}, false, "square"},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {0, 2, 1, 3}, true, "bow-tie"},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {3, 4, 0}, {2, 0, 0}, {1, 4, 0}, {0, 4, 0}},
         {0, 1, 2, 3, 4, 5, 6},
         true,
         "a vertex on another edge"},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {3, 4, 0}, {2, 0.01, 0}, {1, 4, 0}, {0, 4, 0}},
         {0, 1, 2, 3, 4, 5, 6},
         false,
         "a notch short of the edge"},
        // A triangular hole whose corner lies on the outer boundary at vertex 1: the loop passes
        // there twice, and the two corners take separate sectors.
        {{{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}},
         {0, 1, 2, 3, 1, 4, 5, 6},
         false,
         "twice through one vertex, corners apart"},
        // Two triangles joined at a vertex: each pass arrives from one lobe and leaves into the
        // other, so the corners overlap.
        {{{0, 0, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}},
         {0, 1, 2, 0, 3, 4},
         true,
         "twice through one vertex, corners overlapping"},
        // Outer square with a square hole joined by a bridge pair (0 -> 4, 4 -> 0).
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}},
         {0, 1, 2, 3, 0, 4, 5, 6, 7, 4},
         false,
         "bridged hole"},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}},
         {0, 1, 2, 3, 0, 2},
         true,
         "a spike along the diagonal"},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 1e-3}, {0, 4, 0}}, {0, 1, 2, 3}, true, "not planar"},
        {{{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 1, 1.5}, {0, 2, 0}},
         {0, 1, 2, 3, 4},
         false,
         "non-convex, x plane"},
    };
    for (const Case& c : cases) {
        BodyShape shape;
        shape.points = c.points;
        // Repeated indices are kept as given, which lets a loop pass twice through one vertex, as
        // the bridged hole does with 0 and 4.
        shape.loops = {c.loop};
        Body body;
        buildBody(body, shape);
        EXPECT_EQ(body.faces->isSelfIntersecting(), c.expected) << c.what;
    }
}

TEST(Face, SentinelIsEdgelessWithTheEmptyBox)
{
    const Face* sentinel = sentinelFace();
    // Both calls must return the same object, so the sentinel can be recognised by comparing
    // pointers.
    EXPECT_EQ(sentinel, sentinelFace());
    EXPECT_EQ(sentinel->edges, nullptr);
    EXPECT_EQ(sentinel->color, 0u);
    ASSERT_TRUE(sentinel->box);
    EXPECT_EQ(sentinel->box[0], 1e30);
    EXPECT_EQ(sentinel->box[3], -1e30);
}

} // namespace
