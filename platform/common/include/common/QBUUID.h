#pragma once

// Identifier of the common library: 128 random bits (an RFC 4122 version 4 identifier), turned
// into text for layer, scan and selection identifiers.

#include <array>
#include <cstdint>
#include <string>

class QBUUID {
public:
    // A fresh random identifier, drawn from a per-thread generator seeded from
    // std::random_device (independent of Math's seedable generator).
    QBUUID();
    explicit QBUUID(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    const std::array<std::uint8_t, 16>& getBytes() const { return m_bytes; }

    // The braced text form: "{" 8-4-4-4-12 upper-case hexadecimal digits "}", 38 characters,
    // the bytes in order.
    std::wstring toLegacyString() const;
    // The braced text form of a fresh identifier.
    static std::wstring CreateLegacyString();

    bool operator==(const QBUUID& other) const { return m_bytes == other.m_bytes; }

private:
    std::array<std::uint8_t, 16> m_bytes{};
};
