#pragma once

// Conversion of pixel runs between pixel-format codes, and the shared-exponent encoders.

#include "render/internal/PixelFormats.h"

#include <cstddef>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine::PixelConversion {

// Whether pixels of code `from` can be rewritten in code `to` (two different known codes):
//   - 41 (RGBE8) decodes to 23 and 24 only;
//   - otherwise the source must be one of 1-8 and 17-24 and the target one of 1-8, 17-24, 41,
//     42 and 46. Code 0, the reserved codes and the codes above 40 that no operation reads
//     (42-50 as sources; 43-45 and 47-50 as targets) are refused.
bool isSupported(int from, int to);

// Rewrites `count` pixels of `from` at src as `to` at dst (a supported pair; the blocks do not
// overlap). From 3 to 4 the bytes are copied and alpha set to 255; every other pair goes through
// four floats per pixel (red, green, blue, alpha):
//   - reading: halves through the half codec, floats as they are, 16-bit channels / 65535, bytes
//     / 255, RGBE8 as mantissa x 2^(E - 136) (0 when E is 0); a source without alpha gives 1.0;
//     one- and two-channel sources are luminance (and alpha): red, green and blue all take the
//     luminance;
//   - writing: a one-channel target takes the grey 0.3 R + 0.59 G + 0.11 B (the luminance itself
//     from a luminance source), a two-channel target grey and alpha; integer channels are
//     clamped to [0, 1] (NaN to 0), scaled to 255 or 65535, rounded by adding 0.5 and
//     truncating; code 46 packs R, G, B scaled to 1023 and A to 3 the same way; float targets
//     store halves, floats, RGBE8 or RGB9E5.
void convert(const PixelFormatInfo& from, const PixelFormatInfo& to, const unsigned char* src,
             unsigned char* dst, std::size_t count);

// RGBE8 of (r, g, b): mantissa bytes in bits 0-7, 8-15, 16-23 and the exponent + 128 in 24-31.
// m = the largest channel; below 1e-32 the word is 0; else m = f x 2^e with f in [0.5, 1) and
// each mantissa is trunc(c x f x 256 / m). Negative and NaN channels count as 0 and channels
// beyond the largest RGBE8 value (255 x 2^119) as that value, so every field stays in range.
std::uint32_t encodeRgbe8(float r, float g, float b);

// RGB9E5 of (r, g, b): 9-bit mantissas in bits 0-8, 9-17, 18-26 and the exponent + 15 in 27-31.
// Below 2^-16 the word is 0; below 65536, m = f x 2^e and each mantissa is trunc(c x f x 512 / m);
// from 65536 up the exponent field is 31 and each mantissa trunc(c / 128), 511 for channels from
// 65536 up. Negative and NaN channels count as 0.
std::uint32_t encodeRgb9e5(float r, float g, float b);

} // namespace Marvane::Tessaline::SDK::Engine::PixelConversion
