#pragma once

// One pixel of the occlusion feedback image: what the occluder target's program wrote where an
// occluder triangle survived the depth test and its mask. The image is the occluder target's
// 16-bit normalised RGBA texture read back as unsigned shorts, so a pixel is four little-endian
// 16-bit words, rows `pitch` bytes apart, row 0 first:
//
//   offset 0  scan    the scan's index in the project plus 1; 0 where no occluder was drawn
//   offset 2  idLow   the triangle's voxelId modulo 65535
//   offset 4  idHigh  the triangle's voxelId div 65535
//   offset 6  size    the container's projected size in pixels, rounded, at most 65535
//
// voxelId is the container's index plus 1, so the container is idHigh x 65535 + idLow - 1. A host
// that hands the project an image of its own writes this layout.

#include <tessaline/Export.h>

#include <cstdint>

namespace Marvane::Tessaline::SDK::Engine {

struct TESSALINE_ENGINE_API FeedbackPixel {
    static constexpr int kBytes = 8;

    std::uint16_t scan = 0;
    std::uint16_t idLow = 0;
    std::uint16_t idHigh = 0;
    std::uint16_t size = 0;

    // The pixel at `bytes` (kBytes little-endian bytes), whatever the machine's byte order.
    static FeedbackPixel read(const unsigned char* bytes)
    {
        FeedbackPixel pixel;
        pixel.scan = word(bytes + 0);
        pixel.idLow = word(bytes + 2);
        pixel.idHigh = word(bytes + 4);
        pixel.size = word(bytes + 6);
        return pixel;
    }
    // The pixel as kBytes little-endian bytes at `bytes`.
    void write(unsigned char* bytes) const
    {
        putWord(bytes + 0, scan);
        putWord(bytes + 2, idLow);
        putWord(bytes + 4, idHigh);
        putWord(bytes + 6, size);
    }

    bool operator==(const FeedbackPixel&) const = default;

private:
    static std::uint16_t word(const unsigned char* bytes)
    {
        return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    static void putWord(unsigned char* bytes, std::uint16_t value)
    {
        bytes[0] = static_cast<unsigned char>(value & 0xFFu);
        bytes[1] = static_cast<unsigned char>(value >> 8);
    }
};

// The image's pixel stride: four 16-bit channels.
static_assert(sizeof(FeedbackPixel) == FeedbackPixel::kBytes, "four 16-bit words, no padding");

} // namespace Marvane::Tessaline::SDK::Engine
