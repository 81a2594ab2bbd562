#pragma once

// One draw record of a legacy octree render block, 12 bytes, the vertex attribute of the preview
// program (its position, normal and colour where the terrestrial point record has them):
//   word 0: bits 0-11 x, bits 12-23 y (whole millimetres from the block's minimum corner), bits
//           24-31 a layer byte
//   word 1: bits 0-11 z, bits 12-25 normal index (the common library's 14-bit coding)
//   word 2: red << 24 | green << 16 | blue << 8 | alpha

#include <tessaline/Export.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekDrawVoxelV2 {
public:
    static constexpr int kMaxCoordinate = 4095;

    ekDrawVoxelV2() = default;
    ekDrawVoxelV2(const ekDrawVoxelV2&) = default;
    ekDrawVoxelV2& operator=(const ekDrawVoxelV2&) = default;

    // The 12-bit x, y and z in millimetres.
    QBVector3T<float> getWorldCoord() const;
    // Each value truncated toward zero into its 12-bit field; values outside 0 .. 4095 are
    // clamped (a value never spills into the next field). Answers whether all three were inside.
    bool setWorldCoord(float x, float y, float z);
    bool setWorldCoord(const QBVector3T<float>& position)
    {
        return setWorldCoord(position.x, position.y, position.z);
    }
    // Red, green, blue, alpha from word 2.
    QBVector4T<std::uint8_t> getRGBA() const;
    void setRGBA(const QBVector4T<std::uint8_t>& rgba);
    unsigned int getNormalIndex() const { return (m_words[1] >> 12) & 0x3FFFu; }
    // Stores the low 14 bits.
    void setNormalIndex(unsigned int index);
    QBVector3T<float> getNormal() const;
    void setNormal(const QBVector3T<float>& normal);
    std::uint8_t getLayerInfo() const { return static_cast<std::uint8_t>(m_words[0] >> 24); }
    void setLayerInfo(std::uint8_t layer);
    const std::uint32_t* getWords() const { return m_words; }

    // A self-check of the packing: 5,000 rounds of random values stored in this record and read
    // back, nine log lines a round (a rule, then coordinates, normal, colour and layer as drawn
    // and as read back).
    void runTest();

private:
    std::uint32_t m_words[3] = {0, 0, 0};
};

static_assert(sizeof(ekDrawVoxelV2) == 12, "the preview program's 12-byte attribute");

} // namespace Marvane::Tessaline::SDK::Engine
