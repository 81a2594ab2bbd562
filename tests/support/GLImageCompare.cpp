/*
 * Holds a tightly packed RGBA byte buffer addressed by pixel and compares such buffers with a
 * tolerance per channel. The fill constructor and the pixel counter go through the same accessors
 * as callers, so the row layout is worked out in just two places. One closeness test decides for
 * counting, for single colours and for whole images, and its inclusive limit therefore means the
 * same in all three.
 */
#include "support/GLImageCompare.h"

#include <cstdlib>
#include <sstream>

namespace tessaline::test {

namespace {

// The channels promote to int before the subtraction, so 3 - 5 gives -2 and a distance of 2
// instead of wrapping to 254. Alpha counts like the colour channels.
bool near(RgbaColor a, RgbaColor b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

std::string describe(RgbaColor c)
{
    std::ostringstream text;
    // Without the int casts the stream would print the 8-bit channels as characters, not numbers.
    text << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
    return text.str();
}

} // namespace

RgbaImage::RgbaImage(int imageWidth, int imageHeight, RgbaColor fill)
    : width(imageWidth), height(imageHeight),
      pixels(static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight) * 4)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            set(x, y, fill);
        }
    }
}

RgbaColor RgbaImage::at(int x, int y) const
{
    // Four bytes per pixel, rows without padding: in an image 10 wide, (3, 2) starts at byte (2 *
    // 10 + 3) * 4 = 92.
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
    return RgbaColor{pixels.at(offset), pixels.at(offset + 1), pixels.at(offset + 2), pixels.at(offset + 3)};
}

void RgbaImage::set(int x, int y, RgbaColor color)
{
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
    pixels.at(offset) = color.r;
    pixels.at(offset + 1) = color.g;
    pixels.at(offset + 2) = color.b;
    pixels.at(offset + 3) = color.a;
}

int RgbaImage::countNear(RgbaColor color, int tolerance) const
{
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            count += near(at(x, y), color, tolerance) ? 1 : 0;
        }
    }
    return count;
}

::testing::AssertionResult imagesMatch(const RgbaImage& expected, const RgbaImage& actual, int tolerance)
{
    // The sizes must agree before the loops run, because both images are indexed with the expected
    // image's dimensions.
    if (expected.width != actual.width || expected.height != actual.height) {
        return ::testing::AssertionFailure() << "size " << actual.width << " x " << actual.height
                                             << ", expected " << expected.width << " x " << expected.height;
    }
    int differing = 0;
    std::string first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (!near(expected.at(x, y), actual.at(x, y), tolerance)) {
                // Only the first mismatch is put into words; later ones just raise the count. Rows
                // run from 0 up, so it is the one in the lowest row, leftmost there.
                if (differing == 0) {
                    std::ostringstream text;
                    text << "first at (" << x << ", " << y << "): " << describe(actual.at(x, y))
                         << ", expected " << describe(expected.at(x, y));
                    first = text.str();
                }
                ++differing;
            }
        }
    }
    if (differing > 0) {
        return ::testing::AssertionFailure()
               << differing << " pixels differ by more than " << tolerance << "; " << first;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult colorsMatch(RgbaColor expected, RgbaColor actual, int tolerance)
{
    if (near(expected, actual, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << describe(actual) << ", expected " << describe(expected) << " within " << tolerance;
}

} // namespace tessaline::test
