#pragma once

// Angle conversion factors shared by every module, in double and in single precision.

namespace Marvane::Tessaline::SDK::Engine {

// pi / 180 and 180 / pi, to the nearest double.
inline constexpr double DEG2RAD = 0.017453292519943295;
inline constexpr double RAD2DEG = 57.29577951308232;
// The same factors rounded to float.
inline constexpr float DEG2RAD_F = static_cast<float>(DEG2RAD);
inline constexpr float RAD2DEG_F = static_cast<float>(RAD2DEG);

} // namespace Marvane::Tessaline::SDK::Engine
