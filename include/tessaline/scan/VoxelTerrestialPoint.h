#pragma once

// The in-memory record of one loaded point of a terrestrial scan. Arrays of it go to the graphics
// card unchanged every frame (read there as three unsigned integers with a stride of 12 bytes),
// and selection, clipping, picking and point output change its flag bits in place, so its layout
// is a vertex format, fixed to the bit:
//
//   w0  bits 0-11   x offset from the container cell's minimum corner, millimetres (0 to 4095)
//       bits 12-23  y offset
//       bits 24-30  layer info: the point's own region index (7 bits)
//       bit  31     in the temporary selection
//   w1  bits 0-11   z offset
//       bits 12-25  normal index (14 bits, NormalUtils coding)
//       bit  26     filtered: the point's stored record carries the persistent delete bit
//       bit  27     clipped
//       bits 28-31  zero
//   w2  bits 0-31   colour: R in 24-31, G in 16-23, B in 8-15, A (the intensity) in 0-7
//
// Every setter masks its value to its field, so no field bleeds into its neighbours.

#include <tessaline/Export.h>

#include <common/QBVector4T.h>

#include <bit>
#include <cstdint>
#include <type_traits>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;
class VoxelLeafNode;

class TESSALINE_ENGINE_API VoxelTerrestialPoint {
public:
    static constexpr std::uint32_t kOffsetMask = 0xFFFu;
    static constexpr std::uint32_t kYShift = 12;
    static constexpr std::uint32_t kLayerShift = 24;
    static constexpr std::uint32_t kLayerMask = 0x7Fu;
    static constexpr std::uint32_t kTempSelectionBit = 1u << 31;
    static constexpr std::uint32_t kNormalShift = 12;
    static constexpr std::uint32_t kNormalMask = 0x3FFFu;
    static constexpr std::uint32_t kFilteredBit = 1u << 26;
    static constexpr std::uint32_t kClippedBit = 1u << 27;
    // The region index of deleted points.
    static constexpr std::uint8_t kDeletedRegion = 61;

    // All three words zero.
    VoxelTerrestialPoint() = default;
    VoxelTerrestialPoint(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) : m_w0(w0), m_w1(w1), m_w2(w2)
    {
    }

    // The three 12-bit offsets (millimetres from the cell's minimum corner).
    void getWorldCoord(int& x, int& y, int& z) const
    {
        x = static_cast<int>(m_w0 & kOffsetMask);
        y = static_cast<int>((m_w0 >> kYShift) & kOffsetMask);
        z = static_cast<int>(m_w1 & kOffsetMask);
    }
    // Each offset kept to its 12 bits; the flag bits stay.
    void setWorldCoord(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        m_w0 = (m_w0 & ~(kOffsetMask | kOffsetMask << kYShift)) | (x & kOffsetMask) |
               ((y & kOffsetMask) << kYShift);
        m_w1 = (m_w1 & ~kOffsetMask) | (z & kOffsetMask);
    }

    std::uint32_t getNormalIndex() const { return (m_w1 >> kNormalShift) & kNormalMask; }
    // The low 14 bits of the argument.
    void setNormalIndex(std::uint32_t index)
    {
        m_w1 = (m_w1 & ~(kNormalMask << kNormalShift)) | ((index & kNormalMask) << kNormalShift);
    }

    // R << 24 | G << 16 | B << 8 | A.
    std::uint32_t getColor() const { return m_w2; }
    void setColor(std::uint32_t rgba) { m_w2 = rgba; }
    // Red, green, blue, alpha.
    QBVector4T<std::uint8_t> getRGBA() const
    {
        return {static_cast<std::uint8_t>(m_w2 >> 24), static_cast<std::uint8_t>(m_w2 >> 16),
                static_cast<std::uint8_t>(m_w2 >> 8), static_cast<std::uint8_t>(m_w2)};
    }

    std::uint8_t getLayerInfo() const
    {
        return static_cast<std::uint8_t>((m_w0 >> kLayerShift) & kLayerMask);
    }
    // The low 7 bits of the index (region indices run from 0 to 127).
    void setLayerInfo(std::uint8_t index)
    {
        m_w0 = (m_w0 & ~(kLayerMask << kLayerShift)) |
               ((static_cast<std::uint32_t>(index) & kLayerMask) << kLayerShift);
    }
    // The effective region index: the scan's when the scan's region word holds a valid index,
    // else the container's when its flags word does, else the point's own layer info. A null
    // container inherits nothing.
    std::uint8_t getInheritRegionIndex(const VoxelContainer* container) const;
    // The effective region index is 61.
    bool isDeleted(const VoxelContainer* container) const;

    bool getInTempSelection() const { return (m_w0 & kTempSelectionBit) != 0; }
    void setInTempSelection(bool selected)
    {
        m_w0 = (m_w0 & ~kTempSelectionBit) | (selected ? kTempSelectionBit : 0);
    }
    bool isFiltered() const { return (m_w1 & kFilteredBit) != 0; }
    void setFiltered(bool filtered) { m_w1 = (m_w1 & ~kFilteredBit) | (filtered ? kFilteredBit : 0); }
    bool isClipped() const { return (m_w1 & kClippedBit) != 0; }
    void setClipped(bool clipped) { m_w1 = (m_w1 & ~kClippedBit) | (clipped ? kClippedBit : 0); }

    // The loaders' conversion of a stored record: the offsets (each below 4096 in a terrestrial
    // scan) and the normal index replace the record's, the colour word replaces w2 (with A := 1
    // when the scan has no intensity), and a stored delete bit sets the filtered bit. The filtered
    // bit is never cleared here; layer info, temporary selection and clipped keep their values.
    // Answers whether the stored record carried the delete bit.
    bool setFromStoredRecord(const VoxelLeafNode& stored, bool hasIntensity);
    // The point a load makes of a stored record's two words (the record's word 0 and word 1), as a
    // zero point given setFromStoredRecord would become: offsets, normal index and colour (with
    // A := 1 without intensity), the filtered bit for a stored delete bit, every other bit zero.
    // Written once, straight from the words, since a load makes millions of them.
    static VoxelTerrestialPoint fromStoredWords(std::uint64_t first, std::uint64_t second, bool hasIntensity)
    {
        // Stored: x, y, z in bits 0-17, 18-35, 36-53 of word 0 (below 4096 in a terrestrial cell,
        // so each keeps its low 12 bits), the delete flag in bit 63; word 1 holds the colour in
        // bits 0-31 and the normal index in bits 32-45.
        const auto x = static_cast<std::uint32_t>(first) & kOffsetMask;
        const auto y = static_cast<std::uint32_t>(first >> 18) & kOffsetMask;
        const auto z = static_cast<std::uint32_t>(first >> 36) & kOffsetMask;
        const auto normal = static_cast<std::uint32_t>(second >> 32) & kNormalMask;
        const std::uint32_t filtered = (first >> 63) != 0 ? kFilteredBit : 0;
        const auto colour = static_cast<std::uint32_t>(second);
        return VoxelTerrestialPoint(x | y << kYShift, z | normal << kNormalShift | filtered,
                                    hasIntensity ? colour : (colour & ~0xFFu) | 1u);
    }

    std::uint32_t getWord0() const { return m_w0; }
    std::uint32_t getWord1() const { return m_w1; }
    std::uint32_t getWord2() const { return m_w2; }

    bool operator==(const VoxelTerrestialPoint& other) const = default;

private:
    std::uint32_t m_w0 = 0;
    std::uint32_t m_w1 = 0;
    std::uint32_t m_w2 = 0;
};

// A vertex format: the draw programs read the array as it lies in memory.
static_assert(sizeof(VoxelTerrestialPoint) == 12);
static_assert(std::is_trivially_copyable_v<VoxelTerrestialPoint> &&
              std::is_standard_layout_v<VoxelTerrestialPoint>);
static_assert(std::endian::native == std::endian::little, "the point words are little-endian on the card");

} // namespace Marvane::Tessaline::SDK::Engine
