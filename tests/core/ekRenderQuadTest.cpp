/*
 * Checks a single four-cornered face: what calculatePlane derives from its corners, and how
 * inverting, copying and splitting keep that data consistent. Corners are written first;
 * calculatePlane then builds the plane, normals, centre, bounds, edges and the two half triangles.
 * The edges point at corners inside the same object, so a copied or changed quad must have them
 * aimed at its own corners. splitEdge shrinks the quad it is called on and returns a second one,
 * which the caller owns and must build with calculatePlane before using its edges.
 */
#include "support/LogCapture.h"
#include <tessaline/core/ekFace.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using V3f = QBVector3T<float>;
using V3 = QBVector3T<double>;

// Must match the logged text exactly. The test of refused splits uses it to tell a cut too close
// to a corner from an unknown edge.
constexpr wchar_t kSplitWarning[] = L"ekWarning: splitting edge on-edge";

void setCorners(ekFace& face, const std::array<V3f, 4>& positions)
{
    // The loop follows the face's corner count, so a triangle takes the first three positions and
    // ignores the fourth.
    for (int i = 0; i < face.getNumVerts(); ++i) {
        // A new record for each corner also resets flags and attributes, not just the position.
        ekRenderVert corner;
        corner.position = positions[static_cast<std::size_t>(i)];
        face.setVertexAt(i, corner);
    }
}

// The square (0,0,0), (1,0,0), (1,1,0), (0,1,0) scaled by `size`, counter-clockwise seen from +z.
ekRenderQuad square(float size = 1.0f)
{
    ekRenderQuad quad;
    setCorners(quad, {V3f(0, 0, 0), V3f(size, 0, 0), V3f(size, size, 0), V3f(0, size, 0)});
    // Planes, edges and halves come from the corners, so this has to follow setCorners.
    quad.calculatePlane();
    return quad;
}

std::array<V3f, 4> positionsOf(ekFace& face)
{
    // Starts out zeroed, so for a triangle the last entry stays (0, 0, 0).
    std::array<V3f, 4> result{};
    for (int i = 0; i < face.getNumVerts(); ++i) {
        result[static_cast<std::size_t>(i)] = face.getVertexAt(i)->position;
    }
    return result;
}

TEST(ekRenderQuad, UnitSquareGetsItsPlaneNormalsCentreEdgesAndGrownBounds)
{
    ekRenderQuad quad = square();

    EXPECT_EQ(quad.getPlane()->getNormal(), V3(0, 0, 1));
    EXPECT_EQ(quad.getPlane()->getDistance(), 0.0);
    EXPECT_EQ(*quad.getCenter(), V3f(0.5f, 0.5f, 0.0f));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quad.getVertexAt(i)->normal, V3f(0, 0, 1));
        const ekEdge* edge = quad.getEdgeAt(i);
        // Compares addresses, not positions: edge i runs from corner i to the next one, and edge 3
        // closes the loop at corner 0.
        EXPECT_EQ(edge->getP1(), quad.getVertexAt(i));
        EXPECT_EQ(edge->getP2(), quad.getVertexAt((i + 1) % 4));
        EXPECT_EQ(edge->getFace(), &quad);
        EXPECT_EQ(edge->getCenter(),
                  (quad.getVertexAt(i)->position + quad.getVertexAt((i + 1) % 4)->position) * 0.5f);
    }
    const double g = ekFace::kBoundsGrowth;
    // The growth applies in all three directions, so a flat square still gets a box of thickness 2
    // * g in z.
    EXPECT_EQ(*quad.getBounds(), QBBox(V3(-g, -g, -g), V3(1 + g, 1 + g, g)));
    EXPECT_TRUE(quad.isPlanar());

    // The halves carry corners 0, 1, 2 and 0, 2, 3.
    EXPECT_EQ(quad.getTriangleAt(0)->getVertexAt(2)->position, V3f(1, 1, 0));
    EXPECT_EQ(quad.getTriangleAt(1)->getVertexAt(2)->position, V3f(0, 1, 0));
}

TEST(ekRenderQuad, InvertReversesTheCornersAndFlipsTheNormal)
{
    ekRenderQuad quad = square();
    // Marks one corner so that the test can tell whether whole records move or just positions.
    quad.getVertexAt(0)->flags = 1;
    quad.invert();

    const std::array<V3f, 4> expected = {V3f(0, 1, 0), V3f(1, 1, 0), V3f(1, 0, 0), V3f(0, 0, 0)};
    // Corner i changes places with corner 3 - i, which turns the winding and with it the normal.
    EXPECT_EQ(positionsOf(quad), expected);
    // Whole records move: the flag of the old corner 0 is now on corner 3.
    EXPECT_EQ(quad.getVertexAt(3)->flags, 1u);
    EXPECT_EQ(quad.getPlane()->getNormal(), V3(0, 0, -1));
    EXPECT_EQ(quad.getVertexAt(2)->normal, V3f(0, 0, -1));
    EXPECT_EQ(quad.getEdgeAt(0)->getP2(), quad.getVertexAt(1));
}

TEST(ekRenderQuad, PointInsideKeepsABandAroundEachEdgeThatGrowsWithTheEdge)
{
    struct Case {
        float size;
        V3 point;
        bool inside;
    };
    // The expected values put the limit between 0.001 and 0.002 outside the unit square, but
    // between 0.0001 and 0.0002 outside the square of side 10. The band is thus narrower there, in
    // line with 0.00125 divided by the side.
    const Case cases[] = {
        {1, V3(0.5, 0.5, 0), true},
        {1, V3(2, 0.5, 0), false},
        // The band is 0.00125 times the edge length on either side of an edge.
        {1, V3(1.001, 0.5, 0), true},
        {1, V3(1.002, 0.5, 0), false},
        {1, V3(-0.001, 0.5, 0), true},
        {1, V3(0.5, -0.002, 0), false},
        // The distance from the plane is not tested.
        {1, V3(0.5, 0.5, 7), true},
        {10, V3(10.0001, 5, 0), true},
        {10, V3(10.0002, 5, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " point " << c.point.x << ", " << c.point.y
                                        << ", " << c.point.z);
        const ekRenderQuad quad = square(c.size);
        EXPECT_EQ(quad.pointInside(c.point), c.inside);
    }
}

TEST(ekRenderQuad, LiftingOneCornerTiltsHalfOneBeyondThePlanarTolerance)
{
    struct Case {
        float lift;
        bool planar;
    };
    // Half 1 (corners 0, 2, 3) tilts by about the lift in x and y.
    for (const Case c : {Case{0.0f, true}, Case{0.001f, true}, Case{0.01f, false}}) {
        SCOPED_TRACE(c.lift);
        ekRenderQuad quad = square();
        quad.getVertexAt(3)->position.z = c.lift;
        // square() has already built the plane for the flat shape, so the moved corner counts only
        // after this second call.
        quad.calculatePlane();
        // For a lift h, half 1 has the unscaled normal (1, 1, 0) x (0, 1, h) = (h, -h, 1), while
        // half 0 keeps (0, 0, 1). The tolerance accepts h = 0.001 and refuses 0.01.
        EXPECT_EQ(quad.isPlanar(), c.planar);
        // The face's own plane is built from corners 1, 0, 2 and does not see corner 3.
        EXPECT_EQ(quad.getPlane()->getNormal(), V3(0, 0, 1));
    }
}

TEST(ekRenderQuad, CopyOfABuiltQuadPointsItsEdgesIntoTheCopy)
{
    auto source = std::make_unique<ekRenderQuad>(square());
    ekRenderQuad copy(*source);
    // The source is destroyed before the checks, so the copy has to manage with its own corners
    // alone.
    source.reset();

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy.getEdgeAt(i)->getP1(), copy.getVertexAt(i));
        EXPECT_EQ(copy.getEdgeAt(i)->getP2(), copy.getVertexAt((i + 1) % 4));
        EXPECT_EQ(copy.getEdgeAt(i)->getFace(), &copy);
    }
    // The half triangles have edges of their own, and these must be aimed at the copied halves
    // too.
    EXPECT_EQ(copy.getTriangleAt(1)->getEdgeAt(0)->getFace(), copy.getTriangleAt(1));
    EXPECT_TRUE(copy.pointInside(V3(0.5, 0.5, 0)));
}

TEST(ekRenderQuad, SplitEdgeCutsAcrossTheQuadAndKeepsTheWinding)
{
    ekRenderQuad quad = square();
    quad.getVertexAt(1)->flags = 1;
    quad.getVertexAt(1)->attributeA = V3f(4, 5, 6);

    // With A on the chosen edge e and B on the opposite one, the old quad becomes A, B, e + 3, e
    // and the new one B, A, e + 1, e + 2, corner numbers taken modulo 4. Here A is (0.5, 0, 0) and
    // B is (0.5, 1, 0). Both run counter-clockwise, like the original.
    std::unique_ptr<ekRenderQuad> cut(quad.splitEdge(0, 0.5f));
    ASSERT_NE(cut, nullptr);

    const std::array<V3f, 4> kept = {V3f(0.5f, 0, 0), V3f(0.5f, 1, 0), V3f(0, 1, 0), V3f(0, 0, 0)};
    const std::array<V3f, 4> made = {V3f(0.5f, 1, 0), V3f(0.5f, 0, 0), V3f(1, 0, 0), V3f(1, 1, 0)};
    EXPECT_EQ(positionsOf(quad), kept);
    EXPECT_EQ(positionsOf(*cut), made);

    // The kept quad is rebuilt; the new one is left for its owner.
    EXPECT_EQ(*quad.getCenter(), V3f(0.25f, 0.5f, 0));
    EXPECT_EQ(quad.getEdgeAt(0)->getP1(), quad.getVertexAt(0));
    // A null end point shows that the new quad's edges are not built yet. calculatePlane below
    // does that.
    EXPECT_EQ(cut->getEdgeAt(0)->getP1(), nullptr);
    cut->calculatePlane();
    EXPECT_EQ(cut->getPlane()->getNormal(), V3(0, 0, 1));
    EXPECT_EQ(quad.getPlane()->getNormal(), V3(0, 0, 1));

    // The cut points start from clear corners; the corners that move keep their whole record.
    EXPECT_EQ(cut->getVertexAt(0)->flags, 0u);
    EXPECT_EQ(cut->getVertexAt(1)->flags, 0u);
    // Attributes are interpolated along the edge: halfway between corner 0 with (0, 0, 0) and
    // corner 1 with (4, 5, 6) lies (2, 2.5, 3). Flags are not, so the cut point has 0 although
    // corner 1 has 1.
    EXPECT_EQ(cut->getVertexAt(1)->attributeA, V3f(2, 2.5f, 3));
    EXPECT_EQ(cut->getVertexAt(2)->flags, 1u);
    EXPECT_EQ(cut->getVertexAt(2)->attributeA, V3f(4, 5, 6));
}

TEST(ekRenderQuad, SplitEdgeMeasuresTheOppositeEdgeFromItsEnd)
{
    // t = 0.25 on edge 1 ((1,0) -> (1,1)) puts A at (1, 0.25) and B at t from the end of edge 3
    // ((0,1) -> (0,0)), at (0, 0.25): the cut is straight across.
    ekRenderQuad quad = square();
    // Opposite edges run in opposite directions. Measured from its start, B would land at (0,
    // 0.75) and the cut would slant.
    std::unique_ptr<ekRenderQuad> cut(quad.splitEdge(1, 0.25f));
    ASSERT_NE(cut, nullptr);
    const std::array<V3f, 4> kept = {V3f(1, 0.25f, 0), V3f(0, 0.25f, 0), V3f(0, 0, 0), V3f(1, 0, 0)};
    const std::array<V3f, 4> made = {V3f(0, 0.25f, 0), V3f(1, 0.25f, 0), V3f(1, 1, 0), V3f(0, 1, 0)};
    EXPECT_EQ(positionsOf(quad), kept);
    EXPECT_EQ(positionsOf(*cut), made);
}

TEST(ekRenderQuad, SplitEdgeOfAQuadWhoseEdgesWereNeverBuiltReadsItsCorners)
{
    ekRenderQuad quad;
    setCorners(quad, {V3f(0, 0, 0), V3f(1, 0, 0), V3f(1, 1, 0), V3f(0, 1, 0)});
    // Confirms the precondition: calculatePlane was never called, so splitEdge cannot take the end
    // points from the edges.
    ASSERT_EQ(quad.getEdgeAt(0)->getP1(), nullptr);

    std::unique_ptr<ekRenderQuad> cut(quad.splitEdge(0, 0.5f));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->getVertexAt(0)->position, V3f(0.5f, 1, 0));
    EXPECT_EQ(quad.getVertexAt(0)->position, V3f(0.5f, 0, 0));
}

TEST(ekRenderQuad, SplitEdgeRefusesCutsOnACornerAndUnknownEdges)
{
    struct Case {
        int edge;
        float t;
        bool warning;
    };
    // NaN needs its own case because every ordered comparison with it is false: a check for t
    // being too small or too large would let it through.
    const Case cases[] = {
        {0, 0.005f, true}, {0, 0.995f, true}, {0, std::numeric_limits<float>::quiet_NaN(), true},
        {4, 0.5f, false},  {-1, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " t " << c.t);
        ekRenderQuad quad = square();
        tessaline::test::LogCapture log;
        EXPECT_EQ(quad.splitEdge(c.edge, c.t), nullptr);
        // An unknown edge is logged with another text, so the warning count is 0 there while the
        // total is still one message.
        EXPECT_EQ(log.count(kSplitWarning), c.warning ? 1u : 0u);
        EXPECT_EQ(log.texts().size(), 1u);
        const std::array<V3f, 4> unchanged = {V3f(0, 0, 0), V3f(1, 0, 0), V3f(1, 1, 0), V3f(0, 1, 0)};
        // A refusal has to come before the first corner is written, or the quad would be left half
        // cut.
        EXPECT_EQ(positionsOf(quad), unchanged);
    }
    // The ends of the range are accepted.
    ekRenderQuad quad = square();
    std::unique_ptr<ekRenderQuad> nearStart(quad.splitEdge(0, 0.01f));
    EXPECT_NE(nearStart, nullptr);
}

TEST(ekRenderQuad, SplitQuadPerformsNoSplit)
{
    ekRenderQuad quad = square();
    // Starts at 7 so that the 0 below must have been written by splitQuad.
    int count = 7;
    EXPECT_EQ(quad.splitQuad(0, 2, count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(ekRenderQuad, CopyFaceTakesQuadsAndRefusesTriangles)
{
    ekRenderQuad source = square(2.0f);
    ekRenderQuad quad = square();
    quad.copyFace(&source);
    EXPECT_EQ(positionsOf(quad), positionsOf(source));
    // The centre of the side-2 square shows that the derived data follows the corners without a
    // separate calculatePlane call.
    EXPECT_EQ(*quad.getCenter(), V3f(1, 1, 0));

    ekRenderTriangle triangle;
    setCorners(triangle, {V3f(5, 5, 5), V3f(6, 5, 5), V3f(5, 6, 5), V3f()});
    tessaline::test::LogCapture log;
    quad.copyFace(&triangle);
    quad.copyFace(nullptr);
    EXPECT_EQ(log.texts().size(), 2u);
    // Both refusals leave the quad as the earlier successful copy made it.
    EXPECT_EQ(positionsOf(quad), positionsOf(source));
}

} // namespace
