/*
 * Reads and writes the packed bytes of one tree node as it lies in a slice. Bytes 0 to 3 form a
 * word, low byte first, with the child bits in its lowest byte and the normal index in bits 10 to
 * 23. Colour follows in bytes 4 to 7, the children's slice number in 8 to 10, high byte first, and
 * their offset in 11 and 12, low byte first.
 */
#include <tessaline/scan/ekSVOStorageNode.h>

#include <common/Math.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

std::uint32_t ekSVOStorageNode::getWord() const
{
    return static_cast<std::uint32_t>(m_bytes[0]) | static_cast<std::uint32_t>(m_bytes[1]) << 8 |
           static_cast<std::uint32_t>(m_bytes[2]) << 16 | static_cast<std::uint32_t>(m_bytes[3]) << 24;
}

void ekSVOStorageNode::setWord(std::uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        m_bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    }
}

int ekSVOStorageNode::getSliceId() const
{
    return static_cast<int>(m_bytes[8]) << 16 | static_cast<int>(m_bytes[9]) << 8 |
           static_cast<int>(m_bytes[10]);
}

void ekSVOStorageNode::setSliceId(int sliceId)
{
    const auto id = static_cast<std::uint32_t>(sliceId);
    m_bytes[8] = static_cast<unsigned char>(id >> 16);
    m_bytes[9] = static_cast<unsigned char>(id >> 8);
    m_bytes[10] = static_cast<unsigned char>(id);
}

std::uint16_t ekSVOStorageNode::getOffsetInSlice() const
{
    return static_cast<std::uint16_t>(m_bytes[11] | m_bytes[12] << 8);
}

void ekSVOStorageNode::setOffsetInSlice(std::uint16_t offset)
{
    m_bytes[11] = static_cast<unsigned char>(offset);
    m_bytes[12] = static_cast<unsigned char>(offset >> 8);
}

int ekSVOStorageNode::getNormal() const
{
    return static_cast<int>((getWord() >> 10) & 0x3FFFu);
}

void ekSVOStorageNode::setNormal(int normalIndex)
{
    // The index is cut to 14 bits, 0 to 16383, and the rest of the word is kept. Index 5 becomes
    // 0x1400, which puts 0x14 into byte 1.
    const std::uint32_t field = (static_cast<std::uint32_t>(normalIndex) & 0x3FFFu) << 10;
    setWord((getWord() & ~(0x3FFFu << 10)) | field);
}

bool ekSVOStorageNode::hasChild(int octant) const
{
    return octant >= 0 && octant < 8 && (m_bytes[0] & (1u << octant)) != 0;
}

int ekSVOStorageNode::getNumChilds() const
{
    return Math::bitCount(m_bytes[0]);
}

void ekSVOStorageNode::enable()
{
    // Clears the child bits and the normal along with the rest of the word. Colour and slice
    // number stay, and the zero bytes alone make isValid() true.
    setWord(0);
    setOffsetInSlice(0);
}

bool ekSVOStorageNode::isValid() const
{
    // A slot counts as unused only when every byte is 0xFF; one differing byte makes it a node.
    return std::any_of(std::begin(m_bytes), std::end(m_bytes), [](unsigned char b) { return b != 0xFF; });
}

void ekSVOStorageNode::setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    m_bytes[4] = red;
    m_bytes[5] = green;
    m_bytes[6] = blue;
    m_bytes[7] = alpha;
}

} // namespace Marvane::Tessaline::SDK::Engine
