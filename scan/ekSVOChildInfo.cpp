/*
 * Packs a node's link to its children into six bytes: child bits in byte 0, slice number in bytes
 * 1 to 3 and offset within that slice in bytes 4 and 5. The slice number is stored high byte
 * first, the offset low byte first. The constructors fill the bytes through the setters, so each
 * setter must stay the mirror of its getter.
 */
#include <tessaline/scan/ekSVOChildInfo.h>
#include <tessaline/scan/ekSVOStorageNode.h>

#include <common/Math.h>

namespace Marvane::Tessaline::SDK::Engine {

ekSVOChildInfo::ekSVOChildInfo() : ekSVOChildInfo(0, 0xFFFF, 0xFFFFFF)
{
}

ekSVOChildInfo::ekSVOChildInfo(std::uint8_t childBits, std::uint16_t offset, int sliceId) : m_bytes{}
{
    setChildBits(childBits);
    setSliceId(sliceId);
    setOffsetInSlice(offset);
}

ekSVOChildInfo::ekSVOChildInfo(const ekSVOStorageNode& node)
    : ekSVOChildInfo(node.getChildBits(), node.getOffsetInSlice(), node.getSliceId())
{
}

int ekSVOChildInfo::getSliceId() const
{
    return static_cast<int>(m_bytes[1]) << 16 | static_cast<int>(m_bytes[2]) << 8 |
           static_cast<int>(m_bytes[3]);
}

void ekSVOChildInfo::setSliceId(int sliceId)
{
    // Only the low 24 bits survive, so -1 reads back as 16777215, never as a negative number.
    const auto id = static_cast<std::uint32_t>(sliceId);
    m_bytes[1] = static_cast<unsigned char>(id >> 16);
    m_bytes[2] = static_cast<unsigned char>(id >> 8);
    m_bytes[3] = static_cast<unsigned char>(id);
}

std::uint16_t ekSVOChildInfo::getOffsetInSlice() const
{
    return static_cast<std::uint16_t>(m_bytes[4] | m_bytes[5] << 8);
}

void ekSVOChildInfo::setOffsetInSlice(std::uint16_t offset)
{
    m_bytes[4] = static_cast<unsigned char>(offset);
    m_bytes[5] = static_cast<unsigned char>(offset >> 8);
}

bool ekSVOChildInfo::hasChild(int octant) const
{
    // The range test comes first, so an octant outside 0 to 7 answers false and is never used as a
    // shift count.
    return octant >= 0 && octant < 8 && (m_bytes[0] & (1u << octant)) != 0;
}

int ekSVOChildInfo::getNumChilds() const
{
    return Math::bitCount(m_bytes[0]);
}

} // namespace Marvane::Tessaline::SDK::Engine
