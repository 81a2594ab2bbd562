/*
 * Shifts take the number apart lowest byte first, so the bytes are the same whatever the host's
 * own byte order; the float and double forms pass their bit patterns through the integer ones. No
 * function checks a length: the buffer must hold 4 or 8 bytes.
 */
#pragma once

// Little-endian encoding of numbers into byte buffers, for the file forms of the box types.

#include <bit>
#include <cstdint>

namespace CommonInternal {

inline void putU32(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // 0x11223344 is stored as 44 33 22 11.
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint32_t getU32(const unsigned char* in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    }
    return value;
}

inline void putU64(unsigned char* out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint64_t getU64(const unsigned char* in)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        // Widened before the shift: a byte promotes only to int, too narrow for shifts up to 56.
        value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

inline void putF32(unsigned char* out, float value)
{
    putU32(out, std::bit_cast<std::uint32_t>(value));
}

inline float getF32(const unsigned char* in)
{
    return std::bit_cast<float>(getU32(in));
}

inline void putF64(unsigned char* out, double value)
{
    putU64(out, std::bit_cast<std::uint64_t>(value));
}

inline double getF64(const unsigned char* in)
{
    return std::bit_cast<double>(getU64(in));
}

} // namespace CommonInternal
