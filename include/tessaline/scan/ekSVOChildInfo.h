#pragma once

// What a walker keeps of a legacy octree node to reach its children, 6 bytes: byte 0 the child
// mask, bytes 1-3 the children's slice id (24-bit big-endian), bytes 4-5 their u16 little-endian
// offset in that slice.

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class ekSVOStorageNode;

class TESSALINE_ENGINE_API ekSVOChildInfo {
public:
    // Child mask 0, slice id 0xFFFFFF, offset 0xFFFF.
    ekSVOChildInfo();
    ekSVOChildInfo(std::uint8_t childBits, std::uint16_t offset, int sliceId);
    // The node's child mask, slice id and offset.
    explicit ekSVOChildInfo(const ekSVOStorageNode& node);
    ekSVOChildInfo(const ekSVOChildInfo&) = default;
    ekSVOChildInfo& operator=(const ekSVOChildInfo&) = default;

    std::uint8_t getChildBits() const { return m_bytes[0]; }
    std::uint8_t getChildInfo() const { return m_bytes[0]; }
    void setChildBits(std::uint8_t childBits) { m_bytes[0] = childBits; }
    int getSliceId() const;
    // Stores the low 24 bits.
    void setSliceId(int sliceId);
    std::uint16_t getOffsetInSlice() const;
    void setOffsetInSlice(std::uint16_t offset);
    // Child-mask bit i for i in 0 .. 7; false for any other i.
    bool hasChild(int octant) const;
    int getNumChilds() const;
    const unsigned char* getBytes() const { return m_bytes; }

private:
    unsigned char m_bytes[6];
};

static_assert(sizeof(ekSVOChildInfo) == 6, "six bytes per frontier node");

} // namespace Marvane::Tessaline::SDK::Engine
