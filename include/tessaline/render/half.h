#pragma once

// A 16-bit IEEE 754 binary16 value (sign bit 15, exponent bits 10-14 with bias 15, mantissa bits
// 0-9), the channel type of the half-float pixel formats 17 to 20 of ekImage.

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API half {
public:
    // Leaves the bits unset, so arrays of halves cost nothing to make; half{} is zero.
    half() = default;
    // Rounds half away from zero on the magnitude; values below 2^-25 give a signed zero, values
    // from 65520 up give infinity, a NaN stays a NaN.
    half(float value);
    half(const half&) = default;
    half& operator=(const half&) = default;

    // Exact: every half value is a float.
    operator float() const;

    std::uint16_t getBits() const { return m_bits; }
    static half fromBits(std::uint16_t bits)
    {
        half value;
        value.m_bits = bits;
        return value;
    }

private:
    std::uint16_t m_bits;
};

static_assert(sizeof(half) == 2, "a half is one 16-bit field");

} // namespace Marvane::Tessaline::SDK::Engine
