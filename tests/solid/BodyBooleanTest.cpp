/*
 * Exercises the solid modeler's boolean operations end to end and, through BooleanWork, the
 * classification stage by itself. The end-to-end tests build bodies from shape descriptions, run
 * one operation and check face counts, volumes and validity. The classification tests stop before
 * a result is assembled and read the class flags, piece chains and counters left on the faces and
 * the work area. A successful operation on two distinct bodies empties both operands, so bodies
 * are built anew or copied before each use. Failure tests check the thrown code and, where a whole
 * boolean ran, the state of the operands.
 */
#include "solid/modeler/Body.h"
#include "solid/modeler/BooleanWork.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Random.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/BooleanCases.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace Polyvar;
using namespace Polyvar::EntityFlags;
using namespace solidtest;

Body built(const BodyShape& shape)
{
    Body body;
    buildBody(body, shape);
    return body;
}

// The operation on fresh bodies of the two shapes.
Body combine(const BodyShape& a, const BodyShape& b, BooleanOperation operation)
{
    // Takes shapes rather than bodies because the operation consumes its operands: a caller that
    // wants union, difference and intersection of the same pair calls this three times and gets
    // new operands each time.
    Body operandA = built(a);
    Body operandB = built(b);
    Body result;
    Body::boolean(operandA, result, operandB, operation);
    // Success must leave the operands without faces or vertices, so that no entity is reachable
    // both from an operand and from the result.
    EXPECT_EQ(operandA.faces, nullptr);
    EXPECT_EQ(operandB.faces, nullptr);
    EXPECT_EQ(operandA.vertices, nullptr);
    EXPECT_EQ(operandB.vertices, nullptr);
    return result;
}

void expectValid(Body& body)
{
    EXPECT_TRUE(isConsistent(body));
    EXPECT_TRUE(body.checkNewBody());
}

TEST(BodyBoolean, WithItself)
{
    {
        Body body = built(cubeShape());
        // One object serves as both operands and also receives the result, so emptying the
        // operands must not wipe out the answer. Union and intersection give the cube back; the
        // difference below leaves nothing.
        body.unite(body);
        EXPECT_EQ(body.faceCount(), 6u);
        EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    }
    {
        Body body = built(cubeShape());
        body.intersect(body);
        EXPECT_EQ(body.faceCount(), 6u);
        EXPECT_NEAR(body.volume(), 1.0, 1e-12);
    }
    {
        Body body = built(cubeShape());
        body.subtract(body);
        EXPECT_EQ(body.faces, nullptr);
        EXPECT_EQ(body.vertices, nullptr);
    }
    {
        Body body = built(cubeShape());
        Body result;
        try {
            // The cast makes an operation value that must be refused. Unlike the failures tested
            // further down, which empty both operands, this one has to leave the body as it was,
            // with its 6 faces.
            Body::boolean(body, result, body, static_cast<BooleanOperation>(3));
            // Reached only if the call returns normally; without it a missing throw would pass
            // unnoticed.
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, eBadInput);
        }
        EXPECT_EQ(body.faceCount(), 6u);
    }
}

TEST(BodyBoolean, EmptyAndNegatedOperands)
{
    // A body without faces is either nothing or the whole of space, and the kBodyNegated flag
    // alone tells the two apart.
    const auto empty = [](bool negated) {
        Body body;
        if (negated) {
            body.flags |= kBodyNegated;
        }
        return body;
    };
    const struct {
        const char* name;
        BooleanOperation operation;
        bool emptyFirst;
        bool emptyNegated; // the empty operand stands for everything
        unsigned faces;
        bool negated;
        // Signed volume: a negated body counts what it leaves out as negative. Everything minus
        // the unit cube keeps 6 faces and gives -1, while everything by itself has no faces and
        // gives 0.
        double volume;
    } cases[] = {
        {"cube u empty", BooleanOperation::Union, false, false, 6, false, 1},
        {"empty u cube", BooleanOperation::Union, true, false, 6, false, 1},
        {"cube n empty", BooleanOperation::Intersect, false, false, 0, false, 0},
        {"cube - empty", BooleanOperation::Subtract, false, false, 6, false, 1},
        {"empty - cube", BooleanOperation::Subtract, true, false, 0, false, 0},
        {"cube u everything", BooleanOperation::Union, false, true, 0, true, 0},
        {"cube n everything", BooleanOperation::Intersect, false, true, 6, false, 1},
        {"cube - everything", BooleanOperation::Subtract, false, true, 0, false, 0},
        {"everything - cube", BooleanOperation::Subtract, true, true, 6, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Body cube = built(cubeShape());
        Body nothing = empty(c.emptyNegated);
        Body result;
        // The order matters for subtraction: cube minus empty keeps 6 faces, empty minus cube
        // keeps none. The flag swaps the operands without a second table.
        Body::boolean(c.emptyFirst ? nothing : cube, result, c.emptyFirst ? cube : nothing, c.operation);
        EXPECT_EQ(result.faceCount(), c.faces);
        EXPECT_EQ(result.isNegated(), c.negated);
        EXPECT_NEAR(result.volume(), c.volume, 1e-12);
        EXPECT_TRUE(isConsistent(result));
    }
}

TEST(BodyBoolean, BoxesApartNeedNoRay)
{
    // Classified by the overlap box alone.
    {
        Body a = built(cubeShape());
        Body b = built(cubeShape({2, 0, 0}, {3, 1, 1}));
        BooleanWork work;
        work.runClassificationForTesting(a, b);
        // The first cube ends at x = 1 and the second starts at x = 2, so their boxes have no
        // common part. Both counters at zero prove that the shortcut was taken, which the right
        // classes alone would not show.
        EXPECT_EQ(work.pointTests, 0u);
        EXPECT_EQ(work.pairsTested, 0u);
        for (Face* f : work.takenFaces()) {
            EXPECT_NE(f->flags & kFaceProcessed, 0u);
            // No face is cut here, so the class on the face's first edge is the one to read for
            // the face.
            EXPECT_EQ(f->edges->flags & kEdgeClassMask, kEdgeOut);
        }
    }
    Body united = combine(cubeShape(), cubeShape({2, 0, 0}, {3, 1, 1}), BooleanOperation::Union);
    EXPECT_EQ(united.faceCount(), 12u);
    EXPECT_NEAR(united.volume(), 2.0, 1e-12);
    expectValid(united);
    Body difference = combine(cubeShape(), cubeShape({2, 0, 0}, {3, 1, 1}), BooleanOperation::Subtract);
    EXPECT_EQ(difference.faceCount(), 6u);
    EXPECT_NEAR(difference.volume(), 1.0, 1e-12);
    Body common = combine(cubeShape(), cubeShape({2, 0, 0}, {3, 1, 1}), BooleanOperation::Intersect);
    EXPECT_EQ(common.faces, nullptr);
    EXPECT_EQ(common.vertices, nullptr);
    // An empty result could also mean all of space, so the flag has to be checked along with the
    // missing faces.
    EXPECT_FALSE(common.isNegated());
}

TEST(BodyBoolean, CubesSharingAFaceUniteIntoOneBox)
{
    Body united = combine(cubeShape(), cubeShape({1, 0, 0}, {2, 1, 1}), BooleanOperation::Union);
    // Two cubes have 12 faces. The two touching ones vanish, leaving 10, and the four pairs of
    // coplanar sides must merge to reach 6. The 24 edges are counted per face, 6 faces with 4
    // edges each, so each geometric edge appears twice.
    EXPECT_EQ(united.faceCount(), 6u);
    EXPECT_EQ(united.vertexCount(), 8u);
    EXPECT_EQ(edgesOf(united).size(), 24u);
    EXPECT_NEAR(united.volume(), 2.0, 1e-12);
    EXPECT_TRUE(isClosedManifold(united));
    expectValid(united);
    for (Face* f : facesOf(united)) {
        EXPECT_TRUE(f->isPlanar(1e-12));
    }
}

TEST(BodyBoolean, CubesTouchingAlongAnEdgeUniteIntoOneValidBody)
{
    // The union is not manifold: four faces meet at the shared edge, in one ring of four.
    Body united = combine(cubeShape(), cubeShape({1, 1, 0}, {2, 2, 1}), BooleanOperation::Union);
    EXPECT_EQ(united.faceCount(), 12u);
    EXPECT_NEAR(united.volume(), 2.0, 1e-12);
    expectValid(united);
    std::size_t fourRings = 0;
    for (Edge* e : edgesOf(united)) {
        fourRings += e->ringSize() == 4 ? 1 : 0;
        EXPECT_EQ(e->ringSize() % 2, 0u);
    }
    // The walk visits each member of a ring separately, so the one shared edge, with its ring of
    // four, is counted four times.
    EXPECT_EQ(fourRings, 4u);
}

TEST(BodyBoolean, FaceWithZeroAreaFailsWith9AndEmptiesBothOperands)
{
    // A cube with an extra face whose corners lie on one line, inside the other operand's reach.
    BodyShape broken = cubeShape();
    broken.points.push_back({0.2, 0.5, 0.5});
    broken.points.push_back({0.5, 0.5, 0.5});
    broken.points.push_back({0.8, 0.5, 0.5});
    // The cube's own corners are numbered 0 to 7, so 8, 9 and 10 are the three points just added.
    // They lie on one line, the triangle has no area, and no normal can be derived from it.
    broken.loops.push_back({8, 9, 10});
    Body a = built(broken);
    Body b = built(cubeShape({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75}));
    Body result;
    try {
        Body::boolean(a, result, b, BooleanOperation::Union);
        ADD_FAILURE() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eBadPlane);
    }
    for (const Body* body : {&a, &b}) {
        EXPECT_EQ(body->faces, nullptr);
        EXPECT_EQ(body->vertices, nullptr);
    }
}

TEST(BodyBoolean, InjectedFailuresEmptyBothOperandsAtEveryStage)
{
    const struct {
        std::uint32_t stage;
        bool foreign;
        // A foreign fault must still reach the caller as an ErrorCode, namely
        // kUnexpectedException; the other faults keep the code they were armed with.
        ErrorCode expected;
    } cases[] = {
        {0, false, InternalError::kNoClassifiableFace}, {1, false, InternalError::kNoClassifiableFace},
        {2, false, InternalError::kNoClassifiableFace}, {0, true, InternalError::kUnexpectedException},
        {1, true, InternalError::kUnexpectedException}, {2, true, InternalError::kUnexpectedException},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << (c.foreign ? ", foreign" : ""));
        // A subtraction with a hole: cut faces, bridges and discarded pieces are all in play.
        Body a = built(cubeShape({0, 0, 0}, {3, 3, 3}));
        Body b = built(cubeShape({1, 1, -1}, {2, 2, 4}));
        // Armed after the operands are built and just before the call, since the fault goes off
        // once, in the next boolean on this thread.
        armBooleanFaultForTesting(InternalError::kNoClassifiableFace, c.stage, c.foreign);
        Body result;
        try {
            Body::boolean(a, result, b, BooleanOperation::Subtract);
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, c.expected);
        }
        for (const Body* body : {&a, &b}) {
            EXPECT_EQ(body->faces, nullptr);
            EXPECT_EQ(body->vertices, nullptr);
            // Surfaces and curves are checked as well, because a failed operation must not leave
            // geometry hanging on a body whose faces are gone.
            EXPECT_EQ(body->surfaces, nullptr);
            EXPECT_EQ(body->curves, nullptr);
        }
        EXPECT_EQ(result.faces, nullptr);
    }
    // The fault fires once: the next boolean on the thread runs normally.
    Body after = combine(cubeShape({0, 0, 0}, {3, 3, 3}), cubeShape({1, 1, -1}, {2, 2, 4}),
                         BooleanOperation::Subtract);
    // The tool runs from z = -1 to 4, but only the part from 0 to 3 lies in the cube: 27 - 1 * 1 *
    // 3 = 24.
    EXPECT_NEAR(after.volume(), 24.0, 1e-12);
}

// The classification hook on two bodies, deleting what it left when done.
struct Classified {
    // The bodies are declared before the work area, so they are destroyed after it. The
    // destructor's discard runs first of all, while the three members still exist.
    Body a;
    Body b;
    BooleanWork work;

    Classified(const BodyShape& shapeA, const BodyShape& shapeB, bool negateB = false)
    {
        buildBody(a, shapeA);
        buildBody(b, shapeB);
        if (negateB) {
            b.negate();
        }
        // A fixed seed, set before classification, makes the random choices the same on each run,
        // so the counters tested afterwards are repeatable.
        reseedRandomForTesting(5);
        work.runClassificationForTesting(a, b);
    }
    ~Classified() { work.discardTakenEntities(); }

    // The loop pieces of every face after classification: the chain's pieces of a cut face, or
    // the face's loop.
    std::vector<Edge*> pieces() const
    {
        std::vector<Edge*> found;
        std::set<Edge*> seen;
        for (Face* f : work.takenFaces()) {
            std::vector<Edge*> starts;
            // A cut face has its work pointer at the head of a chain strung together by link. A
            // null pointer means no chain, and the face's own loop is taken instead.
            for (Edge* c = static_cast<Edge*>(f->work); c != nullptr; c = c->link) {
                starts.push_back(c);
            }
            if (starts.empty()) {
                starts.push_back(f->edges);
            }
            for (Edge* s : starts) {
                // Several chain entries can lie on the same loop. Once a loop has been walked, its
                // other entries are skipped, so each piece is reported by one edge only.
                if (seen.count(s) != 0) {
                    continue;
                }
                Edge* e = s;
                do {
                    seen.insert(e);
                    e = e->next;
                } while (e != s);
                found.push_back(s);
            }
        }
        return found;
    }

    // The mean of the corner points, not the centre of area. The walk needs a closed loop, and
    // visiting the start edge first keeps the count above zero. For the square from 0.25 to 0.75
    // at z = 1 the sum is (2, 2, 4), and dividing by 4 gives (0.5, 0.5, 1).
    static Vector3 centroid(Edge* piece)
    {
        Vector3 sum;
        int count = 0;
        Edge* e = piece;
        do {
            sum += e->vertex->point;
            ++count;
            e = e->next;
        } while (e != piece);
        return sum / static_cast<double>(count);
    }
};

TEST(BodyBoolean, FaceBeyondTheOverlapBoxIsOutsideOrInsideANegatedOperand)
{
    // A has two shells with a gap; B is a tetrahedron in the gap whose apex rises above A's box, so
    // B's faces all reach into the overlap box and only the box shortcut can place them.
    BodyShape a = combined(cubeShape(), cubeShape({3, 0, 0}, {4, 1, 1}));
    BodyShape b;
    // The gap between the shells runs from x = 1 to 3 and the tetrahedron from 1.5 to 2.5. Its
    // base at z = 0.6 is below the top of A's box at z = 1, and its apex at 1.3 is above it.
    b.points = {{1.5, 0.2, 0.6}, {2.5, 0.2, 0.6}, {2, 0.9, 0.6}, {2, 0.5, 1.3}};
    b.loops = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
    for (bool negated : {false, true}) {
        SCOPED_TRACE(negated ? "A negated" : "A ordinary");
        Body bodyA;
        Body bodyB;
        buildBody(bodyA, a);
        buildBody(bodyB, b);
        if (negated) {
            bodyA.negate();
        }
        BooleanWork work;
        work.runClassificationForTesting(bodyB, bodyA);
        EXPECT_EQ(work.pointTests, 0u);
        // One seed places all four faces: the class found for one face spreads to its neighbours.
        // With no point tests, that seed must have come from the box.
        EXPECT_EQ(work.geometricSeeds, 1u);
        for (Face* f : facesOf(bodyB)) {
            // A point beyond A's box is outside an ordinary A. Negation swaps inside and outside,
            // so the same point is then inside.
            EXPECT_EQ(f->edges->flags & kEdgeClassMask, negated ? kEdgeIn : kEdgeOut);
        }
        work.discardTakenEntities();
    }
}

TEST(BodyBoolean, CoincidentFacesAreOnWithTheSameOrOppositeOrientation)
{
    const struct {
        const char* name;
        Vector3 low;
        Vector3 high;
        std::uint32_t expected;
    } cases[] = {
        {"same orientation (B inside A under its top)", {0.25, 0.25, 0.5}, {0.75, 0.75, 1}, kEdgeOnSame},
        {"opposite orientation (B on top of A)", {0.25, 0.25, 1}, {0.75, 0.75, 1.5}, kEdgeOnOpposite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Classified run(cubeShape(), cubeShape(c.low, c.high));
        int onPieces = 0;
        for (Edge* piece : run.pieces()) {
            const Vector3 centre = Classified::centroid(piece);
            // Picks out the shared square by its centre. The frame around it in A's top does not
            // match, because a bridge makes its loop visit two corners twice. With a bridge
            // between (0, 0) and (0.25, 0.25), the mean x is 4.25 / 10 = 0.425, not 0.5.
            if (std::abs(centre.z - 1) < 1e-12 && std::abs(centre.x - 0.5) < 1e-12 &&
                std::abs(centre.y - 0.5) < 1e-12) {
                EXPECT_EQ(piece->flags & kEdgeClassMask, c.expected);
                ++onPieces;
            }
        }
        // A's piece of its top face and B's face, one from each operand.
        EXPECT_EQ(onPieces, 2);
    }
}

TEST(BodyBoolean, FaceWithAHoleGetsOneRemovableBridgePair)
{
    Classified run(cubeShape({0, 0, 0}, {3, 3, 3}), cubeShape({1, 1, -1}, {2, 2, 4}));
    Face* top = nullptr;
    for (Face* f : facesOf(run.a)) {
        // The normals of this cube have a z of 1, 0 or -1, so 0.5 separates the top from the rest.
        if (f->normal().z > 0.5) {
            top = f;
        }
    }
    ASSERT_NE(top, nullptr);
    std::vector<Edge*> bridges;
    for (Edge* c = static_cast<Edge*>(top->work); c != nullptr; c = c->link) {
        if ((c->flags & kEdgeRemovable) != 0) {
            bridges.push_back(c);
        }
    }
    ASSERT_EQ(bridges.size(), 2u);
    // The bridge runs from the outer boundary to the hole and back, as two edges that are each
    // other's partners. That turns the frame and its hole into a single loop.
    EXPECT_EQ(bridges[0]->partner, bridges[1]);
    EXPECT_EQ(bridges[1]->partner, bridges[0]);
    for (Edge* b : bridges) {
        EXPECT_NE(b->flags & kEdgeIntersection, 0u);
        EXPECT_EQ(b->flags & kEdgeCut, 0u);
    }
    // The top is now two pieces: the square inside B and the frame around it, joined to its hole.
    std::size_t pieces = 0;
    for (Edge* piece : run.pieces()) {
        // After classification the new pieces still point at the face they were cut from, which is
        // how they are counted here.
        pieces += piece->face == top ? 1 : 0;
    }
    EXPECT_EQ(pieces, 2u);
}

TEST(BodyBoolean, OneGeometricClassificationPerRegionOfUncutFaces)
{
    // Shells of B inside A, touching nothing: each shell is one region whose class only a ray can
    // find; A's faces lie beyond the overlap box.
    const std::vector<BodyShape> shells = {cubeShape({1, 1, 1}, {2, 2, 2}), cubeShape({4, 1, 1}, {5, 2, 2}),
                                           cubeShape({1, 4, 4}, {2, 5, 5})};
    BodyShape b;
    for (std::size_t count = 1; count <= shells.size(); ++count) {
        // The body grows by one shell per round, starting from an empty shape. With three shells
        // there are 18 faces but only 3 geometric seeds, since the class found for one face of a
        // shell carries over to the other five.
        b = combined(b, shells[count - 1]);
        Classified run(cubeShape({0, 0, 0}, {10, 10, 10}), b);
        EXPECT_EQ(run.work.geometricSeeds, count);
        for (Face* f : facesOf(run.b)) {
            EXPECT_EQ(f->edges->flags & kEdgeClassMask, kEdgeIn);
        }
    }
}

TEST(BodyBoolean, RegionWhoseSamplesAllLieOnTheOtherBoundaryFailsWith1014)
{
    // B is one open square lying in A's top face: nothing cuts it, its vertices are all inside the
    // overlap box, and the sample on its first edge lies on A's boundary, so no seed can be found.
    Body a = built(cubeShape());
    BodyShape square;
    square.points = {{0.25, 0.25, 1}, {0.75, 0.25, 1}, {0.75, 0.75, 1}, {0.25, 0.75, 1}};
    square.loops = {{0, 1, 2, 3}};
    Body b = built(square);
    BooleanWork work;
    try {
        work.runClassificationForTesting(a, b);
        ADD_FAILURE() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, InternalError::kNoClassifiableFace);
    }
    // Shows that samples were really tried before the operation gave up.
    EXPECT_GT(work.pointTests, 0u);
    work.discardTakenEntities();
}

TEST(BodyBoolean, PieceWithTwoClassesFailsWith1016)
{
    Body a = built(cubeShape());
    Body b = built(cubeShape({3, 0, 0}, {4, 1, 1}));
    BooleanWork work;
    // Only the setup step is run, not the classification, so that the contradiction can be planted
    // by hand on two opposite edges of one square face.
    work.begin(a, b);
    Edge* e = a.faces->edges;
    e->flags |= kEdgeOut;
    e->next->next->flags |= kEdgeIn;
    try {
        work.classifyPiece(e);
        ADD_FAILURE() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, InternalError::kPieceWithTwoClasses);
    }
}

TEST(BodyBoolean, PiecesOfConvexFacesLoseTheConvexFlag)
{
    Body a;
    Body::box(a, {0, 0, 0}, {3, 3, 3});
    Body b;
    // The third argument is the size of the box, not its far corner: this tool reaches from (1, 1,
    // -1) to (2, 2, 4) and sticks out at both ends.
    Body::box(b, {1, 1, -1}, {1, 1, 5});
    a.subtract(b);
    EXPECT_NEAR(a.volume(), 24.0, 1e-12);
    // Only the four outer sides are uncut faces of the box; the top and bottom with their holes and
    // the hole's walls are pieces of cut faces.
    int convex = 0;
    for (Face* f : facesOf(a)) {
        const Vector3 p = f->edges->vertex->point;
        // The normal has to be tested too, since the top and bottom also have corners at 0 and 3.
        // On the hole's walls x and y are 1 or 2, so one corner is enough to tell them from the
        // outer sides.
        const bool outerSide =
            std::abs(f->normal().z) < 0.5 && (p.x == 0 || p.x == 3 || p.y == 0 || p.y == 3);
        EXPECT_EQ((f->flags & kFaceConvex) != 0, outerSide);
        convex += (f->flags & kFaceConvex) != 0 ? 1 : 0;
    }
    EXPECT_EQ(convex, 4);
    expectValid(a);
}

double hexagonArea(double radius)
{
    return 1.5 * std::sqrt(3.0) * radius * radius;
}

// The expected volume holds only if the prisms pass through the full height of 20, lie within the
// box and do not overlap each other.
void subtractPrisms(const std::vector<BodyShape>& prisms, double radius)
{
    Body box;
    Body::box(box, {0, 0, 0}, {100, 100, 20});
    for (const BodyShape& shape : prisms) {
        Body prism = built(shape);
        box.subtract(prism);
    }
    // With 50 prisms of radius 3 each hexagon has an area of about 23.383, so the cuts remove
    // about 23383 of 200000 and leave about 176617.
    const double expected =
        100.0 * 100.0 * 20.0 - static_cast<double>(prisms.size()) * hexagonArea(radius) * 20.0;
    EXPECT_NEAR(box.volume(), expected, 1e-9 * expected);
    expectValid(box);
    EXPECT_TRUE(isClosedManifold(box));
}

TEST(BodyBoolean, BenchmarkCaseACubesMeetTheIdentities)
{
    const double v = 1000.0;
    Body united = combine(caseACube(), caseATurnedCube(), BooleanOperation::Union);
    Body difference = combine(caseACube(), caseATurnedCube(), BooleanOperation::Subtract);
    Body common = combine(caseACube(), caseATurnedCube(), BooleanOperation::Intersect);
    // Union plus intersection must equal the two volumes together, 2000, and difference plus
    // intersection must equal the first cube, 1000. No exact volume of the rotated overlap is
    // needed.
    EXPECT_NEAR(united.volume() + common.volume(), 2 * v, 1e-9 * v);
    EXPECT_NEAR(difference.volume() + common.volume(), v, 1e-9 * v);
    // Rules out a trivial pass: the identities would also hold for cubes that do not meet, with an
    // empty intersection.
    EXPECT_GT(common.volume(), 100.0);
    for (Body* body : {&united, &difference, &common}) {
        expectValid(*body);
    }
}

TEST(BodyBoolean, BenchmarkCaseBBoxMinusFiftyPrisms)
{
    subtractPrisms(prismsThroughBox(10, 5, 3.0, 1), 3.0);
}

TEST(BodyBoolean, BenchmarkCaseCStarsMeetTheIdentityAtEveryStep)
{
    const std::vector<BodyShape> stars = caseCStars(3);
    Body united = built(stars[0]);
    for (std::size_t k = 1; k < stars.size(); ++k) {
        SCOPED_TRACE(k);
        Body star = built(stars[k]);
        // Both volumes are read, and both bodies copied, before the union, which changes the first
        // body in place and uses up the star.
        const double before = united.volume();
        const double starVolume = star.volume();
        Body forCommon;
        Body starForCommon;
        united.copyInto(forCommon);
        star.copyInto(starForCommon);
        forCommon.intersect(starForCommon);
        united.unite(star);
        EXPECT_NEAR(united.volume() + forCommon.volume(), before + starVolume, 1e-9 * (before + starVolume));
        EXPECT_TRUE(united.checkNewBody());
    }
    expectValid(united);
}

TEST(BodyBoolean, SlowBenchmarkCaseDBoxMinusFiveHundredPrisms)
{
    subtractPrisms(prismsThroughBox(25, 20, 1.2, 2), 1.2);
}

TEST(BodyBoolean, ConcurrencyOfOperationsOnSeparateBodies)
{
    // Each thread has its own work area and random source: booleans, sections and interference
    // tests of separate bodies may run at once, and each gives its own right answer.
    const auto work = [](int seed, int& failures) {
        // Reseeding has to happen on the thread itself, because each thread has its own random
        // source.
        reseedRandomForTesting(static_cast<std::uint64_t>(seed));
        for (int round = 0; round < 20; ++round) {
            Body box;
            Body::box(box, {0, 0, 0}, {3, 3, 3});
            Body tool;
            Body::box(tool, {1, 1, -1}, {1, 1, 5});
            box.subtract(tool);
            // The plane is z = 1.5, which halves the drilled box from 24 to 12.
            const double plane[4] = {0, 0, 1, -1.5};
            box.section(plane);
            Body voxel;
            Body::box(voxel, {0.25, 0.25, 0.25}, {0.5, 0.5, 0.5});
            Body far;
            Body::box(far, {5, 5, 5}, {1, 1, 1});
            // Interference gives 0 for the small box, which overlaps the solid, and 1 for the
            // distant one. The small box spans z = 0.25 to 0.75, so its answer also shows that the
            // lower half was kept.
            const bool right = std::abs(box.volume() - 12.0) < 1e-9 && Body::interfere(box, voxel) == 0 &&
                               Body::interfere(box, far) == 1 && box.checkNewBody();
            failures += right ? 0 : 1;
        }
    };
    // Each thread writes only its own counter, and the counters are read after both joins, so no
    // lock is needed. The std::ref is required because std::thread copies its arguments.
    int failures[2] = {0, 0};
    std::thread first(work, 1, std::ref(failures[0]));
    std::thread second(work, 2, std::ref(failures[1]));
    first.join();
    second.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

} // namespace
