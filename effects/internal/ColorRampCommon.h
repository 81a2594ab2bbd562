#pragma once

// Limits and conversions shared by the colour ramp's source files (ekColorRamp*.cpp).

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {
class ekColorRampSettings;
} // namespace Marvane::Tessaline::SDK::Engine

namespace Marvane::Tessaline::SDK::Engine::ColorRampCommon {

inline constexpr int kMaxColorNodes = 50;
inline constexpr int kMaxLabels = 50;
inline constexpr int kMaxRampWidth = 2048;
// The selection span's value for "none".
inline constexpr int kNoSelection = -1000000;

// Truncation toward zero. Components are meant to lie in 0 to 255 and texel indices in the
// texture, but a caller may store any value; values outside the int32 range saturate and NaN
// gives 0, so the conversion stays defined.
std::int32_t truncateToInt32(float value);
std::int32_t truncateToInt32(double value);

// A texel component: the low 8 bits of the value truncated toward zero.
unsigned char componentByte(float value);

// Adds "Error --> " + text to the shared log.
void logError(const wchar_t* text);

// The process-wide record, obtained at each use.
ekColorRampSettings& settings();

} // namespace Marvane::Tessaline::SDK::Engine::ColorRampCommon
