#pragma once

// One node of a legacy octree file, 13 bytes, the same in the file and in memory:
//   bytes 0-3   u32 little-endian word: bits 0-7 child mask (bit i: a child in octant i), bit 8
//               leaf, bits 10-23 normal index (the common library's 14-bit coding)
//   bytes 4-7   colour: red, green, blue, alpha
//   bytes 8-10  slice id of the node's children, 24-bit big-endian
//   bytes 11-12 u16 little-endian offset of the children in that slice (a node index)
// A node whose 13 bytes are all 0xFF is the invalid node. Octant bit 0 selects the upper half in
// x, bit 1 in y, bit 2 in z.

#include <tessaline/Export.h>

#include <cstdint>
#include <cstring>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekSVOStorageNode {
public:
    static constexpr int kBytes = 13;
    static constexpr std::uint32_t kLeafBit = 1u << 8;

    // The invalid node: all 13 bytes 0xFF. Inline, so arrays of nodes fill as one block.
    ekSVOStorageNode() { std::memset(m_bytes, 0xFF, sizeof m_bytes); }
    ekSVOStorageNode(const ekSVOStorageNode&) = default;
    ekSVOStorageNode& operator=(const ekSVOStorageNode&) = default;

    int getSliceId() const;
    // Stores the low 24 bits.
    void setSliceId(int sliceId);
    std::uint16_t getOffsetInSlice() const;
    void setOffsetInSlice(std::uint16_t offset);
    // Word bits 10-23.
    int getNormal() const;
    // Replaces word bits 10-23 with the low 14 bits of the index.
    void setNormal(int normalIndex);
    // Word bit i for i in 0 .. 7; false for any other i.
    bool hasChild(int octant) const;
    // Set bits of the child mask.
    int getNumChilds() const;
    // Word and offset 0 (colour and slice id unchanged): a valid node without children.
    void enable();
    // False only for the invalid node.
    bool isValid() const;
    // The three slice-id bytes.
    unsigned char* getSliceIdAsPointerUnSafe() { return m_bytes + 8; }

    std::uint32_t getWord() const;
    void setWord(std::uint32_t word);
    std::uint8_t getChildBits() const { return m_bytes[0]; }
    bool isLeaf() const { return (getWord() & kLeafBit) != 0; }
    // Colour byte 0 red, 1 green, 2 blue, 3 alpha.
    std::uint8_t getColor(int channel) const { return m_bytes[4 + (channel & 3)]; }
    void setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
    const unsigned char* getBytes() const { return m_bytes; }

private:
    unsigned char m_bytes[kBytes];
};

static_assert(sizeof(ekSVOStorageNode) == ekSVOStorageNode::kBytes, "nodes are read straight from the file");

} // namespace Marvane::Tessaline::SDK::Engine
