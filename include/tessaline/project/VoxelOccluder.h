#pragma once

// The occluders of one scan as the host collects them: triangles, their 8-bit grey cut-out
// textures and, per triangle, the position of its texture. buildTextureAtlas packs the textures
// into one atlas (one texture binding and one draw call per scan); VoxelOccluderData turns the
// result into vertex arrays.

#include <tessaline/Export.h>
#include <tessaline/project/OccluderTexture.h>
#include <tessaline/project/OccluderTriangle.h>

#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API VoxelOccluder {
public:
    // The largest atlas width and height.
    static constexpr int MAX_TEX_DIMENSION = 4096;

    VoxelOccluder() = default;
    VoxelOccluder(const VoxelOccluder&) = default;
    VoxelOccluder& operator=(const VoxelOccluder&) = default;
    ~VoxelOccluder() = default;

    void addTexture(const OccluderTexture& texture);
    // textureIndex: the position of the triangle's texture in the texture list.
    void addTriangle(const OccluderTriangle& triangle, int textureIndex);

    int getAmountOfTriangles() const { return static_cast<int>(m_triangles.size()); }
    int getAmountOfTextures() const { return static_cast<int>(m_textures.size()); }
    bool isTextureAtlas() const { return m_isTextureAtlas; }
    // Null when there are no triangles (or textures).
    OccluderTriangle* getTriangleList() { return m_triangles.data(); }
    const OccluderTriangle* getTriangleList() const { return m_triangles.data(); }
    const OccluderTexture* getTextureList() const { return m_textures.data(); }
    const std::vector<int>& getTextureIndexList() const { return m_textureIndexList; }
    // The sum of width x height over the textures, in bytes.
    unsigned int getAmountOfMemory() const;
    // Destroys every texture and releases the texture index list.
    void freeTextureList();

    // Packs the textures, s x s tiles of the first texture's width s, row by row into one atlas
    // (MAX_TEX_DIMENSION / s tiles per row, as many rows as needed) and maps every triangle's
    // texture coordinates into its tile. Logs "Tex Width <w> , Tex Height <h>". False, with the
    // occluder unchanged, when there are no textures, s is 0 or above MAX_TEX_DIMENSION, a texture
    // is not an s x s tile, a triangle has no texture index or one outside the textures, or the
    // tiles need more rows than fit.
    bool buildTextureAtlas();

private:
    std::vector<OccluderTriangle> m_triangles;
    bool m_isTextureAtlas = false;
    std::vector<OccluderTexture> m_textures;
    std::vector<int> m_textureIndexList;
};

} // namespace Marvane::Tessaline::SDK::Engine
