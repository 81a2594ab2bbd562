/*
 * Checks how a manager maps string keys to solid bodies, with volumes worked out by hand as the
 * expected values. Keys that are combined together point at one shared body, and a later call
 * naming only some of them splits the others off with a copy, so their shape stays as it was. The
 * tests follow this through unite, intersect and subtract, through the body indices, through
 * clearing and through combining whole managers. Sharing is tested by comparing addresses and
 * shape by the signed volume of the triangles.
 */
#include "solid/QBSolidBodyManager.h"

#include "solid/QBSolidBody.h"
#include "solid/QBSolidBodyImpl.h"
#include "support/SolidBodies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace solidtest;
using Marvane::Orvalis::SolidModeling::emptySolidBody;
using Marvane::Orvalis::SolidModeling::QBSolidBody;
using Marvane::Orvalis::SolidModeling::QBSolidBodyManager;
using Impl = QBSolidBody::Impl;

const QBString kA(L"a.scan");
const QBString kB(L"b.scan");
const QBString kC(L"c.scan");

QBSolidBody box(const QBVector3T<double>& low, const QBVector3T<double>& high)
{
    return QBSolidBody::createFromBox(QBBox(low, high));
}

double volumeOf(const QBSolidBody& body)
{
    return signedVolume(body.getTriangles());
}

TEST(QBSolidBodyManager, UnknownKeysReadTheEmptyBody)
{
    const QBSolidBodyManager manager;
    // The address is compared, not the content: an unknown key must yield the one shared empty
    // body. The manager is const, so the lookup has no way to add the key.
    EXPECT_EQ(&manager.getBody(kA), &emptySolidBody());
    EXPECT_FALSE(manager.getBody(kA).getImpl().contains({0, 0, 0}));
    EXPECT_TRUE(emptySolidBody().getImpl().getBodies().empty());
}

TEST(QBSolidBodyManager, KeysCombinedTogetherShareOneBodyUntilNamedApart)
{
    QBSolidBodyManager manager;
    const QBSolidBody x = box({0, 0, 0}, {2, 2, 2});
    manager.combineWithBody({kA, kB}, x, QBSolidBodyManager::kUnite);
    ASSERT_EQ(manager.getBodies().size(), 1u);
    EXPECT_EQ(&manager.getBody(kA), &manager.getBody(kB));
    EXPECT_NEAR(volumeOf(manager.getBody(kA)), 8.0, 1e-12);

    const QBSolidBody y = box({5, 0, 0}, {6, 1, 1});
    manager.combineWithBody({kA}, y, QBSolidBodyManager::kUnite);
    // Naming A alone breaks the sharing. The box y is disjoint from x, so A grows from 8 to 8 + 1
    // = 9.
    ASSERT_EQ(manager.getBodies().size(), 2u);
    EXPECT_NE(&manager.getBody(kA), &manager.getBody(kB));
    EXPECT_NEAR(volumeOf(manager.getBody(kA)), 9.0, 1e-12);
    // B keeps what it had before: a copy of the shared body.
    EXPECT_NEAR(volumeOf(manager.getBody(kB)), 8.0, 1e-12);
    // A stays at index 0 and B's copy is appended at index 1.
    EXPECT_EQ(manager.getBodyIndices(), (std::vector<std::uint64_t>{0, 1}));

    // The other operations on B only.
    manager.combineWithBody({kB}, box({1, 0, 0}, {3, 2, 2}), QBSolidBodyManager::kIntersect);
    // B spans 0 to 2 on each axis, and the operand starts at x = 1, which leaves 1 * 2 * 2 = 4.
    EXPECT_NEAR(volumeOf(manager.getBody(kB)), 4.0, 1e-12);
    manager.combineWithBody({kB}, box({1, 0, 0}, {1.5, 2, 2}), QBSolidBodyManager::kSubtract);
    // Cutting away x from 1 to 1.5 removes 0.5 * 2 * 2 = 2 of the 4.
    EXPECT_NEAR(volumeOf(manager.getBody(kB)), 2.0, 1e-12);
    EXPECT_NEAR(volumeOf(manager.getBody(kA)), 9.0, 1e-12);
}

TEST(QBSolidBodyManager, UpdateCountsRepeatedKeysOnceAndAnswersAscendingIndices)
{
    QBSolidBodyManager manager;
    EXPECT_EQ(manager.update({kC, kA, kC, kA}), (std::vector<std::uint64_t>{0}));
    // New keys that arrive in one call are listed in ascending order, not in the order given.
    EXPECT_EQ(manager.getKeys(), (std::vector<QBString>{kA, kC}));
    // C leaves A's body for a copy; B is new.
    EXPECT_EQ(manager.update({kB, kA, kA}), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(manager.getKeys(), (std::vector<QBString>{kA, kC, kB}));
    // Indices run parallel to getKeys(), here A, C, B: A keeps 0, the new B takes 1 and C's copy
    // goes to 2.
    EXPECT_EQ(manager.getBodyIndices(), (std::vector<std::uint64_t>{0, 2, 1}));
    // C and B already have bodies of their own, so nothing is split and the count stays at 3. The
    // answer is sorted by index, not by the order of the keys passed.
    EXPECT_EQ(manager.update({kC, kB}), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(manager.getBodies().size(), 3u);
    EXPECT_TRUE(manager.update({}).empty());
}

TEST(QBSolidBodyManager, ClearKeepsTheStartingBoxAndTheMode)
{
    QBSolidBodyManager manager(QBBox(QBVector3T<double>(0, 0, 0), 20000.0), Impl::kAcceleratedContainment);
    manager.combineWithBody({kA}, box({0, 0, 0}, {1, 1, 1}), QBSolidBodyManager::kIntersect);
    // A new key starts from the starting box, which encloses the unit box, so the intersection is
    // the whole unit box. Starting from an empty body would give 0.
    EXPECT_NEAR(volumeOf(manager.getBody(kA)), 1.0, 1e-12);
    manager.clear();
    EXPECT_TRUE(manager.getKeys().empty());
    EXPECT_TRUE(manager.getBodies().empty());
    EXPECT_EQ(&manager.getBody(kA), &emptySolidBody());
    manager.update({kB});
    const QBSolidBody& b = manager.getBody(kB);
    EXPECT_EQ(b.getImpl().getContainmentMode(), Impl::kAcceleratedContainment);
    // The starting box: a cube of edge 40000.
    EXPECT_NEAR(volumeOf(b), 6.4e13, 1e3);
}

TEST(QBSolidBodyManager, UnknownOperationCodesStillAddTheKeys)
{
    QBSolidBodyManager manager(QBBox({0, 0, 0}, {4, 4, 4}), Impl::kExactContainment);
    manager.combineWithBody({kA, kB}, box({0, 0, 0}, {1, 1, 1}), 3);
    EXPECT_EQ(manager.getKeys().size(), 2u);
    EXPECT_EQ(&manager.getBody(kA), &manager.getBody(kB));
    // Code 3 matches no operation, so the shared body is still the starting box, 4 * 4 * 4 = 64.
    EXPECT_NEAR(volumeOf(manager.getBody(kA)), 64.0, 1e-9);
}

TEST(QBSolidBodyManager, CombineWithManagerCombinesEachBodyIntoItsKeys)
{
    QBSolidBodyManager selection;
    selection.combineWithBody({kA, kB}, box({0, 0, 0}, {1, 1, 1}), QBSolidBodyManager::kUnite);
    selection.combineWithBody({kC}, box({0, 0, 0}, {2, 1, 1}), QBSolidBodyManager::kUnite);

    QBSolidBodyManager layer(QBBox({0, 0, 0}, {3, 3, 3}), Impl::kExactContainment);
    layer.combineWithManager(selection, QBSolidBodyManager::kSubtract);
    EXPECT_EQ(&layer.getBody(kA), &layer.getBody(kB));
    // The starting box holds 27. A and B lose the unit box, and C loses the box of volume 2.
    EXPECT_NEAR(volumeOf(layer.getBody(kA)), 26.0, 1e-9);
    EXPECT_NEAR(volumeOf(layer.getBody(kC)), 25.0, 1e-9);
    // This point lies only in the box subtracted from C, so it shows that each body went to its
    // own keys.
    EXPECT_FALSE(layer.getBody(kC).getImpl().contains({1.5, 0.5, 0.5}));
    EXPECT_TRUE(layer.getBody(kA).getImpl().contains({1.5, 0.5, 0.5}));

    // A manager combined with itself works on a copy of itself.
    layer.combineWithManager(layer, QBSolidBodyManager::kUnite);
    EXPECT_NEAR(volumeOf(layer.getBody(kC)), 25.0, 1e-9);
    // So does a body of the manager combined into it.
    layer.combineWithBody({kA}, layer.getBody(kC), QBSolidBodyManager::kIntersect);
    // C's body lies wholly inside A's, since it lacks the same unit box and more, so the
    // intersection equals C's 25. B, no longer sharing with A, stays at 26.
    EXPECT_NEAR(volumeOf(layer.getBody(kA)), 25.0, 1e-9);
    EXPECT_NEAR(volumeOf(layer.getBody(kB)), 26.0, 1e-9);
}

} // namespace
