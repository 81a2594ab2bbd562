// Point-sampled reduction of occluder textures and their greyscale PNG files, decoded again with
// the PNG library itself.

#include "support/TempDir.h"
#include <tessaline/project/OccluderTexture.h>
#include <tessaline/project/png_exception.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

using namespace Marvane::Tessaline::SDK::Engine;

OccluderTexture counting(int width, int height)
{
    OccluderTexture texture;
    texture.width = width;
    texture.height = height;
    for (int i = 0; i < width * height; ++i) {
        texture.pixels.push_back(static_cast<std::uint8_t>(i));
    }
    return texture;
}

struct DecodedPng {
    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = -1;
    std::vector<std::vector<std::uint8_t>> rows;
};

// Reads the whole file with the PNG library's simplified reader, plus its header fields.
DecodedPng decode(const std::filesystem::path& path)
{
    DecodedPng result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return result;
    }
    result.width = image.width;
    result.height = image.height;
    result.colourType = (image.format & PNG_FORMAT_FLAG_COLOR) != 0 ? 2 : 0;
    result.bitDepth = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0 ? 16 : 8;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) == 0) {
        return result;
    }
    for (png_uint_32 y = 0; y < result.height; ++y) {
        result.rows.emplace_back(buffer.begin() + std::ptrdiff_t(y * result.width),
                                 buffer.begin() + std::ptrdiff_t((y + 1) * result.width));
    }
    result.ok = true;
    return result;
}

TEST(OccluderTexture, ScaleDownKeepsTheFirstByteOfEveryBlock)
{
    OccluderTexture texture = counting(4, 4);
    ASSERT_TRUE(texture.scaleDown(2, 2));
    EXPECT_EQ(texture.width, 2);
    EXPECT_EQ(texture.height, 2);
    EXPECT_EQ(texture.pixels, (std::vector<std::uint8_t>{0, 2, 8, 10}));

    OccluderTexture wide = counting(8, 2);
    ASSERT_TRUE(wide.scaleDown(2, 1));
    EXPECT_EQ(wide.pixels, (std::vector<std::uint8_t>{0, 4}));
    ASSERT_TRUE(wide.scaleDown(2, 1));
    EXPECT_EQ(wide.pixels, (std::vector<std::uint8_t>{0, 4}));
}

TEST(OccluderTexture, ScaleDownRefusesSizesItCannotSample)
{
    struct Case {
        int width;
        int height;
        int newWidth;
        int newHeight;
    };
    const Case cases[] = {
        {4, 4, 3, 2},                // not a power of two
        {4, 4, 0, 2},                // zero: the step would be undefined
        {4, 4, 2, -2}, {4, 4, 8, 4}, // larger than now
        {6, 4, 4, 2},                // does not divide the width
        {12, 4, 8, 4},
    };
    for (const Case& c : cases) {
        OccluderTexture texture = counting(c.width, c.height);
        const std::vector<std::uint8_t> before = texture.pixels;
        EXPECT_FALSE(texture.scaleDown(c.newWidth, c.newHeight))
            << c.width << "x" << c.height << " to " << c.newWidth << "x" << c.newHeight;
        EXPECT_EQ(texture.width, c.width);
        EXPECT_EQ(texture.height, c.height);
        EXPECT_EQ(texture.pixels, before);
    }
    OccluderTexture shortOfBytes = counting(4, 4);
    shortOfBytes.pixels.resize(5);
    EXPECT_FALSE(shortOfBytes.scaleDown(2, 2));
}

TEST(OccluderTexture, WritesAGreyscalePngWithTheTexturesRows)
{
    const TempDir dir;
    OccluderTexture texture = counting(3, 2);
    texture.pixels[5] = 255;
    // The wide path is written as UTF-8 on disk.
    ASSERT_TRUE(texture.writeToPngFile(dir.path().wstring() + L"/mask-\u00e9.png"));
    const std::filesystem::path path = dir.path() / "mask-\xc3\xa9.png";
    const DecodedPng png = decode(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, 0);
    ASSERT_EQ(png.rows.size(), 2u);
    EXPECT_EQ(png.rows[0], (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(png.rows[1], (std::vector<std::uint8_t>{3, 4, 255}));

    // The header says grey, 8 bits, not interlaced.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char head[29] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, file), sizeof head);
    std::fclose(file);
    EXPECT_EQ(head[24], 8); // bit depth
    EXPECT_EQ(head[25], 0); // colour type grey
    EXPECT_EQ(head[28], 0); // no interlacing
}

TEST(OccluderTexture, WriteFailsWithoutAFolderAndThrowsOnLibraryErrors)
{
    const TempDir dir;
    OccluderTexture texture = counting(3, 2);
    EXPECT_FALSE(texture.writeToPngFile((dir.path() / "missing" / "mask.png").wstring()));

    // Bytes that do not match the size are never handed to the library.
    OccluderTexture shortOfBytes = counting(3, 2);
    shortOfBytes.pixels.pop_back();
    EXPECT_FALSE(shortOfBytes.writeToPngFile((dir.path() / "short.png").wstring()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "short.png"));

    // A 0-wide image is an error of the PNG library: it reaches the caller, and no file stays.
    for (const auto& [width, height] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-3, -2}}) {
        OccluderTexture empty;
        empty.width = width;
        empty.height = height;
        const std::filesystem::path path = dir.path() / "empty.png";
        EXPECT_THROW(empty.writeToPngFile(path.wstring()), png_exception) << width << "x" << height;
        EXPECT_FALSE(std::filesystem::exists(path)) << width << "x" << height;
    }
}

} // namespace
} // namespace tessaline::test
