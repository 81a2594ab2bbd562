/*
 * Runs buffers through Compression's zlib and JPEG functions and checks the results against zlib
 * itself or against known pixels. The inputs are built in memory: patterned or pseudo-random bytes
 * for zlib, and pictures that makeJpeg encodes with libjpeg for the decoders. The failure tests
 * mostly start from a valid stream, damage it, and expect false, an emptied output and, where
 * capacity is checked, little memory taken. A TempDir serves the tests in which the decoder reads
 * through a path instead of a buffer.
 */
#include "support/TempDir.h"

#include <utility/Compression.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using tessaline::test::TempDir;

// Each value fills 7 bytes and 13 values make a cycle, so the pattern repeats every 91 bytes:
// bytes 84 to 90 are 12 and byte 91 is 0 again. zlib shrinks such data strongly.
std::vector<unsigned char> compressible(std::size_t size)
{
    std::vector<unsigned char> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<unsigned char>((i / 7) % 13);
    }
    return data;
}

// The fixed seed gives the same bytes on every run, so a failing case can be repeated. zlib cannot
// shrink them, and their packed form comes out longer than the input.
std::vector<unsigned char> noise(std::size_t size)
{
    std::mt19937 random(1234);
    std::vector<unsigned char> data(size);
    for (auto& byte : data) {
        byte = static_cast<unsigned char>(random());
    }
    return data;
}

TEST(Compression, RoundTripRestoresTheBytes)
{
    for (const auto& original :
         {std::vector<unsigned char>{}, std::vector<unsigned char>{42}, compressible(100000), noise(70000)}) {
        std::vector<unsigned char> packed;
        ASSERT_TRUE(Compression::compress_buffer(original.data(), original.size(), packed));
        // The format is zlib's own, so zlib alone can read it back.
        uLongf plainSize = static_cast<uLongf>(original.size());
        // The spare byte gives uncompress a real address for the empty input, whose own buffer may
        // be null.
        std::vector<unsigned char> viaZlib(original.size() + 1);
        ASSERT_EQ(uncompress(viaZlib.data(), &plainSize, packed.data(), static_cast<uLong>(packed.size())),
                  Z_OK);
        EXPECT_EQ(plainSize, original.size());

        std::vector<unsigned char> unpacked;
        ASSERT_TRUE(Compression::decompress_buffer(packed.data(), packed.size(), original.size(), unpacked));
        EXPECT_EQ(unpacked, original);
    }
    std::vector<unsigned char> packed;
    // A stored, uncompressed stream would pass the round trip too. Here 1,048,576 bytes must pack
    // into fewer than 52,428, which needs real compression.
    const auto big = compressible(1 << 20);
    ASSERT_TRUE(Compression::compress_buffer(big.data(), big.size(), packed));
    EXPECT_LT(packed.size(), big.size() / 20);
}

TEST(Compression, DecompressionOfBadDataFailsWithinTheExpectedSize)
{
    const auto original = compressible(50000);
    std::vector<unsigned char> packed;
    ASSERT_TRUE(Compression::compress_buffer(original.data(), original.size(), packed));

    auto withFlippedByte = packed;
    // XOR with a non-zero value changes the byte whatever it was. The middle lies between the
    // two-byte zlib header and the checksum, so the damage hits the compressed data itself.
    withFlippedByte[withFlippedByte.size() / 2] ^= 0x5A;
    auto withTrailingBytes = packed;
    withTrailingBytes.push_back(0);
    // 64 MiB of zeros pack into about 64 KiB: a caller expecting 1,000 bytes must not get them.
    std::vector<unsigned char> bomb;
    const std::vector<unsigned char> zeros(64 << 20, 0);
    ASSERT_TRUE(Compression::compress_buffer(zeros.data(), zeros.size(), bomb));

    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        std::size_t expectedSize;
    };
    // The expected size is an exact demand: the intact 50,000-byte stream must fail for 49,999 and
    // for 50,001. Cutting 10 bytes takes the four-byte checksum and some data before it. No input
    // at all fails even with an expected size of 0, because an empty buffer still packs into a
    // stream with header and checksum.
    const std::vector<Case> cases = {
        {"truncated", std::vector<unsigned char>(packed.begin(), packed.end() - 10), original.size()},
        {"cut in half", std::vector<unsigned char>(packed.begin(), packed.begin() + packed.size() / 2),
         original.size()},
        {"damaged", withFlippedByte, original.size()},
        {"trailing bytes", withTrailingBytes, original.size()},
        {"more than expected", packed, original.size() - 1},
        {"less than expected", packed, original.size() + 1},
        {"not zlib", noise(4096), 4096},
        {"bomb", bomb, 1000},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out = {9, 9};
        EXPECT_FALSE(Compression::decompress_buffer(c.data.data(), c.data.size(), c.expectedSize, out))
            << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        // clear() keeps a vector's capacity, so this can show memory taken before the failure. For
        // the bomb the limit is 66,536 bytes, while its stream unpacks to 67,108,864.
        EXPECT_LE(out.capacity(), std::max<std::size_t>(c.expectedSize + 64 * 1024, 64 * 1024)) << c.what;
    }
}

// Writes an RGB JPEG with libjpeg at quality 100 without chroma subsampling, so the decoded pixels
// come back within a few units.
std::vector<unsigned char> makeJpeg(int width, int height, const std::vector<unsigned char>& rgb)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg reports errors through this handler, so it is set before jpeg_create_compress. The
    // standard handler ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes libjpeg allocate the output with malloc and enlarge it as
    // needed. The caller owns the result, hence the free below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality and
    // the sampling factors, so those are set afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // By default the colour channels are stored at half resolution, which would mix the colours of
    // neighbouring pixels.
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop. At width 16,
        // row 5 starts at byte 5 * 16 * 3 = 240.
        JSAMPROW row =
            const_cast<unsigned char*>(rgb.data()) + info.next_scanline * static_cast<std::size_t>(width) * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Four flat 8 x 8 blocks (red, green / blue, white) on a 16 x 16 image.
std::vector<unsigned char> quadrants()
{
    std::vector<unsigned char> rgb(16 * 16 * 3);
    const unsigned char colours[4][3] = {{220, 30, 20}, {20, 200, 40}, {30, 40, 210}, {250, 250, 250}};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Integer division picks the block: y = 3, x = 12 gives 0 * 2 + 1, green. The edges
            // fall on JPEG's own 8 x 8 block borders, so no block holds two colours.
            const auto* colour = colours[(y / 8) * 2 + (x / 8)];
            for (int c = 0; c < 3; ++c) {
                rgb[static_cast<std::size_t>((y * 16 + x) * 3 + c)] = colour[c];
            }
        }
    }
    return rgb;
}

// The size assertions come first because the loops index both buffers as 16 rows of 48 bytes. With
// flipped set, decoded row 0 is compared with source row 15.
void expectPixelsNear(const Image& image, const std::vector<unsigned char>& rgb, bool flipped)
{
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    ASSERT_EQ(image.channels, 3);
    ASSERT_EQ(image.data.size(), rgb.size());
    int worst = 0;
    for (int y = 0; y < 16; ++y) {
        const int sourceRow = flipped ? 15 - y : y;
        for (int i = 0; i < 16 * 3; ++i) {
            const int decoded = image.data[static_cast<std::size_t>(y * 48 + i)];
            const int expected = rgb[static_cast<std::size_t>(sourceRow * 48 + i)];
            worst = std::max(worst, std::abs(decoded - expected));
        }
    }
    EXPECT_LE(worst, 4);
}

TEST(Compression, JpegFileDecodesToItsPixels)
{
    TempDir dir;
    const auto rgb = quadrants();
    const auto jpeg = makeJpeg(16, 16, rgb);
    const auto path = dir.write("scan.thumbnail", std::string(jpeg.begin(), jpeg.end()));

    Image image;
    image.path = path.string();
    ASSERT_TRUE(Compression::decompressRGBImageFromJPEG(image, false));
    expectPixelsNear(image, rgb, false);

    Image flipped;
    flipped.path = path.string();
    ASSERT_TRUE(Compression::decompressRGBImageFromJPEG(flipped, true));
    expectPixelsNear(flipped, rgb, true);
}

// A tiny file whose frame header claims a huge image fails at its first damaged row: the pixels
// grow with the rows decoded, never to the claimed size. A large valid image still decodes, in
// both row orders.
TEST(Compression, AJpegClaimingAHugeImageFailsBeforeAllocatingItAndLargeOnesStillDecode)
{
    // 16 x 16 pixels patched to claim 8,000 x 8,000 (192 MB of RGB), within the pixel cap.
    auto claimed = makeJpeg(16, 16, quadrants());
    bool patched = false;
    for (std::size_t i = 0; i + 8 < claimed.size(); ++i) {
        if (claimed[i] == 0xFF && claimed[i + 1] == 0xC0) {
            // Height starts at i + 5 and width at i + 7, high byte first: 0x1F40 is 8,000. The
            // compressed data still covers only 16 x 16 pixels.
            claimed[i + 5] = 0x1F;
            claimed[i + 6] = 0x40;
            claimed[i + 7] = 0x1F;
            claimed[i + 8] = 0x40;
            patched = true;
            break;
        }
    }
    // Without this, an encoder that wrote a different frame marker would leave the file valid and
    // unpatched.
    ASSERT_TRUE(patched);
    ASSERT_LT(claimed.size(), 2000u);
    Image image;
    EXPECT_FALSE(Compression::decompressRGBImageFromJPEGBuffer(claimed.data(), claimed.size(), image, false));
    EXPECT_TRUE(image.data.empty());
    // The pixel buffer only grows during a decode: its capacity is its peak, far below the
    // 192 MB claimed (a few of the 24,000-byte rows).
    EXPECT_LT(image.data.capacity(), 1u << 20);

    constexpr int kWidth = 1500;
    constexpr int kHeight = 1000;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
            // Smooth gradients, which JPEG keeps within a few units.
            p[0] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
            // Green runs from 0 in the top row to 255 at y = 999, so it is the channel that
            // exposes a wrong row order.
            p[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
            p[2] = static_cast<unsigned char>(128);
        }
    }
    const auto large = makeJpeg(kWidth, kHeight, rgb);
    for (const bool flipped : {false, true}) {
        Image decoded;
        ASSERT_TRUE(
            Compression::decompressRGBImageFromJPEGBuffer(large.data(), large.size(), decoded, flipped));
        ASSERT_EQ(decoded.width, kWidth);
        ASSERT_EQ(decoded.height, kHeight);
        ASSERT_EQ(decoded.data.size(), rgb.size());
        int worst = 0;
        for (int y = 0; y < kHeight; y += 7) {
            const int source = flipped ? kHeight - 1 - y : y;
            for (int i = 0; i < kWidth * 3; ++i) {
                const int got =
                    decoded.data[static_cast<std::size_t>(y) * kWidth * 3 + static_cast<std::size_t>(i)];
                const int want =
                    rgb[static_cast<std::size_t>(source) * kWidth * 3 + static_cast<std::size_t>(i)];
                worst = std::max(worst, std::abs(got - want));
            }
        }
        EXPECT_LE(worst, 4) << flipped;
    }
}

TEST(Compression, DamagedOrMissingJpegFailsCleanly)
{
    TempDir dir;
    const auto jpeg = makeJpeg(16, 16, quadrants());
    auto huge = jpeg;
    // The baseline frame header (FF C0, length, precision) holds height and width: claim
    // 65,000 x 65,000 pixels.
    for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
        // 0xFDE8 is 65,000. If the marker were not found, huge would stay a valid JPEG and its
        // case would fail by decoding.
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFD;
            huge[i + 6] = 0xE8;
            huge[i + 7] = 0xFD;
            huge[i + 8] = 0xE8;
            break;
        }
    }
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"truncated", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"header only", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 20)},
        {"not a jpeg", noise(2000)},
        {"too large", huge},
    };
    for (const Case& c : cases) {
        Image image;
        // Stale pixels and a stale width show that a failed decode resets the image.
        image.data = {1, 2, 3};
        image.width = 7;
        EXPECT_FALSE(
            Compression::decompressRGBImageFromJPEGBuffer(c.bytes.data(), c.bytes.size(), image, false))
            << c.what;
        EXPECT_TRUE(image.data.empty()) << c.what;
        EXPECT_EQ(image.width, 0) << c.what;
        image.path =
            dir.write(std::string(c.what) + ".jpg", std::string(c.bytes.begin(), c.bytes.end())).string();
        EXPECT_FALSE(Compression::decompressRGBImageFromJPEG(image, false)) << c.what;
    }
    Image missing;
    missing.path = dir.file("missing.thumbnail").string();
    EXPECT_FALSE(Compression::decompressRGBImageFromJPEG(missing, false));
}

} // namespace
