/*
 * Checks that ekImage::createMipMaps() builds each level by averaging the one above, and that it
 * keeps level 0 while the block is laid out anew. referenceDown() is a slow second implementation
 * of the filter; expectBoxChain() starts from the stored level 0, applies it level by level and
 * compares every slice and face for exact equality. fillLevel0() supplies values suited to each
 * element type. Other tests cover the moving of slices, codes whose new levels are zeroed, and
 * refusals with their log messages.
 */
#include "support/LogCapture.h"
#include <tessaline/render/ekImage.h>

#include "HalfReference.h"
#include "ImageTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ekImage;
using tessaline::test::blockOf;
using tessaline::test::LogCapture;
using tessaline::test::patternBytes;
using tessaline::test::patternImage;
using tessaline::test::readAt;
using tessaline::test::referenceFloat;
using tessaline::test::referenceHalfBits;
using tessaline::test::writeAt;

// Short and Half have the same size but not the same arithmetic: shorts are averaged as integers
// with truncation, halves as floats and then rounded to a half again.
enum class Element { Byte, Short, Half, Float };

// Describes a format code to the reference code. The three fields must agree with each other, as
// nothing here derives the channels or the element from the code; a wrong pair would make the
// reference read the block in the wrong units.
struct Format {
    int code;
    int channels;
    Element element;
};

std::size_t elementBytes(Element element)
{
    switch (element) {
    case Element::Byte:
        return 1;
    case Element::Short:
    case Element::Half:
        return 2;
    case Element::Float:
        return 4;
    }
    return 0;
}

// One level as numbers: bytes and shorts as integers, halves and floats as floats.
using Level = std::vector<double>;

// A double holds each byte, 16-bit integer, half and float exactly, so comparing two levels
// compares the stored values without a tolerance. Halves go through the reference codec, not
// through the library under test.
Level readLevel(const unsigned char* at, std::size_t count, Element element)
{
    Level level(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (element) {
        case Element::Byte:
            level[i] = at[i];
            break;
        case Element::Short:
            level[i] = readAt<std::uint16_t>(at, i);
            break;
        case Element::Half:
            level[i] = referenceFloat(readAt<std::uint16_t>(at, i));
            break;
        case Element::Float:
            level[i] = readAt<float>(at, i);
            break;
        }
    }
    return level;
}

// The level below, by coordinates: each destination pixel (x, y, z) averages the source pixels
// (2x + i, 2y + j, 2z + k) for i, j, k in {0, 1}, a coordinate past a dimension of 1 staying at 0,
// in the order x first, then y, then z. Integers keep the truncated mean of the eight, floats the
// float sum x 1/8, halves that rounded to a half by the reference codec.
Level referenceDown(const Level& source, int w, int h, int d, int c, Element element)
{
    const int ow = std::max(1, w / 2), oh = std::max(1, h / 2), od = std::max(1, d / 2);
    Level out(static_cast<std::size_t>(ow * oh * od * c));
    // Channels lie next to each other, then x, y and z, the slowest. The sizes are those of the
    // source level; the write to `out` below uses the halved ones.
    const auto at = [&](int x, int y, int z, int k) {
        return source[static_cast<std::size_t>(((z * h + y) * w + x) * c + k)];
    };
    for (int z = 0; z < od; ++z) {
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                // The limit matters just for a dimension of 1, as the sizes are powers of two.
                // There both samples are the same pixel and count twice, which leaves the mean
                // alone: for a flat image, twice the sum of four, shifted by 3, equals the sum of
                // four shifted by 2.
                const int x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1),
                          z1 = std::min(2 * z + 1, d - 1);
                for (int k = 0; k < c; ++k) {
                    // The order is part of the expectation for floats, since float addition rounds
                    // after each step and another order may change the last bit.
                    const double corners[8] = {
                        at(2 * x, 2 * y, 2 * z, k), at(x1, 2 * y, 2 * z, k), at(2 * x, y1, 2 * z, k),
                        at(x1, y1, 2 * z, k),       at(2 * x, 2 * y, z1, k), at(x1, 2 * y, z1, k),
                        at(2 * x, y1, z1, k),       at(x1, y1, z1, k),
                    };
                    double value = 0;
                    if (element == Element::Byte || element == Element::Short) {
                        // Eight 16-bit values add up to at most 524280, so the sum can't overflow.
                        // The shift truncates: a sum of 15 gives 1, not 2.
                        std::uint32_t sum = 0;
                        for (const double v : corners) {
                            sum += static_cast<std::uint32_t>(v);
                        }
                        value = sum >> 3;
                    } else {
                        // Sums in float although the corners are doubles. A double sum would round
                        // differently from a float kernel and could break the exact comparison.
                        float sum = static_cast<float>(corners[0]);
                        for (int n = 1; n < 8; ++n) {
                            sum += static_cast<float>(corners[n]);
                        }
                        value = sum * 0.125f;
                        // Rounded at each level and not once at the end, because the next level is
                        // averaged from the stored halves.
                        if (element == Element::Half) {
                            value = referenceFloat(referenceHalfBits(static_cast<float>(value)));
                        }
                    }
                    out[static_cast<std::size_t>(((z * oh + y) * ow + x) * c + k)] = value;
                }
            }
        }
    }
    return out;
}

// Fills level 0 of every slice and face: bytes and shorts from the pattern, halves and floats
// with multiples of 1/4 below 64 (exact in both).
void fillLevel0(ekImage& image, const Format& format, unsigned seed)
{
    // A cube's level 0 holds its six faces one after the other.
    const auto count =
        static_cast<std::size_t>(image.getPixelCount(0, 1)) * static_cast<std::size_t>(format.channels);
    // Two pattern bytes make one 16-bit value for each element. Every slice uses the same pattern,
    // so the slice number is mixed in below to tell the slices apart.
    const std::vector<unsigned char> pattern = patternBytes(count * 2, seed);
    for (int slice = 0; slice < image.getArraySize(); ++slice) {
        unsigned char* level0 = image.getPixels(0, slice);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned value = pattern[2 * i] | static_cast<unsigned>(pattern[2 * i + 1]) << 8;
            switch (format.element) {
            case Element::Byte:
                // The sum wraps at 256 in the cast. The step of 37 gives each slice other values,
                // so a level taken from the wrong slice shows.
                level0[i] = static_cast<unsigned char>(value + static_cast<unsigned>(slice) * 37);
                break;
            case Element::Short:
                writeAt(level0, i, static_cast<std::uint16_t>(value + static_cast<unsigned>(slice) * 999));
                break;
            case Element::Half:
                // The remainder keeps values between 0 and 63.75 in steps of 1/4. Averaging eight
                // of them gives steps of 1/32 at the finest, which a half still holds exactly;
                // rounding comes into play from the second new level on.
                writeAt(level0, i, referenceHalfBits(static_cast<float>((value + slice) % 256) * 0.25f));
                break;
            case Element::Float:
                writeAt(level0, i, static_cast<float>((value + slice) % 256) * 0.25f);
                break;
            }
        }
    }
}

// Checks every level of every slice and face against the reference chain from level 0.
void expectBoxChain(const ekImage& image, const Format& format, const std::string& what)
{
    // The ASSERT macros below leave this function but not the test that called it, so a caller's
    // later checks still run after a mismatch. They also require the function to return void.
    const int faces = image.isCube() ? 6 : 1;
    const std::size_t bytes = elementBytes(format.element);
    for (int slice = 0; slice < image.getArraySize(); ++slice) {
        for (int face = 0; face < faces; ++face) {
            // A cube reports depth 0, so its faces are treated as images of depth 1.
            int w = image.getWidth(), h = image.getHeight(), d = image.isCube() ? 1 : image.getDepth();
            // Within a level the six faces follow each other, and the size returned covers all of
            // them. For a 4 x 4 cube of code 4, level 1 has 96 bytes, so face 2 starts 32 bytes
            // in.
            const auto faceOffset = [&](int level) {
                return static_cast<std::size_t>(face) *
                       static_cast<std::size_t>(image.getMipMappedSize(level, 1) / faces);
            };
            const auto elements = [&](int level) {
                return static_cast<std::size_t>(image.getMipMappedSize(level, 1) / faces) / bytes;
            };
            // The chain starts from level 0 as it is now stored, so this check says nothing about
            // whether level 0 kept its bytes. Tests that care compare it with a copy taken
            // earlier.
            Level expected =
                readLevel(image.getPixels(0, slice) + faceOffset(0), elements(0), format.element);
            for (int level = 1; level < image.getMipMapCount(); ++level) {
                // Each level comes from the expected one above it, not from the image's own. The
                // sizes are halved after the call because referenceDown() takes the size of its
                // source.
                expected = referenceDown(expected, w, h, d, format.channels, format.element);
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
                d = std::max(1, d / 2);
                const unsigned char* pixels = image.getPixels(level, slice);
                ASSERT_NE(pixels, nullptr) << what << " level " << level;
                const Level actual = readLevel(pixels + faceOffset(level), elements(level), format.element);
                ASSERT_EQ(actual, expected)
                    << what << ", slice " << slice << ", face " << face << ", level " << level;
            }
        }
    }
}

TEST(ekImageMipMap, EightByEightRgbaAveragesEachTwoByTwoBlock)
{
    ekImage image = patternImage(4, 8, 8, 1, 1, 1);
    const std::vector<unsigned char> level0 = blockOf(image);
    // 100 is an upper limit. The chain ends at 1 x 1, so 8 x 8 gives the sizes 8, 4, 2 and 1.
    ASSERT_TRUE(image.createMipMaps(100));
    EXPECT_EQ(image.getMipMapCount(), 4);
    EXPECT_EQ(blockOf(image).size(), static_cast<std::size_t>((64 + 16 + 4 + 1) * 4));
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), image.getPixels(0)));
    const unsigned char* level1 = image.getPixels(1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int k = 0; k < 4; ++k) {
                const auto src = [&](int sx, int sy) {
                    return level0[static_cast<std::size_t>((sy * 8 + sx) * 4 + k)];
                };
                // States the rule for a flat image directly, apart from referenceDown(): the
                // truncated mean of four bytes. A slip shared by the reference and the library
                // would still fail here.
                const int sum = src(2 * x, 2 * y) + src(2 * x + 1, 2 * y) + src(2 * x, 2 * y + 1) +
                                src(2 * x + 1, 2 * y + 1);
                ASSERT_EQ(level1[(y * 4 + x) * 4 + k], sum / 4) << x << ", " << y << " channel " << k;
            }
        }
    }
    expectBoxChain(image, {4, 4, Element::Byte}, "8 x 8 code 4");
}

TEST(ekImageMipMap, BoxKernelOverEveryShapeAndElement)
{
    struct Case {
        Format format;
        int width, height, depth, arraySize, levels;
    };
    // The level count follows the largest dimension, 1 + log2 of it: 2 x 4 x 8 gives 4 levels and
    // 32 x 2 gives 6. The smaller dimensions reach 1 early and stay there, which is where the
    // doubled samples come in.
    const Case cases[] = {
        {{1, 1, Element::Byte}, 16, 1, 1, 1, 5},  // 1-D
        {{3, 3, Element::Byte}, 8, 2, 1, 1, 4},   // wider than high
        {{2, 2, Element::Byte}, 2, 16, 1, 1, 5},  // higher than wide
        {{4, 4, Element::Byte}, 4, 4, 4, 1, 3},   // 3-D
        {{5, 1, Element::Short}, 4, 4, 4, 1, 3},  // 3-D, 16-bit
        {{8, 4, Element::Short}, 2, 4, 8, 1, 4},  // 3-D, deeper than wide
        {{6, 2, Element::Short}, 1, 1, 8, 1, 4},  // a column in z
        {{7, 3, Element::Short}, 8, 8, 1, 2, 4},  // two slices
        {{21, 1, Element::Float}, 4, 4, 4, 1, 3}, // 3-D floats
        {{24, 4, Element::Float}, 2, 8, 1, 1, 4}, {{23, 3, Element::Float}, 16, 1, 1, 3, 5},
        {{17, 1, Element::Half}, 8, 8, 1, 1, 4},  {{20, 4, Element::Half}, 4, 4, 2, 1, 3},
        {{18, 2, Element::Half}, 32, 2, 1, 1, 6},
    };
    for (const Case& c : cases) {
        ekImage image;
        ASSERT_NE(image.create(c.format.code, c.width, c.height, c.depth, 1, c.arraySize), nullptr);
        fillLevel0(image, c.format, static_cast<unsigned>(c.format.code));
        const std::string what = "code " + std::to_string(c.format.code) + ", " + std::to_string(c.width) +
                                 " x " + std::to_string(c.height) + " x " + std::to_string(c.depth);
        ASSERT_TRUE(image.createMipMaps(100)) << what;
        EXPECT_EQ(image.getMipMapCount(), c.levels) << what;
        expectBoxChain(image, c.format, what);
    }
}

TEST(ekImageMipMap, CubeFacesAreFilteredOneByOne)
{
    ekImage cube;
    ASSERT_NE(cube.create(4, 4, 4, 0, 1, 1), nullptr);
    // Each face a flat colour of its own: any mixing between faces would show.
    for (int face = 0; face < 6; ++face) {
        // A 4 x 4 face of four bytes a pixel takes 64 bytes. The colours run from 3 to 203 and fit
        // a byte, and the mean of equal bytes is that byte, so each face must keep its colour on
        // all levels.
        std::memset(cube.getPixels(0) + face * 64, 40 * face + 3, 64);
    }
    ASSERT_TRUE(cube.createMipMaps(100));
    EXPECT_EQ(cube.getMipMapCount(), 3);
    EXPECT_EQ(cube.getMipMappedSize(0, 3), (16 + 4 + 1) * 4 * 6);
    for (int level = 1; level < 3; ++level) {
        const int faceBytes = cube.getMipMappedSize(level, 1) / 6;
        for (int face = 0; face < 6; ++face) {
            for (int i = 0; i < faceBytes; ++i) {
                ASSERT_EQ(cube.getPixels(level)[face * faceBytes + i], 40 * face + 3) << "level " << level;
            }
        }
    }
    // A patterned cube with two slices against the reference, face by face.
    ekImage patterned;
    ASSERT_NE(patterned.create(8, 8, 8, 0, 1, 2), nullptr);
    fillLevel0(patterned, {8, 4, Element::Short}, 5);
    ASSERT_TRUE(patterned.createMipMaps(100));
    EXPECT_EQ(patterned.getMipMapCount(), 4);
    expectBoxChain(patterned, {8, 4, Element::Short}, "cube code 8");
}

TEST(ekImageMipMap, SlicesMoveToTheirNewPlaces)
{
    // Three slices of one level each: the block grows and each slice's level 0 moves.
    ekImage image = patternImage(1, 4, 4, 1, 1, 3, 9);
    const std::vector<unsigned char> before = blockOf(image);
    ASSERT_TRUE(image.createMipMaps(100));
    EXPECT_EQ(image.getMipMapCount(), 3);
    // Each slice stores its full chain before the next slice begins. With one byte a pixel, the
    // distance between slices grows from 16 to 21 bytes, and slice 2 moves from offset 32 to 42.
    EXPECT_EQ(image.getPixels(0, 1) - image.getPixels(0, 0), 16 + 4 + 1);
    for (int slice = 0; slice < 3; ++slice) {
        EXPECT_TRUE(std::equal(before.begin() + slice * 16, before.begin() + slice * 16 + 16,
                               image.getPixels(0, slice)))
            << "slice " << slice;
    }
    expectBoxChain(image, {1, 1, Element::Byte}, "three slices");

    // Fewer levels than stored: level 0 of each slice keeps its bytes at the new, closer place.
    ekImage deep = patternImage(4, 8, 8, 1, 4, 2, 11);
    // Copied out because createMipMaps() may replace the block, after which the old pointers can't
    // be used. The 256 bytes are level 0 of slice 1, whose start moves from 340 to 320 when two
    // levels are left.
    const std::vector<unsigned char> slice1(deep.getPixels(0, 1), deep.getPixels(0, 1) + 256);
    ASSERT_TRUE(deep.createMipMaps(2));
    EXPECT_EQ(deep.getMipMapCount(), 2);
    EXPECT_EQ(deep.getPixels(0, 1) - deep.getPixels(0, 0), (64 + 16) * 4);
    EXPECT_TRUE(std::equal(slice1.begin(), slice1.end(), deep.getPixels(0, 1)));
    // Two levels are numbered 0 and 1, so asking for level 2 must give null and not an address
    // inside the next slice.
    EXPECT_EQ(deep.getPixels(2, 0), nullptr);
    expectBoxChain(deep, {4, 4, Element::Byte}, "two slices, two levels");

    // One slice keeps the start of its block.
    ekImage single = patternImage(4, 8, 8, 1, 4, 1, 12);
    const std::vector<unsigned char> level0(single.getPixels(0), single.getPixels(0) + 256);
    ASSERT_TRUE(single.createMipMaps(2));
    EXPECT_EQ(single.getMipMapCount(), 2);
    EXPECT_EQ(blockOf(single).size(), static_cast<std::size_t>((64 + 16) * 4));
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), single.getPixels(0)));
    expectBoxChain(single, {4, 4, Element::Byte}, "one slice, two levels");
}

TEST(ekImageMipMap, ExistingLevelsAreRemade)
{
    ekImage image = patternImage(4, 8, 8, 1, 4, 1, 13);
    const unsigned char* block = image.getPixels();
    // Success without a change of the block must not mean that nothing was done: levels 1 to 3
    // still have to be averaged from level 0, which the chain check confirms.
    ASSERT_TRUE(image.createMipMaps(4));
    EXPECT_EQ(image.getPixels(), block); // the same level count keeps the block
    expectBoxChain(image, {4, 4, Element::Byte}, "levels already there");
}

TEST(ekImageMipMap, CodesWithoutAKernelGetZeroedLevels)
{
    // These codes take four bytes a pixel, so 85 pixels make 340 bytes. createMipMaps() returns
    // true for them although the new levels are all zero, so a caller can't tell from the result
    // whether levels were averaged.
    for (const int code : {41, 46, 49, 50}) {
        ekImage image = patternImage(code, 8, 8, 1, 1, 1, 14);
        const std::vector<unsigned char> level0 = blockOf(image);
        ASSERT_TRUE(image.createMipMaps(100)) << "code " << code;
        EXPECT_EQ(image.getMipMapCount(), 4);
        const std::vector<unsigned char> after = blockOf(image);
        ASSERT_EQ(after.size(), static_cast<std::size_t>(85 * 4));
        EXPECT_TRUE(std::equal(level0.begin(), level0.end(), after.begin()));
        EXPECT_TRUE(std::all_of(after.begin() + 256, after.end(), [](unsigned char b) { return b == 0; }));
    }
}

TEST(ekImageMipMap, RefusalsLeaveTheImageAsItWas)
{
    struct Case {
        int format, width, height, depth, mipCount, maxLevels;
    };
    // Each row breaks one condition, and the image must keep its level count and its bytes.
    // `mipCount` is what the image starts with and `maxLevels` what is asked for; depth 0 in the 6
    // x 6 row makes a cube, which has to be a power of two as well.
    const Case cases[] = {
        {4, 3, 4, 1, 1, 100}, // not powers of two
        {4, 8, 6, 1, 1, 100},  {4, 8, 8, 3, 1, 100},  {4, 0, 0, 1, 1, 100},
        {4, 6, 6, 0, 1, 100},  {12, 8, 8, 1, 1, 100},                     // reserved codes
        {30, 8, 8, 1, 1, 100}, {0, 8, 8, 1, 1, 100},  {4, 8, 8, 1, 1, 0}, // no level asked for
        {4, 8, 8, 1, 0, 100},                                             // no level 0 to start from
    };
    for (const Case& c : cases) {
        ekImage image = patternImage(c.format, c.width, c.height, c.depth, c.mipCount, 1);
        const std::vector<unsigned char> before = blockOf(image);
        EXPECT_FALSE(image.createMipMaps(c.maxLevels))
            << "code " << c.format << ", " << c.width << " x " << c.height;
        EXPECT_EQ(image.getMipMapCount(), c.mipCount);
        EXPECT_EQ(blockOf(image), before);
    }
    // Capturing starts after the table, so the exact list below covers just the four calls that
    // follow.
    LogCapture log;
    ekImage image = patternImage(4, 8, 8, 1, 1, 1);
    EXPECT_FALSE(image.createMipMaps(-3));
    image.free();
    EXPECT_FALSE(image.createMipMaps(4));
    // The image has no pixels at this point, yet the message expected is the one about the code,
    // so the format code has to be checked before the missing pixels.
    image.setFormat(77);
    EXPECT_FALSE(image.createMipMaps(4));
    ekImage relabelled = patternImage(1, 8, 8, 1, 1, 1);
    // The block still has the 64 bytes of one byte a pixel. The 1024 bytes in the message are
    // level 0 alone at 16 bytes a pixel, not the whole chain, because level 0 is all that must
    // exist beforehand.
    relabelled.setFormat(24);
    EXPECT_FALSE(relabelled.createMipMaps(4));
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::wstring>{
            L"Error --> ekImage::createMipMaps(): expected at least 1 level, got -3",
            L"Error --> ekImage::createMipMaps(): expected an image with level 0, got no pixels",
            L"Error --> ekImage::createMipMaps(): expected a pixel-format code from 0 to 50, got 77",
            L"Error --> ekImage::createMipMaps(): expected a pixel block of at least 1024 bytes, got 64 "
            L"bytes",
        }));
}

} // namespace
