#pragma once

// The single-precision screen of closest-point search. A block of a container's points is
// measured in float, in the container's own offset frame (the frustum planes, the calculator's
// origin and its metric carried into that frame once, in double, and then rounded): a point
// further outside a plane than that plane's rounding margin is out, every other point gets its
// float metric. The caller then measures in double, by the exact rule, only the points whose float
// metric lies within the metric's rounding margin of the best distance so far; every other point
// has a double distance above that best and cannot win, so the answer is the exact rule's.
//
// The margins bound the difference between the float value and the double one with room to
// spare: a float expression of n operations over terms whose magnitudes sum to B is off by at
// most about n 2^-24 B, so a plane is given 2^-19 B (six operations, the coefficients rounded
// too) and the metric 2^-10 |S|^2, S bounding |q| per axis (the metric grows at most 100 times
// |q|^2, and q itself is off by a few 2^-24 S).

#include <tessaline/core/ekFrustum.h>
#include <tessaline/scan/VoxelLidarPoint.h>
#include <tessaline/scan/VoxelTerrestialPoint.h>

#include <cstddef>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::internal {

// Points per block. The screen's loop has this fixed trip count, so the compiler vectorises it
// whole, with no remainder loop.
inline constexpr std::size_t kScreenBlock = 256;
// The key of a point the screen rules out: above every float metric, infinity included (as a
// float it is a NaN).
inline constexpr std::int32_t kScreenedOut = 0x7FFFFFFF;
// The key of +infinity: with it as the threshold every point not ruled out is measured.
inline constexpr std::int32_t kInfiniteKey = 0x7F800000;

// One container buffer's search in float, for offsets o in millimetres: plane p's value
// plane[p] . (o, 1), the point out when it lies below -planeMargin[p]; q = linear o + offset;
// the metric |q|^2 + (q . axis)^2. Unused plane slots hold (0, 0, 0, 1).
struct ScreenCoefficients {
    float plane[ekFrustum::kPlaneSlots][4] = {};
    float planeMargin[ekFrustum::kPlaneSlots] = {};
    float linear[3][3] = {};
    float offset[3] = {};
    float axis[3] = {};
};

// key[j] := kScreenedOut for record j of the block that never counts by its own flag bits
// (filtered, clipped) or lies out of some plane, else the bits of its float metric (non-negative
// floats order as their bits read as integers), for kScreenBlock records. Answers the smallest
// key. A short block is padded with records carrying the filtered bit.
std::int32_t screenBlock(const ScreenCoefficients& coefficients, const VoxelTerrestialPoint* records,
                         std::int32_t* key);
std::int32_t screenBlock(const ScreenCoefficients& coefficients, const VoxelLidarPoint* records,
                         std::int32_t* key);

// The largest magnitude of an offset of the block's kScreenBlock lidar records; +infinity when
// one is not finite. (Terrestrial offsets never exceed 4095.)
double largestOffset(const VoxelLidarPoint* records);

// The smallest of kScreenBlock keys.
std::int32_t smallestKey(const std::int32_t* key);

// The key of the smallest float at or above a non-negative distance.
std::int32_t keyAtOrAbove(double distance);

} // namespace Marvane::Tessaline::SDK::Engine::internal
