// The accelerated containment of solid bodies: the tree made from the body's triangles, its
// staleness, copies, and many threads testing one body.

#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "solid/modeler/Random.h"
#include "support/BodyBuilder.h"
#include "support/SolidBodies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::QBBoundingVolumeNode;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Impl = QBSolidBody::Impl;

const char kStaleMessage[] = "contains() called before acceleration structure has been updated";

// A box with a hexagonal hole through it and a box united at a corner.
QBSolidBody holedBody()
{
    QBSolidBody body = QBSolidBody::createFromBox(QBBox({0, 0, 0}, {4, 4, 2}));
    // The prism runs from z -1 to 3 and so passes both ends of the box, whose z goes from 0 to 2.
    // No cap of the prism lies in a box face.
    body.getImpl().subtract(solidFromShape(prismShape(regularPolygon(6, 1), -1, 3)).getImpl());
    // The second box shares the cube from (3, 3, 1) to (4, 4, 2) with the first, so the union is
    // one connected body.
    body.getImpl().unite(QBSolidBody::createFromBox(QBBox({3, 3, 1}, {6, 6, 3})).getImpl());
    return body;
}

TEST(QBSolidBodyImpl, AcceleratedContainmentUsesTheTreeOnceUpdated)
{
    QBSolidBody body = holedBody();
    Impl& impl = body.getImpl();
    impl.setContainmentMode(Impl::kAcceleratedContainment);
    EXPECT_TRUE(impl.getNeedsUpdate());
    // The point lies in the first box, as the check after the update shows, so the false here
    // comes from the stale tree and not from the shape.
    EXPECT_FALSE(impl.contains({3.5, 0.5, 1}));
    EXPECT_EQ(impl.getErrorState(), Impl::kErrorStaleAccelerationStructure);

    impl.updateAccelerationStructure();
    EXPECT_FALSE(impl.getNeedsUpdate());
    EXPECT_EQ(impl.getAccelerationStructure().rayDirections.size(), 20u);
    EXPECT_TRUE(impl.contains({3.5, 0.5, 1}));
    EXPECT_TRUE(impl.contains({5, 5, 2.5}));
    // The hexagonal hole is centred on the origin.
    EXPECT_FALSE(impl.contains({0.3, 0.3, 1}));
    // Lies above the first box, which ends at z 2, and beside the second, which starts at x 3, yet
    // within the bounds of the whole body. A test against the outer bounds alone would get it
    // wrong.
    EXPECT_FALSE(impl.contains({2, 2, 2.5}));
    EXPECT_FALSE(impl.contains({std::numeric_limits<double>::quiet_NaN(), 1, 1}));
    // A later success does not clear the recorded error.
    EXPECT_EQ(impl.getErrorState(), Impl::kErrorStaleAccelerationStructure);
    EXPECT_EQ(impl.getErrorMessage(), kStaleMessage);

    // A current tree is not rebuilt; a change makes it stale again.
    const QBBoundingVolumeNode* root = impl.getAccelerationStructure().root.get();
    impl.updateAccelerationStructure();
    EXPECT_EQ(impl.getAccelerationStructure().root.get(), root);
    // Cuts away the column that held (3.5, 0.5, 1). The point was contained above, so its false
    // after the next update shows that the tree was made from the new triangles.
    impl.subtract(QBSolidBody::createFromBox(QBBox({3, 0, 0}, {4, 1, 2})).getImpl());
    EXPECT_TRUE(impl.getNeedsUpdate());
    impl.updateAccelerationStructure();
    EXPECT_FALSE(impl.contains({3.5, 0.5, 1}));
    // Back to exact mode and forth again: stale until updated.
    impl.setContainmentMode(Impl::kExactContainment);
    EXPECT_FALSE(impl.getNeedsUpdate());
    // The shape has not changed since the last update; entering accelerated mode is enough to mark
    // the tree stale.
    impl.setContainmentMode(Impl::kAcceleratedContainment);
    EXPECT_TRUE(impl.getNeedsUpdate());
}

TEST(QBSolidBodyImpl, CopiesAndMovesOfAnUpdatedBodyAnswerInAcceleratedModeAtOnce)
{
    QBSolidBody body = holedBody();
    body.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
    body.getImpl().updateAccelerationStructure();
    const QBSolidBody copy(body);
    EXPECT_FALSE(copy.getImpl().getNeedsUpdate());
    // The copy needs a tree of its own, since the source is moved from below while the copy is
    // still asked.
    EXPECT_NE(copy.getImpl().getAccelerationStructure().root.get(),
              body.getImpl().getAccelerationStructure().root.get());
    EXPECT_TRUE(copy.getImpl().contains({3.5, 0.5, 1}));
    EXPECT_EQ(copy.getImpl().getErrorState(), 0u);
    QBSolidBody moved(std::move(body));
    EXPECT_TRUE(moved.getImpl().contains({3.5, 0.5, 1}));
    // The update after a copy builds from the copy's own triangles (its owner is the copy).
    QBSolidBody changed(copy);
    changed.getImpl().unite(QBSolidBody::createFromBox(QBBox({-3, -3, 0}, {-2, -2, 1})).getImpl());
    changed.getImpl().updateAccelerationStructure();
    EXPECT_TRUE(changed.getImpl().contains({-2.5, -2.5, 0.5}));
    EXPECT_FALSE(copy.getImpl().contains({-2.5, -2.5, 0.5}));
}

TEST(QBSolidBodyImpl, AcceleratedContainmentOfAnEmptyBodyIsFalseWithoutError)
{
    QBSolidBody body;
    body.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
    // The tree is stale here, but a body without triangles answers false and does not record the
    // stale error.
    EXPECT_FALSE(body.getImpl().contains({0, 0, 0}));
    body.getImpl().updateAccelerationStructure();
    EXPECT_EQ(body.getImpl().getAccelerationStructure().root, nullptr);
    EXPECT_FALSE(body.getImpl().contains({0, 0, 0}));
    EXPECT_EQ(body.getImpl().getErrorState(), 0u);
}

TEST(QBSolidBodyImpl, ConcurrencyAcceleratedTestsOfOneFreshBody)
{
    Polyvar::reseedRandomForTesting(61);
    QBSolidBody body = holedBody();
    std::mt19937 random(61);
    // The range goes past the body's 0 to 6 in x and y and 0 to 3 in z, so points can fall inside
    // and outside.
    std::uniform_real_distribution<double> coordinate(-1.0, 7.0);
    std::vector<QBVector3T<double>> points;
    std::vector<bool> contained;
    for (int i = 0; i < 400; ++i) {
        points.push_back({coordinate(random), coordinate(random), coordinate(random)});
        // Taken before the mode is switched, so the threads below compare accelerated answers with
        // exact ones.
        contained.push_back(body.getImpl().contains(points.back()));
    }
    body.getImpl().setContainmentMode(Impl::kAcceleratedContainment);
    body.getImpl().updateAccelerationStructure();
    const QBSolidBody& shared = body;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                for (std::size_t i = 0; i < points.size(); ++i) {
                    wrong += shared.getImpl().contains(points[i]) != contained[i] ? 1 : 0;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // A stale tree also answers false, which would match for points outside the body; the error
    // state tells the two apart.
    EXPECT_EQ(shared.getImpl().getErrorState(), 0u);
}

} // namespace
