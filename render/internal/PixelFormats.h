#pragma once

// The pixel-format codes 0 to 50 shared by images, textures and render textures: channels and
// bytes per pixel, how the channels are stored, whether a code is of the float class, and what a
// texture of the code is created with in OpenGL (data type and internal format; 0 where a code
// has no GL mapping). The external format follows from the channel count alone.

#include "render/internal/GLValues.h"

#include <array>
#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

// How the bytes of one pixel hold its channels.
enum class PixelLayout : std::uint8_t {
    // Code 0: no pixels.
    None,
    // One unsigned normalised byte per channel (codes 1-4).
    UNorm8,
    // One unsigned normalised 16-bit word per channel (codes 5-8).
    UNorm16,
    // One binary16 value per channel (codes 17-20).
    Half,
    // One 32-bit float per channel (codes 21-24 and 50).
    Float32,
    // Codes 9-16 and 25-40: sizes are known, the meaning of the channels is not, so no operation
    // but copying reads or writes them.
    Reserved,
    // Code 41: bytes R, G, B mantissa and a shared exponent byte.
    RGBE8,
    // Code 42: one 32-bit word, 9-bit mantissas R, G, B from bit 0 up, 5-bit exponent in 27-31.
    RGB9E5,
    // Code 43: packed three-channel float that no operation reads or writes.
    PackedFloat,
    // Code 44: 5-6-5 bits in a 16-bit word.
    Packed565,
    // Code 45: 4-4-4-4 bits in a 16-bit word.
    Packed4444,
    // Code 46: one 32-bit word, R in bits 22-31, G in 12-21, B in 2-11, A in 0-1.
    Packed1010102,
    // Codes 47-49: depth (and stencil) words.
    Depth16,
    Depth24,
    Depth24Stencil8,
};

struct PixelFormatInfo {
    int code;
    int channels;
    int bytesPerPixel;
    PixelLayout layout;
    // Codes 17-43 and 50: the class decides how conversion, mipmapping and resizing treat the
    // channels (as floats rather than integers).
    bool floatClass;
    GLValues::Enum glType;
    GLValues::Enum glInternalFormat;
};

inline constexpr int kPixelFormatCount = 51;

namespace PixelFormatTable {
using L = PixelLayout;
namespace G = GLValues;
inline constexpr std::array<PixelFormatInfo, kPixelFormatCount> kEntries{{
    {0, 0, 0, L::None, false, 0, 0},
    {1, 1, 1, L::UNorm8, false, G::UNSIGNED_BYTE, G::INTENSITY8},
    {2, 2, 2, L::UNorm8, false, G::UNSIGNED_BYTE, G::LUMINANCE8_ALPHA8},
    {3, 3, 3, L::UNorm8, false, G::UNSIGNED_BYTE, G::RGB8},
    {4, 4, 4, L::UNorm8, false, G::UNSIGNED_BYTE, G::RGBA8},
    {5, 1, 2, L::UNorm16, false, G::UNSIGNED_SHORT, G::INTENSITY16},
    {6, 2, 4, L::UNorm16, false, G::UNSIGNED_SHORT, G::LUMINANCE16_ALPHA16},
    {7, 3, 6, L::UNorm16, false, G::UNSIGNED_SHORT, G::RGB16},
    {8, 4, 8, L::UNorm16, false, G::UNSIGNED_SHORT, G::RGBA16},
    {9, 1, 1, L::Reserved, false, 0, 0},
    {10, 2, 2, L::Reserved, false, 0, 0},
    {11, 3, 3, L::Reserved, false, 0, 0},
    {12, 4, 4, L::Reserved, false, 0, 0},
    {13, 1, 2, L::Reserved, false, 0, 0},
    {14, 2, 4, L::Reserved, false, 0, 0},
    {15, 3, 6, L::Reserved, false, 0, 0},
    {16, 4, 8, L::Reserved, false, 0, 0},
    // The table gives the half-float codes no data type; GLValues::HALF_FLOAT uploads them.
    {17, 1, 2, L::Half, true, 0, G::INTENSITY16F_ARB},
    {18, 2, 4, L::Half, true, 0, G::LUMINANCE_ALPHA16F_ARB},
    {19, 3, 6, L::Half, true, 0, G::RGB16F},
    {20, 4, 8, L::Half, true, 0, G::RGBA16F},
    {21, 1, 4, L::Float32, true, G::FLOAT, G::INTENSITY32F_ARB},
    {22, 2, 8, L::Float32, true, G::FLOAT, G::LUMINANCE_ALPHA32F_ARB},
    {23, 3, 12, L::Float32, true, G::FLOAT, G::RGB32F},
    {24, 4, 16, L::Float32, true, G::FLOAT, G::RGBA32F},
    {25, 1, 2, L::Reserved, true, 0, 0},
    {26, 2, 4, L::Reserved, true, 0, 0},
    {27, 3, 6, L::Reserved, true, 0, 0},
    {28, 4, 8, L::Reserved, true, 0, 0},
    {29, 1, 4, L::Reserved, true, 0, 0},
    {30, 2, 8, L::Reserved, true, 0, 0},
    {31, 3, 12, L::Reserved, true, 0, 0},
    {32, 4, 16, L::Reserved, true, 0, 0},
    {33, 1, 2, L::Reserved, true, 0, 0},
    {34, 2, 4, L::Reserved, true, 0, 0},
    {35, 3, 6, L::Reserved, true, 0, 0},
    {36, 4, 8, L::Reserved, true, 0, 0},
    {37, 1, 4, L::Reserved, true, 0, 0},
    {38, 2, 8, L::Reserved, true, 0, 0},
    {39, 3, 12, L::Reserved, true, 0, 0},
    {40, 4, 16, L::Reserved, true, 0, 0},
    {41, 3, 4, L::RGBE8, true, 0, 0},
    {42, 3, 4, L::RGB9E5, true, 0, 0},
    {43, 3, 4, L::PackedFloat, true, 0, 0},
    {44, 3, 2, L::Packed565, false, G::UNSIGNED_SHORT_5_6_5, G::RGB5},
    {45, 4, 2, L::Packed4444, false, G::UNSIGNED_SHORT_4_4_4_4_REV, G::RGBA4},
    // Stored with red in the high bits, which is where GL_UNSIGNED_INT_10_10_10_2 reads it; the
    // reversed type reads red from the low bits, so the channels would come out reversed.
    {46, 4, 4, L::Packed1010102, false, G::UNSIGNED_INT_10_10_10_2, G::RGB10_A2},
    {47, 1, 2, L::Depth16, false, G::UNSIGNED_SHORT, G::DEPTH_COMPONENT16},
    {48, 1, 4, L::Depth24, false, G::UNSIGNED_INT, G::DEPTH_COMPONENT24},
    {49, 2, 4, L::Depth24Stencil8, false, G::UNSIGNED_INT_24_8, G::DEPTH24_STENCIL8},
    {50, 1, 4, L::Float32, true, 0, 0},
}};

constexpr bool hasElements(PixelLayout layout)
{
    return layout == L::UNorm8 || layout == L::UNorm16 || layout == L::Half || layout == L::Float32 ||
           layout == L::Reserved;
}

// Every entry sits at its own code, and where channels are stored one element each, the byte
// size is a whole number of equal elements of 1, 2 or 4 bytes.
constexpr bool entriesAreConsistent()
{
    for (int code = 0; code < kPixelFormatCount; ++code) {
        const PixelFormatInfo& e = kEntries[static_cast<std::size_t>(code)];
        if (e.code != code) {
            return false;
        }
        if (hasElements(e.layout)) {
            if (e.channels < 1 || e.bytesPerPixel % e.channels != 0) {
                return false;
            }
            const int elementBytes = e.bytesPerPixel / e.channels;
            if (elementBytes != 1 && elementBytes != 2 && elementBytes != 4) {
                return false;
            }
        }
        const bool floatClass = (code >= 17 && code <= 43) || code == 50;
        if (e.floatClass != floatClass) {
            return false;
        }
    }
    return true;
}
static_assert(entriesAreConsistent(), "the pixel-format table is out of step with its codes");
static_assert(kEntries[4].bytesPerPixel == 4 && kEntries[8].bytesPerPixel == 8 &&
                  kEntries[24].bytesPerPixel == 16,
              "codes 4, 8 and 24 are the four-channel 8-bit, 16-bit and float formats");
} // namespace PixelFormatTable

// The entry of a code, or null for a code outside 0-50.
constexpr const PixelFormatInfo* findPixelFormat(int code)
{
    return code >= 0 && code < kPixelFormatCount ? &PixelFormatTable::kEntries[static_cast<std::size_t>(code)]
                                                 : nullptr;
}

// Bytes per pixel of a code; 0 for code 0 and for codes outside the table.
constexpr int bytesPerPixelOf(int code)
{
    const PixelFormatInfo* info = findPixelFormat(code);
    return info != nullptr ? info->bytesPerPixel : 0;
}

// Bytes of one channel for layouts that store one element per channel, else 0.
constexpr int elementBytesOf(const PixelFormatInfo& info)
{
    return PixelFormatTable::hasElements(info.layout) ? info.bytesPerPixel / info.channels : 0;
}

// The external format of a texture upload: by channel count alone (1 luminance, 2 luminance and
// alpha, 3 RGB, 4 RGBA); 0 for other counts.
constexpr GLValues::Enum glExternalFormatForChannels(int channels)
{
    switch (channels) {
    case 1:
        return GLValues::LUMINANCE;
    case 2:
        return GLValues::LUMINANCE_ALPHA;
    case 3:
        return GLValues::RGB;
    case 4:
        return GLValues::RGBA;
    default:
        return 0;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
