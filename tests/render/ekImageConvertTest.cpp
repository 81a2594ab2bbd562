/*
 * Checks how ekImage::convert() rewrites an image from one format code to another. In the value
 * tests, rowImage() packs a short list of channel values into a one-row image, convert() changes
 * that image in place, and blockOf() or elementsOf() reads the block back for comparison. Expected
 * values are literals or come from quantised() and grey(), which do the rounding and weighting in
 * float so that results can be compared exactly. The last two tests cover refused pairs, images
 * without pixels and the logged messages.
 */
#include "support/LogCapture.h"
#include <tessaline/render/ekImage.h>

#include "ImageTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::ekImage;
using tessaline::test::blockOf;
using tessaline::test::LogCapture;
using tessaline::test::patternImage;
using tessaline::test::readAt;
using tessaline::test::writeAt;

// A one-row image of the given format holding `values` (one element per channel).
template <typename T>
ekImage rowImage(int format, int channels, const std::vector<T>& values)
{
    // The number of values must be a multiple of `channels`. The division drops a remainder, so 7
    // values for 4 channels would give a width of 1 while the loop still wrote all 7.
    ekImage image;
    const int width = static_cast<int>(values.size()) / channels;
    unsigned char* pixels = image.create(format, width, 1, 1, 1, 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        writeAt(pixels, i, values[i]);
    }
    return image;
}

// Reads the whole block as elements of T, so T has to be the element type of the image's current
// format. Call it after convert() with the type of the target, not of the source.
template <typename T>
std::vector<T> elementsOf(const ekImage& image)
{
    const std::vector<unsigned char> block = blockOf(image);
    std::vector<T> out(block.size() / sizeof(T));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = readAt<T>(block.data(), i);
    }
    return out;
}

// An unsigned normalised channel from a float: clamped, scaled, plus one half, truncated.
int quantised(float value, float scale)
{
    // With scale 255, 0.5 gives 127.5 + 0.5 = 128 and 1.0 gives 255.5, cut to 255. Don't pass NaN:
    // std::clamp hands it back and its conversion to int is undefined, which is why the tests
    // write the NaN results as literals.
    return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * scale + 0.5f);
}

// The weights add up to 1, so white stays white. Keep the order of the float operations, since one
// test compares this sum with a converted float for exact equality.
float grey(float r, float g, float b)
{
    return 0.3f * r + 0.59f * g + 0.11f * b;
}

// Depth 1 gives a plain image and depth 0 a cube. With three levels and two slices in the block, a
// conversion that stopped after the first level, face or slice would fail the per-pixel loop.
TEST(ekImageConvert, ThreeToFourCopiesTheBytesOfEveryLevelSliceAndFace)
{
    for (const int depth : {1, 0}) {
        ekImage image = patternImage(3, 7, 7, depth, 3, 2);
        const std::vector<unsigned char> before = blockOf(image);
        ASSERT_TRUE(image.convert(4));
        EXPECT_EQ(image.getFormat(), 4);
        const std::vector<unsigned char> after = blockOf(image);
        ASSERT_EQ(after.size(), before.size() / 3 * 4);
        for (std::size_t p = 0; p < before.size() / 3; ++p) {
            ASSERT_EQ(after[4 * p], before[3 * p]);
            ASSERT_EQ(after[4 * p + 1], before[3 * p + 1]);
            ASSERT_EQ(after[4 * p + 2], before[3 * p + 2]);
            ASSERT_EQ(after[4 * p + 3], 255);
        }
        // And back through the four floats: every byte value survives.
        ASSERT_TRUE(image.convert(3));
        EXPECT_EQ(blockOf(image), before);
    }
}

TEST(ekImageConvert, IntegerChannelsKeepTheirValuesBetweenWidths)
{
    // Builds 256 pixels in which each channel runs through all 256 byte values, shifted by 64 from
    // the channel before it and wrapping in the cast. Pixel 255 is 255, 63, 127, 191, so swapped
    // channels would show.
    std::vector<unsigned char> all(256 * 4);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<unsigned char>(i / 4 + i % 4 * 64);
    }
    ekImage image = rowImage<unsigned char>(4, 4, all);
    ASSERT_TRUE(image.convert(8));
    const std::vector<std::uint16_t> wide = elementsOf<std::uint16_t>(image);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(wide[i], all[i] * 257) << "byte " << int(all[i]); // v / 255 x 65535 = 257 v
    }
    // Going from four 16-bit channels to three 8-bit ones drops the fourth, hence the strides of 3
    // and 4 below. The colours return exactly because 257 v / 65535 x 255 is v again.
    ASSERT_TRUE(image.convert(3));
    const std::vector<unsigned char> narrow = blockOf(image);
    for (std::size_t p = 0; p < 256; ++p) {
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(narrow[3 * p + k], all[4 * p + k]);
        }
    }

    // The values sit around the rounding steps: 32768 / 257 is 127.502, which plus one half
    // reaches 128, while 128 / 257 is 0.498, which plus one half stays below 1 and becomes 0.
    ekImage shorts = rowImage<std::uint16_t>(5, 1, {65535, 32768, 257, 128, 0});
    ASSERT_TRUE(shorts.convert(1));
    EXPECT_EQ(blockOf(shorts), (std::vector<unsigned char>{255, 128, 1, 0, 0}));
}

TEST(ekImageConvert, OneChannelTargetsTakeTheGrey)
{
    const std::vector<unsigned char> rgba = {255, 0, 0,   9,   0,  255, 0,  9,  0,   0,
                                             255, 9, 200, 100, 50, 0,   13, 77, 250, 1};
    ekImage image = rowImage<unsigned char>(4, 4, rgba);
    ASSERT_TRUE(image.convert(1));
    const std::vector<unsigned char> out = blockOf(image);
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t p = 0; p < 5; ++p) {
        // The expected value takes the same float steps because pixel 3 lies on a boundary: 60 +
        // 59 + 5.5 = 124.5, plus one half is 125, so the last bit of the float sum decides between
        // 124 and 125. The alphas 9, 0 and 1 must have no influence.
        const float g = grey(rgba[4 * p] / 255.0f, rgba[4 * p + 1] / 255.0f, rgba[4 * p + 2] / 255.0f);
        EXPECT_EQ(out[p], quantised(g, 255.0f)) << "pixel " << p;
    }
    EXPECT_EQ(out[0], 77);  // 0.3 x 255 + 0.5
    EXPECT_EQ(out[1], 150); // 0.59 x 255 + 0.5
    EXPECT_EQ(out[2], 28);  // 0.11 x 255 + 0.5

    // A float target is neither scaled nor rounded, so the weighted sum itself must be stored,
    // about 0.4075 here.
    ekImage floats = rowImage<float>(23, 3, {0.5f, 0.25f, 1.0f});
    ASSERT_TRUE(floats.convert(21));
    EXPECT_EQ(elementsOf<float>(floats), (std::vector<float>{grey(0.5f, 0.25f, 1.0f)}));
}

TEST(ekImageConvert, LuminanceSourcesFillEveryColourChannel)
{
    ekImage grey8 = rowImage<unsigned char>(1, 1, {0, 77, 255});
    ASSERT_TRUE(grey8.convert(4));
    EXPECT_EQ(blockOf(grey8),
              (std::vector<unsigned char>{0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}));

    // Two channels are luminance and alpha, as their texture formats say.
    ekImage la = rowImage<unsigned char>(2, 2, {10, 200, 255, 0});
    ASSERT_TRUE(la.convert(4));
    EXPECT_EQ(blockOf(la), (std::vector<unsigned char>{10, 10, 10, 200, 255, 255, 255, 0}));
    // Three equal colours weigh back to their own value, so 10, 10, 10 becomes 10 again, and alpha
    // returns to the second channel.
    ASSERT_TRUE(la.convert(2));
    EXPECT_EQ(blockOf(la), (std::vector<unsigned char>{10, 200, 255, 0}));

    // A two-channel target gets the grey of the colours first and the source's alpha second: 33
    // becomes 33 x 257 = 8481. The grey is again on a boundary, 124.5 x 257 = 31996.5, so it is
    // computed with grey() instead of written as a number.
    ekImage colour = rowImage<unsigned char>(4, 4, {200, 100, 50, 33});
    ASSERT_TRUE(colour.convert(6));
    const float g = grey(200 / 255.0f, 100 / 255.0f, 50 / 255.0f);
    EXPECT_EQ(elementsOf<std::uint16_t>(colour),
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(quantised(g, 65535.0f)),
                                          static_cast<std::uint16_t>(quantised(33 / 255.0f, 65535.0f))}));

    // A luminance source keeps its value exactly in a one-channel float target.
    ekImage exact = rowImage<unsigned char>(1, 1, {1, 254});
    // Weighting three equal values can change the last bit of a float. Exact equality with 1 / 255
    // therefore asks that the luminance is passed on without going through the weights.
    ASSERT_TRUE(exact.convert(21));
    EXPECT_EQ(elementsOf<float>(exact), (std::vector<float>{1 / 255.0f, 254 / 255.0f}));
}

TEST(ekImageConvert, IntegerTargetsClampAndRoundHalfUp)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ekImage image = rowImage<float>(24, 4, {-1.0f, 2.0f, nan, 0.5f, 0.998f, 0.002f, 1e30f, -0.0f});
    // Copied before the first conversion, because convert() overwrites the image's own pixels and
    // the 16-bit target needs the original floats too.
    ekImage wide(image);
    ASSERT_TRUE(image.convert(4));
    const auto byte = [](float value) { return static_cast<unsigned char>(quantised(value, 255.0f)); };
    EXPECT_EQ(blockOf(image),
              (std::vector<unsigned char>{0, 255, 0, 128, byte(0.998f), byte(0.002f), 255, 0}));
    ASSERT_TRUE(wide.convert(8));
    EXPECT_EQ(elementsOf<std::uint16_t>(wide),
              (std::vector<std::uint16_t>{
                  0, 65535, 0, 32768, static_cast<std::uint16_t>(quantised(0.998f, 65535.0f)),
                  static_cast<std::uint16_t>(quantised(0.002f, 65535.0f)), 65535, 0}));
}

TEST(ekImageConvert, RgbeDecodesToFloats)
{
    // A channel decodes to mantissa x 2^(exponent byte - 136). With 129 the factor is 1/128, so
    // 128 and 64 give 1 and 0.5; with 140 it is 16, so 255 gives 4080. An exponent byte of 0 means
    // black whatever the mantissas hold, and a four-channel target gets alpha 1.
    ekImage image = rowImage<unsigned char>(41, 4, {128, 64, 0, 129, 200, 100, 50, 0, 255, 1, 16, 140});
    ekImage three(image);
    ASSERT_TRUE(image.convert(24));
    EXPECT_EQ(elementsOf<float>(image),
              (std::vector<float>{1.0f, 0.5f, 0.0f, 1.0f, 0, 0, 0, 1.0f, 255 * 16.0f, 16.0f, 256.0f, 1.0f}));
    ASSERT_TRUE(three.convert(23));
    EXPECT_EQ(elementsOf<float>(three),
              (std::vector<float>{1.0f, 0.5f, 0.0f, 0, 0, 0, 255 * 16.0f, 16.0f, 256.0f}));
}

TEST(ekImageConvert, RgbeEncodesASharedExponent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float r, g, b;
        std::uint32_t word;
    };
    // Each word holds red in its lowest byte and the exponent in its highest. For 1 = 0.5 x 2^1
    // the scale is 128, so the mantissas are 0x80 and the exponent byte is 128 + 1 = 0x81. 1e-33
    // would still fit the exponent byte, at 19, yet must become 0: tiny colours are cut off before
    // the format's own limit.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 0x81808080u},
        {0.5f, 0.25f, 0.125f, 0x80204080u},
        // m = 3: frexp gives 0.75 x 2^2, scale 64: 192, 64, 21.33 -> 21.
        {3.0f, 1.0f, 1.0f / 3.0f, 0x821540C0u},
        {0.0f, 0.0f, 0.0f, 0u},
        {1e-33f, 1e-33f, 0.0f, 0u},
        // Negative and NaN channels count as 0; the largest channel sets the exponent.
        {-5.0f, nan, 2.0f, 0x82800000u},
        // Values beyond the largest RGBE8 value saturate at mantissa 255, exponent byte 255.
        {inf, 0.0f, 0.0f, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        ekImage image = rowImage<float>(23, 3, {c.r, c.g, c.b});
        ASSERT_TRUE(image.convert(41));
        const std::vector<unsigned char> bytes = blockOf(image);
        ASSERT_EQ(bytes.size(), 4u);
        // Put together byte by byte so that the result doesn't depend on the byte order of the
        // machine. The top byte is made unsigned first, since 0xFF shifted by 24 doesn't fit a
        // signed int.
        const std::uint32_t word =
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        EXPECT_EQ(word, c.word) << std::hex << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
    // Encoded colours decode back within one mantissa step of the largest channel.
    ekImage image = rowImage<float>(24, 4, {0.7f, 0.2f, 0.05f, 0.3f, 1234.5f, 17.0f, 0.0f, 1.0f});
    ASSERT_TRUE(image.convert(41));
    ASSERT_TRUE(image.convert(24));
    const std::vector<float> back = elementsOf<float>(image);
    // The largest mantissa lies between 128 and 255, so one step is at most the largest channel /
    // 128. For 1234.5 the step is 8: it is stored as 154 and returns as 1232, while 17 in the same
    // pixel returns as 16.
    EXPECT_NEAR(back[0], 0.7f, 0.7f / 128);
    EXPECT_NEAR(back[1], 0.2f, 0.7f / 128);
    EXPECT_NEAR(back[2], 0.05f, 0.7f / 128);
    EXPECT_EQ(back[3], 1.0f); // alpha is not stored
    EXPECT_NEAR(back[4], 1234.5f, 1234.5f / 128);
    EXPECT_NEAR(back[5], 17.0f, 1234.5f / 128);
}

TEST(ekImageConvert, Rgb9e5EncodesASharedExponent)
{
    // The fields are not masked, so mantissas must stay within 511 and the exponent within 31, or
    // they spill into the neighbouring field.
    const auto word = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t e) {
        return r | g << 9 | b << 18 | e << 27;
    };
    struct Case {
        float r, g, b;
        std::uint32_t word;
    };
    // 2^-17 could be written as 128 x 2^-24, but the expected word is 0, while 2^-16 is kept as
    // 256 with exponent field 0. Mantissas are truncated, not rounded: 40000 / 128 = 312.5 gives
    // 312 and 300 / 128 = 2.34 gives 2.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0u},
        {0x1p-17f, 0x1p-17f, 0.0f, 0u},
        // 1 = 0.5 x 2^1: scale 256, exponent field 16.
        {1.0f, 0.5f, 0.25f, word(256, 128, 64, 16)},
        {0x1p-16f, 0.0f, 0.0f, word(256, 0, 0, 0)},
        // 40000 = 0.61 x 2^16: scale 2^-7, exponent field 31.
        {40000.0f, 1.0f, 300.0f, word(312, 0, 2, 31)},
        // From 65536 up: c / 128, 511 for the channels that large.
        {70000.0f, 100.0f, 65535.0f, word(511, 0, 511, 31)},
        {65536.0f, 128.0f, 0.0f, word(511, 1, 0, 31)},
        {-1.0f, std::numeric_limits<float>::quiet_NaN(), 0.75f, word(0, 0, 384, 15)},
    };
    for (const Case& c : cases) {
        ekImage image = rowImage<float>(23, 3, {c.r, c.g, c.b});
        ASSERT_TRUE(image.convert(42));
        const std::vector<std::uint32_t> words = elementsOf<std::uint32_t>(image);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0], c.word) << std::hex << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
    // Decoding a word by its definition, mantissa x 2^(exponent - 24), gives the colour back
    // within one mantissa step of the largest channel.
    ekImage image = rowImage<unsigned char>(4, 4, {255, 128, 3, 0});
    // The largest channel is 1.0, so one mantissa step is 1/256. Green is 128 / 255 x 256 = 128.5,
    // stored as 128 and read back as 0.5, which is 0.002 off and within the tolerance.
    ASSERT_TRUE(image.convert(42));
    const std::uint32_t w = elementsOf<std::uint32_t>(image)[0];
    const int exponent = static_cast<int>(w >> 27) - 24;
    EXPECT_NEAR(std::ldexp(w & 511u, exponent), 1.0, 1.0 / 256);
    EXPECT_NEAR(std::ldexp(w >> 9 & 511u, exponent), 128 / 255.0, 1.0 / 256);
    EXPECT_NEAR(std::ldexp(w >> 18 & 511u, exponent), 3 / 255.0, 1.0 / 256);
}

TEST(ekImageConvert, TenTenTenTwoPacksRedInTheHighBits)
{
    ekImage image =
        rowImage<float>(24, 4, {1.0f, 0.0f, 0.5f, 1.0f, 0.25f, 0.75f, 1.0f, 0.5f, -1.0f, 2.0f, 0.0f, 0.2f});
    ASSERT_TRUE(image.convert(46));
    const std::vector<std::uint32_t> words = elementsOf<std::uint32_t>(image);
    ASSERT_EQ(words.size(), 3u);
    // Red 1023 sits at bit 22, green 0 at bit 12, blue 512 at bit 2 and alpha 3 at bit 0. Blue
    // comes from 0.5 x 1023 + 0.5 = 512; alpha has two bits, so its scale is 3 and 0.5 in the next
    // pixel gives 2.
    EXPECT_EQ(words[0], 0xFFC00803u);
    const auto fields = [](std::uint32_t w) {
        return std::vector<std::uint32_t>{w >> 22, w >> 12 & 1023u, w >> 2 & 1023u, w & 3u};
    };
    EXPECT_EQ(fields(words[1]), (std::vector<std::uint32_t>{256, 767, 1023, 2}));
    EXPECT_EQ(fields(words[2]), (std::vector<std::uint32_t>{0, 1023, 0, 1}));

    ekImage bytes = rowImage<unsigned char>(4, 4, {255, 0, 128, 85});
    ASSERT_TRUE(bytes.convert(46));
    EXPECT_EQ(fields(elementsOf<std::uint32_t>(bytes)[0]),
              (std::vector<std::uint32_t>{1023, 0,
                                          static_cast<std::uint32_t>(quantised(128 / 255.0f, 1023.0f)), 1}));
}

TEST(ekImageConvert, HalfFormatsGoThroughTheHalfCodec)
{
    // 1 + 2^-11 lies halfway between two halves and must go up to 0x3C01, not to the even 0x3C00.
    // 65520 lies halfway between the largest half, 65504, and 65536, and becomes infinity. The
    // sign of -2 survives because half targets aren't clamped.
    ekImage image = rowImage<float>(24, 4, {1.0f, 1.0f + 0x1p-11f, 65520.0f, -2.0f});
    ASSERT_TRUE(image.convert(20));
    EXPECT_EQ(elementsOf<std::uint16_t>(image), (std::vector<std::uint16_t>{0x3C00, 0x3C01, 0x7C00, 0xC000}));
    ASSERT_TRUE(image.convert(24));
    EXPECT_EQ(elementsOf<float>(image),
              (std::vector<float>{1.0f, 1.0f + 0x1p-10f, std::numeric_limits<float>::infinity(), -2.0f}));

    // The halves are 0.5, 0.25 and 2^-24. They give 128, 64 (63.75 + 0.5, truncated) and 0, and
    // the alpha that three channels lack becomes 255.
    ekImage halves = rowImage<std::uint16_t>(19, 3, {0x3800, 0x3400, 0x0001});
    ASSERT_TRUE(halves.convert(4));
    EXPECT_EQ(blockOf(halves), (std::vector<unsigned char>{128, 64, 0, 255}));
}

TEST(ekImageConvert, UnsupportedPairsAreRefusedAndChangeNothing)
{
    struct Pair {
        int from, to;
    };
    const Pair pairs[] = {
        // Targets no operation writes.
        {4, 43},
        {4, 44},
        {4, 45},
        {4, 47},
        {4, 48},
        {4, 49},
        {4, 50},
        {24, 43},
        // RGBE8 decodes to the float formats 23 and 24 only.
        {41, 4},
        {41, 21},
        {41, 42},
        {41, 46},
        {41, 20},
        // Sources above 40 but RGBE8.
        {42, 24},
        {43, 24},
        {44, 4},
        {45, 4},
        {46, 4},
        {47, 24},
        {48, 24},
        {49, 24},
        {50, 24},
        {50, 21},
        // Reserved layouts, both ways.
        {4, 9},
        {4, 12},
        {4, 16},
        {24, 25},
        {24, 33},
        {24, 40},
        {9, 4},
        {13, 8},
        {25, 24},
        {32, 4},
        {37, 21},
        // No format.
        {0, 4},
        {4, 0},
    };
    LogCapture log;
    for (const Pair& p : pairs) {
        ekImage image = patternImage(p.from, 5, 3, 1, 2, 2);
        const std::vector<unsigned char> before = blockOf(image);
        EXPECT_FALSE(image.convert(p.to)) << p.from << " -> " << p.to;
        EXPECT_EQ(image.getFormat(), p.from);
        EXPECT_EQ(blockOf(image), before) << p.from << " -> " << p.to;
    }
    // Refusing a pair of codes within 0 to 50 is silent, and the return value is the sole sign of
    // it. The codes 51 and -1 below, just outside the range, are the ones that log.
    EXPECT_TRUE(log.texts().empty());

    ekImage image = patternImage(4, 3, 3, 1, 1, 1);
    EXPECT_FALSE(image.convert(51));
    EXPECT_FALSE(image.convert(-1));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> ekImage::convert(): expected a pixel-format code from 0 to 50, got 51",
                  L"Error --> ekImage::convert(): expected a pixel-format code from 0 to 50, got -1",
              }));
}

TEST(ekImageConvert, SameCodeAndImagesWithoutPixels)
{
    ekImage reserved = patternImage(31, 3, 3, 1, 1, 1);
    const std::vector<unsigned char> before = blockOf(reserved);
    const unsigned char* block = reserved.getPixels();
    // Equal codes succeed before any check for a supported pair, which is why even a reserved code
    // passes, and the block stays at the same address.
    EXPECT_TRUE(reserved.convert(31));
    EXPECT_EQ(reserved.getPixels(), block);
    EXPECT_EQ(blockOf(reserved), before);

    ekImage empty;
    // Gives the image a format and a size but no pixels. Converting it then just changes the code,
    // though a target that can't be written, such as 44, is still refused.
    empty.loadFromMemory(nullptr, 4, 64, 64, 1, 7, false);
    EXPECT_TRUE(empty.convert(24));
    EXPECT_EQ(empty.getFormat(), 24);
    EXPECT_EQ(empty.getPixels(), nullptr);
    EXPECT_FALSE(empty.convert(44));

    // A code set over a smaller block is never read past the block.
    LogCapture log;
    ekImage relabelled = patternImage(1, 4, 4, 1, 1, 1);
    // Changes the code but not the block. The 4 x 4 image still has 16 bytes, while code 24 needs
    // 16 bytes a pixel, 256 in all, so convert() has to compare sizes before it reads.
    relabelled.setFormat(24);
    EXPECT_FALSE(relabelled.convert(4));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{L"Error --> ekImage::convert(): expected a pixel block of at least "
                                         L"256 bytes, got 16 bytes"}));
}

} // namespace
