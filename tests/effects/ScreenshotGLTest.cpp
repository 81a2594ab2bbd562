// Screenshots on the headless context: the read-back from the current read buffer, the 32-bit
// top-down BGRA image, the padded bottom-up 24-bit copy, the BMP file layout byte by byte, the
// upright quality-100 JPEG (decoded by libjpeg directly), refused sizes, repeated captures,
// copies, a libjpeg failure and a host's pack state. Frames are painted pixel by pixel with
// scissored clears and read back with plain GL as the reference.

#include "effects/JpegReference.h"
#include "render/gl/GL.h"
#include "support/GLOffscreenTarget.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include <tessaline/effects/Screenshot.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using Marvane::Tessaline::SDK::Engine::Screenshot;

// Opens the protected images and steps to the tests.
class ScreenshotProbe : public Screenshot {
public:
    using Screenshot::createBMP;
    using Screenshot::createJPG;
    using Screenshot::getImageData24Bit;
    using Screenshot::getImageData32Bit;
};

constexpr int kFrameSide = 16;

std::uint32_t readU32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t readU16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// A frame whose every pixel differs from its neighbours in each channel; `seed` tells frames apart.
RgbaImage patternFrame(int seed)
{
    RgbaImage frame(kFrameSide, kFrameSide);
    for (int y = 0; y < kFrameSide; ++y) {
        for (int x = 0; x < kFrameSide; ++x) {
            frame.set(x, y,
                      {static_cast<std::uint8_t>(10 + 15 * x + seed), static_cast<std::uint8_t>(250 - 13 * y),
                       static_cast<std::uint8_t>((7 * x + 31 * y + 3 * seed) % 256),
                       static_cast<std::uint8_t>(60 + 5 * x + 7 * y)});
        }
    }
    return frame;
}

class ScreenshotGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_target = std::make_unique<GLOffscreenTarget>(kFrameSide, kFrameSide);
        ASSERT_TRUE(m_target->complete());
        m_target->bind();
    }

    void TearDown() override
    {
        if (m_target != nullptr) {
            m_target->unbind();
            m_target.reset();
        }
        GLTest::TearDown();
    }

    // Paints the bound target and answers what it holds, read back with plain GL.
    RgbaImage paint(const RgbaImage& frame)
    {
        glEnable(GL_SCISSOR_TEST);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const RgbaColor c = frame.at(x, y);
                glScissor(x, y, 1, 1);
                glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        const RgbaImage painted = m_target->readColor();
        EXPECT_TRUE(imagesMatch(frame, painted, 0));
        return painted;
    }

    // Checks every byte of a w x h capture of `frame` (the lower-left w x h pixels): the BMP
    // headers, the BMP and 24-bit rows bottom-up in B, G, R with zero padding, the 32-bit image
    // top-down in B, G, R, A.
    static void expectImagesOf(const RgbaImage& frame, ScreenshotProbe& shot, int w, int h, int stride,
                               int fileSize)
    {
        ASSERT_EQ(shot.getBMPSize(), fileSize);
        const unsigned char* bmp = shot.getBMPData();
        ASSERT_NE(bmp, nullptr);
        struct Field {
            int offset;
            int size;
            std::uint32_t value;
        };
        const Field fields[] = {
            {0, 2, 0x4D42u}, // "BM"
            {2, 4, static_cast<std::uint32_t>(fileSize)},
            {6, 2, 0},
            {8, 2, 0},
            {10, 4, 54},
            {14, 4, 40},
            {18, 4, static_cast<std::uint32_t>(w)},
            {22, 4, static_cast<std::uint32_t>(h)},
            {26, 2, 1},
            {28, 2, 24},
            {30, 4, 0},
            {34, 4, 0},
            {38, 4, 3780},
            {42, 4, 3780},
            {46, 4, 0},
            {50, 4, 0},
        };
        for (const Field& field : fields) {
            const std::uint32_t got =
                field.size == 2 ? readU16(bmp + field.offset) : readU32(bmp + field.offset);
            EXPECT_EQ(got, field.value) << "BMP header field at offset " << field.offset;
        }
        ASSERT_EQ(54 + stride * h, fileSize);

        const unsigned char* pixels24 = shot.getImageData24Bit();
        const unsigned char* pixels32 = shot.getImageData32Bit();
        ASSERT_NE(pixels24, nullptr);
        ASSERT_NE(pixels32, nullptr);
        EXPECT_EQ(std::memcmp(pixels24, bmp + 54, static_cast<std::size_t>(stride) * h), 0)
            << "the BMP pixels are the 24-bit rows as they stand";
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = bmp + 54 + y * stride; // bottom row first
            for (int x = 0; x < w; ++x) {
                const RgbaColor c = frame.at(x, y);
                const unsigned char* p24 = row + x * 3;
                EXPECT_EQ((std::vector<int>{p24[0], p24[1], p24[2]}), (std::vector<int>{c.b, c.g, c.r}))
                    << "BMP pixel " << x << " of row " << y << " from the bottom";
                const unsigned char* p32 = pixels32 + ((h - 1 - y) * w + x) * 4; // top row first
                EXPECT_EQ((std::vector<int>{p32[0], p32[1], p32[2], p32[3]}),
                          (std::vector<int>{c.b, c.g, c.r, c.a}))
                    << "32-bit pixel " << x << " of row " << (h - 1 - y) << " from the top";
            }
            for (int pad = w * 3; pad < stride; ++pad) {
                EXPECT_EQ(row[pad], 0) << "padding byte " << pad << " of row " << y;
            }
        }
    }

    std::unique_ptr<GLOffscreenTarget> m_target;
};

TEST_F(ScreenshotGLTest, OnePixelRedFrameGivesA58ByteBmp)
{
    RgbaImage frame(kFrameSide, kFrameSide, {0, 0, 0, 255});
    frame.set(0, 0, {255, 0, 0, 200});
    paint(frame);
    ScreenshotProbe shot;
    ASSERT_TRUE(shot.capture(1, 1));
    ASSERT_EQ(shot.getBMPSize(), 58);
    const std::vector<unsigned char> pixelBytes(shot.getBMPData() + 54, shot.getBMPData() + 58);
    EXPECT_EQ(pixelBytes, (std::vector<unsigned char>{0x00, 0x00, 0xFF, 0x00}));
    const std::vector<unsigned char> image32(shot.getImageData32Bit(), shot.getImageData32Bit() + 4);
    EXPECT_EQ(image32, (std::vector<unsigned char>{0x00, 0x00, 0xFF, 200}));
    const std::vector<unsigned char> header(shot.getBMPData(), shot.getBMPData() + 6);
    EXPECT_EQ(header, (std::vector<unsigned char>{'B', 'M', 58, 0, 0, 0}));
}

struct LayoutCase {
    int width;
    int height;
    int stride;
    int fileSize;
};

class ScreenshotLayoutGLTest : public ScreenshotGLTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ScreenshotLayoutGLTest, ImagesFollowTheLowerLeftOfTheFrame)
{
    const LayoutCase layout = GetParam();
    const RgbaImage frame = paint(patternFrame(0));
    ScreenshotProbe shot;
    ASSERT_TRUE(shot.capture(layout.width, layout.height));
    expectImagesOf(frame, shot, layout.width, layout.height, layout.stride, layout.fileSize);
}

// 3 x 2: three bytes of padding per row; width 5: one; 4: none; odd heights keep a middle row.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreenshotLayoutGLTest,
                         ::testing::Values(LayoutCase{3, 2, 12, 78}, LayoutCase{5, 1, 16, 70},
                                           LayoutCase{5, 3, 16, 102}, LayoutCase{1, 3, 4, 66},
                                           LayoutCase{4, 4, 12, 102}, LayoutCase{16, 16, 48, 822}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(ScreenshotGLTest, JpegIsUprightWithQuality100Tables)
{
    struct Case {
        int width;
        int height;
    };
    // Grey rows (no chroma, so nothing is lost to subsampling), brightest at the top of the
    // frame; the capture is smaller than the frame, so only its own rows may appear.
    for (const Case c : {Case{3, 2}, Case{7, 5}, Case{16, 16}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        RgbaImage frame(kFrameSide, kFrameSide);
        for (int y = 0; y < kFrameSide; ++y) {
            const auto grey = static_cast<std::uint8_t>(y < c.height ? 20 + 200 * y / c.height : 255);
            for (int x = 0; x < kFrameSide; ++x) {
                frame.set(x, y, {grey, grey, grey, 255});
            }
        }
        paint(frame);
        Screenshot shot;
        ASSERT_TRUE(shot.capture(c.width, c.height));
        const DecodedJpeg decoded =
            decodeJpeg(shot.getJPEGData(), static_cast<std::size_t>(shot.getJPEGSize()));
        ASSERT_TRUE(
            isQuality100Jpeg(shot.getJPEGData(), static_cast<std::size_t>(shot.getJPEGSize()), decoded));
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        ASSERT_EQ(decoded.components, 3);
        for (int row = 0; row < c.height; ++row) {
            const int expected = frame.at(0, c.height - 1 - row).r; // the JPEG's first row is the top
            for (int x = 0; x < c.width; ++x) {
                EXPECT_NEAR(decoded.channel(x, row, 1), expected, 3)
                    << "pixel " << x << " of JPEG row " << row;
            }
        }
    }
}

TEST_F(ScreenshotGLTest, JpegKeepsTheFrameColours)
{
    // Four flat 8 x 8 quadrants: red, green, blue, white from the top left; R and B swapped on
    // the way would show at once.
    RgbaImage frame(kFrameSide, kFrameSide);
    const RgbaColor topLeft{230, 20, 10, 255}, topRight{15, 210, 30, 255}, bottomLeft{20, 30, 240, 255},
        bottomRight{250, 250, 250, 255};
    for (int y = 0; y < kFrameSide; ++y) {
        for (int x = 0; x < kFrameSide; ++x) {
            const bool top = y >= 8;
            frame.set(x, y, top ? (x < 8 ? topLeft : topRight) : (x < 8 ? bottomLeft : bottomRight));
        }
    }
    paint(frame);
    Screenshot shot;
    ASSERT_TRUE(shot.capture(kFrameSide, kFrameSide));
    const DecodedJpeg decoded = decodeJpeg(shot.getJPEGData(), static_cast<std::size_t>(shot.getJPEGSize()));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const struct {
        int x;
        int row;
        RgbaColor colour;
    } samples[] = {{4, 4, topLeft}, {12, 4, topRight}, {4, 12, bottomLeft}, {12, 12, bottomRight}};
    for (const auto& s : samples) {
        EXPECT_NEAR(decoded.channel(s.x, s.row, 0), s.colour.r, 4) << s.x << ", " << s.row;
        EXPECT_NEAR(decoded.channel(s.x, s.row, 1), s.colour.g, 4) << s.x << ", " << s.row;
        EXPECT_NEAR(decoded.channel(s.x, s.row, 2), s.colour.b, 4) << s.x << ", " << s.row;
    }
}

TEST_F(ScreenshotGLTest, FreshScreenshotHoldsNoImage)
{
    const Screenshot shot;
    EXPECT_EQ(shot.getJPEGData(), nullptr);
    EXPECT_EQ(shot.getJPEGSize(), 0);
    EXPECT_EQ(shot.getBMPData(), nullptr);
    EXPECT_EQ(shot.getBMPSize(), 0);
}

TEST_F(ScreenshotGLTest, RefusedSizesLeaveThePreviousImages)
{
    const RgbaImage frame = paint(patternFrame(0));
    ScreenshotProbe shot;
    ASSERT_TRUE(shot.capture(3, 2));
    const unsigned char* jpeg = shot.getJPEGData();
    const unsigned char* bmp = shot.getBMPData();
    const std::vector<unsigned char> jpegBytes(jpeg, jpeg + shot.getJPEGSize());
    const int jpegSize = shot.getJPEGSize();

    const std::wstring tooSmall =
        L"Error --> Screenshot::capture(): expected a width and height of at least 1, got ";
    const std::wstring tooLarge = L"Error --> Screenshot::capture(): expected a size whose 32-bit image and "
                                  L"BMP file stay below 2^31 bytes, got ";
    struct Case {
        int width;
        int height;
        std::wstring log;
    };
    const Case cases[] = {
        {0, 10, tooSmall + L"0 x 10"},
        {10, -1, tooSmall + L"10 x -1"},
        {-4, -4, tooSmall + L"-4 x -4"},
        // The 32-bit image would be exactly 2^31 bytes.
        {65536, 8192, tooLarge + L"65536 x 8192"},
        {46341, 46341, tooLarge + L"46341 x 46341"},
        // 2^31 - 4 bytes of 32-bit image, but a BMP of 4 x (2^29 - 1) + 54 = 2^31 + 50 bytes.
        {1, 536870911, tooLarge + L"1 x 536870911"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        LogCapture log;
        EXPECT_FALSE(shot.capture(c.width, c.height));
        EXPECT_EQ(log.texts(), std::vector<std::wstring>{c.log});
        EXPECT_EQ(shot.getJPEGData(), jpeg);
        EXPECT_EQ(shot.getBMPData(), bmp);
        EXPECT_EQ(shot.getJPEGSize(), jpegSize);
        EXPECT_EQ(std::vector<unsigned char>(shot.getJPEGData(), shot.getJPEGData() + shot.getJPEGSize()),
                  jpegBytes);
        expectImagesOf(frame, shot, 3, 2, 12, 78);
    }
}

TEST_F(ScreenshotGLTest, SecondCaptureReplacesTheFirst)
{
    ScreenshotProbe shot;
    const RgbaImage first = paint(patternFrame(0));
    ASSERT_TRUE(shot.capture(4, 3));
    expectImagesOf(first, shot, 4, 3, 12, 90);

    const RgbaImage second = paint(patternFrame(40));
    ASSERT_TRUE(shot.capture(2, 5));
    expectImagesOf(second, shot, 2, 5, 8, 94);
    const DecodedJpeg decoded = decodeJpeg(shot.getJPEGData(), static_cast<std::size_t>(shot.getJPEGSize()));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 2);
    EXPECT_EQ(decoded.height, 5);
}

TEST_F(ScreenshotGLTest, CopiesOwnTheirImages)
{
    const RgbaImage frame = paint(patternFrame(0));
    ScreenshotProbe source;
    ASSERT_TRUE(source.capture(5, 3));

    auto expectSameImages = [](const ScreenshotProbe& copy, const ScreenshotProbe& original) {
        ASSERT_EQ(copy.getJPEGSize(), original.getJPEGSize());
        ASSERT_EQ(copy.getBMPSize(), original.getBMPSize());
        EXPECT_NE(copy.getJPEGData(), original.getJPEGData());
        EXPECT_NE(copy.getBMPData(), original.getBMPData());
        EXPECT_NE(copy.getImageData32Bit(), original.getImageData32Bit());
        EXPECT_NE(copy.getImageData24Bit(), original.getImageData24Bit());
        EXPECT_EQ(std::memcmp(copy.getJPEGData(), original.getJPEGData(), copy.getJPEGSize()), 0);
        EXPECT_EQ(std::memcmp(copy.getBMPData(), original.getBMPData(), copy.getBMPSize()), 0);
        EXPECT_EQ(std::memcmp(copy.getImageData32Bit(), original.getImageData32Bit(), 5 * 3 * 4), 0);
        EXPECT_EQ(std::memcmp(copy.getImageData24Bit(), original.getImageData24Bit(), 16 * 3), 0);
    };

    ScreenshotProbe constructed(source);
    expectSameImages(constructed, source);

    // Assignment over another capture frees that one's arrays (ASan reports a leak otherwise).
    ScreenshotProbe assigned;
    paint(patternFrame(90));
    ASSERT_TRUE(assigned.capture(2, 2));
    assigned = source;
    expectSameImages(assigned, source);

    // Assigning an empty screenshot empties the target.
    ScreenshotProbe emptied(source);
    emptied = ScreenshotProbe();
    EXPECT_EQ(emptied.getJPEGData(), nullptr);
    EXPECT_EQ(emptied.getBMPData(), nullptr);
    EXPECT_EQ(emptied.getImageData32Bit(), nullptr);
    EXPECT_EQ(emptied.getJPEGSize(), 0);
    EXPECT_EQ(emptied.getBMPSize(), 0);

    ScreenshotProbe& alias = assigned;
    assigned = alias;
    expectSameImages(assigned, source);

    // The copies outlive a new capture of the source.
    ASSERT_TRUE(source.capture(1, 1));
    expectImagesOf(frame, constructed, 5, 3, 16, 102);
    expectImagesOf(frame, assigned, 5, 3, 16, 102);
}

TEST_F(ScreenshotGLTest, LibjpegFailureKeepsTheBmp)
{
    // libjpeg refuses a side above 65,500 pixels; the BMP has no such limit. The frame covers only
    // the first 16 pixels of the read; the rest are outside it and undefined.
    const RgbaImage frame = paint(patternFrame(0));
    ScreenshotProbe shot;
    LogCapture log;
    EXPECT_FALSE(shot.capture(65501, 1));
    EXPECT_EQ(shot.getJPEGData(), nullptr);
    EXPECT_EQ(shot.getJPEGSize(), 0);
    const int stride = 196504; // 65501 x 3 = 196503 bytes, padded to 4
    ASSERT_EQ(shot.getBMPSize(), 54 + stride);
    for (int x = 0; x < kFrameSide; ++x) {
        const RgbaColor c = frame.at(x, 0);
        const unsigned char* p = shot.getBMPData() + 54 + x * 3;
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{c.b, c.g, c.r})) << "pixel " << x;
    }
    const std::vector<std::wstring> texts = log.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(L"Error --> Screenshot::createJPG(): libjpeg: ", 0), 0u) << texts[0];
}

TEST_F(ScreenshotGLTest, ReadsTightlyWhateverThePackStateIs)
{
    // A host may leave an alignment of 8 (which would pad 12-byte rows to 16), a row length,
    // skips and a pack buffer behind; the capture must still fill exactly its own arrays.
    const RgbaImage frame = paint(patternFrame(0));
    GLuint packBuffer = 0;
    glGenBuffers(1, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, 4096, nullptr, GL_STREAM_READ);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 32);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
    glPixelStorei(GL_PACK_SKIP_ROWS, 2);

    ScreenshotProbe shot;
    const bool captured = shot.capture(3, 5);

    GLint state[5] = {};
    glGetIntegerv(GL_PACK_ALIGNMENT, &state[0]);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &state[1]);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &state[2]);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &state[3]);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &state[4]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &packBuffer);
    EXPECT_NO_GL_ERROR();

    ASSERT_TRUE(captured);
    expectImagesOf(frame, shot, 3, 5, 12, 114);
    EXPECT_EQ((std::vector<GLint>(state, state + 5)),
              (std::vector<GLint>{8, 32, 3, 2, static_cast<GLint>(packBuffer)}))
        << "the host's pack state is restored";
}

TEST_F(ScreenshotGLTest, EncodingStepsRefuseAnOutputInUse)
{
    // The steps allocate their output; one that already holds an array is neither written into
    // nor lost.
    unsigned char pixels[12] = {};
    unsigned char existing[4] = {1, 2, 3, 4};
    ScreenshotProbe shot;
    LogCapture log;
    unsigned char* output = existing;
    EXPECT_EQ(shot.createJPG(pixels, 1, 1, output), 0);
    EXPECT_EQ(shot.createBMP(pixels, 1, 1, output), 0);
    EXPECT_EQ(output, existing);
    EXPECT_EQ((std::vector<unsigned char>(existing, existing + 4)), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(log.texts(),
              (std::vector<std::wstring>{
                  L"Error --> Screenshot::createJPG(): expected an empty output pointer, got a buffer",
                  L"Error --> Screenshot::createBMP(): expected an empty output pointer, got a buffer"}));
}

} // namespace
} // namespace tessaline::test
