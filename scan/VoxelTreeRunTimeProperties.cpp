#include <tessaline/scan/VoxelTreeRunTime.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr QBVector4T<float> rgb255(int red, int green, int blue)
{
    return {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
            static_cast<float>(blue) / 255.0f, 1.0f};
}

using LidarColorTable = std::array<QBVector4T<float>, VoxelTreeRunTime::kLidarColorCount>;

// Indexed by classification code; the lidar colouring reads it and setLidarColorAt changes it
// for the whole process. Constant-initialised, so it holds its colours before any code runs.
LidarColorTable defaultLidarColors = {
    rgb255(0, 255, 255),   rgb255(255, 0, 0),     rgb255(110, 60, 20),   rgb255(195, 95, 0),
    rgb255(100, 160, 120), rgb255(0, 90, 40),     rgb255(255, 150, 0),   rgb255(175, 100, 165),
    rgb255(230, 210, 250), rgb255(0, 0, 255),     rgb255(255, 255, 200), rgb255(255, 175, 100),
    rgb255(60, 0, 100),    rgb255(240, 255, 200),
};
static_assert(std::tuple_size_v<LidarColorTable> == 14, "one colour per code 0 to 13");

bool isTableCode(int code)
{
    return code >= 0 && code < VoxelTreeRunTime::kLidarColorCount;
}

// Truncation towards zero into the 64-bit range: NaN gives 0, and values the range cannot hold
// (the infinities among them) take its nearest end, where a plain conversion would be undefined.
std::int64_t clampedTruncation(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exact in float; every float below it converts without overflow.
    constexpr float kTwoTo63 = 9223372036854775808.0f;
    if (value >= kTwoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -kTwoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

unsigned short VoxelTreeRunTime::getNormalizedIntensity(float value) const
{
    const float range = m_maxIntensity - m_minIntensity;
    if (range == 0.0f) {
        return 255;
    }
    // The low 8 bits of the two's-complement integer: callers store intensities as one byte.
    const auto truncated =
        static_cast<std::uint64_t>(clampedTruncation((value - m_minIntensity) / range * 255.0f));
    return static_cast<unsigned short>(truncated & 0xFFu);
}

float VoxelTreeRunTime::getOriginalIntensity(unsigned short normalized) const
{
    if (normalized > 255) {
        return 0.0f;
    }
    const float range = m_maxIntensity - m_minIntensity;
    return range * static_cast<float>(normalized) / 255.0f + m_minIntensity;
}

const QBVector4T<float>* VoxelTreeRunTime::getDefaultLidarColors()
{
    return defaultLidarColors.data();
}

const QBVector4T<float>& VoxelTreeRunTime::getLidarColorAt(int code)
{
    if (!isTableCode(code)) {
        return kUnknownLidarClassColor;
    }
    return defaultLidarColors[static_cast<std::size_t>(code)];
}

void VoxelTreeRunTime::setLidarColorAt(const QBVector4T<float>& colour, int code)
{
    if (isTableCode(code)) {
        defaultLidarColors[static_cast<std::size_t>(code)] = colour;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
