/*
 * Checks the modeler's small geometry predicates, axis choices and random generator against values
 * worked out by hand. Most tests walk a table or a few literal inputs placed just inside and just
 * outside a tolerance, so a changed limit shows up as a failing row. The random tests depend on
 * order: the generator is reseeded before a sequence is drawn and again before it is replayed.
 */
#include "solid/modeler/Geometry.h"

#include "solid/modeler/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using namespace Polyvar;
constexpr double kPi = std::numbers::pi;

// The result runs from 0 up to a full turn, so (1,0) to (0,-1) is 3 pi / 2 and not -pi / 2.
TEST(Angle2d, CounterClockwiseInOneTurn)
{
    struct Case {
        Vector2 a;
        Vector2 b;
        double expected;
    };
    const Case cases[] = {
        {{1, 0}, {1, 0}, 0.0},          {{1, 0}, {0, 1}, kPi / 2},
        {{1, 0}, {-1, 0}, kPi},         {{1, 0}, {0, -1}, 3 * kPi / 2},
        {{1, 0}, {1, -1}, 7 * kPi / 4}, {{0, 2}, {-3, 0}, kPi / 2}, // lengths do not matter
        {{1, 1}, {-1, -1}, kPi},        {{0, 0}, {1, 0}, 0.0},      // a null vector gives 0
        {{1, 0}, {1e-13, 0}, 0.0},
    };
    for (const Case& c : cases) {
        // The comparison does not wrap around: a result just below 2 pi for equal directions would
        // fail against 0.
        EXPECT_NEAR(angle2d(c.a, c.b), c.expected, 1e-12)
            << "(" << c.a.x << "," << c.a.y << ") -> (" << c.b.x << "," << c.b.y << ")";
    }
}

TEST(SegmentsIntersect2d, CrossingTouchingAndCollinearSegments)
{
    struct Case {
        Vector2 a0, a1, b0, b1;
        bool expected;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, "collinear, apart"},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, "collinear, overlapping"},
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, true, "collinear, end to end"},
        {{0, 0}, {1, 0}, {1 + 1e-7, 0}, {2, 0}, true, "collinear, a gap within 1e-6"},
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, "crossing"},
        {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true, "T touching"},
        {{0, 0}, {2, 0}, {1, 1e-3}, {1, 5}, false, "T short of touching"},
        {{0, 0}, {1, 1}, {2, 0}, {3, 1}, false, "parallel"},
        {{0, 0}, {1, 0}, {3, -1}, {3, 1}, false, "crossing the line beyond the segment"},
        {{0.5, 0}, {0.5, 0}, {0, 0}, {1, 0}, true, "a point on a segment"},
        {{5, 0}, {5, 0}, {0, 0}, {1, 0}, false, "a point on the line beyond a segment"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segmentsIntersect2d(c.a0, c.a1, c.b0, c.b1), c.expected) << c.what;
        // The answer must not depend on which segment comes first, so each row is asked both ways.
        EXPECT_EQ(segmentsIntersect2d(c.b0, c.b1, c.a0, c.a1), c.expected) << c.what << " (exchanged)";
    }
}

// The axis is the unit cross product of a reference axis with the normal. The reference is Y while
// the normal is close to Z, because Z crossed with such a normal would nearly vanish.
TEST(ArbitraryAxis, NearZUsesTheYAxisOtherwiseZ)
{
    Vector3 out;
    arbitraryAxis({0, 0, 5}, out);
    EXPECT_EQ(out, Vector3(1, 0, 0)); // (0, 1, 0) x (0, 0, 1)
    arbitraryAxis({1, 0, 0}, out);
    EXPECT_EQ(out, Vector3(0, 1, 0)); // (0, 0, 1) x (1, 0, 0)
    // Just inside and just outside the 1/64 limit.
    arbitraryAxis({0.015, 0, 1}, out);
    // The limit is 0.015625. At 0.015 the reference is Y and the product (1, 0, -0.015) has no y
    // part; at 0.016 it is Z and the product (0, 0.016, 0) normalizes to the y axis.
    EXPECT_NEAR(out.y, 0.0, 1e-12);
    arbitraryAxis({0.016, 0, 1}, out);
    EXPECT_NEAR(std::abs(out.y), 1.0, 1e-12);
    // The previous call left a unit vector in out, so a zero result proves that a null normal is
    // written through and not merely ignored.
    arbitraryAxis({0, 0, 0}, out);
    EXPECT_EQ(out, Vector3(0, 0, 0));
}

TEST(IsParallel, EitherDirectionWithinTheSquaredTolerance)
{
    EXPECT_TRUE(isParallel({1, 0, 0}, {3, 0, 0}, 1e-20));
    EXPECT_TRUE(isParallel({1, 0, 0}, {-3, 0, 0}, 1e-20));
    // The tolerance applies to the squared sine: a slope of 1e-6 gives about 1e-12, which is above
    // 1e-20 but below 1e-11.
    EXPECT_FALSE(isParallel({1, 0, 0}, {1, 1e-6, 0}, 1e-20));
    EXPECT_TRUE(isParallel({1, 0, 0}, {1, 1e-6, 0}, 1e-11));
    EXPECT_FALSE(isParallel({0, 0, 0}, {0, 0, 0}, 1e-20));
    // The cross product is zero here, so the refusal comes from the length: a vector this short
    // counts as null.
    EXPECT_FALSE(isParallel({1, 0, 0}, {1e-13, 0, 0}, 1e-20));
}

// k is the dropped axis, the one with the largest absolute component. i and j swap when that
// component is negative, which keeps the turning sense seen along the normal.
TEST(ProjectionAxes, DominantAxisAndTurningSense)
{
    struct Case {
        Vector3 normal;
        int i, j, k;
    };
    const Case cases[] = {
        {{1, 0, 0}, 1, 2, 0},  {{-1, 0, 0}, 2, 1, 0}, {{0, 1, 0}, 2, 0, 1}, {{0, -1, 0}, 0, 2, 1},
        {{0, 0, 1}, 0, 1, 2},  {{0, 0, -1}, 1, 0, 2}, {{1, 1, 1}, 1, 2, 0}, // ties go to x
        {{0, 1, -1}, 2, 0, 1},                                              // then to y
    };
    for (const Case& c : cases) {
        int i = -1;
        int j = -1;
        int k = -1;
        projectionAxes(c.normal, i, j, k);
        EXPECT_EQ(i, c.i) << c.normal.x << "," << c.normal.y << "," << c.normal.z;
        EXPECT_EQ(j, c.j);
        EXPECT_EQ(k, c.k);
    }
    // A triangle counter-clockwise about each axis stays counter-clockwise in its projection.
    for (const Vector3& n :
         {Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1), Vector3(0.2, -0.9, 0.3)}) {
        Vector3 a;
        arbitraryAxis(n, a);
        const Vector3 b = n.normalized().cross(a);
        // a, b and n form a right-handed frame, and the three corners add up to zero, so the
        // triangle surrounds the origin.
        const Vector3 corners[3] = {a, b, -a - b}; // counter-clockwise about n
        int i = 0;
        int j = 0;
        int k = 0;
        projectionAxes(n, i, j, k);
        const auto u = [&](const Vector3& p) { return p[static_cast<std::size_t>(i)]; };
        const auto v = [&](const Vector3& p) { return p[static_cast<std::size_t>(j)]; };
        // Twice the signed area. For n = (1,0,0) the corners project to (1,0), (0,1) and (-1,-1),
        // which gives 1 + 2 = 3.
        const double area = (u(corners[1]) - u(corners[0])) * (v(corners[2]) - v(corners[0])) -
                            (v(corners[1]) - v(corners[0])) * (u(corners[2]) - u(corners[0]));
        EXPECT_GT(area, 0.0) << n.x << "," << n.y << "," << n.z;
    }
}

// Offsets may differ by 9e-7 but not by 2e-6, while a normal tilted by 1e-9 is already another
// plane. The opposite plane holds the same points but faces the other way, so it does not match.
TEST(SamePlane, NormalAndOffsetTolerances)
{
    const double p[4] = {0, 0, 1, -2};
    const double within[4] = {0, 0, 1, -2 + 9e-7};
    const double offsetApart[4] = {0, 0, 1, -2 + 2e-6};
    const double tilted[4] = {0, 1e-9, 1, -2};
    const double opposite[4] = {0, 0, -1, 2};
    EXPECT_TRUE(samePlane(p, p));
    EXPECT_TRUE(samePlane(p, within));
    EXPECT_FALSE(samePlane(p, offsetApart));
    EXPECT_FALSE(samePlane(p, tilted));
    EXPECT_FALSE(samePlane(p, opposite));
}

TEST(BoxContains, InclusiveOnEverySide)
{
    // Minimum x, y, z, then maximum x, y, z. The comparison has no tolerance: a point 1e-12
    // outside is refused.
    const double box[6] = {0, 0, 0, 1, 2, 3};
    EXPECT_TRUE(boxContains(box, {0, 0, 0}));
    EXPECT_TRUE(boxContains(box, {1, 2, 3}));
    EXPECT_TRUE(boxContains(box, {0.5, 1, 1.5}));
    EXPECT_FALSE(boxContains(box, {1.0000001, 1, 1}));
    EXPECT_FALSE(boxContains(box, {0.5, -1e-12, 1}));
    EXPECT_FALSE(boxContains(box, {0.5, 1, 3.5}));
}

TEST(RandomDirection, UnitLengthNonNegativeAndRepeatableAfterReseed)
{
    reseedRandomForTesting(77);
    std::vector<Vector3> first;
    for (int i = 0; i < 1000; ++i) {
        Vector3 d;
        randomDirection(d);
        EXPECT_NEAR(d.length(), 1.0, 1e-12);
        EXPECT_GE(d.x, 0.0);
        EXPECT_GE(d.y, 0.0);
        EXPECT_GE(d.z, 0.0);
        first.push_back(d);
    }
    reseedRandomForTesting(77);
    for (const Vector3& expected : first) {
        Vector3 d;
        randomDirection(d);
        // An assertion, since one slipped draw would shift the rest and report up to a thousand
        // failures.
        ASSERT_EQ(d, expected);
    }
    // Not stuck on one direction.
    EXPECT_NE(first[0], first[1]);
}

TEST(RandomDirection, ConcurrencyEveryThreadHasItsOwnSequence)
{
    // Threads start from the same fixed seed and never disturb each other's sequence.
    auto draw = [](std::vector<std::uint32_t>& out) {
        for (int i = 0; i < 5000; ++i) {
            out.push_back(nextRandom());
        }
    };
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    std::thread ta(draw, std::ref(a));
    std::thread tb(draw, std::ref(b));
    ta.join();
    tb.join();
    // With a shared state the two threads would split one sequence between them, and the lists
    // would differ.
    EXPECT_EQ(a, b);
    for (std::uint32_t value : a) {
        ASSERT_LE(value, kRandomMax);
    }
}

TEST(DistancePointLine, PerpendicularDistanceAndNullDirection)
{
    // The x part runs along the line and drops out, leaving sqrt(9 + 16) = 5; the length 2 of the
    // direction has no effect.
    EXPECT_NEAR(distancePointLine({0, 0, 0}, {2, 0, 0}, {5, 3, 4}), 5.0, 1e-12);
    // The point lies behind the start, against the direction, so the line has to extend both ways.
    EXPECT_NEAR(distancePointLine({1, 1, 1}, {0, 0, -1}, {1, 1, 9}), 0.0, 1e-12);
    // With a null direction the line shrinks to its point, and the distance is the plain one,
    // again 5.
    EXPECT_NEAR(distancePointLine({0, 0, 0}, {0, 0, 0}, {3, 4, 0}), 5.0, 1e-12);
}

} // namespace
