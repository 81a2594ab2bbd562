#pragma once

// 8-bit RGBA images read back from GL, and their comparison with a tolerance.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tessaline::test {

struct RgbaColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
};

// Rows from the bottom row up (as glReadPixels gives them), four bytes per pixel, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbaImage() = default;
    // Every pixel `fill`.
    RgbaImage(int imageWidth, int imageHeight, RgbaColor fill = {});

    // (x, y) from the bottom-left pixel; both must be inside the image.
    RgbaColor at(int x, int y) const;
    void set(int x, int y, RgbaColor color);
    // Pixels whose four channels are each within `tolerance` of `color`.
    int countNear(RgbaColor color, int tolerance) const;
};

// Success when both images have the same size and every channel of every pixel differs by at
// most `tolerance`; otherwise a message with the number of differing pixels and the first one.
::testing::AssertionResult imagesMatch(const RgbaImage& expected, const RgbaImage& actual, int tolerance);
// The same for one colour.
::testing::AssertionResult colorsMatch(RgbaColor expected, RgbaColor actual, int tolerance);

} // namespace tessaline::test
