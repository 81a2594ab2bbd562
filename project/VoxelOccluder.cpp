/*
 * Collects an occluder's triangles and textures, then packs the textures into one atlas so that a
 * single image serves the whole triangle list. Textures and triangles are added first, each
 * triangle with the index of its texture; buildTextureAtlas then copies the tiles, rewrites the
 * triangles' coordinates and drops the indices. Its checks all come before the first change, so a
 * false result leaves the occluder as it was.
 */
#include <tessaline/project/VoxelOccluder.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

void VoxelOccluder::addTexture(const OccluderTexture& texture)
{
    m_textures.push_back(texture);
}

// The triangle and its texture index share a position in two parallel lists, so both must grow
// together.
void VoxelOccluder::addTriangle(const OccluderTriangle& triangle, int textureIndex)
{
    m_triangles.push_back(triangle);
    m_textureIndexList.push_back(textureIndex);
}

// Counts one byte per pixel from the stated sizes; triangles are not included.
unsigned int VoxelOccluder::getAmountOfMemory() const
{
    unsigned int bytes = 0;
    for (const OccluderTexture& texture : m_textures) {
        bytes += static_cast<unsigned int>(texture.width) * static_cast<unsigned int>(texture.height);
    }
    return bytes;
}

// Swapping with empty vectors gives the storage back, which clear() would not. The triangles stay.
void VoxelOccluder::freeTextureList()
{
    std::vector<OccluderTexture>().swap(m_textures);
    std::vector<int>().swap(m_textureIndexList);
}

bool VoxelOccluder::buildTextureAtlas()
{
    if (m_textures.empty()) {
        return false;
    }
    // Every texture is taken as a square tile of the first one's width; anything else would be
    // copied out of bounds, and a width of 0 would divide by zero.
    const int side = m_textures.front().width;
    if (side <= 0 || side > MAX_TEX_DIMENSION) {
        return false;
    }
    const std::size_t tileBytes = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const bool allTiles =
        std::all_of(m_textures.begin(), m_textures.end(), [&](const OccluderTexture& texture) {
            return texture.width == side && texture.height == side && texture.pixels.size() == tileBytes;
        });
    if (!allTiles) {
        return false;
    }
    const int tileCount = static_cast<int>(m_textures.size());
    // Only the first entries, one per triangle, are checked, as only those are read below.
    if (m_textureIndexList.size() < m_triangles.size() ||
        !std::all_of(m_textureIndexList.begin(),
                     m_textureIndexList.begin() + std::ptrdiff_t(m_triangles.size()),
                     [&](int index) { return index >= 0 && index < tileCount; })) {
        return false;
    }

    const int perRow = MAX_TEX_DIMENSION / side;
    // Rounds up: with 4 tiles per row, 6 tiles give (6 + 3) / 4 = 2 rows. Rows beyond perRow would
    // make the atlas higher than MAX_TEX_DIMENSION.
    const int rows = (tileCount + perRow - 1) / perRow;
    if (rows > perRow) {
        return false;
    }
    const int atlasWidth = perRow * side;
    const int atlasHeight = rows * side;

    OccluderTexture atlas;
    atlas.width = atlasWidth;
    atlas.height = atlasHeight;
    // The zero fill also covers the slots of the last row that get no tile.
    atlas.pixels.assign(static_cast<std::size_t>(atlasWidth) * static_cast<std::size_t>(atlasHeight), 0);
    for (int i = 0; i < tileCount; ++i) {
        const std::size_t column = static_cast<std::size_t>(i % perRow);
        const std::size_t row = static_cast<std::size_t>(i / perRow);
        const std::uint8_t* source = m_textures[static_cast<std::size_t>(i)].pixels.data();
        for (std::size_t y = 0; y < static_cast<std::size_t>(side); ++y) {
            const std::size_t atlasRow = row * static_cast<std::size_t>(side) + y;
            std::copy_n(source + y * static_cast<std::size_t>(side), side,
                        atlas.pixels.data() + atlasRow * static_cast<std::size_t>(atlasWidth) +
                            column * static_cast<std::size_t>(side));
        }
    }

    // A tile's coordinates shrink by s / atlas size and shift to the tile's corner.
    const float sideF = static_cast<float>(side);
    // With 4 tiles per row and 2 rows, tile 5 sits in column 1, row 1: u = 0.5 becomes 0.125 +
    // 0.25 = 0.375, and v = 0.5 becomes 0.25 + 0.5 = 0.75.
    for (std::size_t t = 0; t < m_triangles.size(); ++t) {
        const int k = m_textureIndexList[t];
        const float uOffset = static_cast<float>(k % perRow) / static_cast<float>(perRow);
        const float vOffset = static_cast<float>(k / perRow) / static_cast<float>(rows);
        for (QBVector2T<float>& uv : m_triangles[t].uvCoords) {
            uv.x = uv.x * sideF / static_cast<float>(atlasWidth) + uOffset;
            uv.y = uv.y * sideF / static_cast<float>(atlasHeight) + vOffset;
        }
    }

    m_textures.assign(1, std::move(atlas));
    // The indices are spent once the coordinates point into the atlas. Without them a second build
    // fails the index check while there are triangles, so coordinates are never shrunk twice.
    std::vector<int>().swap(m_textureIndexList);
    m_isTextureAtlas = true;
    QBLog::getLogFile()->addMessage(
        L"Tex Width " + std::to_wstring(atlasWidth) + L" , Tex Height " + std::to_wstring(atlasHeight), true);
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
