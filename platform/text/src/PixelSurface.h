#pragma once

#include <text/Gdi.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Gdi::detail {

// The pixels of a 32-bit bitmap: one word per pixel, bytes blue, green, red, 0 in memory, rows
// stored bottom-up or top-down. Callers address pixels with y counted down from the top row of
// the image; every write is clipped to the bitmap, so any coordinates are safe.
class PixelSurface {
public:
    // A zero-filled surface; height > 0 stores rows bottom-up, height < 0 top-down. The caller
    // has checked both sizes against kMaxBitmapSide. Null when the memory cannot be had.
    static std::unique_ptr<PixelSurface> create(LONG width, LONG height);

    int width() const { return width_; }
    int height() const { return height_; }
    void* bits() { return bytes_.get(); }

    // Paints [left, right) x [top, bottom) in the colour.
    void fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, COLORREF colour);
    // Blends a coverage image (rows of levels 0..maxLevel, pitch bytes apart) whose top-left
    // pixel lands on (left, top): each channel becomes pixel + (colour - pixel) x level / maxLevel,
    // rounded to nearest.
    void blendCoverage(std::int64_t left, std::int64_t top, int columns, int rows,
                       const std::uint8_t* coverage, std::ptrdiff_t pitch, int maxLevel, COLORREF colour);

private:
    PixelSurface(int width, int height, bool bottomUp, std::unique_ptr<std::uint8_t[]> bytes);
    std::uint8_t* pixel(int x, int y);

    int width_;
    int height_;
    bool bottomUp_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

} // namespace Gdi::detail
