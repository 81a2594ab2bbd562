/*
 * Checks the operations that rebuild edge loops and partner rings: making, joining, merging,
 * splitting, unlinking and collapsing edges. Most operations sit in a table of named cases, each
 * building its own input in an empty body and checking the pointers it expects. One test runs the
 * table and then applies a general consistency check to the body, so a case need only assert what
 * is special to it. The remaining tests cover null arguments, refused ring joins, colours,
 * geometry, and a ring split that must also carry pending work links along. Throughout, an edge
 * stores only its start vertex, so its end is read from the next edge in the loop.
 */
#include "solid/modeler/Edge.h"

#include "solid/modeler/Body.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

using namespace Polyvar;
using namespace solidtest;

// The edge of the face's loop from a to b, or null.
Edge* edgeFromTo(const Face* face, const Vertex* a, const Vertex* b)
{
    // The direction counts: the edge from b to a is a different one, normally found in the
    // neighbouring face. If the loop ran from a to b twice, the first in loop order would be
    // returned.
    for (Edge* e : loopOf(face)) {
        if (e->vertex == a && e->next->vertex == b) {
            return e;
        }
    }
    return nullptr;
}

// The edge of the body from a to b, or null.
Edge* edgeFromTo(const Body& body, const Vertex* a, const Vertex* b)
{
    // Where more than two faces meet, several edges of the body can run from a to b. This returns
    // the first one met, so callers must not depend on which face it belongs to.
    for (Edge* e : edgesOf(body)) {
        if (e->vertex == a && e->next->vertex == b) {
            return e;
        }
    }
    return nullptr;
}

// One row of the operation table. Because run returns void, an ASSERT_ macro inside it leaves only
// that case; the caller still goes on to its own consistency check.
struct OperationCase {
    const char* name;
    std::function<void(Body&)> run; // builds the body, applies the operation and checks its result
};

// Builds the table once, on the first call, and hands out a reference that stays valid until the
// program ends. The cases share no state, since each works only on the body it is given.
const std::vector<OperationCase>& operationCases()
{
    static const std::vector<OperationCase> cases = {
        {"edges made in an empty face form its loop",
         [](Body& body) {
             // The vertices and faces made in these cases are given the body and are not deleted
             // by the case itself.
             Vertex* a = new Vertex({0, 0, 0}, &body);
             Vertex* b = new Vertex({1, 0, 0}, &body);
             Face* f = new Face(&body);
             // With no predecessor given, the first edge closes on itself: it is its own next, its
             // own prev and, as a ring of one, its own partner.
             Edge* first = new Edge(a, f, nullptr, nullptr, nullptr);
             EXPECT_EQ(f->edges, first);
             EXPECT_EQ(first->next, first);
             EXPECT_EQ(first->prev, first);
             EXPECT_EQ(first->partner, first);
             EXPECT_EQ(first->face, f);
             // The third argument is the edge to follow, so the loop becomes a to b to a. The
             // face's entry edge moves to the newest edge.
             Edge* second = new Edge(b, f, first, nullptr, nullptr);
             EXPECT_EQ(f->edges, second);
             EXPECT_EQ(first->next, second);
             EXPECT_EQ(second->next, first);
             EXPECT_EQ(first->prev, second);
         }},
        {"joinFaces on two empty faces",
         [](Body& body) {
             Vertex* a = new Vertex({0, 0, 0}, &body);
             Vertex* b = new Vertex({1, 0, 0}, &body);
             Face* fa = new Face(&body);
             Face* fb = new Face(&body);
             // Each empty face gets a loop of two edges, a to b and b to a. Only the edge from a
             // to b in fa and the one from b to a in fb are paired; the other two remain rings of
             // one, as the last two checks show.
             Edge* e = joinFaces(fa, fb, a, b);
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->face, fa);
             EXPECT_EQ(loopOf(fa).size(), 2u);
             EXPECT_EQ(loopOf(fb).size(), 2u);
             EXPECT_EQ(e->vertex, a);
             EXPECT_EQ(e->next->vertex, b);
             EXPECT_EQ(e->partner, edgeFromTo(fb, b, a));
             EXPECT_EQ(e->partner->partner, e);
             EXPECT_EQ(edgeFromTo(fa, b, a)->partner, edgeFromTo(fa, b, a));
             EXPECT_EQ(edgeFromTo(fb, a, b)->partner, edgeFromTo(fb, a, b));
         }},
        {"joinFaces reuses an edge that already runs from a to b",
         [](Body& body) {
             Vertex* a = new Vertex({0, 0, 0}, &body);
             Vertex* b = new Vertex({1, 0, 0}, &body);
             Face* fa = new Face(&body);
             Face* fb = new Face(&body);
             Face* fc = new Face(&body);
             Edge* e = joinFaces(fa, fb, a, b);
             // fa already has an edge from a to b, so that edge is returned and fa gains nothing.
             // Only fc gets new edges, and its edge from b to a enters the existing ring, which
             // grows from two members to three.
             EXPECT_EQ(joinFaces(fa, fc, a, b), e);
             EXPECT_EQ(loopOf(fa).size(), 2u);
             EXPECT_EQ(e->ringSize(), 3u);
             EXPECT_TRUE(e->isInRingOf(edgeFromTo(fc, b, a)));
         }},
        {"joinFaces inserts the missing vertex into an existing loop",
         [](Body& body) {
             BodyShape shape;
             // Point 3 is in the body but not in the triangle's loop 0, 1, 2. Joining along 0 to 3
             // has to insert it straight after vertex 0, giving 0, 3, 1, 2 and so four edges.
             shape.points = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, -1, 0}};
             shape.loops = {{0, 1, 2}};
             const BuiltBody built = buildBody(body, shape);
             Vertex* a = built.vertices[0];
             Vertex* b = built.vertices[3];
             Face* other = new Face(&body);
             Edge* e = joinFaces(built.faces[0], other, a, b);
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->vertex, a);
             EXPECT_EQ(e->next->vertex, b);
             EXPECT_EQ(e->next->next->vertex, built.vertices[1]);
             EXPECT_EQ(loopOf(built.faces[0]).size(), 4u);
             EXPECT_EQ(e->partner->face, other);
         }},
        {"joinFaces answers null when a face holds neither vertex",
         [](Body& body) {
             BodyShape shape;
             shape.points = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {5, 5, 0}, {6, 5, 0}};
             shape.loops = {{0, 1, 2}};
             const BuiltBody built = buildBody(body, shape);
             Face* empty = new Face(&body);
             // The triangle uses neither vertex 3 nor vertex 4, so there is nowhere to attach the
             // edge. The empty face must come out still empty, whichever argument position it has.
             EXPECT_EQ(joinFaces(built.faces[0], empty, built.vertices[3], built.vertices[4]), nullptr);
             EXPECT_EQ(empty->edges, nullptr);
             // The other way round: the two edges made for the empty face are taken back.
             EXPECT_EQ(joinFaces(empty, built.faces[0], built.vertices[3], built.vertices[4]), nullptr);
             EXPECT_EQ(empty->edges, nullptr);
             EXPECT_EQ(loopOf(built.faces[0]).size(), 3u);
         }},
        {"mergeFaces across a seam",
         [](Body& body) {
             const BuiltBody built = buildBody(body, splitBoxShape());
             Edge* seam = edgeFromTo(built.faces[1], built.vertices[5], built.vertices[8]);
             ASSERT_NE(seam, nullptr);
             // The plane is computed first so that the later check means something: merging
             // changes the loop, and a plane cached before it must be dropped.
             built.faces[1]->computePlane();
             // The face of the edge the call is made on survives and takes over the loop; the face
             // across the seam is left without edges. The moved edges must name the surviving
             // face, which the loop below verifies.
             seam->mergeFaces();
             EXPECT_EQ(built.faces[2]->edges, nullptr);
             EXPECT_FALSE(built.faces[1]->plane);
             EXPECT_EQ(loopOf(built.faces[1]).size(), 6u);
             EXPECT_EQ(body.faceCount(), 7u); // the emptied face stays for the caller
             for (const Edge* e : loopOf(built.faces[1])) {
                 EXPECT_EQ(e->face, built.faces[1]);
                 EXPECT_TRUE(e->isManifold());
             }
         }},
        {"mergeFaces within one face does nothing",
         [](Body& body) {
             BodyShape shape;
             shape.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                             {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
             // An outer square and an inner one joined by a bridge walked both ways: 4 + 4 + 2 =
             // 10 edges. The bridge's partner lies in the same face, so there is no second face to
             // merge and the loop must keep all ten.
             shape.loops = {{0, 1, 2, 3, 0, 4, 5, 6, 7, 4}};
             const BuiltBody built = buildBody(body, shape);
             Edge* bridge = edgeFromTo(built.faces[0], built.vertices[0], built.vertices[4]);
             ASSERT_TRUE(bridge->isManifold());
             bridge->mergeFaces();
             EXPECT_EQ(loopOf(built.faces[0]).size(), 10u);
         }},
        {"splitAt a manifold edge pairs the four pieces",
         [](Body& body) {
             const BuiltBody built = buildBody(body, cubeShape());
             Vertex* a = built.vertices[0];
             Vertex* b = built.vertices[4];
             Edge* e = edgeFromTo(body, a, b);
             Edge* p = e->partner;
             Face* f = e->face;
             Face* g = p->face;
             Edge* firstOfF = f->edges;
             Vertex* x = new Vertex({0, 0, 0.5}, &body);
             // Both old edges keep their start vertex and are shortened to end at x, while the new
             // halves start at x. The old pair therefore cannot stay together: e now covers a to
             // x, and its partner must be the new half from x to a.
             e->splitAt(x);
             Edge* aX = edgeFromTo(f, a, x);
             Edge* xB = edgeFromTo(f, x, b);
             Edge* bX = edgeFromTo(g, b, x);
             Edge* xA = edgeFromTo(g, x, a);
             ASSERT_TRUE(aX && xB && bX && xA);
             EXPECT_EQ(aX, e);
             EXPECT_EQ(bX, p);
             EXPECT_EQ(aX->partner, xA);
             EXPECT_EQ(xA->partner, aX);
             EXPECT_EQ(xB->partner, bX);
             EXPECT_EQ(bX->partner, xB);
             // Since the old edge object stays in the loop, the face's entry edge must not change.
             EXPECT_EQ(f->edges, firstOfF);
             EXPECT_TRUE(isClosedManifold(body));
         }},
        {"splitAt a ring of four keeps every piece ring on one segment",
         [](Body& body) {
             // Two cubes touching along x = 1, y = 1: that edge's ring has four members.
             const BuiltBody built =
                 buildBody(body, withSharedPoints(combined(cubeShape(), cubeShape({1, 1, 0}, {2, 2, 1}))),
                           Pairing::WholeSegment);
             Vertex* a = nullptr;
             Vertex* b = nullptr;
             for (Vertex* v : built.vertices) {
                 // The vertices are found by position, because their numbers after the shared
                 // points are merged are not fixed by this code.
                 if (v->point == Vector3(1, 1, 0)) {
                     a = v;
                 } else if (v->point == Vector3(1, 1, 1)) {
                     b = v;
                 }
             }
             Edge* e = edgeFromTo(body, a, b);
             // Each cube brings two faces to the common edge, which makes four members.
             ASSERT_EQ(e->ringSize(), 4u);
             Vertex* x = new Vertex({1, 1, 0.25}, &body);
             e->splitAt(x);
             int pieces = 0;
             for (Edge* piece : edgesOf(body)) {
                 // Ring members run in both directions, so the end points are compared as a set
                 // without order.
                 const std::set<Vertex*> ends{piece->vertex, piece->next->vertex};
                 if (ends.count(x) == 0) {
                     continue;
                 }
                 ++pieces;
                 EXPECT_EQ(piece->ringSize(), 4u);
                 // Each ring must stay on one piece, either z from 0 to 0.25 or z from 0.25 to 1.
                 // A ring mixing the two would have the right size but fail here.
                 for (Edge* m = piece->partner; m != piece; m = m->partner) {
                     EXPECT_EQ((std::set<Vertex*>{m->vertex, m->next->vertex}), ends);
                 }
             }
             // Four ring members, each cut in two, make eight pieces in two rings of four.
             EXPECT_EQ(pieces, 8);
         }},
        {"removeStartVertex on a straight run leaves one edge in each face",
         [](Body& body) {
             const BuiltBody built = buildBody(body, cubeShape());
             Vertex* a = built.vertices[0];
             Vertex* b = built.vertices[4];
             Edge* e = edgeFromTo(body, a, b);
             Face* f = e->face;
             Face* g = e->partner->face;
             Vertex* x = new Vertex({0, 0, 0.5}, &body);
             e->splitAt(x);
             Edge* xB = edgeFromTo(f, x, b);
             // The call goes to the second half because x is its start vertex. It undoes the split
             // on both sides of the ring, so each face returns to four edges.
             xB->removeStartVertex();
             Edge* ab = edgeFromTo(f, a, b);
             Edge* ba = edgeFromTo(g, b, a);
             ASSERT_TRUE(ab && ba);
             EXPECT_EQ(ab->partner, ba);
             EXPECT_EQ(ba->partner, ab);
             EXPECT_EQ(loopOf(f).size(), 4u);
             EXPECT_EQ(loopOf(g).size(), 4u);
             // The count is taken after the purge, by which time x must no longer be in the body.
             body.purge();
             EXPECT_EQ(body.vertexCount(), 8u);
             EXPECT_TRUE(isClosedManifold(body));
         }},
        {"unlink takes an edge out of its face, ring and loop",
         [](Body& body) {
             const BuiltBody built = buildBody(body, cubeShape());
             Face* f = built.faces[0];
             Edge* e = f->edges;
             Edge* p = e->partner;
             Edge* after = e->next;
             // e is chosen as the face's entry edge, so unlinking must also move that entry to the
             // next edge. As ends are read from the next start, the edge before e now ends where e
             // ended, and the loop stays closed with three edges.
             e->unlink();
             EXPECT_EQ(f->edges, after);
             EXPECT_EQ(p->partner, p);
             EXPECT_EQ(e->partner, e);
             EXPECT_EQ(loopOf(f).size(), 3u);
             // Unlinking does not free the edge; that is left to the caller.
             delete e;
         }},
        {"collapse merges the end vertex into the start and deletes the ring",
         [](Body& body) {
             const BuiltBody built = buildBody(body, cubeShape());
             Vertex* a = built.vertices[0];
             Vertex* b = built.vertices[4];
             Edge* e = edgeFromTo(body, a, b);
             Vertex* x = new Vertex({0, 0, 1e-9}, &body);
             e->splitAt(x);
             // The start vertex a survives and x disappears from the edges. The split raised the
             // cube's 6 * 4 = 24 edges to 26, and deleting the two-member ring between a and x
             // brings them back to 24.
             edgeFromTo(body, a, x)->collapse();
             for (const Edge* edge : edgesOf(body)) {
                 EXPECT_NE(edge->vertex, x);
             }
             EXPECT_EQ(edgesOf(body).size(), 24u);
             body.purge();
             EXPECT_EQ(body.vertexCount(), 8u);
             EXPECT_TRUE(isClosedManifold(body));
             EXPECT_NE(edgeFromTo(body, a, b), nullptr);
         }},
        {"makeQuadLoop without a face makes a loose loop",
         [](Body& body) {
             Vertex* w[4];
             for (int i = 0; i < 4; ++i) {
                 w[i] = new Vertex({static_cast<double>(i), 0, 0}, &body);
             }
             // The loop runs through the vertices in reverse order: w[0], w[3], w[2], w[1].
             Edge* first = makeQuadLoop(w, nullptr, 1, nullptr, nullptr);
             EXPECT_EQ(first->vertex, w[0]);
             EXPECT_EQ(first->next->vertex, w[3]);
             EXPECT_EQ(first->next->next->vertex, w[2]);
             EXPECT_EQ(first->prev->vertex, w[1]);
             EXPECT_EQ(first->face, nullptr);
             Edge* e = first;
             // No face holds these edges, so they are deleted here. The successor is read before
             // each delete, and the walk is counted because a closed loop has no null end to stop
             // at.
             for (int i = 0; i < 4; ++i) {
                 Edge* following = e->next;
                 delete e;
                 e = following;
             }
         }},
    };
    return cases;
}

// Runs each table entry on a fresh body and names it in failure messages. A new operation gets the
// consistency check just by being added to the table.
TEST(EdgeOperations, EachKeepsTheBodyConsistent)
{
    for (const OperationCase& c : operationCases()) {
        SCOPED_TRACE(c.name);
        Body body;
        c.run(body);
        EXPECT_TRUE(isConsistent(body));
    }
}

TEST(Edge, SplitAtWithoutVertexRaises24)
{
    Body body;
    buildBody(body, cubeShape());
    try {
        body.faces->edges->splitAt(nullptr);
        FAIL() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eVertexPointerIsNull);
    }
    // The null vertex must be rejected before any link is changed, so the cube is still whole
    // after the throw.
    EXPECT_TRUE(isClosedManifold(body));
}

TEST(Edge, JoinRingsRefusesTwoMembersOfOneRing)
{
    Body body;
    buildBody(body, cubeShape());
    Edge* e = body.faces->edges;
    EXPECT_FALSE(Edge::joinRings(e, e->partner)); // exchanging would split the ring
    // An edge counts as a member of its own ring, so joining it with itself is refused as well. A
    // refusal must leave the rings as they were.
    EXPECT_FALSE(Edge::joinRings(e, e));
    EXPECT_TRUE(isClosedManifold(body));
}

TEST(Edge, ColourOfOneEdgeOrTheWholeRing)
{
    Body body;
    buildBody(body, cubeShape());
    Edge* e = body.faces->edges;
    // The second argument selects the reach: false colours this edge alone, true goes round the
    // whole ring.
    e->setColor(7, false);
    EXPECT_EQ(e->color, 7u);
    EXPECT_EQ(e->partner->color, 0u);
    e->setColor(9, true);
    EXPECT_EQ(e->partner->color, 9u);
}

TEST(Edge, DirectionInFaceNormalAndManifoldness)
{
    Body body;
    const BuiltBody built = buildBody(body, cubeShape());
    // The bottom face (z = 0, normal -z) runs 0 -> 2 -> 3 -> 1; its edge 0 -> 2 runs along +y.
    Edge* e = edgeFromTo(built.faces[4], built.vertices[0], built.vertices[2]);
    Vector3 d;
    e->direction(d);
    EXPECT_EQ(d, Vector3(0, 1, 0));
    Vector3 inward;
    // The expected vector is the face normal crossed with the edge direction: (0, 0, -1) x (0, 1,
    // 0) = (1, 0, 0).
    e->inFaceNormal(inward);
    EXPECT_NEAR((inward - Vector3(1, 0, 0)).length(), 0.0, 1e-12); // into the face, towards x > 0
    EXPECT_TRUE(e->isManifold());
    // A lone edge without a face has no distinct end point and no normal to use. Both output
    // vectors still hold non-zero results from above, so the checks prove that zero is really
    // written and not just left in place.
    Edge loose(built.vertices[0], nullptr, nullptr, nullptr, nullptr);
    loose.direction(d);
    EXPECT_EQ(d, Vector3(0, 0, 0));
    loose.inFaceNormal(inward);
    EXPECT_EQ(inward, Vector3(0, 0, 0));
    EXPECT_FALSE(loose.isManifold());
}

TEST(Edge, SplitRingAtPairsTheHalvesAndHandsOnWaitingEdges)
{
    Body ringBody;
    const BuiltBody ring = buildBody(ringBody, cubeShape());
    Edge* e = edgeFromTo(ring.faces[4], ring.vertices[0], ring.vertices[2]); // bottom face, 0 -> 2
    Edge* p = e->partner;                                                    // x-min face, 2 -> 0
    ASSERT_EQ(p->vertex, ring.vertices[2]);
    // p stands for an intersection edge of its face's work chain; e has a new edge waiting after it.
    p->flags |= EntityFlags::kEdgeIntersection;
    // The chain starts out empty and p is not entered in it, so whatever appears there later was
    // put there by the split.
    p->face->work = nullptr;
    Edge waiting(ring.vertices[2], nullptr, nullptr, nullptr, nullptr);
    // The waiting edge starts at vertex 2, where e ends. It is tied in both directions, through
    // its prev and through e's link, and the split has to update both.
    waiting.prev = e;
    e->link = &waiting;

    Vertex* x = new Vertex({0, 0.5, 0}, &ringBody);
    std::vector<Edge*> made;
    // Splits each ring member at x and reports the new halves, one for each of the two members.
    // Afterwards e runs 0 to x, eHalf x to 2, p 2 to x and pHalf x to 0.
    e->splitRingAt(x, &made);
    ASSERT_EQ(made.size(), 2u);
    Edge* const eHalf = e->next;
    Edge* const pHalf = p->next;
    EXPECT_EQ(e->next->vertex, x);
    EXPECT_EQ(eHalf->next->vertex, ring.vertices[2]);
    EXPECT_EQ(pHalf->vertex, x);
    EXPECT_EQ(pHalf->next->vertex, ring.vertices[0]);
    // Each half is paired with the half of the other edge on the same piece.
    EXPECT_EQ(e->partner, pHalf);
    EXPECT_EQ(pHalf->partner, e);
    EXPECT_EQ(eHalf->partner, p);
    EXPECT_EQ(p->partner, eHalf);
    // Flags and colour go with the halves; the intersection half joins the work chain, the other
    // half takes over the waiting edge.
    EXPECT_NE(pHalf->flags & EntityFlags::kEdgeIntersection, 0u);
    EXPECT_EQ(p->face->work, pHalf);
    // After the split it is eHalf that ends at vertex 2, so the waiting edge must follow it. Left
    // on e, it would hang from an edge that now ends at x.
    EXPECT_EQ(eHalf->link, &waiting);
    EXPECT_EQ(waiting.prev, eHalf);
    EXPECT_EQ(e->link, nullptr);
    // The work chain is emptied again before the body goes through the general check.
    pHalf->link = nullptr;
    p->face->work = nullptr;
    EXPECT_TRUE(isConsistent(ringBody));

    try {
        e->splitRingAt(nullptr, &made);
        ADD_FAILURE() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eVertexPointerIsNull);
    }
    // The failed call must not have added anything to the list of new halves.
    EXPECT_EQ(made.size(), 2u);
}

} // namespace
