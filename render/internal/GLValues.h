#pragma once

// OpenGL enumeration values used by tables outside render/gl/, which alone includes the GL
// headers. Each constant has the value of the GL enum of the same name (GL_ prefix dropped);
// render/gl/ checks them against the real headers at compile time.

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::GLValues {

// GLenum is a 32-bit unsigned integer.
using Enum = std::uint32_t;

// Data types.
inline constexpr Enum UNSIGNED_BYTE = 0x1401;
inline constexpr Enum UNSIGNED_SHORT = 0x1403;
inline constexpr Enum UNSIGNED_INT = 0x1405;
inline constexpr Enum FLOAT = 0x1406;
// Not in the pixel-format table (its half-float codes carry no type), but the type that uploads
// their binary16 channels unchanged.
inline constexpr Enum HALF_FLOAT = 0x140B;
inline constexpr Enum UNSIGNED_SHORT_5_6_5 = 0x8363;
inline constexpr Enum UNSIGNED_SHORT_4_4_4_4_REV = 0x8365;
inline constexpr Enum UNSIGNED_INT_2_10_10_10_REV = 0x8368;
inline constexpr Enum UNSIGNED_INT_10_10_10_2 = 0x8036;
inline constexpr Enum UNSIGNED_INT_24_8 = 0x84FA;

// Internal formats.
inline constexpr Enum INTENSITY8 = 0x804B;
inline constexpr Enum LUMINANCE8_ALPHA8 = 0x8045;
inline constexpr Enum RGB8 = 0x8051;
inline constexpr Enum RGBA8 = 0x8058;
inline constexpr Enum INTENSITY16 = 0x804D;
inline constexpr Enum LUMINANCE16_ALPHA16 = 0x8048;
inline constexpr Enum RGB16 = 0x8054;
inline constexpr Enum RGBA16 = 0x805B;
inline constexpr Enum INTENSITY16F_ARB = 0x881D;
inline constexpr Enum LUMINANCE_ALPHA16F_ARB = 0x881F;
inline constexpr Enum RGB16F = 0x881B;
inline constexpr Enum RGBA16F = 0x881A;
inline constexpr Enum INTENSITY32F_ARB = 0x8817;
inline constexpr Enum LUMINANCE_ALPHA32F_ARB = 0x8819;
inline constexpr Enum RGB32F = 0x8815;
inline constexpr Enum RGBA32F = 0x8814;
inline constexpr Enum RGB5 = 0x8050;
inline constexpr Enum RGBA4 = 0x8056;
inline constexpr Enum RGB10_A2 = 0x8059;
inline constexpr Enum DEPTH_COMPONENT16 = 0x81A5;
inline constexpr Enum DEPTH_COMPONENT24 = 0x81A6;
inline constexpr Enum DEPTH24_STENCIL8 = 0x88F0;

// External formats.
inline constexpr Enum LUMINANCE = 0x1909;
inline constexpr Enum LUMINANCE_ALPHA = 0x190A;
inline constexpr Enum RGB = 0x1907;
inline constexpr Enum RGBA = 0x1908;
inline constexpr Enum DEPTH_COMPONENT = 0x1902;
inline constexpr Enum DEPTH_STENCIL = 0x84F9;

} // namespace Marvane::Tessaline::SDK::Engine::GLValues
