#pragma once

// The 2 x 2 x 2 box filter that makes one mip level from the level above it.

#include "render/internal/PixelFormats.h"

namespace Marvane::Tessaline::SDK::Engine::BoxFilter {

// Whether the format has a box kernel: codes whose channels are 8-bit or 16-bit unsigned
// normalised, half or 32-bit float elements (1-8 and 17-24).
bool hasKernel(const PixelFormatInfo& info);

// Writes the level below a width x height x depth level of power-of-two (or 1) dimensions:
// ceil(width / 2) x ceil(height / 2) x ceil(depth / 2) pixels. Each destination channel is the
// sum of the eight source elements at offsets 0, xs, ys, xs + ys, zs, zs + xs, zs + ys and
// zs + ys + xs from its first source element, where xs is one pixel when the width is at least 2
// (else 0), ys one row when the height is, and zs one slice when the depth is; a dimension of 1
// thus counts its element twice. Integer channels store the sum shifted right by 3 (the truncated
// mean), float channels the float sum x 0.125, halves the same through the half codec.
void downsample(const PixelFormatInfo& info, const unsigned char* source, int width, int height, int depth,
                unsigned char* destination);

} // namespace Marvane::Tessaline::SDK::Engine::BoxFilter
