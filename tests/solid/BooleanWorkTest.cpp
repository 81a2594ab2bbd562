#include "solid/modeler/BooleanWork.h"

#include "solid/modeler/BooleanWorkSort.h"
#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"
#include "support/BodyBuilder.h"
#include "support/BodyWalk.h"
#include "support/ConsistencyChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace Polyvar;
using namespace Polyvar::EntityFlags;
using namespace solidtest;

// A body of one face (an open body) from its corner points, in loop order.
BodyShape faceShape(const std::vector<Vector3>& corners)
{
    BodyShape shape;
    shape.points = corners;
    std::vector<int> loop;
    for (int i = 0; i < static_cast<int>(corners.size()); ++i) {
        loop.push_back(i);
    }
    shape.loops.push_back(loop);
    return shape;
}

// Runs the work area's hooks on two bodies and deletes what they made when the test is done (the
// new edges are linked lazily, so the bodies alone cannot reach them all).
struct HookRun {
    Body a;
    Body b;
    BooleanWork work;

    ~HookRun() { work.discardTakenEntities(); }

    void pair() { work.runPairForTesting(a, b, a.faces, b.faces); }
    std::vector<Face*> faces() const
    {
        std::vector<Face*> all = facesOf(a);
        for (Face* f : facesOf(b)) {
            all.push_back(f);
        }
        return all;
    }
    testing::AssertionResult consistent() const { return isConsistentWithPendingLinks(faces(), {&a, &b}); }
};

std::vector<Edge*> chainOf(const Face* face)
{
    std::vector<Edge*> chain;
    for (Edge* c = static_cast<Edge*>(face->work); c != nullptr; c = c->link) {
        chain.push_back(c);
    }
    return chain;
}

bool near(const Vector3& p, const Vector3& q)
{
    return (p - q).length() < 1e-12;
}

TEST(BooleanWork, ParallelFacesGiveNoPointsAndNoEdges)
{
    const std::vector<Vector3> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const struct {
        const char* name;
        std::vector<Vector3> other;
    } cases[] = {
        {"same plane, overlapping", {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}},
        {"same plane, opposite orientation", {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}}},
        {"parallel plane above", {{1, 1, 1e-3}, {3, 1, 1e-3}, {3, 3, 1e-3}, {1, 3, 1e-3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRun run;
        buildBody(run.a, faceShape(square));
        buildBody(run.b, faceShape(c.other));
        run.pair();
        EXPECT_EQ(run.work.pairsTested, 1u);
        EXPECT_EQ(run.work.pairsStraddling, 0u);
        EXPECT_TRUE(run.work.crossingPointsForTesting().empty());
        EXPECT_EQ(run.work.takenEdges().size(), 8u);
        EXPECT_EQ(run.a.faces->work, nullptr);
        EXPECT_EQ(run.b.faces->work, nullptr);
        EXPECT_TRUE(run.consistent());
    }
}

TEST(BooleanWork, SquareCrossedThroughItsMiddleGetsOneChordAndTwoSplitEdges)
{
    HookRun run;
    buildBody(run.a, faceShape({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}));
    buildBody(run.b, faceShape({{1, -1, -1}, {1, 3, -1}, {1, 3, 1}, {1, -1, 1}}));
    Face* f = run.a.faces;
    Face* g = run.b.faces;
    run.pair();
    ASSERT_TRUE(run.consistent());

    // The line runs along y: g's boundary crosses f's plane at y = -1 and 3, f's crosses g's at 0 and 2.
    std::vector<double> keys;
    for (const CrossingPoint* p : run.work.crossingPointsForTesting()) {
        keys.push_back(p->key);
    }
    EXPECT_EQ(keys, (std::vector<double>{-1, 0, 2, 3}));

    // f: its edges along y = 0 and y = 2 are split at the chord's ends, and the chord is one pair.
    const std::vector<Vector3> fLoop = loopPoints(f);
    ASSERT_EQ(fLoop.size(), 6u);
    EXPECT_TRUE(near(fLoop[1], {1, 0, 0}));
    EXPECT_TRUE(near(fLoop[4], {1, 2, 0}));
    const std::vector<Edge*> fChain = chainOf(f);
    ASSERT_EQ(fChain.size(), 2u);
    for (Edge* e : fChain) {
        EXPECT_NE(e->flags & kEdgeIntersection, 0u);
        const Vector3 from = e->vertex->point;
        const Vector3 to = e->next->vertex->point;
        EXPECT_TRUE((near(from, {1, 0, 0}) && near(to, {1, 2, 0})) ||
                    (near(from, {1, 2, 0}) && near(to, {1, 0, 0})));
    }
    EXPECT_NE(f->flags & kFaceOwnSingleLoop, 0u);
    // Relinked, the chord divides f into two rectangles.
    const auto pieces = relinkedLoops(f);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 4u);
    EXPECT_EQ(pieces[1].size(), 4u);

    // g: the chord lies inside it, a slit of two edges by themselves.
    const std::vector<Edge*> gChain = chainOf(g);
    ASSERT_EQ(gChain.size(), 2u);
    EXPECT_EQ(gChain[0]->next, gChain[1]);
    EXPECT_EQ(gChain[1]->next, gChain[0]);
    EXPECT_EQ(g->flags & kFaceOwnSingleLoop, 0u);
    EXPECT_EQ(loopOf(g).size(), 4u);

    // The four intersection edges are one ring with the cut mark; both faces are cut.
    EXPECT_EQ(fChain[0]->ringSize(), 4u);
    for (Edge* e : {fChain[0], fChain[1], gChain[0], gChain[1]}) {
        EXPECT_TRUE(fChain[0]->isInRingOf(e));
        EXPECT_NE(e->flags & kEdgeCut, 0u);
    }
    EXPECT_NE(f->flags & kFaceCut, 0u);
    EXPECT_NE(g->flags & kFaceCut, 0u);
}

TEST(BooleanWork, TouchAtOneVertexGivesStepsSummingToZeroAndNoEdge)
{
    HookRun run;
    buildBody(run.a, faceShape({{0, 0, 0}, {0, 1, 1}, {0, -1, 1}}));
    buildBody(run.b, faceShape({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}));
    run.pair();
    const auto points = run.work.crossingPointsForTesting();
    const auto touch =
        std::find_if(points.begin(), points.end(), [](const CrossingPoint* p) { return p->side[0].touched; });
    ASSERT_NE(touch, points.end());
    EXPECT_TRUE(near((*touch)->position, {0, 0, 0}));
    EXPECT_EQ((*touch)->side[0].step, 0);
    EXPECT_EQ((*touch)->side[0].fan.size(), 1u);
    EXPECT_EQ(run.work.takenEdges().size(), 7u);
    EXPECT_EQ(run.a.faces->work, nullptr);
    EXPECT_EQ(run.b.faces->work, nullptr);
    EXPECT_TRUE(run.consistent());
}

TEST(BooleanWork, CrossingsApartAlongTheLineGiveNothing)
{
    // f crosses the line x = 0.5, z = 0 over y in [0, 1].
    const std::vector<Vector3> f = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const struct {
        const char* name;
        std::vector<Vector3> g;
    } cases[] = {
        // g's box along the line lies beyond f's crossings: stopped before g's crossings.
        {"box apart", {{0.5, 2, -1}, {0.5, 3, -1}, {0.5, 3, 1}, {0.5, 2, 1}}},
        // g's box reaches over f's crossings, but its crossings (y in [5/3, 5/2]) do not.
        {"crossings apart", {{0.5, 0, 5}, {0.5, 2, -1}, {0.5, 3, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRun run;
        buildBody(run.a, faceShape(f));
        buildBody(run.b, faceShape(c.g));
        run.pair();
        EXPECT_EQ(run.work.pairsStraddling, 1u);
        EXPECT_EQ(run.work.pairsIntersected, 0u);
        EXPECT_EQ(run.work.takenEdges().size(), 4 + c.g.size());
        EXPECT_EQ(run.a.faces->work, nullptr);
        EXPECT_EQ(run.b.faces->work, nullptr);
    }
}

TEST(BooleanWork, OnPlaneToleranceScalesWithTheSineOfThePlanesAngle)
{
    const std::vector<Vector3> ground = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
    // Two vertices of f lie in f's own plane 5e-7 above the ground plane.
    {
        SCOPED_TRACE("right angle: tau = 1e-6");
        HookRun run;
        buildBody(run.a, faceShape({{0, 0, 5e-7}, {0, 1, 5e-7}, {0, 1, 1}, {0, 0, 1}}));
        buildBody(run.b, faceShape(ground));
        run.work.begin(run.a, run.b);
        EXPECT_TRUE(run.work.straddles(run.a.faces, run.b.faces));
        // f's run of the table: a padding entry, then its vertices in loop order.
        EXPECT_EQ(run.work.sides[1], 0);
        EXPECT_EQ(run.work.sides[2], 0);
        EXPECT_EQ(run.work.sides[3], 1);
    }
    {
        SCOPED_TRACE("sine 0.1: tau = 1e-7");
        const double c = std::sqrt(1 - 0.01);
        const Vector3 p0{0, 0, 5e-7};
        const Vector3 along{0, 1, 0};
        const Vector3 down{c, 0, -0.1}; // in f's plane, whose normal (0.1, 0, c) meets +z at sine 0.1
        HookRun run;
        buildBody(run.a, faceShape({p0, p0 + along, p0 + along + down, p0 + down}));
        buildBody(run.b, faceShape(ground));
        run.work.begin(run.a, run.b);
        EXPECT_TRUE(run.work.straddles(run.a.faces, run.b.faces));
        EXPECT_EQ(run.work.sides[1], 1);
        EXPECT_EQ(run.work.sides[2], 1);
        EXPECT_EQ(run.work.sides[3], -1);
    }
}

// After every pair of the sweep: the operands are consistent once relinked, and every stretch of
// the pair's line inside both faces runs along one partner ring whose edges all carry the cut mark.
void sweepCheckingEveryPair(HookRun& run)
{
    std::size_t stretches = 0;
    run.work.pairObserverForTesting = [&](Face*, Face*) {
        ASSERT_TRUE(isConsistentWithPendingLinks(run.work.takenFaces(), {&run.a, &run.b}));
        for (const CrossingPoint* p : run.work.crossingPointsForTesting()) {
            if (!p->insideBothAfter) {
                continue;
            }
            ++stretches;
            ASSERT_GT(p->side[0].onwardCount, 0u);
            ASSERT_GT(p->side[1].onwardCount, 0u);
            Edge* const ef = p->side[0].onward[0];
            Edge* const eg = p->side[1].onward[0];
            EXPECT_TRUE(ef->isInRingOf(eg));
            Edge* m = ef;
            do {
                EXPECT_NE(m->flags & kEdgeCut, 0u);
                // The ring lies along the stretch.
                const Vector3 a = m->vertex->point;
                const Vector3 b = m->next->vertex->point;
                EXPECT_TRUE((near(a, p->position) && near(b, p->next->position)) ||
                            (near(b, p->position) && near(a, p->next->position)));
                m = m->partner;
            } while (m != ef);
        }
    };
    run.work.runSweepForTesting(run.a, run.b);
    run.work.pairObserverForTesting = nullptr;
    EXPECT_GT(stretches, 0u);
    EXPECT_TRUE(run.consistent());
}

TEST(BooleanWork, CoplanarContactsOfBoxesLeaveConsistentLoopsAndCutRings)
{
    const struct {
        const char* name;
        Vector3 low;
        Vector3 high;
    } cases[] = {
        {"shared face", {1, 0, 0}, {2, 1, 1}},
        {"shared edge", {1, 1, 0}, {2, 2, 1}},
        {"narrower box against a face (T-contacts)", {1, 0.25, 0}, {2, 0.75, 1}},
        {"box standing inside a face", {0.25, 0.25, 1}, {0.75, 0.75, 2}},
        {"box overhanging a face", {0.5, 0.25, 1}, {1.5, 0.75, 2}},
        {"box sharing a face plane from inside", {0.25, 0.25, 0.5}, {0.75, 0.75, 1}},
        {"coincident faces, same orientation", {0, 0, 0.5}, {1, 1, 1.5}},
        {"box crossing a corner", {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRun run;
        buildBody(run.a, cubeShape());
        buildBody(run.b, cubeShape(c.low, c.high));
        sweepCheckingEveryPair(run);
    }
}

// Random boxes, placed in the cells of a grid so that no two of one operand overlap, as one body.
BodyShape randomBoxSet(std::mt19937& random, double offset)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    BodyShape shape;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (unit(random) < 0.3) {
                continue;
            }
            const Vector3 low{3.0 * i + offset + unit(random), 3.0 * j + offset + unit(random), unit(random)};
            const Vector3 size{0.5 + 1.4 * unit(random), 0.5 + 1.4 * unit(random), 0.5 + 2 * unit(random)};
            shape = combined(shape, cubeShape(low, low + size));
        }
    }
    return shape;
}

TEST(BooleanWork, SweepTestsExactlyThePairsWithOverlappingBoxes)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        HookRun run;
        buildBody(run.a, randomBoxSet(random, 0.0));
        buildBody(run.b, randomBoxSet(random, 1.3));
        // The brute force over all pairs, on the boxes as the preparation sees them.
        const double* boxA = run.a.boundingBox(1e-5);
        const double* boxB = run.b.boundingBox(1e-5);
        double overlap[6];
        for (int axis = 0; axis < 3; ++axis) {
            overlap[axis] = std::max(boxA[axis], boxB[axis]);
            overlap[axis + 3] = std::min(boxA[axis + 3], boxB[axis + 3]);
        }
        const auto overlapsBox = [&](Face* f) {
            const double* b = f->boxBounds();
            for (int axis = 0; axis < 3; ++axis) {
                if (b[axis] > overlap[axis + 3] || overlap[axis] > b[axis + 3]) {
                    return false;
                }
            }
            return true;
        };
        std::set<std::pair<Face*, Face*>> expected;
        for (Face* f : facesOf(run.a)) {
            for (Face* g : facesOf(run.b)) {
                const double* fb = f->boxBounds();
                const double* gb = g->boxBounds();
                if (overlapsBox(f) && overlapsBox(g) && gb[0] <= fb[3] && fb[0] <= gb[3] && fb[4] > gb[1] &&
                    gb[4] > fb[1] && fb[5] > gb[2] && gb[5] > fb[2]) {
                    expected.insert({f, g});
                }
            }
        }
        std::set<std::pair<Face*, Face*>> tested;
        run.work.pairObserverForTesting = [&](Face* f, Face* g) {
            EXPECT_TRUE(tested.insert({f, g}).second) << "a pair tested twice";
        };
        run.work.runSweepForTesting(run.a, run.b);
        EXPECT_EQ(tested, expected);
        EXPECT_TRUE(run.consistent());
    }
}

TEST(BooleanWork, CodesOfDegenerateAndNonManifoldFaces)
{
    const std::vector<Vector3> ground = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
    const struct {
        const char* name;
        std::vector<Vector3> f; // faces in the plane x = 0 against the ground plane z = 0
        std::vector<int> loop;
        ErrorCode expected;
    } cases[] = {
        {"zero-area face", {{0, 0, -1}, {0, 0, 0}, {0, 0, 1}}, {0, 1, 2}, eBadPlane},
        // Three edges of the loop pass through the origin.
        {"third crossing edge at one point",
         {{0, 0, -1}, {0, 0, 1}, {0, 1, 1}, {0, -1, -1}, {0, -1, 1}, {0, 1, -1}},
         {0, 1, 2, 3, 4, 5},
         InternalError::kTooManyCrossingEdges},
        // The loop rises through the origin twice at one vertex: four half steps of one sign.
        {"winding step above 2",
         {{0, -1, -1}, {0, 0, 0}, {0, 1, 1}, {0, 1, -1}, {0, -1, 2}},
         {0, 1, 2, 3, 1, 4},
         InternalError::kWindingTooLarge},
        // A vertex of the loop touches the plane where another of its edges crosses it.
        {"vertex and crossing edge at one point",
         {{0, -1, -1}, {0, 0, 0}, {0, 1, -1}, {0, 2, 2}, {0, -2, -2}},
         {0, 1, 2, 3, 4},
         InternalError::kFanAndCrossingMixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRun run;
        BodyShape shape;
        shape.points = c.f;
        shape.loops = {c.loop};
        buildBody(run.a, shape);
        buildBody(run.b, faceShape(ground));
        try {
            run.pair();
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, c.expected);
        }
    }
}

TEST(BooleanWork, DistanceTableHoldsAtMost20000Entries)
{
    // Two perpendicular polygons whose padded runs take n_f + 2 + n_g + 2 entries.
    const auto polygonBody = [](Body& body, int sides, bool vertical) {
        std::vector<Vector3> corners;
        for (const Vector2& p : regularPolygon(sides, 1.0)) {
            corners.push_back(vertical ? Vector3{0, p.x, p.y} : Vector3{p.x, p.y, 0});
        }
        buildBody(body, faceShape(corners));
    };
    {
        HookRun run;
        polygonBody(run.a, 10000, false);
        polygonBody(run.b, 9996, true);
        run.work.begin(run.a, run.b);
        EXPECT_TRUE(run.work.straddles(run.a.faces, run.b.faces));
    }
    {
        HookRun run;
        polygonBody(run.a, 10000, false);
        polygonBody(run.b, 9997, true);
        run.work.begin(run.a, run.b);
        try {
            run.work.straddles(run.a.faces, run.b.faces);
            ADD_FAILURE() << "no code thrown";
        } catch (ErrorCode code) {
            EXPECT_EQ(code, InternalError::kDistanceTableFull);
        }
    }
}

TEST(BooleanWork, CandidateWithANonFiniteKeyFailsBeforeTheSort)
{
    HookRun run;
    buildBody(run.a, cubeShape());
    BodyShape broken = cubeShape({0.5, 0.5, 0.5}, {2, 2, 2});
    broken.points[1].x = std::numeric_limits<double>::quiet_NaN();
    buildBody(run.b, broken);
    try {
        run.work.runSweepForTesting(run.a, run.b);
        ADD_FAILURE() << "no code thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, eBadPlane);
    }
}

TEST(BooleanWork, IsInsideSectorAnswers)
{
    const Vector3 up{0, 0, 1};
    const Vector3 o{0, 0, 0};
    const Vector3 west{-1, 0, 0};
    const Vector3 north{0, 1, 0};
    const Vector3 south{0, -1, 0};
    const Vector3 east{1, 0, 0};
    const struct {
        const char* name;
        Vector3 a;
        Vector3 b;
        Vector3 c;
        Vector3 normal;
        bool inside;
    } cases[] = {
        // Clockwise from west to north (the interior of a convex corner).
        {"north-west in the quarter", west, north, {-1, 1, 0}, up, true},
        {"south-east outside the quarter", west, north, {1, -1, 0}, up, false},
        {"east outside the quarter", west, north, east, up, false},
        {"on the first bound", west, north, {-2, 0, 0}, up, true},
        {"on the second bound", west, north, {0, 3, 0}, up, true},
        // Clockwise from west to south: three quarters (a reflex corner).
        {"north-east in the reflex sector", west, south, {1, 1, 0}, up, true},
        {"south-west outside the reflex sector", west, south, {-1, -1, 0}, up, false},
        // Half turn from west to east: the northern half.
        {"north in the half turn", west, east, north, up, true},
        {"south outside the half turn", west, east, south, up, false},
        // Seen from below, clockwise and counter-clockwise trade places.
        {"north-west seen from below", west, north, {-1, 1, 0}, {0, 0, -1}, false},
        {"south-east seen from below", west, north, {1, -1, 0}, {0, 0, -1}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInsideSector(c.a, o, c.b, c.c, c.normal), c.inside) << c.name;
    }
    for (const Vector3& null : {Vector3{}, Vector3{1e-30, 0, 0}}) {
        for (int which = 0; which < 3; ++which) {
            try {
                isInsideSector(which == 0 ? null : west, o, which == 1 ? null : north,
                               which == 2 ? null : east, up);
                ADD_FAILURE() << "no code thrown for null direction " << which;
            } catch (ErrorCode code) {
                EXPECT_EQ(code, InternalError::kNullDirectionAtVertex);
            }
        }
    }
}

TEST(QuicksortByKey, SortsEveryArrangementLikeTheStandardSort)
{
    std::mt19937 random(9);
    std::vector<std::vector<double>> inputs;
    for (std::size_t n : {0u, 1u, 2u, 10u, 11u, 12u, 100u, 1000u}) {
        std::vector<double> ascending(n);
        for (std::size_t i = 0; i < n; ++i) {
            ascending[i] = static_cast<double>(i);
        }
        std::vector<double> descending(ascending.rbegin(), ascending.rend());
        std::vector<double> ties(n, 1.0);
        std::vector<double> few(n);
        std::vector<double> any(n);
        for (std::size_t i = 0; i < n; ++i) {
            few[i] = static_cast<double>(random() % 3);
            any[i] = std::uniform_real_distribution<double>(-1, 1)(random);
        }
        inputs.insert(inputs.end(), {ascending, descending, ties, few, any});
    }
    for (std::vector<double> items : inputs) {
        std::vector<double> expected = items;
        std::sort(expected.begin(), expected.end());
        quicksortByKey(items, [](double x) { return x; });
        EXPECT_EQ(items, expected);
    }
}

} // namespace
