#pragma once

// Conversion between binary32 floats and binary16 bit patterns, used by the half type and by the
// image kernels of the half-float formats.
//
// Float to half rounds half away from zero on the magnitude: the 13 mantissa bits a half drops
// are rounded by adding 0x1000 (half of 2^13) and truncating. In the subnormal range the value is
// first shifted right by the missing exponent, then rounded the same way; since
// floor((floor(v) + k) / n) = floor((v + k) / n) for integers k and n, the two steps still round
// the exact value, not a truncated one.

#include <bit>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::HalfCodec {

constexpr std::uint16_t fromFloat(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponentByte = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponentByte == 0xFFu) {
        // Infinity keeps no mantissa; a NaN keeps its top ten mantissa bits, and at least one of
        // them set so that it stays a NaN.
        if (mantissa == 0) {
            return static_cast<std::uint16_t>(sign | 0x7C00u);
        }
        std::uint32_t payload = mantissa >> 13;
        if (payload == 0) {
            payload = 1;
        }
        return static_cast<std::uint16_t>(sign | 0x7C00u | payload);
    }

    // Rebias: a half's exponent bias is 15, a float's 127.
    int exponent = static_cast<int>(exponentByte) - 112;
    if (exponent <= 0) {
        // Below the smallest normal half (2^-14): a subnormal half m x 2^-24. With the hidden bit
        // the float is M x 2^(E - 150), so m = M >> (14 - exponent): shift by 1 - exponent here
        // and by 13 when rounding. Shifts of 32 or more leave nothing, giving a signed zero.
        const int shift = 1 - exponent;
        const std::uint32_t full = mantissa | 0x800000u;
        const std::uint32_t shifted = shift >= 32 ? 0u : full >> shift;
        // A carry out of the ten mantissa bits lands in the exponent field: the smallest normal.
        return static_cast<std::uint16_t>(sign | ((shifted + 0x1000u) >> 13));
    }

    mantissa += 0x1000u;
    if ((mantissa & 0x800000u) != 0) {
        // Rounding carried out of the mantissa: the next power of two.
        mantissa = 0;
        ++exponent;
    }
    if (exponent >= 31) {
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13));
}

constexpr float toFloat(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;

    std::uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise so the leading bit becomes the hidden bit, one exponent step
            // per shift, starting from the smallest normal exponent 1.
            int normalised = 1;
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --normalised;
            }
            mantissa &= 0x3FFu;
            bits = sign | (static_cast<std::uint32_t>(normalised + 112) << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

} // namespace Marvane::Tessaline::SDK::Engine::HalfCodec
