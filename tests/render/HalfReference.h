#pragma once

// An independent binary16 reference for the tests of the half type and of the half-float image
// kernels.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessaline::test {

// Reference conversions written from the binary16 definition with exact double arithmetic, not
// from bit manipulation: a half is n x 2^-24 (exponent field 0, n < 1024) or
// (1024 + m) x 2^(E - 25) (exponent field E in 1..30). Every float and every midpoint between
// halves is exact in a double, so floor(x + 0.5) rounds half away from zero on the magnitude.
inline std::uint16_t referenceHalfBits(float value)
{
    const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        const std::uint32_t mantissa = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFu;
        const auto top = static_cast<std::uint16_t>(mantissa >> 13);
        return static_cast<std::uint16_t>(sign | 0x7C00 | (top == 0 ? 1 : top));
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    if (std::isinf(magnitude)) {
        return static_cast<std::uint16_t>(sign | 0x7C00);
    }
    if (magnitude < std::ldexp(1.0, -14)) {
        // n = 1024 is the smallest normal, whose bits are 0x0400 as well.
        const double n = std::floor(std::ldexp(magnitude, 24) + 0.5);
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(n));
    }
    int exponent = 0;
    std::frexp(magnitude, &exponent); // magnitude = f x 2^exponent, f in [0.5, 1)
    int field = exponent + 14;
    double n = std::floor(std::ldexp(magnitude, 11 - exponent) + 0.5); // in [1024, 2048]
    if (n == 2048.0) {
        n = 1024.0;
        ++field;
    }
    if (field >= 31) {
        return static_cast<std::uint16_t>(sign | 0x7C00);
    }
    return static_cast<std::uint16_t>(sign | field << 10 | (static_cast<int>(n) - 1024));
}

inline float referenceFloat(std::uint16_t bits)
{
    const bool negative = (bits & 0x8000) != 0;
    const int field = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    double magnitude = 0.0;
    if (field == 0) {
        magnitude = std::ldexp(static_cast<double>(mantissa), -24);
    } else if (field == 31) {
        if (mantissa == 0) {
            magnitude = std::numeric_limits<double>::infinity();
        } else {
            // A NaN carries its mantissa in the float's top mantissa bits.
            return std::bit_cast<float>((negative ? 0x80000000u : 0u) | 0x7F800000u |
                                        static_cast<std::uint32_t>(mantissa) << 13);
        }
    } else {
        magnitude = std::ldexp(static_cast<double>(1024 + mantissa), field - 25);
    }
    return static_cast<float>(negative ? -magnitude : magnitude);
}

} // namespace tessaline::test
