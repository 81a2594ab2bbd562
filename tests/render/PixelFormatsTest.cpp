/*
 * Checks the pixel format table against numbers written out here: channel counts, byte sizes, GL
 * types and internal formats, float class and element width by code, and the external format by
 * channel count. The look-up by code has three outcomes the tests keep apart: an entry with GL
 * values, an entry with sizes but zero GL values, and a null pointer outside 0 to 50. The tests
 * only compare numbers and make no GL calls.
 */
#include "render/internal/PixelFormats.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

namespace Engine = Marvane::Tessaline::SDK::Engine;
namespace GL = Engine::GLValues;

// The format codes as the engine's textures and render targets use them, written out once more
// from the format list so a slip in either copy shows.
struct Expected {
    int code;
    int channels;
    int bytesPerPixel;
    // Zero for codes 17 to 20, although they do have an internal format.
    std::uint32_t glType;
    std::uint32_t glInternalFormat;
};

// The byte size is listed on its own because it does not always follow from the channels: code 44
// holds three channels in 2 bytes.
constexpr Expected kMapped[] = {
    {1, 1, 1, 0x1401, 0x804B},
    {2, 2, 2, 0x1401, 0x8045},
    {3, 3, 3, 0x1401, 0x8051},
    {4, 4, 4, 0x1401, 0x8058},
    {5, 1, 2, 0x1403, 0x804D},
    {6, 2, 4, 0x1403, 0x8048},
    {7, 3, 6, 0x1403, 0x8054},
    {8, 4, 8, 0x1403, 0x805B},
    {17, 1, 2, 0, 0x881D},
    {18, 2, 4, 0, 0x881F},
    {19, 3, 6, 0, 0x881B},
    {20, 4, 8, 0, 0x881A},
    {21, 1, 4, 0x1406, 0x8817},
    {22, 2, 8, 0x1406, 0x8819},
    {23, 3, 12, 0x1406, 0x8815},
    {24, 4, 16, 0x1406, 0x8814},
    {44, 3, 2, 0x8363, 0x8050},
    {45, 4, 2, 0x8365, 0x8056},
    // Packed with red in the high bits: the non-reversed 10-10-10-2 type.
    {46, 4, 4, 0x8036, 0x8059},
    {47, 1, 2, 0x1403, 0x81A5},
    {48, 1, 4, 0x1405, 0x81A6},
    {49, 2, 4, 0x84FA, 0x88F0},
};

TEST(PixelFormats, MappedCodesCarryTheirSizesAndGLValues)
{
    for (const Expected& e : kMapped) {
        const Engine::PixelFormatInfo* info = Engine::findPixelFormat(e.code);
        // Fatal, since the lines below read through the pointer; codes after a missing one are
        // then not checked.
        ASSERT_NE(info, nullptr) << "code " << e.code;
        EXPECT_EQ(info->channels, e.channels) << "code " << e.code;
        EXPECT_EQ(info->bytesPerPixel, e.bytesPerPixel) << "code " << e.code;
        EXPECT_EQ(info->glType, e.glType) << "code " << e.code;
        EXPECT_EQ(info->glInternalFormat, e.glInternalFormat) << "code " << e.code;
    }
}

TEST(PixelFormats, UnmappedCodesHaveSizesButNoGLValues)
{
    struct Unmapped {
        int code;
        int channels;
        int bytesPerPixel;
    };
    // Code 0 has an entry too, with zero sizes, so it is told apart from a code outside the table.
    const Unmapped cases[] = {{0, 0, 0},   {9, 1, 1},  {12, 4, 4},  {13, 1, 2}, {16, 4, 8}, {25, 1, 2},
                              {28, 4, 8},  {29, 1, 4}, {32, 4, 16}, {33, 1, 2}, {36, 4, 8}, {37, 1, 4},
                              {40, 4, 16}, {41, 3, 4}, {42, 3, 4},  {43, 3, 4}, {50, 1, 4}};
    for (const Unmapped& u : cases) {
        const Engine::PixelFormatInfo* info = Engine::findPixelFormat(u.code);
        ASSERT_NE(info, nullptr) << "code " << u.code;
        EXPECT_EQ(info->channels, u.channels) << "code " << u.code;
        EXPECT_EQ(info->bytesPerPixel, u.bytesPerPixel) << "code " << u.code;
        EXPECT_EQ(info->glType, 0u) << "code " << u.code;
        EXPECT_EQ(info->glInternalFormat, 0u) << "code " << u.code;
    }
    // One step beyond each end of the table. The size helper answers 0 there instead of needing a
    // null check.
    EXPECT_EQ(Engine::findPixelFormat(-1), nullptr);
    EXPECT_EQ(Engine::findPixelFormat(51), nullptr);
    EXPECT_EQ(Engine::bytesPerPixelOf(51), 0);
}

TEST(PixelFormats, FloatClassAndElementWidths)
{
    for (int code = 0; code < Engine::kPixelFormatCount; ++code) {
        // Codes 44 to 49 are outside the float class, and 50 is in it again.
        const bool floatClass = (code >= 17 && code <= 43) || code == 50;
        EXPECT_EQ(Engine::findPixelFormat(code)->floatClass, floatClass) << "code " << code;
    }
    struct Width {
        int code;
        int elementBytes;
    };
    // Element widths follow each code's own size, reserved codes included; packed codes have none.
    const Width widths[] = {{1, 1},  {4, 1},  {8, 2},  {11, 1}, {15, 2}, {19, 2}, {24, 4}, {27, 2},
                            {31, 4}, {35, 2}, {39, 4}, {41, 0}, {46, 0}, {49, 0}, {50, 4}, {0, 0}};
    // Code 19 has 6 bytes for 3 channels, so 2 each. Code 46 would divide evenly, 4 bytes by 4
    // channels, yet must give 0 because it is packed.
    for (const Width& w : widths) {
        EXPECT_EQ(Engine::elementBytesOf(*Engine::findPixelFormat(w.code)), w.elementBytes)
            << "code " << w.code;
    }
}

TEST(PixelFormats, ExternalFormatFollowsTheChannelCount)
{
    EXPECT_EQ(Engine::glExternalFormatForChannels(1), GL::LUMINANCE);
    EXPECT_EQ(Engine::glExternalFormatForChannels(2), GL::LUMINANCE_ALPHA);
    EXPECT_EQ(Engine::glExternalFormatForChannels(3), GL::RGB);
    EXPECT_EQ(Engine::glExternalFormatForChannels(4), GL::RGBA);
    // A count without a format gives 0.
    EXPECT_EQ(Engine::glExternalFormatForChannels(0), 0u);
    // The checks above use the constants by name, so their numbers are pinned here.
    EXPECT_EQ(GL::LUMINANCE, 0x1909u);
    EXPECT_EQ(GL::RGBA, 0x1908u);
    EXPECT_EQ(GL::HALF_FLOAT, 0x140Bu);
}

} // namespace
