/*
 * Runs the body check on sound shapes and on bodies damaged in their geometry, links, flags or
 * cached box, and compares the verdict with the expected one. Most tests go through
 * Body::checkNewBody, which reports failure as false; a few drive BodyChecker or
 * Edge::orderPartners directly, where failure is a thrown ErrorCode. The check can change the
 * body: it replaces a stale cached box and reorders partner rings. A nesting counter makes a check
 * inside another one accept at once, so it has to return to zero after each outer check.
 */
#include "solid/modeler/BodyChecker.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

// Turns the loops one at a time, each pass working on the result of the last. With all of them
// reversed the shape is still closed, but its normals point inward.
BodyShape allFlipped(BodyShape shape)
{
    for (std::size_t f = 0; f < shape.loops.size(); ++f) {
        shape = withFlippedLoop(shape, static_cast<int>(f));
    }
    return shape;
}

// Two cubes sharing the edge x = 1, y = 1 (a ring of four edges on it).
BodyShape cubesSharingAnEdge()
{
    // The cubes must use the same points along the common edge; pairing by whole segment can then
    // link all four sides into one ring.
    return withSharedPoints(combined(cubeShape(), cubeShape({1, 1, 0}, {2, 2, 1})));
}

// The ring of the shared edge of cubesSharingAnEdge, from its edge in face `first`.
Edge* sharedEdgeIn(const BuiltBody& built, int face)
{
    for (Edge* e : loopOf(built.faces[static_cast<std::size_t>(face)])) {
        const Vector3 a = e->vertex->point;
        const Vector3 b = e->next->vertex->point;
        // Exact comparison works because the cubes' corners are whole numbers. Both ends are
        // tested alike, so the edge is found whichever way the face runs along it.
        if (a.x == 1 && a.y == 1 && b.x == 1 && b.y == 1) {
            return e;
        }
    }
    return nullptr;
}

// The body is built by a function rather than given as a shape, so that a case can also damage
// links, flags or the cached box after building.
struct CheckCase {
    const char* what;
    std::function<void(Body&)> build;
    bool expected;
};

TEST(BodyChecker, AcceptsWellFormedBodiesAndRefusesBrokenOnes)
{
    const std::vector<CheckCase> cases = {
        {"empty body", [](Body&) {}, true},
        {"tetrahedron", [](Body& b) { buildBody(b, tetrahedronShape()); }, true},
        {"cube", [](Body& b) { buildBody(b, cubeShape()); }, true},
        {"box body",
         [](Body& b) {
             Body::box(b, {1, 2, 3}, {-1, 2, 0.5});
         },
         true},
        {"prism", [](Body& b) { buildBody(b, prismShape(regularPolygon(12, 2), 0, 1)); }, true},
        {"open cube", [](Body& b) { buildBody(b, withoutFace(cubeShape(), 2)); }, false},
        {"inward loops", [](Body& b) { buildBody(b, allFlipped(cubeShape())); }, false},
        {"inward loops, negated",
         [](Body& b) {
             buildBody(b, allFlipped(cubeShape()));
             // The flag reverses which way the loops are expected to run, so the inward loops
             // refused in the case before are right here.
             b.flags |= EntityFlags::kBodyNegated;
         },
         true},
        {"outward loops, negated",
         [](Body& b) {
             buildBody(b, cubeShape());
             b.flags |= EntityFlags::kBodyNegated;
         },
         false},
        {"two vertices 1e-7 apart",
         [](Body& b) {
             // The fourth and fifth points, (1, 1) and (1, 1 + 1e-7), differ only by 1e-7 in y,
             // which is too close for two separate vertices.
             BodyShape shape = prismShape({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 1 + 1e-7}, {0, 1}}, 0, 1);
             buildBody(b, shape);
         },
         false},
        {"a face with too few vertices and no partner",
         [](Body& b) {
             BodyShape shape = cubeShape();
             shape.loops.push_back({0, 1});
             buildBody(b, shape);
         },
         false},
        {"an unused vertex",
         [](Body& b) {
             BodyShape shape = cubeShape();
             shape.points.push_back({5, 5, 5});
             buildBody(b, shape);
         },
         false},
        {"stale cached box",
         [](Body& b) {
             buildBody(b, cubeShape());
             // This call fills the cache. The points are then moved by hand, which leaves the
             // stored box 0.5 behind them in x.
             b.boundingBox(1e-5);
             for (Vertex* v : verticesOf(b)) {
                 v->point.x += 0.5;
             }
         },
         false},
        {"ring of three",
         [](Body& b) {
             BodyShape shape = cubeShape();
             shape.points.push_back({0.5, -1, 0.5});
             // Index 8 is the point just added. The triangle joins the two cube faces already on
             // the segment 0 to 1, which makes three sides there.
             shape.loops.push_back({0, 1, 8});
             buildBody(b, shape, Pairing::WholeSegment);
         },
         false},
        {"ring of four, alternating",
         [](Body& b) { buildBody(b, cubesSharingAnEdge(), Pairing::WholeSegment); }, true},
        // Broken links are refused before anything walks them (a ring that never returns would
        // otherwise be walked for ever).
        {"a partner ring that does not return",
         [](Body& b) {
             const BuiltBody built = buildBody(b, cubeShape());
             built.faces[0]->edges->partner = built.faces[5]->edges;
         },
         false},
        {"a null partner",
         [](Body& b) {
             const BuiltBody built = buildBody(b, cubeShape());
             built.faces[2]->edges->partner = nullptr;
         },
         false},
        {"a loop whose back links are broken",
         [](Body& b) {
             const BuiltBody built = buildBody(b, cubeShape());
             built.faces[3]->edges->prev = nullptr;
         },
         false},
        {"two faces exactly opposite round an edge",
         [](Body& b) {
             // A cube with a flat fin: two triangles back to back on the top edge 4 -> 5.
             BodyShape shape = cubeShape();
             shape.points.push_back({0.5, -1, 1});
             shape.loops.push_back({4, 5, 8});
             // The fin lies in the plane z = 1 of the top face, on the other side of the edge. The
             // ring has four members, so an even count alone is not enough to pass.
             shape.loops.push_back({5, 4, 8});
             buildBody(b, shape, Pairing::WholeSegment);
         },
         false},
    };
    for (const CheckCase& c : cases) {
        Body body;
        c.build(body);
        EXPECT_EQ(body.checkNewBody(), c.expected) << c.what;
        // This must hold after refused bodies too: a count left above zero would make the cases
        // that follow pass unchecked.
        EXPECT_EQ(BodyChecker::nestingCounter(), 0) << c.what;
    }
}

TEST(BodyChecker, VertexSpacingWindow)
{
    for (const auto& [offset, apart] : {std::pair{1e-7, false}, std::pair{2e-6, true}}) {
        Body body;
        BodyShape shape = cubeShape();
        // A ninth vertex beside the corner at the origin. No loop uses it, which checkNewBody
        // would refuse by itself, so the spacing step is called directly.
        shape.points.push_back({offset, 0, 0});
        buildBody(body, shape);
        BodyChecker checker(body);
        ++BodyChecker::nestingCounter(); // as checkNewBody does; the destructor takes it back
        checker.collect();
        EXPECT_EQ(checker.vertexCount, 9);
        EXPECT_EQ(checker.faceCount, 6);
        EXPECT_EQ(checker.edgeCount, 24);
        if (apart) {
            EXPECT_NO_THROW(checker.checkVertexSpacing()) << offset;
        } else {
            EXPECT_THROW(checker.checkVertexSpacing(), ErrorCode) << offset;
        }
    }
    EXPECT_EQ(BodyChecker::nestingCounter(), 0);
}

TEST(BodyChecker, AStaleBoxFailsOnceAndIsReplaced)
{
    Body body;
    buildBody(body, cubeShape());
    body.boundingBox(1e-5);
    for (Vertex* v : verticesOf(body)) {
        v->point.z += 2;
    }
    EXPECT_FALSE(body.checkNewBody());
    // Index 2 is the smallest z: the corner at 0 moved up by 2, less the margin of 1e-5 the box
    // was first asked for.
    EXPECT_DOUBLE_EQ(body.cachedBox[2], 2 - 1e-5); // recomputed and kept
    // Nothing was repaired in between; the body passes now because the first check stored a box
    // that fits the moved points.
    EXPECT_TRUE(body.checkNewBody());
}

TEST(BodyChecker, AScrambledRingOfFourIsLeftInAngularOrder)
{
    Body body;
    const BuiltBody built = buildBody(body, cubesSharingAnEdge(), Pairing::WholeSegment);
    // The shared edge's four sides: first cube x-max (up) and y-max (down), second cube x-min (up)
    // and y-min (down). Relink them as up, up, down, down.
    Edge* firstXMax = sharedEdgeIn(built, 1);
    Edge* firstYMax = sharedEdgeIn(built, 3);
    // The second cube's faces follow the six of the first, so 6 and 8 are its own faces 0 and 2.
    Edge* secondXMin = sharedEdgeIn(built, 6);
    Edge* secondYMin = sharedEdgeIn(built, 8);
    ASSERT_TRUE(firstXMax && firstYMax && secondXMin && secondYMin);
    ASSERT_EQ(firstXMax->ringSize(), 4u);
    // The four links still close into one ring of the same members, so only the order is wrong.
    // All four must be set together, or the ring would skip a member or never return.
    firstXMax->partner = secondXMin;
    secondXMin->partner = firstYMax;
    firstYMax->partner = secondYMin;
    secondYMin->partner = firstXMax;
    // Acceptance depends on the check sorting the ring itself, so it writes to the partner links
    // of the body it examines.
    EXPECT_TRUE(body.checkNewBody());
    // The faces leave the edge towards -y (first x-max), -x (first y-max), +y (second x-min) and
    // +x (second y-min). Each ordering measures its angles about its own edge's direction, so the
    // ring ends in angular order one way round or the other, but always with each cube's two
    // faces next to each other.
    const std::vector<Edge*> ring{firstXMax, firstXMax->partner, firstXMax->partner->partner,
                                  firstXMax->partner->partner->partner};
    const std::vector<Edge*> oneWay{firstXMax, firstYMax, secondXMin, secondYMin};
    const std::vector<Edge*> otherWay{firstXMax, secondYMin, secondXMin, firstYMax};
    EXPECT_TRUE(ring == oneWay || ring == otherWay);
    EXPECT_EQ(ring[3]->partner, firstXMax);
    EXPECT_TRUE(isConsistent(body));
}

TEST(EdgeOrderPartners, RefusesOddRingsSameWayNeighboursAndFacelessMembers)
{
    {
        Body body;
        BodyShape shape = cubeShape();
        shape.points.push_back({0.5, -1, 0.5});
        shape.loops.push_back({0, 1, 8});
        buildBody(body, shape, Pairing::WholeSegment);
        Edge* e = edgesOf(body).front();
        // Search for a member of the odd ring, since the first edge of the body need not lie on
        // it. The assertion below catches a search that found none.
        for (Edge* edge : edgesOf(body)) {
            if (edge->ringSize() == 3) {
                e = edge;
            }
        }
        ASSERT_EQ(e->ringSize(), 3u);
        // The inner handler compares the code and throws it again, so that the outer macro still
        // sees an exception. Without the rethrow a correct refusal would count as a failure.
        EXPECT_THROW(
            {
                try {
                    e->orderPartners();
                } catch (ErrorCode code) {
                    EXPECT_EQ(code, eNonManifoldEdgesMustHaveEvenNumberOfPartners);
                    throw;
                }
            },
            ErrorCode);
    }
    {
        // The second cube reversed: round the edge, each cube's two sides now run the same way.
        Body body;
        BodyShape shape =
            withSharedPoints(combined(cubeShape(), allFlipped(cubeShape({1, 1, 0}, {2, 2, 1}))));
        const BuiltBody built = buildBody(body, shape, Pairing::WholeSegment);
        Edge* e = sharedEdgeIn(built, 1);
        ASSERT_NE(e, nullptr);
        try {
            e->orderPartners();
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, ePartnerEdgesOfNonManifoldEdgeCannotBeOrdered);
        }
        // The code thrown by orderPartners does not escape from checkNewBody, which answers false
        // for such a body.
        EXPECT_FALSE(body.checkNewBody());
    }
    {
        Body body;
        const BuiltBody built = buildBody(body, cubesSharingAnEdge(), Pairing::WholeSegment);
        Edge* e = sharedEdgeIn(built, 1);
        Face* second = built.faces[6];
        Edge* other = sharedEdgeIn(built, 6);
        // Without a face this side of the edge has no normal to measure an angle from, hence the
        // code expected below.
        other->face = nullptr;
        try {
            e->orderPartners();
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, eNullNormalVector);
        }
        // Put the face back so that the body is whole again when it is destroyed at the end of the
        // block.
        other->face = second;
    }
}

TEST(BodyChecker, ANestedCheckAcceptsAtOnce)
{
    Body good;
    buildBody(good, cubeShape());
    Body broken;
    buildBody(broken, withoutFace(cubeShape(), 0));
    {
        // A check running on this thread (as checkNewBody sets it up).
        BodyChecker outer(good);
        // Raised by hand, because constructing a checker does not do it. The destructor of outer
        // lowers it at the end of the block, which the zero below confirms.
        ++BodyChecker::nestingCounter();
        EXPECT_TRUE(broken.checkNewBody());
        EXPECT_EQ(BodyChecker::nestingCounter(), 1);
    }
    EXPECT_EQ(BodyChecker::nestingCounter(), 0);
    // The same body is refused once no check is running, so its acceptance above came from the
    // nesting alone.
    EXPECT_FALSE(broken.checkNewBody());
}

// Valid bodies of several shapes, and every single corruption of each.
std::vector<BodyShape> validShapes()
{
    // The mix covers triangular, four-sided and larger faces, a concave outline and faces off the
    // coordinate axes. The vectors (0.6, 0.8, 0) and (-0.8, 0.6, 0) have length 1 and are
    // perpendicular, so the last box is only turned and moved, not distorted.
    return {cubeShape(), tetrahedronShape(), prismShape(regularPolygon(7, 1.5), -1, 2),
            prismShape({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 0, 1), // L-shaped
            transformed(cubeShape({0, 0, 0}, {1, 2, 3}), Vector3(0.6, 0.8, 0), Vector3(-0.8, 0.6, 0),
                        Vector3(0, 0, 1), {5, -2, 1})};
}

std::vector<std::pair<std::string, BodyShape>> corruptions(const BodyShape& shape)
{
    std::vector<std::pair<std::string, BodyShape>> damaged;
    for (int f = 0; f < static_cast<int>(shape.loops.size()); ++f) {
        const std::string face = " face " + std::to_string(f);
        damaged.emplace_back("drop" + face, withoutFace(shape, f));
        damaged.emplace_back("flip" + face, withFlippedLoop(shape, f));
        damaged.emplace_back("duplicate a vertex of" + face, withDuplicateVertex(shape, f, 0));
        const std::vector<int>& loop = shape.loops[static_cast<std::size_t>(f)];
        // Triangles are left out: three points always lie in one plane, so moving a corner cannot
        // make the loop uneven, and a bow-tie needs four corners to cross.
        if (loop.size() >= 4) {
            damaged.emplace_back("bow-tie" + face, withBowTie(shape, f));
            Vector3 n;
            double d = 0;
            shapePlane(shape, f, n, d);
            // The shift runs along the face's normal, so the corner leaves the plane by the full
            // 1e-3.
            damaged.emplace_back("move a vertex off the plane of" + face,
                                 withMovedPoint(shape, loop[0], n * 1e-3));
        }
    }
    return damaged;
}

TEST(BodyChecker, EverySingleCorruptionOfAValidBodyFails)
{
    int checked = 0;
    for (const BodyShape& shape : validShapes()) {
        Body valid;
        buildBody(valid, shape);
        // The undamaged shape has to pass first; otherwise a refusal below would say nothing about
        // the damage.
        ASSERT_TRUE(valid.checkNewBody());
        for (const auto& [what, damaged] : corruptions(shape)) {
            Body body;
            buildBody(body, damaged);
            EXPECT_FALSE(body.checkNewBody()) << what << " of a body of " << shape.points.size() << " points";
            ++checked;
        }
    }
    // Guards against loops that ran over too little. A cube gives 6 faces with 5 corruptions each,
    // 30 in all, and a tetrahedron 4 with 3 each, 12.
    EXPECT_GT(checked, 100);
}

TEST(BodyChecker, ConcurrencyGoodAndBadBodiesOnTwoThreadsAtOnce)
{
    // A process-wide nesting counter would let one thread's check wave the other's through.
    std::atomic<int> wrong{0};
    // Each pass builds its own body, so the threads share no geometry. Mismatches are only counted
    // here, and the assertion waits until both threads are done.
    auto validate = [&wrong](const BodyShape& shape, bool expected) {
        for (int i = 0; i < 200; ++i) {
            Body body;
            buildBody(body, shape);
            if (body.checkNewBody() != expected) {
                ++wrong;
            }
        }
    };
    std::thread good(validate, prismShape(regularPolygon(40, 1), 0, 1), true);
    std::thread bad(validate, withoutFace(prismShape(regularPolygon(40, 1), 0, 1), 3), false);
    // Both threads hold a reference to wrong, so they must finish before it is read or goes out of
    // scope.
    good.join();
    bad.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
