// The shared JPEG encoder: upright output from bottom-up rows with any stride, the quality-100
// tables, a destination that grows past its first buffer, refused arguments, and libjpeg errors
// that return instead of ending the process. Every stream is decoded by libjpeg directly.

#include "effects/internal/JpegEncoder.h"

#include "effects/JpegReference.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Marvane::Tessaline::SDK::Engine::JpegEncoder::encodeBottomUpRgb;
using tessaline::test::DecodedJpeg;
using tessaline::test::decodeJpeg;
using tessaline::test::isQuality100Jpeg;
using tessaline::test::LogCapture;

// A bottom-up RGB image whose rows lie `stride` bytes apart; the bytes past each row's pixels
// are filled with 0xAB, which the encoder must never read as pixels.
struct BottomUpImage {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<unsigned char> bytes;

    BottomUpImage(int w, int h, std::size_t rowStride)
        : width(w), height(h), stride(rowStride), bytes(rowStride * h, 0xAB)
    {
    }

    // (x, row) with the row counted from the top of the picture.
    void setFromTop(int x, int row, unsigned char r, unsigned char g, unsigned char b)
    {
        unsigned char* pixel = bytes.data() + static_cast<std::size_t>(height - 1 - row) * stride + x * 3;
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
    }
};

// The stream owns a malloc'd array; freeing it also checks that it came from malloc.
struct EncodedJpeg {
    unsigned char* data = nullptr;
    int size = 0;
    ~EncodedJpeg() { std::free(data); }
};

// Grey levels carry no chroma, so subsampling loses nothing and quality 100 keeps them within a
// few steps.
unsigned char greyAt(int x, int rowFromTop)
{
    return static_cast<unsigned char>((17 + 29 * rowFromTop + 11 * x) % 256);
}

struct LayoutCase {
    int width;
    int height;
    std::size_t stride;
};

class JpegEncoderLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(JpegEncoderLayoutTest, EncodesBottomUpRowsUprightWithQuality100Tables)
{
    const LayoutCase layout = GetParam();
    BottomUpImage image(layout.width, layout.height, layout.stride);
    for (int row = 0; row < layout.height; ++row) {
        for (int x = 0; x < layout.width; ++x) {
            const unsigned char grey = greyAt(x, row);
            image.setFromTop(x, row, grey, grey, grey);
        }
    }
    EncodedJpeg jpeg;
    jpeg.size = encodeBottomUpRgb(image.bytes.data(), layout.width, layout.height, layout.stride, jpeg.data,
                                  L"Test()");
    ASSERT_GT(jpeg.size, 0);
    ASSERT_NE(jpeg.data, nullptr);

    const DecodedJpeg decoded = decodeJpeg(jpeg.data, static_cast<std::size_t>(jpeg.size));
    ASSERT_TRUE(isQuality100Jpeg(jpeg.data, static_cast<std::size_t>(jpeg.size), decoded));
    ASSERT_EQ(decoded.width, layout.width);
    ASSERT_EQ(decoded.height, layout.height);
    ASSERT_EQ(decoded.components, 3);
    for (int row = 0; row < layout.height; ++row) {
        for (int x = 0; x < layout.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(decoded.channel(x, row, c), greyAt(x, row), 3)
                    << "pixel (" << x << ", " << row << " from the top), channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegEncoderLayoutTest,
                         ::testing::Values(LayoutCase{1, 1, 4}, LayoutCase{3, 2, 12}, LayoutCase{5, 4, 16},
                                           LayoutCase{9, 7, 27}, LayoutCase{7, 3, 40}, LayoutCase{17, 9, 52}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "Stride" +
                                    std::to_string(info.param.stride);
                         });

TEST(JpegEncoderTest, KeepsTheChannelOrderOfRgbInput)
{
    // 16 x 16 in four flat quadrants of 8 x 8, each covering whole chroma samples.
    struct Quadrant {
        int left;
        int top;
        unsigned char r, g, b;
    };
    const Quadrant quadrants[] = {
        {0, 0, 220, 30, 10}, {8, 0, 20, 200, 40}, {0, 8, 15, 25, 230}, {8, 8, 250, 250, 250}};
    BottomUpImage image(16, 16, 48);
    for (const Quadrant& q : quadrants) {
        for (int row = q.top; row < q.top + 8; ++row) {
            for (int x = q.left; x < q.left + 8; ++x) {
                image.setFromTop(x, row, q.r, q.g, q.b);
            }
        }
    }
    EncodedJpeg jpeg;
    jpeg.size = encodeBottomUpRgb(image.bytes.data(), 16, 16, 48, jpeg.data, L"Test()");
    const DecodedJpeg decoded = decodeJpeg(jpeg.data, static_cast<std::size_t>(jpeg.size));
    ASSERT_TRUE(isQuality100Jpeg(jpeg.data, static_cast<std::size_t>(jpeg.size), decoded));
    for (const Quadrant& q : quadrants) {
        const int x = q.left + 4;
        const int row = q.top + 4;
        EXPECT_NEAR(decoded.channel(x, row, 0), q.r, 4) << "quadrant at " << q.left << ", " << q.top;
        EXPECT_NEAR(decoded.channel(x, row, 1), q.g, 4) << "quadrant at " << q.left << ", " << q.top;
        EXPECT_NEAR(decoded.channel(x, row, 2), q.b, 4) << "quadrant at " << q.left << ", " << q.top;
    }
}

TEST(JpegEncoderTest, GrowsPastTheFirstDestinationBuffer)
{
    // Grey noise at quality 100 compresses badly: the stream is many times the first 4,096-byte
    // buffer, so the destination has to grow several times.
    const int side = 128;
    BottomUpImage image(side, side, side * 3);
    std::uint32_t state = 12345;
    std::vector<unsigned char> greys(static_cast<std::size_t>(side) * side);
    for (unsigned char& grey : greys) {
        state = state * 1664525u + 1013904223u;
        grey = static_cast<unsigned char>(state >> 24);
    }
    for (int row = 0; row < side; ++row) {
        for (int x = 0; x < side; ++x) {
            const unsigned char grey = greys[static_cast<std::size_t>(row) * side + x];
            image.setFromTop(x, row, grey, grey, grey);
        }
    }
    EncodedJpeg jpeg;
    jpeg.size = encodeBottomUpRgb(image.bytes.data(), side, side, image.stride, jpeg.data, L"Test()");
    ASSERT_GT(jpeg.size, 4 * 4096);
    const DecodedJpeg decoded = decodeJpeg(jpeg.data, static_cast<std::size_t>(jpeg.size));
    ASSERT_TRUE(isQuality100Jpeg(jpeg.data, static_cast<std::size_t>(jpeg.size), decoded));
    ASSERT_EQ(decoded.width, side);
    ASSERT_EQ(decoded.height, side);
    int far = 0;
    for (int row = 0; row < side; ++row) {
        for (int x = 0; x < side; ++x) {
            const int expected = greys[static_cast<std::size_t>(row) * side + x];
            far += std::abs(decoded.channel(x, row, 1) - expected) > 4 ? 1 : 0;
        }
    }
    EXPECT_EQ(far, 0) << "pixels more than 4 steps from the original";
}

TEST(JpegEncoderTest, LibjpegErrorAnswersZeroWithoutOutput)
{
    // libjpeg refuses a side above 65,500 pixels through its error handler, whose default ends
    // the process.
    const int width = 65501;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3, 128);
    LogCapture log;
    unsigned char* output = nullptr;
    EXPECT_EQ(encodeBottomUpRgb(row.data(), width, 1, row.size(), output, L"Test()"), 0);
    EXPECT_EQ(output, nullptr);
    const std::vector<std::wstring> texts = log.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(L"Error --> Test(): libjpeg: ", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(L"65500"), std::wstring::npos) << texts[0];

    // The encoder is usable again afterwards.
    EncodedJpeg jpeg;
    jpeg.size = encodeBottomUpRgb(row.data(), 100, 1, row.size(), jpeg.data, L"Test()");
    EXPECT_GT(jpeg.size, 0);
}

TEST(JpegEncoderTest, RefusesUnusableArguments)
{
    unsigned char pixels[48] = {};
    unsigned char existing[4] = {};
    struct Case {
        const char* name;
        const unsigned char* image;
        int width;
        int height;
        std::size_t stride;
        unsigned char* output;
        std::wstring log;
    };
    const Case cases[] = {
        {"no pixels", nullptr, 2, 2, 8, nullptr, L"Error --> Test(): expected pixels, got null"},
        {"zero width", pixels, 0, 2, 8, nullptr,
         L"Error --> Test(): expected a size of at least 1 x 1, got 0 x 2"},
        {"negative height", pixels, 2, -1, 8, nullptr,
         L"Error --> Test(): expected a size of at least 1 x 1, got 2 x -1"},
        {"short stride", pixels, 4, 2, 11, nullptr,
         L"Error --> Test(): expected a row stride of at least 12 bytes, got 11"},
        {"output in use", pixels, 2, 2, 8, existing,
         L"Error --> Test(): expected an empty output pointer, got a buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        unsigned char* output = c.output;
        EXPECT_EQ(encodeBottomUpRgb(c.image, c.width, c.height, c.stride, output, L"Test()"), 0);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{c.log});
    }
}

} // namespace
