/*
 * Checks the 16-bit float type's conversions in both directions, mostly against a reference
 * conversion from the test helper header. A table of hand-worked values is run through both the
 * class and the reference, which gives the later bulk comparisons an anchor. Decoding is compared
 * for all 65536 patterns, while encoding is probed at rounding boundaries and by a strided sweep
 * of float patterns. Results are compared as raw bits wherever signed zeros or NaNs can occur.
 */
#include <tessaline/render/half.h>

#include "HalfReference.h"
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::half;
using tessaline::test::referenceFloat;
using tessaline::test::referenceHalfBits;

// Comparing bits tells -0.0f from 0.0f and lets equal NaNs match, neither of which float == does.
std::uint32_t floatBits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

TEST(half, NamedValuesRoundAsStated)
{
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // Ties show the rounding rule: 65520 lies midway between 65504 and 65536, so it becomes
    // infinity. 3 * 2^-25 is 1.5 subnormal steps of 2^-24 and gives 2. 2^-14 - 2^-25 is 1023.5
    // steps, so it carries into the exponent as 0x0400.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        // Exactly half-way between 1 and the next half: away from zero, not to even.
        {1.0f + 0x1p-11f, 0x3C01},
        {-(1.0f + 0x1p-11f), 0xBC01},
        {1.0f + 0x1p-11f - 0x1p-23f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {-1e10f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        // The subnormal range and the signed zeros below it.
        {0x1p-14f, 0x0400},
        {0x1p-24f, 0x0001},
        {0x1p-25f, 0x0001},
        {0x1p-25f - 0x1p-48f, 0x0000},
        {3.0f * 0x1p-25f, 0x0002},
        {0x1p-14f - 0x1p-25f, 0x0400},
        {1e-14f, 0x0000},
        {1e-20f, 0x0000},
        {-1e-14f, 0x8000},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(half(c.value).getBits(), c.bits) << "value " << c.value;
        EXPECT_EQ(referenceHalfBits(c.value), c.bits) << "reference, value " << c.value;
    }
}

TEST(half, NaNStaysNaNWithItsTopMantissaBits)
{
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    const std::uint16_t bits = half(quiet).getBits();
    EXPECT_EQ(bits & 0x7C00, 0x7C00);
    EXPECT_NE(bits & 0x3FF, 0);
    // A NaN whose payload lies only in the 13 bits a half drops keeps bit 0 set.
    const float lowPayload = std::bit_cast<float>(0xFF800001u);
    // Shifting mantissa 1 right by 13 leaves 0, and 0xFC00 would be negative infinity.
    EXPECT_EQ(half(lowPayload).getBits(), 0xFC01);
    const float highPayload = std::bit_cast<float>(0x7FA02000u);
    // The expected value is 0x7D01: the payload is carried over with mantissa bit 9 still clear.
    EXPECT_EQ(half(highPayload).getBits(), 0x7C00 | (0x202000 >> 13));
    EXPECT_TRUE(std::isnan(static_cast<float>(half::fromBits(0x7E00))));
    EXPECT_TRUE(std::isnan(static_cast<float>(half::fromBits(0xFC01))));
}

TEST(half, EveryHalfDecodesExactlyAndEncodesBack)
{
    // The counter is wider than 16 bits because a 16-bit one would wrap at 0xFFFF and never end
    // the loop.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const auto h = static_cast<std::uint16_t>(bits);
        const float decoded = half::fromBits(h);
        ASSERT_EQ(floatBits(decoded), floatBits(referenceFloat(h))) << std::hex << "half 0x" << bits;
        // NaNs skip only the encode step; their decoded bits are still compared above.
        const bool isNaN = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
        if (!isNaN) {
            ASSERT_EQ(half(decoded).getBits(), h) << std::hex << "half 0x" << bits;
        }
    }
}

// The midpoints between neighbouring halves, and the floats just either side of them, are where
// a rounding fault shows.
TEST(half, MidpointsAndTheirNeighboursMatchTheReference)
{
    for (std::uint32_t bits = 0; bits < 0x7C00; ++bits) {
        const double low = referenceFloat(static_cast<std::uint16_t>(bits));
        // Consecutive patterns are neighbouring values, but 0x7C00 is infinity, so 65536 stands in
        // to give the last midpoint, 65520.
        const double high = bits + 1 < 0x7C00 ? referenceFloat(static_cast<std::uint16_t>(bits + 1))
                                              : 65536.0; // the next step up from the largest half
        const auto midpoint = static_cast<float>((low + high) / 2.0);
        // Proves the cast to float did not round, so the value tested is a true tie.
        ASSERT_EQ(static_cast<double>(midpoint), (low + high) / 2.0) << "midpoints are floats";
        for (const float value :
             {midpoint, std::nextafter(midpoint, 0.0f), std::nextafter(midpoint, 1e30f)}) {
            ASSERT_EQ(half(value).getBits(), referenceHalfBits(value)) << "value " << value;
            ASSERT_EQ(half(-value).getBits(), referenceHalfBits(-value)) << "value " << -value;
        }
    }
}

TEST(half, SweepOfFloatBitPatternsMatchesTheReference)
{
    // A stride prime to 2^32 visits about a million patterns spread over every exponent.
    constexpr std::uint64_t kStride = 4099;
    // The 64-bit counter can pass 2^32 and stop; NaN patterns are visited too, so payloads must
    // agree as well.
    for (std::uint64_t pattern = 0; pattern < (std::uint64_t{1} << 32); pattern += kStride) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
        ASSERT_EQ(half(value).getBits(), referenceHalfBits(value)) << std::hex << "float 0x" << pattern;
    }
}

TEST(half, CopiesAndAssignmentKeepTheBits)
{
    const half source(0.333f);
    half copy(source);
    half assigned = half::fromBits(0);
    assigned = source;
    EXPECT_EQ(copy.getBits(), source.getBits());
    EXPECT_EQ(assigned.getBits(), source.getBits());
    EXPECT_EQ(half{}.getBits(), 0);
    // 2.5 is exact in a half, so the float comparison needs no tolerance.
    std::vector<half> values(3, half(2.5f));
    EXPECT_EQ(static_cast<float>(values[2]), 2.5f);
}

} // namespace
