#pragma once

// The two records of a container's block in a scan file's point chunk: the node word of one
// octree node (VoxelInteriorNode, 4 bytes) and the stored point record of one leaf (VoxelLeafNode,
// 16 bytes), with their bit accessors, and the octant cells of a box (boundsForId).

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Marvane::Tessaline::SDK::Engine {

// One node word: bits 0-18 the index field (an interior node's first child among the next
// level's node words, a leaf's point record), bits 19-26 the child mask (bit i: octant i exists),
// bit 27 the leaf flag, bits 28-31 zero. Each setter changes only its own bits.
class TESSALINE_ENGINE_API VoxelInteriorNode {
public:
    static constexpr std::size_t kSerializedSize = 4;
    static constexpr std::uint32_t kIndexBits = 19;
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kChildShift = 19;
    static constexpr std::uint32_t kChildMask = 0xFFu << kChildShift;
    static constexpr std::uint32_t kLeafBit = 1u << 27;

    VoxelInteriorNode() = default;
    explicit VoxelInteriorNode(std::uint32_t word) : m_word(word) {}
    VoxelInteriorNode(const VoxelInteriorNode&) = default;
    VoxelInteriorNode& operator=(const VoxelInteriorNode&) = default;

    // The index is kept to its 19 bits: a wider value would spill into the child mask.
    void setIndexToChild(std::uint32_t index) { m_word = (m_word & ~kIndexMask) | (index & kIndexMask); }
    std::uint32_t getChildIndex() const { return m_word & kIndexMask; }
    // The low 8 bits of the argument.
    void setChildInfo(std::uint32_t mask)
    {
        m_word = (m_word & ~kChildMask) | ((mask & 0xFFu) << kChildShift);
    }
    std::uint32_t getChildInfo() const { return (m_word & kChildMask) >> kChildShift; }
    // The low bit of the argument.
    void setLeafInfo(std::uint32_t leaf) { m_word = (m_word & ~kLeafBit) | ((leaf & 1u) << 27); }
    std::uint32_t getLeafInfo() const { return (m_word & kLeafBit) >> 27; }

    std::uint32_t getWord() const { return m_word; }
    void setWord(std::uint32_t word) { m_word = word; }

    // The 4 little-endian bytes of the word.
    void serialize(unsigned char* out) const;
    static VoxelInteriorNode deserialize(const unsigned char* in);

    // Self-test: 1,000 rounds of packing random values (index 1 to 512,000, mask 0 to 255, leaf
    // bit 0 or 1) into a word and reading them back, each round logged ("====...", "Before", the
    // values, "After", the values read back). True when every round read back what it packed.
    static bool testData();

private:
    std::uint32_t m_word = 0;
};

// One stored point record, two 64-bit words. Word 0: bits 0-17, 18-35 and 36-53 the x, y and z
// offsets from the container cell's minimum corner in units of 0.001 (millimetres for a scan in
// metres), bits 54-61 the lidar classification, bit 62 unused, bit 63 the persistent delete flag.
// Word 1: bits 0-31 the colour (A in 0-7, B in 8-15, G in 16-23, R in 24-31), bits 32-45 the
// normal index, bits 46-49 the primitive class, bits 50-63 unused. The default record is zero.
class TESSALINE_ENGINE_API VoxelLeafNode {
public:
    static constexpr std::size_t kSerializedSize = 16;
    static constexpr std::uint64_t kOffsetMask = (1ull << 18) - 1;
    static constexpr std::uint64_t kCoordinateBits = (1ull << 54) - 1;
    static constexpr std::uint64_t kDeleteBit = 1ull << 63;
    static constexpr std::uint64_t kColourBits = 0xFFFFFFFFull;
    static constexpr std::uint64_t kNormalMask = 0x3FFFull;
    static constexpr std::uint64_t kPrimitiveMask = 0xFull;

    VoxelLeafNode() = default;
    VoxelLeafNode(std::uint64_t firstWord, std::uint64_t secondWord) : m_words{firstWord, secondWord} {}
    VoxelLeafNode(const VoxelLeafNode&) = default;
    VoxelLeafNode& operator=(const VoxelLeafNode&) = default;

    // Stores the three offsets, each kept to its 18 bits (0 to 262,143) so no offset spills into
    // its neighbour; bits 54-63 stay.
    void setOffsetFromBoundingBox(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        m_words[0] = (m_words[0] & ~kCoordinateBits) | (x & kOffsetMask) | ((y & kOffsetMask) << 18) |
                     ((z & kOffsetMask) << 36);
    }
    // The three raw integer offsets as floats, unscaled.
    QBVector3T<float> getOffsetFromBoundingBox() const
    {
        return {static_cast<float>(getOffsetX()), static_cast<float>(getOffsetY()),
                static_cast<float>(getOffsetZ())};
    }
    std::uint32_t getOffsetX() const { return static_cast<std::uint32_t>(m_words[0] & kOffsetMask); }
    std::uint32_t getOffsetY() const { return static_cast<std::uint32_t>((m_words[0] >> 18) & kOffsetMask); }
    std::uint32_t getOffsetZ() const { return static_cast<std::uint32_t>((m_words[0] >> 36) & kOffsetMask); }

    void setLidarClassification(std::uint8_t classification)
    {
        m_words[0] = (m_words[0] & ~(0xFFull << 54)) | (static_cast<std::uint64_t>(classification) << 54);
    }
    std::uint8_t getLidarClassification() const { return static_cast<std::uint8_t>(m_words[0] >> 54); }

    void setDeleteFlag(bool deleted) { m_words[0] = (m_words[0] & ~kDeleteBit) | (deleted ? kDeleteBit : 0); }
    bool getDeleteFlag() const { return (m_words[0] & kDeleteBit) != 0; }

    // Replaces the colour bits with red, green, blue and alpha (x, y, z, w).
    void setRGBA(const QBVector4T<std::uint8_t>& colour)
    {
        const std::uint64_t packed = (static_cast<std::uint64_t>(colour.x) << 24) |
                                     (static_cast<std::uint64_t>(colour.y) << 16) |
                                     (static_cast<std::uint64_t>(colour.z) << 8) | colour.w;
        m_words[1] = (m_words[1] & ~kColourBits) | packed;
    }
    // Red, green, blue, alpha.
    QBVector4T<std::uint8_t> getRGBA() const
    {
        return {static_cast<std::uint8_t>(m_words[1] >> 24), static_cast<std::uint8_t>(m_words[1] >> 16),
                static_cast<std::uint8_t>(m_words[1] >> 8), static_cast<std::uint8_t>(m_words[1])};
    }

    // The low 14 bits of the argument.
    void setNormal(std::uint32_t normalIndex)
    {
        m_words[1] = (m_words[1] & ~(kNormalMask << 32)) | ((normalIndex & kNormalMask) << 32);
    }
    std::uint32_t getNormal() const { return static_cast<std::uint32_t>((m_words[1] >> 32) & kNormalMask); }

    // The low 4 bits of the argument.
    void setPrimitiveClassification(std::uint8_t primitiveClass)
    {
        m_words[1] = (m_words[1] & ~(kPrimitiveMask << 46)) | ((primitiveClass & kPrimitiveMask) << 46);
    }
    std::uint8_t getPrimitiveClassification() const
    {
        return static_cast<std::uint8_t>((m_words[1] >> 46) & kPrimitiveMask);
    }

    // The container-relative position: cell minimum + 0.001 x offset per axis, in double.
    QBVector3T<double> getPositionInCell(const QBVector3T<double>& cellMinimum) const
    {
        return {cellMinimum.x + 0.001 * getOffsetX(), cellMinimum.y + 0.001 * getOffsetY(),
                cellMinimum.z + 0.001 * getOffsetZ()};
    }

    std::uint64_t getFirstWord() const { return m_words[0]; }
    std::uint64_t getSecondWord() const { return m_words[1]; }
    void setWords(std::uint64_t firstWord, std::uint64_t secondWord)
    {
        m_words[0] = firstWord;
        m_words[1] = secondWord;
    }

    // The 16 little-endian bytes: word 0 then word 1.
    void serialize(unsigned char* out) const;
    static VoxelLeafNode deserialize(const unsigned char* in)
    {
        return VoxelLeafNode(loadWord(in), loadWord(in + 8));
    }

    // Self-test: 1,000 rounds of packing random values (offsets 1 to 100,000, normal index 0 to
    // 16,383, colour and classification bytes 128 to 255) into a record and reading them back,
    // each round logged ("====...", "Before", the values, "After", the values read back). True
    // when every round read back what it packed.
    static bool testData();

    bool operator==(const VoxelLeafNode& other) const = default;

private:
    // Little-endian whatever the host. On a little-endian host the bytes are the word, and one
    // copy is one load; g++ does not fuse the byte loop (a record load costs several times more
    // through it).
    static std::uint64_t loadWord(const unsigned char* in)
    {
        std::uint64_t value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, in, sizeof(value));
        } else {
            for (int i = 7; i >= 0; --i) {
                value = (value << 8) | in[i];
            }
        }
        return value;
    }

    std::uint64_t m_words[2] = {0, 0};
};

// The child cell of octant `id` of the box: bit 0 of id picks the upper half in x, bit 1 in y,
// bit 2 in z (the upper half runs from the centre to the maximum, the lower from the minimum to
// the centre). Any id outside 0 .. 7 gives a default-constructed box.
TESSALINE_ENGINE_API QBBox boundsForId(const QBBox& box, int id);

} // namespace Marvane::Tessaline::SDK::Engine
