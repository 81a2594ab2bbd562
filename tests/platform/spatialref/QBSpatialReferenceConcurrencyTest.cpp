/*
 * Checks that one spatial reference object can be used by several threads at once, both with a
 * fixed set-up and while the set-up is being replaced. The right answers are computed beforehand
 * on the main thread by calling PROJ directly, and the workers compare their own results with
 * them. Workers count mismatches in an atomic, which the main thread checks after joining them.
 */
#include "support/DirectProj.h"

#include <spatialref/QBSpatialReference.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using tessaline::test::DirectProj;
using V3 = QBVector3T<double>;

constexpr int kThreads = 8;

// Points spread over UTM zone 10.
std::vector<V3> utmPoints(int count, int seed)
{
    std::vector<V3> points;
    for (int i = 0; i < count; ++i) {
        // Scatters the points without randomness, so each run uses the same ones. Eastings stay in
        // 300,000 to 699,999, northings in 3,500,000 to 5,499,999 and heights in -100 to 399.
        const int k = i * 7919 + seed * 104729;
        points.emplace_back(300000.0 + (k % 400000), 3500000.0 + ((k / 3) % 2000000), (k % 500) - 100.0);
    }
    return points;
}

std::vector<V3> expectedThrough(const DirectProj& direct, const std::vector<V3>& points)
{
    std::vector<V3> out;
    for (const V3& p : points) {
        const std::optional<V3> t = direct(p);
        EXPECT_TRUE(t.has_value());
        // The original point stands in for a failed transformation, so that the indices of inputs
        // and results stay aligned.
        out.push_back(t.value_or(p));
    }
    return out;
}

bool same(const V3& a, const V3& b)
{
    // A NaN makes its comparison false, so it counts as a mismatch.
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.z - b.z) < 1e-9;
}

TEST(QBSpatialReferenceConcurrency, ThreadsTransformThroughOneObject)
{
    const DirectProj direct("EPSG:32610", "EPSG:4326");
    std::unique_ptr<QBSpatialReference> reference = QBSpatialReference::create();
    ASSERT_EQ(reference->setCoordinateSystem(L"EPSG:32610", L"EPSG:4326", true),
              QBSpatialReference::kSuccess);

    std::vector<std::vector<V3>> inputs;
    std::vector<std::vector<V3>> expected;
    for (int t = 0; t < kThreads; ++t) {
        inputs.push_back(utmPoints(2000, t));
        expected.push_back(expectedThrough(direct, inputs.back()));
    }
    const QBBox box(V3(400000.0, 4000000.0, 0.0), V3(600000.0, 4400000.0, 50.0));
    QBBox expectedBox;
    // Taken from the object itself before the threads start, so the later box checks show that
    // answers stay the same under load, not that they agree with PROJ.
    ASSERT_TRUE(reference->transformBounds(box, expectedBox));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < inputs[t].size(); ++i) {
                V3 p = inputs[t][i];
                if (!reference->transform(p) || !same(p, expected[t][i])) {
                    ++wrong;
                }
                // Mixes in 20 box transformations per thread among its 2000 points, so both kinds
                // of call overlap.
                if (i % 100 == 0) {
                    QBBox b;
                    if (!reference->transformBounds(box, b) || !(b == expectedBox)) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// The set-up is replaced, back and forth, while threads transform: every answer is that of one
// set-up or the other, never a mixture or a failure, and after the last change new calls use it.
TEST(QBSpatialReferenceConcurrency, ASetUpReplacedWhileThreadsTransform)
{
    const V3 p(551130.768, 4180998.881, 12.0);
    const DirectProj toGeographic("EPSG:32610", "EPSG:4326");
    const DirectProj toNad83("EPSG:32610", "EPSG:26910");
    const V3 geographic = *toGeographic(p);
    const V3 nad83 = *toNad83(p);

    std::unique_ptr<QBSpatialReference> reference = QBSpatialReference::create();
    ASSERT_EQ(reference->setCoordinateSystem(L"EPSG:32610", L"EPSG:4326", true),
              QBSpatialReference::kSuccess);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                V3 q = p;
                if (!reference->transform(q) || !(same(q, geographic) || same(q, nad83))) {
                    ++wrong;
                }
                ++calls;
            }
        });
    }
    for (int change = 0; change < 20; ++change) {
        // The object starts with EPSG:4326, so beginning with EPSG:26910 makes each change a real
        // one.
        const wchar_t* target = change % 2 == 0 ? L"EPSG:26910" : L"EPSG:4326";
        // EXPECT rather than ASSERT: returning here would destroy threads that are still joinable,
        // which ends the process.
        EXPECT_EQ(reference->setCoordinateSystem(L"EPSG:32610", target, true), QBSpatialReference::kSuccess);
        const int seen = calls.load();
        // Waits for 8 more calls in total, not one per thread, so that transformations run between
        // changes instead of the 20 changes passing before the workers get going.
        while (calls.load() < seen + kThreads) {
            std::this_thread::yield();
        }
    }
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // The last change was to EPSG:4326.
    std::thread after([&] {
        // This thread has not used the object before; the main thread, which made the changes,
        // repeats the check below.
        V3 q = p;
        EXPECT_TRUE(reference->transform(q));
        EXPECT_TRUE(same(q, geographic));
    });
    after.join();
    V3 q = p;
    ASSERT_TRUE(reference->transform(q));
    EXPECT_TRUE(same(q, geographic));
}

} // namespace
