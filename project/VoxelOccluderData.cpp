/*
 * Flattens an occluder into plain float arrays, with three vertices of its own for each triangle,
 * and keeps a copy of its first texture. The constructor fills the local positions first, because
 * the world positions are computed from them.
 */
#include <tessaline/project/VoxelOccluder.h>
#include <tessaline/project/VoxelOccluderData.h>

#include <common/QBVector3T.h>

#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine {

VoxelOccluderData::VoxelOccluderData(const VoxelOccluder& occluder, const QBTransform& toWorld)
{
    builldFromOcclusionData(occluder);
    transformOccluderData(toWorld);
}

VoxelOccluderData::~VoxelOccluderData() = default;

// Replaces whatever the arrays held before. The triangles' texture indices are not carried over,
// so an occluder with several textures needs its atlas built first.
void VoxelOccluderData::builldFromOcclusionData(const VoxelOccluder& occluder)
{
    const std::size_t triangleCount = static_cast<std::size_t>(occluder.getAmountOfTriangles());
    const std::size_t vertexCount = 3 * triangleCount;
    m_localPositions.assign(3 * vertexCount, 0.0f);
    m_worldPositions.assign(3 * vertexCount, 0.0f);
    m_textureCoordinates.assign(2 * vertexCount, 0.0f);
    m_voxelInfos.assign(2 * vertexCount, 0.0f);
    const OccluderTriangle* triangles = occluder.getTriangleList();
    for (std::size_t t = 0; t < triangleCount; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Vertex k of triangle t: for t = 2, k = 1, v is 7, so its position fills elements 21
            // to 23 and its texture coordinates 14 and 15.
            const std::size_t v = 3 * t + k;
            m_localPositions[3 * v] = triangles[t].positions[k].x;
            m_localPositions[3 * v + 1] = triangles[t].positions[k].y;
            m_localPositions[3 * v + 2] = triangles[t].positions[k].z;
            m_textureCoordinates[2 * v] = triangles[t].uvCoords[k].x;
            m_textureCoordinates[2 * v + 1] = triangles[t].uvCoords[k].y;
            // The voxel's id and radius are repeated for all three vertices, so each vertex can be
            // read alone.
            m_voxelInfos[2 * v] = triangles[t].voxelId;
            m_voxelInfos[2 * v + 1] = triangles[t].voxelRadius;
        }
    }

    // Reset first, so that an occluder without a usable texture leaves none from an earlier build.
    m_textureData.clear();
    m_textureWidth = 0;
    m_textureHeight = 0;
    if (occluder.getAmountOfTextures() > 0) {
        const OccluderTexture& first = occluder.getTextureList()[0];
        const std::size_t bytes =
            first.width > 0 && first.height > 0
                ? static_cast<std::size_t>(first.width) * static_cast<std::size_t>(first.height)
                : 0;
        // A host-filled texture whose bytes do not match its size gives no texture rather than a
        // read past its end.
        if (bytes > 0 && first.pixels.size() >= bytes) {
            // Bytes beyond width times height are left out, so the data always matches the stored
            // size.
            m_textureData.assign(first.pixels.begin(),
                                 first.pixels.begin() + static_cast<std::ptrdiff_t>(bytes));
            m_textureWidth = first.width;
            m_textureHeight = first.height;
        }
    }
}

// Reads the local positions and writes only the world ones, so a repeated call with a new
// transform replaces the old result instead of adding to it.
void VoxelOccluderData::transformOccluderData(const QBTransform& toWorld)
{
    m_worldPositions.resize(m_localPositions.size());
    // Writing the bound as i + 2 keeps an empty array out of the loop; size() - 2 would wrap
    // around.
    for (std::size_t i = 0; i + 2 < m_localPositions.size(); i += 3) {
        const QBVector3T<float> local(m_localPositions[i], m_localPositions[i + 1], m_localPositions[i + 2]);
        const QBVector3T<float> world = toWorld * local;
        m_worldPositions[i] = world.x;
        m_worldPositions[i + 1] = world.y;
        m_worldPositions[i + 2] = world.z;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
