#pragma once

// One record of a scan file's voxel table (chunk 2): where one voxel container lies and how many
// nodes and points each level of its octree holds. 368 bytes in the file, little-endian.

#include <tessaline/Export.h>

#include <common/QBBox.h>

#include <cstddef>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API OctreeLeafSaveData {
public:
    static constexpr std::size_t kSerializedSize = 368;
    static constexpr int kMaxLevels = 32;

    // Byte offsets of the fields in the file form (4 bytes of padding end the record).
    struct Offsets {
        static constexpr std::size_t svoBound = 0;
        static constexpr std::size_t pointsBound = 48;
        static constexpr std::size_t numLevels = 96;
        static constexpr std::size_t numPoints = 100;
        static constexpr std::size_t containerDataSize = 104;
        static constexpr std::size_t interiorNodesPerLevel = 108;
        static constexpr std::size_t leafNodesPerLevel = 236;
    };

    // The container's octree cell, scan coordinates; point offsets count from its minimum corner.
    QBBox svoBound;
    // The bounds of the container's points.
    QBBox pointsBound;
    // Octree levels of the container, 1 to 32 in a sound file (depth + 1).
    std::int32_t numLevels = 0;
    // Points of the container (= leaf nodes).
    std::int32_t numPoints = 0;
    // Bytes of the container's block in the point chunk: 4 x node words + 16 x points. Written,
    // never read: readers derive the block from the per-level counts.
    std::int32_t containerDataSize = 0;
    // Interior and leaf nodes of each level; entries at or beyond numLevels are 0.
    std::uint32_t interiorNodesPerLevel[kMaxLevels] = {};
    std::uint32_t leafNodesPerLevel[kMaxLevels] = {};

    OctreeLeafSaveData() = default;
    // Copies both boxes and the 67 words from numLevels to the end of leafNodesPerLevel.
    OctreeLeafSaveData(const OctreeLeafSaveData&) = default;
    OctreeLeafSaveData& operator=(const OctreeLeafSaveData&) = default;

    void serialize(unsigned char* out) const;
    static OctreeLeafSaveData deserialize(const unsigned char* in);
};

} // namespace Marvane::Tessaline::SDK::Engine
