// Packing of occluder textures into one atlas and the vertex arrays made from an occluder.

#include "support/LogCapture.h"
#include <tessaline/project/OccluderTexture.h>
#include <tessaline/project/OccluderTriangle.h>
#include <tessaline/project/VoxelOccluder.h>
#include <tessaline/project/VoxelOccluderData.h>

#include <common/QBRotationMatrix.h>
#include <common/QBTransform.h>
#include <common/QBVector3T.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

// A side x side tile whose every byte is `value`.
OccluderTexture tile(int side, std::uint8_t value, int height = -1)
{
    // A negative height, the default, makes the tile square. Passing a height gives a tile `side`
    // wide and `height` high, at one byte per pixel: tile(8, 2, 2) holds 16 bytes, each of value
    // 2.
    OccluderTexture texture;
    texture.width = side;
    texture.height = height < 0 ? side : height;
    texture.pixels.assign(static_cast<std::size_t>(texture.width) * static_cast<std::size_t>(texture.height),
                          value);
    return texture;
}

// A triangle of container id, with corners (0, 0), (1, 0) and (1, 1) of its texture.
OccluderTriangle triangle(float voxelId, float radius = 1.0f)
{
    // Each corner's position has the same x and y as its texture coordinates, with z at 0. Tests
    // that need to tell positions from texture coordinates must overwrite some of them.
    OccluderTriangle t;
    t.positions[0] = QBVector3T<float>(0.0f, 0.0f, 0.0f);
    t.positions[1] = QBVector3T<float>(1.0f, 0.0f, 0.0f);
    t.positions[2] = QBVector3T<float>(1.0f, 1.0f, 0.0f);
    t.uvCoords[0] = QBVector2T<float>(0.0f, 0.0f);
    t.uvCoords[1] = QBVector2T<float>(1.0f, 0.0f);
    t.uvCoords[2] = QBVector2T<float>(1.0f, 1.0f);
    t.voxelId = voxelId;
    t.voxelRadius = radius;
    return t;
}

// An occluder of `count` side x side tiles (tile i filled with i + 1) and one triangle per tile.
VoxelOccluder tiledOccluder(int count, int side)
{
    // Triangle i carries id i + 1 and points at texture i. Because fills start at 1, a 0 byte in
    // an atlas marks a place that no tile covers. This holds for up to 255 tiles, after which the
    // cast to one byte wraps round to 0.
    VoxelOccluder occluder;
    for (int i = 0; i < count; ++i) {
        occluder.addTexture(tile(side, static_cast<std::uint8_t>(i + 1)));
        occluder.addTriangle(triangle(static_cast<float>(i + 1)), i);
    }
    return occluder;
}

// Compares textures, texture indices, the atlas flag and texture coordinates, which are what
// packing rewrites. Positions, ids and radii are not compared, so a change to those would pass
// unnoticed here.
void expectSameOccluder(const VoxelOccluder& actual, const VoxelOccluder& expected)
{
    // The counts are asserted, not just expected, because the loops below index both lists by the
    // counts of `actual`. A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.getAmountOfTextures(), expected.getAmountOfTextures());
    ASSERT_EQ(actual.getAmountOfTriangles(), expected.getAmountOfTriangles());
    EXPECT_EQ(actual.isTextureAtlas(), expected.isTextureAtlas());
    EXPECT_EQ(actual.getTextureIndexList(), expected.getTextureIndexList());
    for (int i = 0; i < actual.getAmountOfTextures(); ++i) {
        EXPECT_EQ(actual.getTextureList()[i].width, expected.getTextureList()[i].width);
        EXPECT_EQ(actual.getTextureList()[i].height, expected.getTextureList()[i].height);
        EXPECT_EQ(actual.getTextureList()[i].pixels, expected.getTextureList()[i].pixels);
    }
    for (int t = 0; t < actual.getAmountOfTriangles(); ++t) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(actual.getTriangleList()[t].uvCoords[k].x, expected.getTriangleList()[t].uvCoords[k].x);
            EXPECT_EQ(actual.getTriangleList()[t].uvCoords[k].y, expected.getTriangleList()[t].uvCoords[k].y);
        }
    }
}

TEST(VoxelOccluder, CollectsTrianglesTexturesAndTheirMemory)
{
    VoxelOccluder occluder;
    // Without triangles the list is a null pointer, so callers must look at the triangle count
    // before they index it.
    EXPECT_EQ(occluder.getTriangleList(), nullptr);
    occluder.addTexture(tile(4, 1));
    occluder.addTexture(tile(8, 2, 2));
    occluder.addTriangle(triangle(3.0f, 0.5f), 1);
    EXPECT_EQ(occluder.getAmountOfTextures(), 2);
    EXPECT_EQ(occluder.getAmountOfTriangles(), 1);
    EXPECT_FALSE(occluder.isTextureAtlas());
    // The 4 x 4 tile and the 8 x 2 tile take 16 bytes each. The triangle adds nothing: the figure
    // covers texture bytes only, which is why it drops to 0 below while the triangle stays.
    EXPECT_EQ(occluder.getAmountOfMemory(), 16u + 16u);
    // The index list has one entry per triangle, not per texture: two textures and one triangle
    // give the single entry 1.
    EXPECT_EQ(occluder.getTextureIndexList(), std::vector<int>{1});
    EXPECT_EQ(occluder.getTriangleList()[0].voxelId, 3.0f);

    // Copied before the textures are freed, so the last check shows that the copy keeps textures
    // of its own.
    const VoxelOccluder copy = occluder;
    occluder.freeTextureList();
    EXPECT_EQ(occluder.getAmountOfTextures(), 0);
    EXPECT_TRUE(occluder.getTextureIndexList().empty());
    EXPECT_EQ(occluder.getAmountOfMemory(), 0u);
    EXPECT_EQ(occluder.getAmountOfTriangles(), 1);
    EXPECT_EQ(copy.getAmountOfTextures(), 2);
}

TEST(VoxelOccluder, PacksTenTilesIntoFourColumnsOfThreeRows)
{
    // An atlas row is at most 4096 wide, so 1024-wide tiles give 4096 / 1024 = 4 columns. Ten
    // tiles then need 3 rows, which makes the height 3 x 1024 = 3072.
    VoxelOccluder occluder = tiledOccluder(10, 1024);
    LogCapture log;
    ASSERT_TRUE(occluder.buildTextureAtlas());
    EXPECT_TRUE(log.contains(L"Tex Width 4096 , Tex Height 3072"));
    ASSERT_TRUE(occluder.isTextureAtlas());
    ASSERT_EQ(occluder.getAmountOfTextures(), 1);
    // With a single texture left, the triangles need no index to find theirs; their coordinates
    // now address the atlas directly.
    EXPECT_TRUE(occluder.getTextureIndexList().empty());
    const OccluderTexture& atlas = occluder.getTextureList()[0];
    ASSERT_EQ(atlas.width, 4096);
    ASSERT_EQ(atlas.height, 3072);
    // Tile i fills column i mod 4, row i div 4; the two places of the last row stay 0.
    const auto at = [&](int x, int y) { return atlas.pixels[static_cast<std::size_t>(y) * 4096 + x]; };
    // Runs over all 4 x 3 = 12 places, not just the 10 tiles, to reach the two unfilled ones.
    // Looking at the first and last pixel of each place catches a tile shifted by a single row or
    // column.
    for (int i = 0; i < 12; ++i) {
        const int x0 = (i % 4) * 1024;
        const int y0 = (i / 4) * 1024;
        const std::uint8_t expected = i < 10 ? static_cast<std::uint8_t>(i + 1) : 0;
        EXPECT_EQ(at(x0, y0), expected) << "tile " << i;
        EXPECT_EQ(at(x0 + 1023, y0 + 1023), expected) << "tile " << i;
    }
    // Tile 9 sits at column 1, row 2: its (1, 1) maps to (0.5, 1.0), its (0, 0) to (0.25, 2/3).
    const OccluderTriangle& ninth = occluder.getTriangleList()[9];
    // A packed coordinate is (column + u) / columns and (row + v) / rows. Corner 2 has u = v = 1,
    // which gives (1 + 1) / 4 = 0.5 and (2 + 1) / 3 = 1.
    EXPECT_FLOAT_EQ(ninth.uvCoords[2].x, 0.5f);
    EXPECT_FLOAT_EQ(ninth.uvCoords[2].y, 1.0f);
    EXPECT_FLOAT_EQ(ninth.uvCoords[0].x, 0.25f);
    EXPECT_FLOAT_EQ(ninth.uvCoords[0].y, 2.0f / 3.0f);
    // Tile 0's (1, 0) ends a quarter across the first row of tiles.
    EXPECT_FLOAT_EQ(occluder.getTriangleList()[0].uvCoords[1].x, 0.25f);
    EXPECT_FLOAT_EQ(occluder.getTriangleList()[0].uvCoords[1].y, 0.0f);
}

TEST(VoxelOccluder, AtlasSizeFollowsTheTileCountAndSide)
{
    struct Case {
        int tiles;
        int side;
        bool built;
        int width;
        int height;
    };
    // Width is the number of whole tiles that fit in 4096 times the side, even for a single tile:
    // side 64 gives 4096, while side 3 gives 1365 columns and 4095. Height grows by rows and may
    // not pass 4096: 17 tiles of 1024 would need 5 rows, or 5120, and are refused, while 65 tiles
    // of 64 just start a second row, 128 high.
    const Case cases[] = {
        {16, 1024, true, 4096, 4096}, {17, 1024, false, 0, 0}, {1, 64, true, 4096, 64},
        {1, 4096, true, 4096, 4096},  {2, 4096, false, 0, 0},  {65, 64, true, 4096, 128},
        {3, 3, true, 4095, 3},
    };
    for (const Case& c : cases) {
        VoxelOccluder occluder = tiledOccluder(c.tiles, c.side);
        const VoxelOccluder before = occluder;
        EXPECT_EQ(occluder.buildTextureAtlas(), c.built) << c.tiles << " tiles of " << c.side;
        if (c.built) {
            EXPECT_EQ(occluder.getTextureList()[0].width, c.width) << c.tiles << " tiles of " << c.side;
            EXPECT_EQ(occluder.getTextureList()[0].height, c.height) << c.tiles << " tiles of " << c.side;
        } else {
            expectSameOccluder(occluder, before);
        }
    }
}

TEST(VoxelOccluder, RefusesTilesItCannotPackAndStaysUnchanged)
{
    struct Case {
        const char* what;
        VoxelOccluder occluder;
    };
    std::vector<Case> cases;
    cases.push_back({"no textures", VoxelOccluder()});
    {
        // The first two tiles could be packed on their own. The odd one comes last, so a check of
        // the first tile alone would miss it.
        VoxelOccluder o = tiledOccluder(2, 16);
        o.addTexture(tile(16, 9, 8));
        cases.push_back({"a tile of another height", o});
    }
    {
        VoxelOccluder o = tiledOccluder(2, 16);
        o.addTexture(tile(32, 9));
        cases.push_back({"a tile of another width", o});
    }
    {
        VoxelOccluder o = tiledOccluder(2, 16);
        OccluderTexture shortTile = tile(16, 9);
        // The tile still claims 16 x 16 = 256 bytes but holds 100, so copying it by its stated
        // size would read past its end.
        shortTile.pixels.resize(100);
        o.addTexture(shortTile);
        cases.push_back({"a tile missing bytes", o});
    }
    {
        // The column count comes from dividing 4096 by the side, so a side of 0 must be turned
        // down before that division.
        VoxelOccluder o;
        o.addTexture(tile(0, 0));
        o.addTriangle(triangle(1.0f), 0);
        cases.push_back({"side 0", o});
    }
    {
        VoxelOccluder o;
        // One pixel high, so a tile twice the allowed width costs only 8192 bytes.
        o.addTexture(tile(8192, 1, 1));
        cases.push_back({"side above 4096", o});
    }
    {
        VoxelOccluder o = tiledOccluder(3, 16);
        // Three textures have indices 0 to 2, so 3 is the first one out of range.
        o.addTriangle(triangle(4.0f), 3);
        cases.push_back({"an index past the textures", o});
    }
    {
        VoxelOccluder o = tiledOccluder(3, 16);
        o.addTriangle(triangle(4.0f), -1);
        cases.push_back({"a negative index", o});
    }
    {
        // A packed occluder has no index list left for its triangles.
        VoxelOccluder o = tiledOccluder(3, 16);
        // This first packing has to succeed. The loop below then compares against the packed
        // state, so the refusal must also leave the atlas and its flag in place.
        EXPECT_TRUE(o.buildTextureAtlas());
        cases.push_back({"a second packing", o});
    }
    for (Case& c : cases) {
        const VoxelOccluder before = c.occluder;
        // Created afresh for each case and after the packing above, so the size line logged by
        // that success is not counted. A refusal itself must log nothing.
        LogCapture log;
        EXPECT_FALSE(c.occluder.buildTextureAtlas()) << c.what;
        EXPECT_TRUE(log.texts().empty()) << c.what;
        expectSameOccluder(c.occluder, before);
    }
}

TEST(VoxelOccluderData, GivesThreeVerticesPerTriangleWithTheirTrianglesInformation)
{
    VoxelOccluder occluder;
    occluder.addTexture(tile(4, 7));
    OccluderTriangle first = triangle(5.0f, 0.25f);
    // 70001 does not fit in 16 bits, so an id cut to that size would show. A float still holds it
    // exactly, which allows the plain equality below.
    OccluderTriangle second = triangle(70001.0f, 3.0f);
    second.positions[0] = QBVector3T<float>(-1.0f, 2.0f, 3.0f);
    second.uvCoords[1] = QBVector2T<float>(0.125f, 0.75f);
    occluder.addTriangle(first, 0);
    occluder.addTriangle(second, 0);

    // A turn of 90 degrees about z and a shift.
    QBTransform toWorld(QBRotationMatrix::rotZ(std::numbers::pi / 2.0), QBVector3T<double>(10.0, 20.0, 30.0));
    const VoxelOccluderData data(occluder, toWorld);
    ASSERT_EQ(data.getNumVertices(), 6);
    // Each vertex has a pair of id and radius, repeated for the three corners of its triangle: 6
    // vertices x 2 values = 12.
    const float expectedInfos[] = {5.0f,     0.25f, 5.0f,     0.25f, 5.0f,     0.25f,
                                   70001.0f, 3.0f,  70001.0f, 3.0f,  70001.0f, 3.0f};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(data.getVoxelInfos()[i], expectedInfos[i]) << i;
    }
    // Vertex 3 is corner 0 of triangle 1; vertex 4 carries its corner 1's coordinates.
    EXPECT_EQ(data.getLocalCoords()[9], -1.0f);
    // Positions take three floats per vertex, so vertex 3 starts at 3 x 3 = 9.
    EXPECT_EQ(data.getLocalCoords()[10], 2.0f);
    EXPECT_EQ(data.getLocalCoords()[11], 3.0f);
    // Texture coordinates take two floats per vertex, so vertex 4 starts at 4 x 2 = 8.
    EXPECT_EQ(data.getTexCoords()[8], 0.125f);
    EXPECT_EQ(data.getTexCoords()[9], 0.75f);
    // The tolerance is needed because the cosine of a rounded pi / 2 is not exactly 0.
    for (int v = 0; v < 6; ++v) {
        const QBVector3T<float> local(data.getLocalCoords()[3 * v], data.getLocalCoords()[3 * v + 1],
                                      data.getLocalCoords()[3 * v + 2]);
        const QBVector3T<float> world = toWorld * local;
        EXPECT_NEAR(data.getWorldCoords()[3 * v], world.x, 1e-4f) << v;
        EXPECT_NEAR(data.getWorldCoords()[3 * v + 1], world.y, 1e-4f) << v;
        EXPECT_NEAR(data.getWorldCoords()[3 * v + 2], world.z, 1e-4f) << v;
    }
    // (-1, 2, 3) turned to (-2, -1, 3), then shifted.
    EXPECT_NEAR(data.getWorldCoords()[9], 8.0f, 1e-4f);
    EXPECT_NEAR(data.getWorldCoords()[10], 19.0f, 1e-4f);
    EXPECT_NEAR(data.getWorldCoords()[11], 33.0f, 1e-4f);
    ASSERT_EQ(data.getTextureWidth(), 4);
    ASSERT_EQ(data.getTextureHeight(), 4);
    EXPECT_EQ(data.getTextureData()[15], 7);
}

TEST(VoxelOccluderData, WorldPositionsFollowANewTransformAndCopiesAreDeep)
{
    VoxelOccluder occluder;
    occluder.addTexture(tile(2, 9));
    occluder.addTriangle(triangle(1.0f), 0);
    VoxelOccluderData data(occluder, QBTransform());
    // Index 3 is the x of vertex 1, the corner at (1, 0, 0), which a default transform leaves
    // where it is.
    EXPECT_EQ(data.getWorldCoords()[3], 1.0f);

    VoxelOccluderData copy = data;
    data.transformOccluderData(QBTransform(QBRotationMatrix(), QBVector3T<double>(0.0, 0.0, 5.0)));
    // Indices 2 and 5 are the z values of vertices 0 and 1. Only world positions move; the local
    // ones remain the source for later transforms.
    EXPECT_EQ(data.getWorldCoords()[2], 5.0f);
    EXPECT_EQ(data.getWorldCoords()[5], 5.0f);
    EXPECT_EQ(data.getLocalCoords()[2], 0.0f);
    // The copy keeps its own arrays.
    EXPECT_EQ(copy.getWorldCoords()[2], 0.0f);
    EXPECT_NE(copy.getWorldCoords(), data.getWorldCoords());
    EXPECT_NE(copy.getTextureData(), data.getTextureData());
    // Assignment goes onto an object that already holds arrays, unlike the copy construction
    // above, and must replace their contents.
    copy = data;
    EXPECT_EQ(copy.getWorldCoords()[2], 5.0f);
}

TEST(VoxelOccluderData, AnOccluderWithoutTexturesGivesAnEmptyTexture)
{
    VoxelOccluder occluder;
    // Index 0 names a texture that does not exist. The vertex arrays are made all the same, since
    // they take nothing from the texture.
    occluder.addTriangle(triangle(2.0f), 0);
    const VoxelOccluderData data(occluder, QBTransform());
    EXPECT_EQ(data.getNumVertices(), 3);
    EXPECT_EQ(data.getTextureWidth(), 0);
    EXPECT_EQ(data.getTextureHeight(), 0);

    // A host texture whose bytes fall short of its size is not copied past its end.
    VoxelOccluder damaged;
    OccluderTexture shortTexture = tile(8, 1);
    shortTexture.pixels.resize(10);
    damaged.addTexture(shortTexture);
    const VoxelOccluderData fromDamaged(damaged, QBTransform());
    EXPECT_EQ(fromDamaged.getNumVertices(), 0);
    // The size is reported as 0 rather than the claimed 8, so a reader going by width and height
    // touches no bytes.
    EXPECT_EQ(fromDamaged.getTextureWidth(), 0);
}

} // namespace
} // namespace tessaline::test
