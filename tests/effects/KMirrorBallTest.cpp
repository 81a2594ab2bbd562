// The mirror-ball meshes as lists, without OpenGL: counts, layout, winding, the seam, the texture
// coordinates and normals; and the counts a build refuses before it touches OpenGL.

#include "effects/internal/MirrorBallMesh.h"
#include "support/LogCapture.h"
#include <tessaline/effects/KMirrorBall.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// Checks the sphere and quad geometry as plain vertex and index lists, without a GL context. Both
// sphere builders share one layout: rings - 1 rows of segments + 1 vertices, the last vertex of a
// row repeating the first, followed by the south pole and then the north pole. The indices hold
// the cells between rows, then the north cap, then the south cap. The vector helpers serve mainly
// the winding test. The final test goes through KMirrorBall itself with counts it refuses and
// checks the log and the empty handles.
struct Counts {
    unsigned int rings;
    unsigned int segments;
};

// The checks calculate in double, so that their own rounding stays far below that of the float
// vertices.
QBVector3T<double> toDouble(const QBVector3T<float>& v)
{
    return QBVector3T<double>(v);
}

// Right-handed product. The winding test relies on its sign, so swapping the arguments would
// reverse that test's meaning.
QBVector3T<double> cross(const QBVector3T<double>& a, const QBVector3T<double>& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const QBVector3T<double>& a, const QBVector3T<double>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST(KMirrorBallMesh, TwentyRingsAndTwentySegmentsGiveTheSystemsSphere)
{
    std::vector<ECOMBVertex> vertices;
    std::vector<unsigned int> indices;
    ASSERT_TRUE(MirrorBallMesh::buildECO(20, 20, vertices, indices));
    // 19 rows of 21 vertices make 399, and the two poles bring it to 401.
    EXPECT_EQ(vertices.size(), 401u);
    // 18 bands of 20 cells with 6 indices each give 2160, and two caps of 20 triangles add 120.
    EXPECT_EQ(indices.size(), 2280u);
    EXPECT_EQ(indices.size() / 3, 760u);
    EXPECT_EQ(MirrorBallMesh::vertexCount(20, 20), 401u);
}

TEST(KMirrorBallMesh, TwoRingsGiveOneRingBothPolesAndOnlyCaps)
{
    const unsigned int segments = 5;
    std::vector<MBVertex> vertices;
    std::vector<unsigned int> indices;
    ASSERT_TRUE(MirrorBallMesh::buildTextured(2, segments, vertices, indices));
    // One row of 6 vertices and two poles, 8 in all.
    ASSERT_EQ(vertices.size(), segments + 1 + 2);
    // A single row leaves no cells between rows, so only the two caps remain: 2 * 5 triangles, 30
    // indices.
    ASSERT_EQ(indices.size(), 3u * 2 * segments);
    // The one ring is the equator.
    for (unsigned int j = 0; j <= segments; ++j) {
        EXPECT_NEAR(vertices[j].position.y, 0.0f, 1e-6f) << j;
    }
    // Here n is 8, which puts the south pole at 6 and the north pole at 7.
    const unsigned int n = segments + 3;
    for (unsigned int t = 0; t < segments; ++t) {
        // North cap first: (j, j + 1, north pole); then the south cap on the same ring.
        EXPECT_EQ(indices[3 * t + 2], n - 1);
        // The pole is the third index of each cap triangle, and the south cap starts after the
        // north cap's 3 * segments indices.
        EXPECT_EQ(indices[3 * (segments + t) + 2], n - 2);
    }
    EXPECT_EQ(vertices[n - 2].position.y, -1.0f);
    EXPECT_EQ(vertices[n - 1].position.y, 1.0f);
}

TEST(KMirrorBallMesh, EveryIndexIsInsideAndEveryTriangleClockwiseSeenFromOutside)
{
    // The counts include two rings, where only caps exist, and three rings, the fewest with cells
    // between rows, as well as odd and lopsided pairs.
    for (const Counts c : {Counts{20, 20}, Counts{2, 3}, Counts{3, 4}, Counts{7, 5}, Counts{4, 17}}) {
        SCOPED_TRACE(testing::Message() << c.rings << " rings, " << c.segments << " segments");
        std::vector<ECOMBVertex> vertices;
        std::vector<unsigned int> indices;
        ASSERT_TRUE(MirrorBallMesh::buildECO(c.rings, c.segments, vertices, indices));
        ASSERT_EQ(vertices.size(), std::size_t{c.rings - 1} * (c.segments + 1) + 2);
        // The cells give 6 * segments * (rings - 2) and the two caps another 6 * segments, which
        // adds up to this product.
        ASSERT_EQ(indices.size(), std::size_t{6} * c.segments * (c.rings - 1));
        for (unsigned int index : indices) {
            ASSERT_LT(index, vertices.size());
        }
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            const QBVector3T<double> a = toDouble(vertices[indices[t]].position);
            const QBVector3T<double> b = toDouble(vertices[indices[t + 1]].position);
            const QBVector3T<double> c3 = toDouble(vertices[indices[t + 2]].position);
            // The sphere is centred on the origin, so the centroid, taken as a vector, points
            // outwards and can serve as the reference direction.
            const QBVector3T<double> centroid = (a + b + c3) / 3.0;
            // Counter-clockwise order would make this normal point outwards.
            const QBVector3T<double> normal = cross(b - a, c3 - a);
            EXPECT_LT(dot(normal, centroid), 0.0) << "triangle " << t / 3;
        }
    }
}

TEST(KMirrorBallMesh, RingsSitAtTheirPolarAngleWithTheSeamVertexTwice)
{
    const unsigned int rings = 6;
    const unsigned int segments = 8;
    std::vector<MBVertex> textured;
    std::vector<ECOMBVertex> eco;
    std::vector<unsigned int> indices;
    ASSERT_TRUE(MirrorBallMesh::buildTextured(rings, segments, textured, indices));
    ASSERT_TRUE(MirrorBallMesh::buildECO(rings, segments, eco, indices));
    const unsigned int stride = segments + 1;
    for (unsigned int r = 0; r + 1 < rings; ++r) {
        SCOPED_TRACE(testing::Message() << "ring " << r);
        // Row 0 is already one step below the north pole: with 6 rings it lies at pi / 6 and the
        // last of the five rows at 5 pi / 6.
        const double theta = (r + 1) * 3.14159265358979 / rings;
        const MBVertex& first = textured[r * stride];
        const MBVertex& last = textured[r * stride + segments];
        EXPECT_NEAR(first.position.x, std::sin(theta), 1e-6);
        EXPECT_NEAR(first.position.y, std::cos(theta), 1e-6);
        EXPECT_EQ(first.position.z, 0.0f);
        // The seam positions are compared exactly, as the slightest gap would be a crack in the
        // sphere. Only u differs, 0 against 1; with a shared vertex the last column would run from
        // 7/8 back to 0 and squeeze the whole image into it.
        EXPECT_EQ(last.position.x, first.position.x);
        EXPECT_EQ(last.position.y, first.position.y);
        EXPECT_EQ(last.position.z, first.position.z);
        EXPECT_EQ(first.texCoord.x, 0.0f);
        EXPECT_EQ(last.texCoord.x, 1.0f);
        // Azimuth from +x towards +z; u and v follow phi / 2 pi and theta / pi.
        const MBVertex& quarter = textured[r * stride + segments / 4];
        // segments / 4 is vertex 2 of 8, a quarter turn, which holds only while segments is a
        // multiple of 4.
        EXPECT_NEAR(quarter.position.x, 0.0, 1e-6);
        EXPECT_NEAR(quarter.position.z, std::sin(theta), 1e-6);
        EXPECT_NEAR(quarter.texCoord.x, 0.25, 1e-6);
        for (unsigned int j = 0; j <= segments; ++j) {
            EXPECT_NEAR(textured[r * stride + j].texCoord.y, theta / 3.14159265358979, 1e-6);
            // Both layouts put the same positions in the same places.
            EXPECT_EQ(eco[r * stride + j].position.x, textured[r * stride + j].position.x);
            EXPECT_EQ(eco[r * stride + j].position.z, textured[r * stride + j].position.z);
        }
    }
    // Five rows of 9 and two poles make 47 vertices, with the south pole at 45 and the north pole
    // at 46. All azimuths meet at a pole, so u takes the middle value 0.5.
    const std::size_t n = textured.size();
    EXPECT_EQ(textured[n - 2].texCoord.x, 0.5f);
    EXPECT_EQ(textured[n - 2].texCoord.y, 1.0f);
    EXPECT_EQ(textured[n - 1].texCoord.x, 0.5f);
    EXPECT_EQ(textured[n - 1].texCoord.y, 0.0f);
    // North cap on the first ring, south cap on the last.
    const std::size_t caps = std::size_t{6} * segments * (rings - 2);
    // The caps begin at index 6 * 8 * 4 = 192, after the cells between rows.
    EXPECT_EQ(indices[caps], 0u);
    EXPECT_EQ(indices[caps + 1], 1u);
    // The last row starts at vertex 36, and the south cap opens with 37, one further along. The
    // north cap opens with the nearer vertex; the reversed order keeps both clockwise from
    // outside.
    EXPECT_EQ(indices[caps + 3 * segments], (rings - 2) * stride + 1);
}

TEST(KMirrorBallMesh, NormalsAreTheUnitPositions)
{
    std::vector<ECOMBVertex> vertices;
    std::vector<unsigned int> indices;
    ASSERT_TRUE(MirrorBallMesh::buildECO(20, 20, vertices, indices));
    for (const ECOMBVertex& v : vertices) {
        EXPECT_NEAR(toDouble(v.normal).length(), 1.0, 1e-6);
        EXPECT_NEAR(v.normal.x, v.position.x, 1e-6);
        EXPECT_NEAR(v.normal.y, v.position.y, 1e-6);
        EXPECT_NEAR(v.normal.z, v.position.z, 1e-6);
    }
    // Filled with 7 so that the zeros below must have been written.
    QBVector3T<float> n(7.0f, 7.0f, 7.0f);
    // A vector of length zero has no direction; the answer is zero instead of the NaN that a
    // division would give.
    MirrorBallMesh::unitNormal(QBVector3T<float>(0.0f, 0.0f, 0.0f), n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
    // The length is 5, so the result is (0, 0.6, 0.8).
    MirrorBallMesh::unitNormal(QBVector3T<float>(0.0f, 3.0f, 4.0f), n);
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST(KMirrorBallMesh, CountsThatCannotMakeAMeshAreRefused)
{
    // Below 2 rings the cap base (rings - 2) would wrap; 0 segments has no cell; beyond the last
    // the index count no longer fits a draw count.
    for (const Counts c :
         {Counts{0, 20}, Counts{1, 20}, Counts{20, 0}, Counts{4294967295u, 1}, Counts{2, 357913942}}) {
        SCOPED_TRACE(testing::Message() << c.rings << " rings, " << c.segments << " segments");
        // The lists start with three entries, so finding them empty shows that a refusal clears
        // them and leaves no stale mesh behind.
        std::vector<ECOMBVertex> eco(3);
        std::vector<MBVertex> textured(3);
        std::vector<unsigned int> indices(3);
        EXPECT_FALSE(MirrorBallMesh::buildable(c.rings, c.segments));
        EXPECT_FALSE(MirrorBallMesh::buildECO(c.rings, c.segments, eco, indices));
        EXPECT_TRUE(eco.empty());
        EXPECT_FALSE(MirrorBallMesh::buildTextured(c.rings, c.segments, textured, indices));
        EXPECT_TRUE(textured.empty());
        EXPECT_TRUE(indices.empty());
    }
    // With two rings the index count is 6 * segments: 357913941 gives 2147483646, just within the
    // limit of 2147483647, while one segment more gives 2147483652.
    EXPECT_TRUE(MirrorBallMesh::buildable(2, 357913941));
    EXPECT_TRUE(MirrorBallMesh::buildable(2, 1));
}

TEST(KMirrorBallMesh, TheQuadSpansClipSpace)
{
    // Each row is x, y, z, u, v. The texture coordinates follow the position as (x + 1) / 2 and (y
    // + 1) / 2.
    const float expected[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        const MBVertex& v = MirrorBallMesh::kQuadVertices[i];
        EXPECT_EQ(v.position.x, expected[i][0]);
        EXPECT_EQ(v.position.y, expected[i][1]);
        EXPECT_EQ(v.position.z, expected[i][2]);
        EXPECT_EQ(v.texCoord.x, expected[i][3]);
        EXPECT_EQ(v.texCoord.y, expected[i][4]);
    }
    // Four vertices of five 4-byte floats: the size proves that MBVertex has no padding.
    EXPECT_EQ(sizeof MirrorBallMesh::kQuadVertices, 80u);
    EXPECT_EQ(sizeof MirrorBallMesh::kQuadIndices, 24u);
    // Both triangles run counter-clockwise in the xy plane, unlike the sphere's clockwise ones, so
    // a change to face culling affects the two differently.
    const unsigned int indices[6] = {0, 1, 3, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(MirrorBallMesh::kQuadIndices[i], indices[i]);
    }
}

// Refused before any OpenGL call: no context exists in this executable.
TEST(KMirrorBall, BuildsRefuseCountsBelowTwoRingsOrOneSegmentWithoutTouchingOpenGL)
{
    for (const Counts c : {Counts{1, 20}, Counts{20, 0}}) {
        SCOPED_TRACE(testing::Message() << c.rings << " rings, " << c.segments << " segments");
        LogCapture log;
        // The constructor accepts the bad counts; refusing them is left to the two build calls.
        KMirrorBall ball(c.rings, c.segments);
        EXPECT_FALSE(ball.buildMirrorBallGeometry());
        EXPECT_FALSE(ball.buildMirrorBallGeometryTavrine());
        // Zero handles show that the refused builds created no buffers or vertex array.
        EXPECT_EQ(ball.getSphereVertexBuffer(), 0u);
        EXPECT_EQ(ball.getSphereIndexBuffer(), 0u);
        EXPECT_EQ(ball.getSphereVertexArray(), 0u);
        EXPECT_EQ(ball.getTriangleCount(), 0u);
        const std::wstring counts =
            std::to_wstring(c.rings) + L" rings and " + std::to_wstring(c.segments) + L" segments";
        // One message per build, in call order. buildMirrorBallGeometry reports under the name
        // ending in ECO, and the texts are compared whole, so rewording either message breaks this
        // test.
        const std::vector<std::wstring> expected = {
            L"Error --> KMirrorBall::buildMirrorBallGeometryECO(): expected at least 2 rings and 1 segment "
            L"and at "
            L"most 2147483647 indices, got " +
                counts,
            L"Error --> KMirrorBall::buildMirrorBallGeometryTavrine(): expected at least 2 rings and 1 "
            L"segment "
            L"and at most 2147483647 indices, got " +
                counts};
        EXPECT_EQ(log.texts(), expected);
    }
}

} // namespace
} // namespace tessaline::test
