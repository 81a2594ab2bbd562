#include "project/internal/ClosestPointScreen.h"

#include <common/QBVector3T.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine::internal {

static_assert(ekFrustum::kPlaneSlots == 6, "the screen tests six planes");

namespace {

// A block's offsets and excluded words (nonzero: the point never counts), structure of arrays.
struct Offsets {
    alignas(64) float x[kScreenBlock];
    alignas(64) float y[kScreenBlock];
    alignas(64) float z[kScreenBlock];
    alignas(64) std::uint32_t excluded[kScreenBlock];
};

// Inlined into each build of the callers, so each vectorises it for its own instruction set.
[[gnu::always_inline]] inline std::int32_t screenOffsets(const ScreenCoefficients& coefficients,
                                                         const Offsets& o, std::int32_t* __restrict key)
{
    // Locals, so the loop keeps them in registers (the key stores cannot alias them).
    const ScreenCoefficients c = coefficients;
    std::int32_t smallest = kScreenedOut;
    // Without branches: a point is out of plane p when value + margin is negative (the sum is
    // rounded, but its sign is that of the exact sum), so the sign bits of the six sums and of the
    // excluded word (x | -x has the sign bit of any nonzero x) say whether it is out.
    for (std::size_t j = 0; j < kScreenBlock; ++j) {
        const float x = o.x[j];
        const float y = o.y[j];
        const float z = o.z[j];
        const std::uint32_t excluded = o.excluded[j];
        const auto signOf = [&](int p) {
            return std::bit_cast<std::uint32_t>(c.plane[p][0] * x + c.plane[p][1] * y + c.plane[p][2] * z +
                                                c.plane[p][3] + c.planeMargin[p]);
        };
        const std::uint32_t signs = (excluded | (0u - excluded)) | signOf(0) | signOf(1) | signOf(2) |
                                    signOf(3) | signOf(4) | signOf(5);
        const float qx = c.linear[0][0] * x + c.linear[0][1] * y + c.linear[0][2] * z + c.offset[0];
        const float qy = c.linear[1][0] * x + c.linear[1][1] * y + c.linear[1][2] * z + c.offset[1];
        const float qz = c.linear[2][0] * x + c.linear[2][1] * y + c.linear[2][2] * z + c.offset[2];
        const float s = qx * c.axis[0] + qy * c.axis[1] + qz * c.axis[2];
        const float metric = qx * qx + qy * qy + qz * qz + s * s;
        // The metric's bits are at most those of +infinity; or-ed with all 31 low bits they are
        // kScreenedOut.
        const std::int32_t k = std::bit_cast<std::int32_t>(metric) |
                               static_cast<std::int32_t>((0u - (signs >> 31)) & 0x7FFFFFFFu);
        key[j] = k;
        smallest = std::min(smallest, k);
    }
    return smallest;
}

} // namespace

// Built for the baseline and for x86-64-v3 (AVX2 and FMA: eight lanes, fused multiply-adds), the
// loader choosing by the processor. Fused or not, the margins hold.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSALINE_SCREEN_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TESSALINE_SCREEN_CLONES
#endif

TESSALINE_SCREEN_CLONES std::int32_t screenBlock(const ScreenCoefficients& coefficients,
                                                 const VoxelTerrestialPoint* records, std::int32_t* key)
{
    constexpr std::uint32_t excludedBits =
        VoxelTerrestialPoint::kFilteredBit | VoxelTerrestialPoint::kClippedBit;
    Offsets o;
    for (std::size_t j = 0; j < kScreenBlock; ++j) {
        const std::uint32_t w0 = records[j].getWord0();
        const std::uint32_t w1 = records[j].getWord1();
        o.x[j] = static_cast<float>(static_cast<std::int32_t>(w0 & VoxelTerrestialPoint::kOffsetMask));
        o.y[j] = static_cast<float>(static_cast<std::int32_t>((w0 >> VoxelTerrestialPoint::kYShift) &
                                                              VoxelTerrestialPoint::kOffsetMask));
        o.z[j] = static_cast<float>(static_cast<std::int32_t>(w1 & VoxelTerrestialPoint::kOffsetMask));
        o.excluded[j] = w1 & excludedBits;
    }
    return screenOffsets(coefficients, o, key);
}

TESSALINE_SCREEN_CLONES std::int32_t screenBlock(const ScreenCoefficients& coefficients,
                                                 const VoxelLidarPoint* records, std::int32_t* key)
{
    Offsets o;
    for (std::size_t j = 0; j < kScreenBlock; ++j) {
        const QBVector3T<float> offset = records[j].getWorldCoord();
        o.x[j] = offset.x;
        o.y[j] = offset.y;
        o.z[j] = offset.z;
        o.excluded[j] = static_cast<std::uint32_t>(records[j].isFiltered()) |
                        static_cast<std::uint32_t>(records[j].isClipped());
    }
    return screenOffsets(coefficients, o, key);
}

double largestOffset(const VoxelLidarPoint* records)
{
    // Magnitudes as the bits of |value|: they order as the values, and a NaN or an infinity reads
    // at or above the bits of +infinity.
    std::uint32_t largest = 0;
    for (std::size_t j = 0; j < kScreenBlock; ++j) {
        const QBVector3T<float> o = records[j].getWorldCoord();
        const std::uint32_t mx = std::bit_cast<std::uint32_t>(o.x) & 0x7FFFFFFFu;
        const std::uint32_t my = std::bit_cast<std::uint32_t>(o.y) & 0x7FFFFFFFu;
        const std::uint32_t mz = std::bit_cast<std::uint32_t>(o.z) & 0x7FFFFFFFu;
        largest = std::max(largest, std::max(mx, std::max(my, mz)));
    }
    if (largest >= 0x7F800000u) {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(std::bit_cast<float>(largest));
}

std::int32_t smallestKey(const std::int32_t* key)
{
    std::int32_t smallest = kScreenedOut;
    for (std::size_t j = 0; j < kScreenBlock; ++j) {
        smallest = std::min(smallest, key[j]);
    }
    return smallest;
}

std::int32_t keyAtOrAbove(double distance)
{
    if (!(distance < static_cast<double>(std::numeric_limits<float>::max()))) {
        return kInfiniteKey;
    }
    float rounded = static_cast<float>(std::max(distance, 0.0));
    if (static_cast<double>(rounded) < distance) {
        rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
    }
    return std::bit_cast<std::int32_t>(rounded);
}

} // namespace Marvane::Tessaline::SDK::Engine::internal
