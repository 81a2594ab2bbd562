/*
 * Pins down the numeric helpers: bit tests, clamping, tolerant comparison, interpolation, random
 * numbers, and points on circles and arcs. The free random functions draw from a generator that
 * belongs to the calling thread and starts over with seedRandom, so a test that needs a known
 * sequence seeds first. Math::Random objects carry their own state; one built with the same seed
 * supplies the reference sequence for the thread test.
 */
#include <common/Math.h>

#include "GeometryExpect.h"
#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(Math, PowerOfTwoBitCountAndClamp)
{
    struct Case {
        int value;
        bool powerOfTwo;
    };
    // The smallest int has exactly one bit set, so a bit trick alone would take it for a power of
    // two; the sign has to be checked as well. It is written as a subtraction because 2147483648
    // does not fit an int.
    for (const Case& c : std::vector<Case>{{0, false},
                                           {1, true},
                                           {2, true},
                                           {3, false},
                                           {64, true},
                                           {96, false},
                                           {1 << 30, true},
                                           {-2, false},
                                           {-2147483647 - 1, false}}) {
        EXPECT_EQ(Math::isPowerOfTwo(c.value), c.powerOfTwo) << c.value;
    }
    EXPECT_EQ(Math::bitCount(0u), 0);
    // 0xA5 is 1010 0101 in binary, which has four bits set.
    EXPECT_EQ(Math::bitCount(0xA5u), 4);
    EXPECT_EQ(Math::bitCount(0xFFFFFFFFu), 32);

    EXPECT_EQ(Math::clamp(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(Math::clamp(-5.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(Math::clamp(0.25, 0.0, 1.0), 0.25);
    EXPECT_EQ(Math::clamp(7, 10, 2), 2); // crossed bounds answer the upper one
}

TEST(Math, TolerantComparisonsAndInterpolation)
{
    EXPECT_TRUE(Math::equals(1.0, 1.0 + 1e-4, 1e-3));
    EXPECT_FALSE(Math::equals(1.0, 1.01, 1e-3));
    // The bound is inclusive: a zero tolerance accepts equal values but rejects the very next
    // float.
    EXPECT_TRUE(Math::equals(2.0f, 2.0f, 0.0f));
    EXPECT_FALSE(Math::equals(2.0f, std::nextafter(2.0f, 3.0f), 0.0f));
    // NaN equals nothing, however wide the tolerance.
    EXPECT_FALSE(Math::equals(std::nan(""), 0.0, 1e300));
    EXPECT_TRUE(Math::equals(1.0, 1.0005f, 0.001f)); // mixed types widen to double
    EXPECT_TRUE(Math::zero(1e-6, 1e-5));
    EXPECT_FALSE(Math::zero(-1e-4f, 1e-5f));

    EXPECT_EQ(Math::lerp(2.0, 6.0, 0.25), 3.0);
    // The factor is not clamped to 0..1, so 1.5 extrapolates: 2 + 4 * 1.5 = 8.
    EXPECT_EQ(Math::lerp(2.0f, 6.0f, 1.5f), 8.0f);
    EXPECT_EQ(Math::lerp(2.0, 6.0, 0.5f), 4.0);
    EXPECT_EQ(Math::RAD2DEG * Math::PI, 180.0);
    EXPECT_DOUBLE_EQ(Math::DEG2RAD * 90.0, Math::PI / 2);
}

TEST(Math, RandomNumbersStayInRangeAndRepeatAfterSeeding)
{
    Math::seedRandom(7);
    std::vector<double> first;
    for (int i = 0; i < 1000; ++i) {
        const double d = Math::random(0.2, 0.8);
        // Real ranges are half-open: the lower bound may come up, the upper one may not.
        EXPECT_GE(d, 0.2);
        EXPECT_LT(d, 0.8);
        const float f = Math::random(0.5f, 1.0f);
        EXPECT_GE(f, 0.5f);
        EXPECT_LT(f, 1.0f);
        first.push_back(d);
    }
    Math::seedRandom(7);
    // Replays the calls of the first loop in the same order; the discarded float draw keeps the
    // two runs in step.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(Math::random(0.2, 0.8), first[static_cast<std::size_t>(i)]);
        (void)Math::random(0.5f, 1.0f);
    }

    // Integers include both bounds; a reversed or single-value range still works.
    Math::Random generator(99);
    // With 20000 draws over 256 values each value is expected about 78 times, so a bound that
    // never shows up means it is excluded, not unlucky.
    std::vector<int> hits(256, 0);
    for (int i = 0; i < 20000; ++i) {
        const int v = generator.uniform(0, 255);
        // These assert rather than expect, because a value out of range would index outside hits.
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 255);
        ++hits[static_cast<std::size_t>(v)];
    }
    EXPECT_GT(hits[0], 0);
    EXPECT_GT(hits[255], 0);
    EXPECT_EQ(generator.uniform(3, 3), 3);
    const int reversed = generator.uniform(10, 5);
    EXPECT_TRUE(reversed >= 5 && reversed <= 10);
    // Taken as half-open, the range from 2 to 2 would be empty; it answers its single value
    // instead.
    EXPECT_EQ(generator.uniform(2.0, 2.0), 2.0);
}

TEST(Math, ConcurrencyEachThreadDrawsFromItsOwnGenerator)
{
    // Thread A seeds, then thread B seeds differently and draws, then A draws: A still sees the
    // sequence of its own seed, so no generator state is shared between threads.
    Math::Random reference(1234);
    std::vector<double> expected;
    for (int i = 0; i < 100; ++i) {
        expected.push_back(reference.uniform(0.0, 1.0));
    }
    // The threads meet twice. The first meeting holds b back until a has seeded, the second holds
    // a back until b has seeded and drawn. Without them the draws might not interleave and a
    // shared generator could go unnoticed.
    std::barrier sync(2);
    // Each vector is written by one thread and read only after both joins, so no lock is needed.
    std::vector<double> seenA, seenB;
    std::thread a([&] {
        Math::seedRandom(1234);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        for (int i = 0; i < 100; ++i) {
            seenA.push_back(Math::random(0.0, 1.0));
        }
    });
    std::thread b([&] {
        sync.arrive_and_wait();
        Math::seedRandom(5678);
        for (int i = 0; i < 100; ++i) {
            seenB.push_back(Math::random(0.0, 1.0));
        }
        sync.arrive_and_wait();
    });
    a.join();
    b.join();
    EXPECT_EQ(seenA, expected);
    EXPECT_NE(seenB, expected);
}

TEST(Math, CirclePointsLieOnTheCircleAboutTheAxis)
{
    for (const auto& axis :
         {QBVector3T<double>(0, 0, 1), QBVector3T<double>(1, 2, -3), QBVector3T<double>(0, 0, 0)}) {
        constexpr int n = 36;
        QBVector3T<double> points[n];
        Math::generateCircle(axis, 2.5, points, n);
        // A zero axis has no direction, and the circle is then expected about +z.
        const QBVector3T<double> unit =
            axis.squaredLength() > 0 ? axis.normalized() : QBVector3T<double>(0, 0, 1);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(points[i].length(), 2.5, 1e-12);
            EXPECT_NEAR(points[i].dot(unit), 0.0, 1e-12);
            // Equal steps of 10 degrees, turning counter-clockwise about the axis.
            const QBVector3T<double>& next = points[(i + 1) % n];
            // The cross product of neighbours has length r * r * sin(step), here 6.25 * sin(10
            // degrees), about 1.085. A clockwise order would flip its sign, and the modulo also
            // checks the step from the last point to the first.
            EXPECT_NEAR(points[i].cross(next).dot(unit), 2.5 * 2.5 * std::sin(Math::PI / 18), 1e-12);
        }
    }
    QBVector3T<float> floats[4];
    Math::generateCircle(QBVector3T<float>(0, 1, 0), 1.0f, floats, 4);
    for (const auto& p : floats) {
        EXPECT_NEAR(p.y, 0.0f, 1e-7f);
        EXPECT_NEAR(p.length(), 1.0f, 1e-6f);
    }
    Math::generateCircle(QBVector3T<float>(0, 1, 0), 1.0f, nullptr, 4); // ignored
}

TEST(Math, ArcHasBothEndsAndEvenSteps)
{
    // Four steps give five points, so the array needs one more element than the count passed. Each
    // step is 45 degrees, which puts point 2 at 90 degrees: (1, 2 + 2).
    QBVector2T<float> points[5];
    Math::generateArc({1, 2}, 2.0f, 0.0f, static_cast<float>(Math::PI), points, 4);
    EXPECT_NEAR(points[0].x, 3.0f, 1e-6f);
    EXPECT_NEAR(points[0].y, 2.0f, 1e-6f);
    EXPECT_NEAR(points[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(points[2].y, 4.0f, 1e-6f);
    EXPECT_NEAR(points[4].x, -1.0f, 1e-6f);
    EXPECT_NEAR(points[4].y, 2.0f, 1e-5f);
    for (const auto& p : points) {
        EXPECT_NEAR((p - QBVector2T<float>(1, 2)).length(), 2.0f, 1e-6f);
    }
    QBVector2T<float> single[1];
    // Zero steps still write the start point, at angle 0.5, and the step size must not come from a
    // division by zero.
    Math::generateArc({0, 0}, 1.0f, 0.5f, 2.0f, single, 0);
    EXPECT_NEAR(single[0].x, std::cos(0.5f), 1e-6f);
}

} // namespace
