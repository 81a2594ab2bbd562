#pragma once

// The in-memory record of one loaded point of a lidar scan, 20 bytes. Arrays of it go to the
// graphics card unchanged every frame (three floats at offset 0, four unnormalised colour bytes
// at 12, the misc word at 16, stride 20), so its layout is a vertex format, fixed to the bit:
//
//   bytes 0-11   x, y, z offsets from the container cell's minimum corner, f32 millimetres
//   bytes 12-15  R, G, B, A (A is the intensity)
//   bytes 16-19  misc word: bits 0-13 normal index, 14-21 lidar classification, 22-28 layer info
//                (the point's own region index), 29 in the temporary selection, 30 filtered (the
//                stored record carries the persistent delete bit), 31 clipped
//
// Every setter masks its value to its field, so no field bleeds into its neighbours.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstdint>
#include <type_traits>

namespace Marvane::Tessaline::SDK::Engine {

class VoxelContainer;
class VoxelLeafNode;

class TESSALINE_ENGINE_API VoxelLidarPoint {
public:
    static constexpr std::uint32_t kNormalMask = 0x3FFFu;
    static constexpr std::uint32_t kClassShift = 14;
    static constexpr std::uint32_t kClassMask = 0xFFu;
    static constexpr std::uint32_t kLayerShift = 22;
    static constexpr std::uint32_t kLayerMask = 0x7Fu;
    static constexpr std::uint32_t kTempSelectionBit = 1u << 29;
    static constexpr std::uint32_t kFilteredBit = 1u << 30;
    static constexpr std::uint32_t kClippedBit = 1u << 31;
    static constexpr std::uint8_t kDeletedRegion = 61;

    // All 20 bytes zero: every field reads zero.
    VoxelLidarPoint() = default;

    QBVector3T<float> getWorldCoord() const { return {m_x, m_y, m_z}; }
    void setWorldCoord(float x, float y, float z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
    }
    void setWorldCoord(const QBVector3T<float>& offset) { setWorldCoord(offset.x, offset.y, offset.z); }

    int getNormalIndex() const { return static_cast<int>(m_misc & kNormalMask); }
    // The low 14 bits of the argument.
    void setNormalIndex(unsigned int index) { m_misc = (m_misc & ~kNormalMask) | (index & kNormalMask); }
    // Stores the index of the unit vector (NormalUtils coding).
    void setNormal(const QBVector3T<float>& normal);
    QBVector3T<float> getNormal() const;

    // Red, green, blue, alpha.
    QBVector4T<std::uint8_t> getRGBA() const { return {m_rgba[0], m_rgba[1], m_rgba[2], m_rgba[3]}; }
    void setRGBA(const QBVector4T<std::uint8_t>& colour)
    {
        m_rgba[0] = colour.x;
        m_rgba[1] = colour.y;
        m_rgba[2] = colour.z;
        m_rgba[3] = colour.w;
    }

    std::uint8_t getLidarClassification() const
    {
        return static_cast<std::uint8_t>((m_misc >> kClassShift) & kClassMask);
    }
    void setLidarClassification(std::uint8_t classification)
    {
        m_misc = (m_misc & ~(kClassMask << kClassShift)) |
                 (static_cast<std::uint32_t>(classification) << kClassShift);
    }

    std::uint8_t getLayerInfo() const
    {
        return static_cast<std::uint8_t>((m_misc >> kLayerShift) & kLayerMask);
    }
    // The low 7 bits of the index (region indices run from 0 to 127).
    void setLayerInfo(std::uint8_t index)
    {
        m_misc = (m_misc & ~(kLayerMask << kLayerShift)) |
                 ((static_cast<std::uint32_t>(index) & kLayerMask) << kLayerShift);
    }
    // As VoxelTerrestialPoint: the scan's valid region index, else the container's, else the
    // point's own layer info.
    std::uint8_t getInheritRegionIndex(const VoxelContainer* container) const;
    bool isDeleted(const VoxelContainer* container) const;

    bool getInTempSelection() const { return (m_misc & kTempSelectionBit) != 0; }
    void setInTempSelection(bool selected)
    {
        m_misc = (m_misc & ~kTempSelectionBit) | (selected ? kTempSelectionBit : 0);
    }
    bool isFiltered() const { return (m_misc & kFilteredBit) != 0; }
    void setFiltered(bool filtered) { m_misc = (m_misc & ~kFilteredBit) | (filtered ? kFilteredBit : 0); }
    bool isClipped() const { return (m_misc & kClippedBit) != 0; }
    void setClipped(bool clipped) { m_misc = (m_misc & ~kClippedBit) | (clipped ? kClippedBit : 0); }

    // The loaders' conversion of a stored record: the offsets as exact floats of the 18-bit
    // integers (a loader that re-projects overwrites them), the colour bytes (A := 1 when the scan
    // has no intensity), the normal index and the classification replace the record's, and a
    // stored delete bit sets the filtered bit. The filtered bit is never cleared here; layer info,
    // temporary selection and clipped keep their values. Answers whether the stored record carried
    // the delete bit.
    bool setFromStoredRecord(const VoxelLeafNode& stored, bool hasIntensity);
    // The point a load makes of a stored record's two words (word 0 and word 1), as a zero point
    // given setFromStoredRecord would become: offsets as exact floats, colour bytes (A := 1
    // without intensity), normal index, classification, the filtered bit for a stored delete
    // bit, every other bit zero. Written once, straight from the words, since a load makes
    // millions of them.
    static VoxelLidarPoint fromStoredWords(std::uint64_t first, std::uint64_t second, bool hasIntensity)
    {
        // Stored: x, y, z in bits 0-17, 18-35, 36-53 of word 0 (below 2^18, exact as floats), the
        // classification in bits 54-61, the delete flag in bit 63; word 1 holds the colour
        // (R << 24 | G << 16 | B << 8 | A) in bits 0-31 and the normal index in bits 32-45.
        constexpr std::uint64_t kStoredOffsetMask = (1ull << 18) - 1;
        VoxelLidarPoint point;
        point.m_x = static_cast<float>(first & kStoredOffsetMask);
        point.m_y = static_cast<float>((first >> 18) & kStoredOffsetMask);
        point.m_z = static_cast<float>((first >> 36) & kStoredOffsetMask);
        const auto colour = static_cast<std::uint32_t>(second);
        point.m_rgba[0] = static_cast<std::uint8_t>(colour >> 24);
        point.m_rgba[1] = static_cast<std::uint8_t>(colour >> 16);
        point.m_rgba[2] = static_cast<std::uint8_t>(colour >> 8);
        point.m_rgba[3] = hasIntensity ? static_cast<std::uint8_t>(colour) : std::uint8_t{1};
        point.m_misc = (static_cast<std::uint32_t>(second >> 32) & kNormalMask) |
                       (static_cast<std::uint32_t>(first >> 54) & kClassMask) << kClassShift |
                       ((first >> 63) != 0 ? kFilteredBit : 0);
        return point;
    }

    std::uint32_t getMiscWord() const { return m_misc; }

    bool operator==(const VoxelLidarPoint& other) const = default;

private:
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
    std::uint8_t m_rgba[4] = {0, 0, 0, 0};
    std::uint32_t m_misc = 0;
};

// A vertex format: the draw programs read the array as it lies in memory.
static_assert(sizeof(VoxelLidarPoint) == 20);
static_assert(std::is_trivially_copyable_v<VoxelLidarPoint> && std::is_standard_layout_v<VoxelLidarPoint>);

} // namespace Marvane::Tessaline::SDK::Engine
