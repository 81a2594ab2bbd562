#pragma once

// An image in memory: one block of pixels holding every mip level of every slice of a 1-D, 2-D,
// 3-D, cube-map or array image in one of the pixel formats 0 to 50, with an optional block of
// extra bytes and a name. Textures are loaded from it and read back into it.
//
// Layout of the block: slices one after the other; within a slice, levels from 0 (largest) up;
// within a level of a cube map (depth 0), the six faces one after the other; within a face or
// level, rows from the first row, no padding. Level L measures max(1, width >> L) x
// max(1, height >> L) x max(1, depth >> L), a cube's depth counting as 1.
//
// Pixel-format codes (channels, bytes per pixel):
//   0 none; 1-4 one to four 8-bit unsigned normalised channels; 5-8 one to four 16-bit unsigned
//   normalised channels; 17-20 one to four half floats; 21-24 one to four 32-bit floats;
//   41 RGBE8 (bytes R, G, B and a shared exponent); 42 RGB9E5 (one 32-bit word); 43 packed
//   three-channel float; 44 packed 5-6-5; 45 packed 4-4-4-4; 46 packed 10-10-10-2 (one 32-bit
//   word, red in bits 22-31, green 12-21, blue 2-11, alpha 0-1); 47 16-bit depth; 48 24-bit
//   depth; 49 depth 24 and stencil 8; 50 one 32-bit float. Codes 9-16 and 25-40 are reserved
//   layouts of known size: they may be created and copied, and every operation that would read
//   their channels refuses them.
//
// Sizes are bytes in int: an image whose block would exceed the int range is refused. Refusals
// leave the image as it was and answer false (or null); where the caller broke a precondition
// (an unknown code, a negative size, a channel that does not exist) one line
// "ekImage::method(): expected X, got Y" goes to the shared log. No operation throws.

#include <tessaline/Export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekImage {
public:
    // No pixels, no extra data, an empty name, every number 0.
    ekImage();
    // Deep copy of the dimensions, mip count, slice count, format, name, pixels and extra data.
    ekImage(const ekImage& other);
    ekImage(ekImage&& other) noexcept;
    // Releases this image's blocks, then copies as the copy constructor; assigning an image to
    // itself changes nothing.
    ekImage& operator=(const ekImage& other);
    ekImage& operator=(ekImage&& other) noexcept;
    ~ekImage();

    // Stores the six values and allocates getMipMappedSize(0, mipCount) x arraySize bytes, left
    // uninitialised, releasing the previous pixels (the extra data stays). Answers the block, or
    // null for an unknown code, a negative value or a size beyond the int range.
    unsigned char* create(int format, int width, int height, int depth, int mipCount, int arraySize);
    // Releases the pixels and the extra data; the dimensions stay.
    void free();
    // Releases the pixels and the extra data and sets every number to 0; the name stays.
    void clear();
    // Releases the pixels and the extra data and describes the given block as one slice of the
    // given format and dimensions. With adopt the image takes the block as its own (it must come
    // from new unsigned char[] and hold getMipMappedSize(0, mipCount) bytes); otherwise that many
    // bytes are copied from it. A null block leaves the image without pixels. Refused arguments
    // leave the image as it was; an adopted block is then deleted, since its owner gave it away.
    void loadFromMemory(void* pixels, int format, int width, int height, int depth, int mipCount, bool adopt);

    // The block (null when there is none).
    unsigned char* getPixels();
    const unsigned char* getPixels() const;
    // Level `level` of slice 0; null for a level outside 0 .. mipCount - 1 or when the level does
    // not lie within the block.
    unsigned char* getPixels(int level);
    const unsigned char* getPixels(int level) const;
    // Level `level` of slice `slice`; null likewise for a slice outside 0 .. arraySize - 1.
    unsigned char* getPixels(int level, int slice);
    const unsigned char* getPixels(int level, int slice) const;

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    int getDepth() const { return m_depth; }
    // The dimension at a level: the field shifted right by level, at least 1; 0 for a negative
    // level.
    int getWidth(int level) const;
    int getHeight(int level) const;
    int getDepth(int level) const;
    int getMipMapCount() const { return m_mipCount; }
    int getArraySize() const { return m_arraySize; }
    int getFormat() const { return m_format; }
    // Stores the code; the pixels are not touched.
    void setFormat(int format) { m_format = format; }

    void* getExtraData() const { return m_extraData.get(); }
    int getExtraDataBytes() const { return m_extraDataBytes; }
    // The image owns data from now on (it must come from new unsigned char[]) and deletes the
    // previous extra block. A negative size is refused (the block is deleted, the old one kept);
    // null data stores no block and a size of 0.
    void setExtraData(void* data, int bytes);

    const std::wstring& getName() const { return m_name; }
    void setName(const std::wstring& name) { m_name = name; }

    // floor(log2(max(width, height, depth))) + 1, or 0 when that maximum is below 1.
    int getMipMapCountFromDimensions() const;
    // Bytes of `levels` consecutive levels from `firstLevel`, stopping after a 1 x 1 x 1 level,
    // in `format` or, for 0, the image's own format; six times that for a cube map. 0 for
    // negative arguments or an unknown code, -1 when the size exceeds the int range.
    int getMipMappedSize(int firstLevel, int levels, int format = 0) const;
    // Bytes of one 2-D slice of a level: max(1, height >> level) x max(1, width >> level) x bytes
    // per pixel (format 0: the image's own); 0 for a negative level, -1 beyond the int range.
    int getSliceSize(int level, int format = 0) const;
    // As getMipMappedSize without the bytes per pixel (cube faces count).
    int getPixelCount(int firstLevel, int levels) const;

    // Depth 1 and height 1.
    bool is1D() const { return m_depth == 1 && m_height == 1; }
    // Depth 1 and height at least 2.
    bool is2D() const { return m_depth == 1 && m_height >= 2; }
    bool is3D() const { return m_depth > 1; }
    bool isCube() const { return m_depth == 0; }
    bool isArray() const { return m_arraySize > 1; }

    // Whether the name, taken as a path, exists.
    bool imageNameIsFilePath() const;

    // Exchanges two channels in every pixel of every level and slice. Refused for codes above
    // 40, reserved codes and channel indices outside the format's channels. An image without
    // pixels stays as it is (true).
    bool swap(int channelA, int channelB);
    // Rewrites every pixel in another format; the same code answers true at once. Code 41
    // decodes to 23 and 24 only; otherwise sources are codes 1-8 and 17-24 and targets codes 1-8,
    // 17-24, 41, 42 and 46. 3 to 4 copies the bytes and sets alpha to 255; other pairs go through
    // red, green, blue, alpha floats: a source without alpha gives alpha 1, one- and two-channel
    // formats are luminance (and alpha), a one-channel target gets 0.3 R + 0.59 G + 0.11 B,
    // integer channels are clamped to [0, 1], scaled and rounded half up. An image without
    // pixels takes the new code. Any other pair answers false and changes nothing.
    bool convert(int newFormat);
    // Fills levels 1 and above of every slice and face from level 0 with a 2 x 2 x 2 box filter,
    // making min(getMipMapCountFromDimensions(), maxLevels) levels. Refused unless width, height
    // and depth (but for a cube's 0) are powers of two, the image has level 0 and maxLevels is
    // at least 1. Codes 41 and above get their levels allocated, zeroed where new, not filtered.
    bool createMipMaps(int maxLevels);
    // Resamples level 0 of a single-slice 2-D image to newWidth x newHeight by nearest neighbour;
    // the result has one level. Refused for other images, codes above 40 and reserved codes.
    bool resize(int newWidth, int newHeight);

private:
    // Bytes and pixels of a run of levels, in 64 bits (saturating far above the int range).
    std::int64_t runPixels(int firstLevel, int levels) const;
    std::int64_t runBytes(int firstLevel, int levels, int format) const;
    // Offset of a level within a slice, or -1 when the level or slice is outside the image or
    // its bytes are not all within the block.
    std::int64_t levelOffset(int level, int slice) const;
    void releaseBlocks();

    struct ArrayDeleter {
        void operator()(unsigned char* block) const { delete[] block; }
    };
    using Block = std::unique_ptr<unsigned char, ArrayDeleter>;

    Block m_pixels;
    // Bytes of m_pixels: what create, loadFromMemory or an operation allocated for the format of
    // the time. setFormat can make the format need more; every operation checks against this.
    std::int64_t m_pixelBytes = 0;
    int m_width = 0;
    int m_height = 0;
    // 0 marks a cube map, 1 a 1-D or 2-D image, 2 or more a 3-D image.
    int m_depth = 0;
    int m_mipCount = 0;
    int m_arraySize = 0;
    int m_format = 0;
    int m_extraDataBytes = 0;
    Block m_extraData;
    std::wstring m_name;
};

} // namespace Marvane::Tessaline::SDK::Engine
