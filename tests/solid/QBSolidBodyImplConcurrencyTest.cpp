// Tests of one solid body from several threads at once, as the filter layer's worker threads run
// them. Each thread checks its own answers against answers computed beforehand on one thread, so
// nothing depends on how the threads are scheduled.

#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Random.h"
#include "support/BodyBuilder.h"
#include "support/SolidBodies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Impl = QBSolidBody::Impl;

constexpr int kThreads = 4;

// A body that is not convex: a box with a prism through it and another box united.
QBSolidBody testBody()
{
    QBSolidBody body = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {4, 4, 2}));
    body.getImpl().subtract(solidFromShape(prismShape(regularPolygon(6, 1), -1, 3)).getImpl());
    body.getImpl().unite(QBSolidBody::createFromBox(QBBox({3, 3, 1}, {6, 6, 3})).getImpl());
    return body;
}

TEST(QBSolidBodyImpl, ConcurrencyExactContainmentBoxTestsAndCopiesOfOneBody)
{
    Polyvar::reseedRandomForTesting(67);
    const QBSolidBody body = testBody();
    std::mt19937 random(67);
    std::uniform_real_distribution<double> coordinate(-1.0, 7.0);
    std::vector<QBVector3T<double>> points;
    std::vector<bool> contained;
    for (int i = 0; i < 200; ++i) {
        points.push_back({coordinate(random), coordinate(random), coordinate(random)});
        contained.push_back(body.getImpl().contains(points.back()));
    }
    std::vector<QBBox> boxes;
    std::vector<int> placed;
    for (int i = 0; i < 30; ++i) {
        const QBVector3T<double> low{coordinate(random), coordinate(random), coordinate(random)};
        boxes.emplace_back(low, low + QBVector3T<double>(0.5, 0.5, 0.5));
        placed.push_back(body.getImpl().intersectsBox(boxes.back()));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < points.size(); ++i) {
                    wrong += body.getImpl().contains(points[i]) != contained[i] ? 1 : 0;
                }
                for (std::size_t i = 0; i < boxes.size(); ++i) {
                    wrong += body.getImpl().intersectsBox(boxes[i]) != placed[i] ? 1 : 0;
                }
                if (t == 0) {
                    // Copying reads the body under its mutex while the others test it.
                    const QBSolidBody copy(body);
                    wrong += copy.getImpl().contains(points[0]) != contained[0] ? 1 : 0;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(QBSolidBodyImpl, ConcurrencyAcceleratedTestsOfAStaleBodyRecordTheError)
{
    QBSolidBody body = testBody();
    body.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
    const QBSolidBody& shared = body;
    std::atomic<int> contained{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                contained += shared.getImpl().contains({1, 1, 1}) ? 1 : 0;
                if (shared.getImpl().getErrorState() != Impl::kErrorStaleAccelerationStructure ||
                    shared.getImpl().getErrorMessage().empty()) {
                    ++contained;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(contained.load(), 0);
    EXPECT_EQ(body.getImpl().getErrorState(), Impl::kErrorStaleAccelerationStructure);
    EXPECT_EQ(body.getImpl().getErrorMessage(),
              "contains() called before acceleration structure has been updated");
}

} // namespace
