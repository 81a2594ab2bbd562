#pragma once

// One node of a scan's umbrella octree (chunk 3 of the scan file): the coarse octree whose leaves
// are the scan's voxel containers. 72 bytes in the file, little-endian:
//
//   0   4   four bytes carried as they are
//   4   2   a word carried as it is
//   6   2   child mask: bit k set when child k exists
//   8  48   the node's box (minimum corner, then maximum corner)
//  56   4   four bytes carried as they are
//  60   4   a leaf's container (its voxel-table record); 0xFFFFFFFF for an interior node
//  64   4   an interior node's first child among all node records of the chunk; its children are
//           consecutive records, one per set bit of the mask, in bit order
//  68   4   padding
//
// The rewrite of a scan copies the nodes unchanged; the occlusion culling walks them by the child
// mask and the first-child index.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector4T.h>

#include <cstddef>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API UmbrellaOctreeData {
public:
    static constexpr std::size_t kSerializedSize = 72;
    static constexpr std::uint32_t kNoContainer = 0xFFFFFFFFu;

    // The first field and the box as their own types construct them (zero bytes, the empty
    // box); the other fields zero.
    UmbrellaOctreeData() = default;
    // Every field but the padding.
    UmbrellaOctreeData(const UmbrellaOctreeData& other);
    UmbrellaOctreeData& operator=(const UmbrellaOctreeData& other);

    void serialize(unsigned char* out) const;
    static UmbrellaOctreeData deserialize(const unsigned char* in);

    bool operator==(const UmbrellaOctreeData& other) const;

    QBVector4T<std::uint8_t> leadingBytes;
    std::uint16_t word = 0;
    std::uint16_t childMask = 0;
    QBBox box;
    std::uint8_t spareBytes[4] = {};
    std::uint32_t containerIndex = 0;
    std::uint32_t firstChildIndex = 0;

private:
    std::uint32_t m_padding = 0;
};

static_assert(sizeof(UmbrellaOctreeData) == UmbrellaOctreeData::kSerializedSize);

} // namespace Marvane::Tessaline::SDK::Engine
