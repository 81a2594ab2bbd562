/*
 * Checks edges between two corners and the corner record itself, using a few hand-placed points.
 * Edges are built from pointers to corners on the test's stack, so the corners are declared first
 * and outlive them. Comparison of edges goes by corner position within a tolerance, not by
 * pointer. The corner tests then blend and copy records, watching which fields are clamped,
 * extrapolated, copied or left alone.
 */
#include <tessaline/core/ekFace.h>

#include <common/QBVector3T.h>

#include <gtest/gtest.h>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using V3f = QBVector3T<float>;

ekRenderVert at(float x, float y, float z)
{
    ekRenderVert corner;
    corner.position = V3f(x, y, z);
    return corner;
}

TEST(ekEdge, SetComputesTheMidpointAndSingleEndsKeepIt)
{
    ekRenderVert a = at(0, 0, 0);
    ekRenderVert b = at(2, 4, 6);
    ekRenderVert c = at(10, 10, 10);
    ekEdge edge(&a, &b);
    EXPECT_EQ(edge.getCenter(), V3f(1, 2, 3));
    EXPECT_EQ(edge.getFace(), nullptr);
    // The midpoint is computed when both ends are set together. Replacing a single end leaves (1,
    // 2, 3) standing, and the later set() brings it to (5, 5, 5), half of (10, 10, 10).
    edge.setP2(&c);
    EXPECT_EQ(edge.getCenter(), V3f(1, 2, 3));
    edge.set(&a, &c);
    EXPECT_EQ(edge.getCenter(), V3f(5, 5, 5));
}

TEST(ekEdge, SharingAndEqualityCompareEndPositions)
{
    ekRenderVert a = at(0, 0, 0);
    ekRenderVert b = at(1, 0, 0);
    ekRenderVert c = at(1, 1, 0);
    // Lies 0.004 from b, so it fails the default comparison, passes at 0.005 and fails at 0.003.
    ekRenderVert bNear = at(1.004f, 0, 0);
    ekEdge ab(&a, &b);
    ekEdge bc(&b, &c);
    ekEdge ba(&b, &a);
    ekEdge nearA(&bNear, &c);
    ekEdge ac(&a, &c);
    ekEdge empty;

    // The only common corner is the first end of the other edge and the second end of this one.
    EXPECT_TRUE(ab.isShared(&bc));
    EXPECT_TRUE(bc.isShared(&ab));
    EXPECT_FALSE(ab.isShared(&nearA));
    EXPECT_TRUE(ab.isShared(&nearA, 0.005f));
    EXPECT_FALSE(ab.isShared(&nearA, 0.003f));

    // The ends may match crosswise: ba has the same corners as ab in reverse order.
    EXPECT_TRUE(ab.equals(&ba, 0.0f));
    EXPECT_TRUE(ab.equals(&ab, 0.0f));
    EXPECT_FALSE(ab.equals(&ac, 0.0f));
    // One end matching is sharing, not equality.
    EXPECT_TRUE(ab.isShared(&ac));

    // Null edges and null ends match nothing.
    EXPECT_FALSE(ab.isShared(nullptr));
    EXPECT_FALSE(ab.isShared(&empty));
    // Missing ends do not match each other either, even when an edge is compared with itself under
    // a wide tolerance.
    EXPECT_FALSE(empty.equals(&empty, 1.0f));
    EXPECT_FALSE(ab.equals(nullptr, 1.0f));
}

TEST(ekEdge, ContainsAnEndWithinOneHundredth)
{
    ekRenderVert a = at(0, 0, 0);
    ekRenderVert b = at(1, 2, 3);
    ekEdge edge(&a, &b);
    // 0.009 off in x is inside the 0.01 limit, and 0.011 is just past it.
    V3f nearB(1.009f, 2, 3);
    V3f farFromB(1.011f, 2, 3);
    V3f middle(0.5f, 1, 1.5f);
    EXPECT_TRUE(edge.contains(&nearB));
    EXPECT_FALSE(edge.contains(&farFromB));
    // Only the ends count, not the points between them.
    EXPECT_FALSE(edge.contains(&middle));
    EXPECT_FALSE(edge.contains(nullptr));
    EXPECT_FALSE(ekEdge().contains(&middle));
}

TEST(ekRenderVert, LerpCopiesTheEndsOutsideZeroToOneButInterpolatesThePairs)
{
    ekRenderVert a;
    a.position = V3f(0, 0, 0);
    a.attributeA = V3f(1, 1, 1);
    a.normal = V3f(0, 0, 1);
    a.attributeB = V3f(2, 2, 2);
    a.attributeC = V3f(3, 3, 3);
    a.pairA = QBVector2T<float>(0, 0);
    a.pairB = QBVector2T<float>(1, 1);
    ekRenderVert b;
    b.position = V3f(10, 20, 30);
    b.attributeA = V3f(3, 3, 3);
    b.normal = V3f(1, 0, 0);
    b.attributeB = V3f(4, 4, 4);
    b.attributeC = V3f(5, 5, 5);
    b.pairA = QBVector2T<float>(2, 4);
    b.pairB = QBVector2T<float>(3, 3);
    b.flags = 1;

    struct Case {
        float t;
        const ekRenderVert* vectorsFrom;
        QBVector2T<float> pairA;
    };
    // The pairs run on past the ends: from (0, 0) to (2, 4), t = -1 gives (-2, -4) and t = 2 gives
    // (4, 8). The vectors stop at the nearer end.
    for (const Case& c :
         {Case{-1.0f, &a, QBVector2T<float>(-2, -4)}, Case{2.0f, &b, QBVector2T<float>(4, 8)}}) {
        SCOPED_TRACE(c.t);
        ekRenderVert mixed;
        // Neither source has this value (a has 0, b has 1), so finding 6 afterwards shows that
        // lerp leaves the flags alone.
        mixed.flags = 6;
        mixed.lerp(a, b, c.t);
        EXPECT_EQ(mixed.position, c.vectorsFrom->position);
        EXPECT_EQ(mixed.attributeA, c.vectorsFrom->attributeA);
        EXPECT_EQ(mixed.normal, c.vectorsFrom->normal);
        EXPECT_EQ(mixed.attributeB, c.vectorsFrom->attributeB);
        EXPECT_EQ(mixed.attributeC, c.vectorsFrom->attributeC);
        EXPECT_EQ(mixed.pairA, c.pairA);
        EXPECT_EQ(mixed.flags, 6u);
    }
    ekRenderVert half;
    half.lerp(a, b, 0.25f);
    EXPECT_EQ(half.position, V3f(2.5f, 5, 7.5f));
    EXPECT_EQ(half.attributeC, V3f(3.5f, 3.5f, 3.5f));
    EXPECT_EQ(half.pairB, QBVector2T<float>(1.5f, 1.5f));
    EXPECT_EQ(half.flags, 0u);
}

TEST(ekRenderVert, CopyVertInfoTakesEveryFieldAndSetSelectedOnlyBitZero)
{
    ekRenderVert source = at(1, 2, 3);
    source.attributeB = V3f(7, 8, 9);
    source.pairB = QBVector2T<float>(5, 6);
    source.flags = 0x10;
    ekRenderVert corner;
    corner.copyVertInfo(&source);
    EXPECT_EQ(corner.position, source.position);
    EXPECT_EQ(corner.attributeB, source.attributeB);
    EXPECT_EQ(corner.pairB, source.pairB);
    EXPECT_EQ(corner.flags, 0x10u);
    // A null source changes nothing, so the position copied before must still be there.
    corner.copyVertInfo(nullptr);
    EXPECT_EQ(corner.position, source.position);

    corner.setSelected(true);
    EXPECT_EQ(corner.flags, 0x11u);
    corner.setSelected(false);
    EXPECT_EQ(corner.flags, 0x10u);
}

} // namespace
