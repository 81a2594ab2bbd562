#pragma once

// The per-point attributes a query or a scan traversal is asked to fill, one bit each in one
// byte. Copies are plain values. Bit 7 names no attribute.

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API RequireType {
public:
    // The mask of each attribute.
    static constexpr std::uint8_t kNormal = 1u << 0;
    static constexpr std::uint8_t kLidarClassification = 1u << 1;
    static constexpr std::uint8_t kPrimitiveClassification = 1u << 2;
    static constexpr std::uint8_t kColor = 1u << 3;
    static constexpr std::uint8_t kIntensity = 1u << 4;
    static constexpr std::uint8_t kTimeStamp = 1u << 5;
    static constexpr std::uint8_t kSegment = 1u << 6;
    // Every attribute bit.
    static constexpr std::uint8_t kAllAttributes = 0x7F;

    // No attribute asked for.
    RequireType() = default;
    // The attributes of a mask of the constants above (bit 7 kept as given).
    explicit RequireType(std::uint8_t mask) : m_mask(mask) {}

    // The whole byte.
    std::uint8_t getMask() const { return m_mask; }
    // Whether any attribute bit is set (a query that asks for none returns positions only).
    bool hasAnyAttribute() const { return (m_mask & kAllAttributes) != 0; }

    bool getIfReqNormal() const { return (m_mask & kNormal) != 0; }
    void setIfReqNormal(bool required) { setReq(required, 0); }
    bool getIfReqLidarClassification() const { return (m_mask & kLidarClassification) != 0; }
    void setIfReqLidarClassification(bool required) { setReq(required, 1); }
    bool getIfReqPrimitiveClassification() const { return (m_mask & kPrimitiveClassification) != 0; }
    void setIfReqPrimitiveClassification(bool required) { setReq(required, 2); }
    bool getIfReqColor() const { return (m_mask & kColor) != 0; }
    void setIfReqColor(bool required) { setReq(required, 3); }
    bool getIfReqIntensity() const { return (m_mask & kIntensity) != 0; }
    void setIfReqIntensity(bool required) { setReq(required, 4); }
    bool getIfReqTimeStamp() const { return (m_mask & kTimeStamp) != 0; }
    void setIfReqTimeStamp(bool required) { setReq(required, 5); }
    bool getIfReqSegment() const { return (m_mask & kSegment) != 0; }
    void setIfReqSegment(bool required) { setReq(required, 6); }

    bool operator==(const RequireType&) const = default;

private:
    // Sets bit `bit` (0 to 7) for true, clears it for false.
    void setReq(bool required, int bit)
    {
        const auto mask = static_cast<std::uint8_t>(1u << (bit & 7));
        m_mask =
            required ? static_cast<std::uint8_t>(m_mask | mask) : static_cast<std::uint8_t>(m_mask & ~mask);
    }

    std::uint8_t m_mask = 0;
};

// Scans store it as one byte.
static_assert(sizeof(RequireType) == 1);

} // namespace Marvane::Tessaline::SDK::Engine
