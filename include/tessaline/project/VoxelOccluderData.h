#pragma once

// The occluder triangles of one scan as flat vertex arrays, ready for drawing into the occlusion
// feedback image: per vertex its local and world position, texture coordinates and the
// (container index, radius) of its triangle, plus a copy of the grey cut-out texture atlas. Vertex
// 3t + k is corner k of triangle t. A scan owns one (VoxelTreeRunTime::setOccluderData) and deletes
// it when it is reloaded or destroyed.
//
// A default-made object holds no triangles; one made from an occluder without textures has a
// 0 x 0 texture. Copies are deep.

#include <tessaline/Export.h>

#include <common/QBTransform.h>

#include <cstdint>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelOccluder;

class TESSALINE_ENGINE_API VoxelOccluderData {
public:
    VoxelOccluderData() = default;
    // The vertex arrays of the occluder's triangles and a copy of its first texture (the atlas,
    // once built), world positions by toWorld.
    VoxelOccluderData(const VoxelOccluder& occluder, const QBTransform& toWorld);
    VoxelOccluderData(const VoxelOccluderData&) = default;
    VoxelOccluderData& operator=(const VoxelOccluderData&) = default;
    ~VoxelOccluderData();

    // World position of every vertex := toWorld applied to its local position.
    void transformOccluderData(const QBTransform& toWorld);

    // Three floats per vertex.
    const float* getWorldCoords() const { return m_worldPositions.data(); }
    const float* getLocalCoords() const { return m_localPositions.data(); }
    // Two floats per vertex.
    const float* getTexCoords() const { return m_textureCoordinates.data(); }
    // Two floats per vertex: the container index and radius of the vertex's triangle.
    const float* getVoxelInfos() const { return m_voxelInfos.data(); }
    // textureWidth x textureHeight grey bytes.
    const unsigned char* getTextureData() const { return m_textureData.data(); }
    std::int32_t getTextureWidth() const { return m_textureWidth; }
    std::int32_t getTextureHeight() const { return m_textureHeight; }
    std::int32_t getNumVertices() const { return static_cast<std::int32_t>(m_localPositions.size() / 3); }

private:
    // Vertex 3t + k from corner k of triangle t; the texture from the first texture whose bytes
    // are all there (0 x 0 otherwise).
    void builldFromOcclusionData(const VoxelOccluder& occluder);

    std::vector<float> m_localPositions;
    std::vector<float> m_worldPositions;
    std::vector<float> m_textureCoordinates;
    std::vector<float> m_voxelInfos;
    std::vector<unsigned char> m_textureData;
    std::int32_t m_textureWidth = 0;
    std::int32_t m_textureHeight = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
