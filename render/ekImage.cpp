/*
 * Holds an image as one owned block of pixels with its sizes, level count, slice count and format
 * code, and creates, copies, converts, filters and resamples it. The block is laid out slice by
 * slice, each slice with its levels from largest to smallest; a depth of 0 marks a cube map with
 * six faces in each level. Byte sizes come from saturating arithmetic, so an oversized request can
 * be refused before anything is allocated. The methods create, loadFromMemory, convert,
 * createMipMaps and resize check their input and obtain any new block before replacing the old
 * one, so a refusal leaves the image unchanged.
 */
#include "render/internal/BoxFilter.h"
#include "render/internal/PixelConversion.h"
#include "render/internal/PixelFormats.h"
#include <tessaline/render/ekImage.h>

#include <common/QBString.h>
#include <utility/Filesystem.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr std::int64_t kIntMax = INT_MAX;
// Sizes saturate here, far above the int range and far below overflow of the sums made of them.
constexpr std::int64_t kSaturated = std::int64_t{1} << 60;

// Both factors must be 0 or more. Dividing the cap by b tests for overflow without causing it: for
// 2^40 x 2^30 the quotient is 2^30, which a exceeds, so the result is the cap, 2^60.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0) {
        return 0;
    }
    return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

// Operands of at most 2^60 each sum to at most 2^61, which still fits before the cap is applied.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    return std::min(a + b, kSaturated);
}

// A dimension at a level: shifted right by the level, at least 1 (dimensions are never negative).
int levelDimension(int value, int level)
{
    // Shifting an int by its full width or more is undefined, and no non-negative int has a bit
    // left after 31 shifts, so those levels go straight to 0 and are raised to 1. A width of 5
    // gives 5, 2, 1, 1 for levels 0 to 3.
    return std::max(1, level >= 31 ? 0 : value >> level);
}

// Pixels of `levels` consecutive levels from `firstLevel`, stopping after a 1 x 1 x 1 level; a
// cube map (depth 0) counts one layer per face and six faces per level.
std::int64_t levelRunPixels(int width, int height, int depth, int firstLevel, int levels)
{
    if (firstLevel < 0 || levels <= 0) {
        return 0;
    }
    std::int64_t w = levelDimension(width, firstLevel);
    std::int64_t h = levelDimension(height, firstLevel);
    std::int64_t d = depth == 0 ? 1 : levelDimension(depth, firstLevel);
    std::int64_t total = 0;
    // For 8 x 4 x 1 and four levels this adds 32 + 8 + 2 + 1 = 43 pixels. Asking for more levels
    // gives 43 too, because the loop stops after the 1 x 1 x 1 level.
    for (int added = 0; added < levels; ++added) {
        total = saturatingAdd(total, saturatingMultiply(saturatingMultiply(w, h), d));
        if (w == 1 && h == 1 && d == 1) {
            break;
        }
        w = std::max<std::int64_t>(1, w / 2);
        h = std::max<std::int64_t>(1, h / 2);
        d = std::max<std::int64_t>(1, d / 2);
    }
    // A 4 x 4 cube map with three levels has 21 pixels per face, so 126 in all.
    return depth == 0 ? saturatingMultiply(total, 6) : total;
}

// A size beyond the int range is reported as -1, so callers of the int getters must test for it.
int toIntSize(std::int64_t bytes)
{
    return bytes > kIntMax ? -1 : static_cast<int>(bytes);
}

// A power of two has a single bit set, which value - 1 clears: 8 & 7 is 0, but 6 & 5 is 4.
bool isPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out of
// room. to_chars writes no terminator, hence the explicit end pointer.
std::string decimal(std::int64_t value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// A saturated size has lost its exact value, so only a lower bound is printed.
std::string byteCount(std::int64_t bytes)
{
    return bytes >= kSaturated ? "more than " + decimal(kSaturated) + " bytes" : decimal(bytes) + " bytes";
}

void logExpected(const char* method, const std::string& expected, const std::string& got)
{
    QBLog::getLogFile()->addMessage(
        QBString(std::string("Error --> ekImage::") + method + "(): expected " + expected + ", got " + got),
        false);
}

void logUnknownCode(const char* method, int code)
{
    logExpected(method, "a pixel-format code from 0 to " + decimal(kPixelFormatCount - 1), decimal(code));
}

void logBlockTooSmall(const char* method, std::int64_t needed, std::int64_t held)
{
    logExpected(method, "a pixel block of at least " + byteCount(needed), byteCount(held));
}

void logTooLarge(const char* method, std::int64_t bytes)
{
    logExpected(method, "at most " + decimal(kIntMax) + " bytes of pixels", byteCount(bytes));
}

// std::less orders pointers into unrelated blocks consistently, which the built-in < does not
// promise. The range is half-open: the address just past the block is outside, and a block of 0
// bytes contains nothing, not even its own start.
bool isPointerWithin(const unsigned char* pointer, const unsigned char* begin, std::int64_t bytes)
{
    if (begin == nullptr || pointer == nullptr) {
        return false;
    }
    const std::less<const unsigned char*> before;
    return !before(pointer, begin) && before(pointer, begin + bytes);
}

// One row of a nearest-neighbour resample: destination pixel x copies source pixel
// trunc(x x step); a source index past the row leaves the destination pixel as it is.
template <std::size_t PixelBytes>
void resampleRowOf(std::size_t pixelBytes, const unsigned char* sourceRow, int sourceWidth, float step,
                   unsigned char* row, int width)
{
    // A size known at compile time turns each copy into a plain load and store.
    const std::size_t bytes = PixelBytes != 0 ? PixelBytes : pixelBytes;
    for (int x = 0; x < width; ++x) {
        // Going from 4 to 8 pixels the step is 0.5, so destination pixel 3 gives 1.5 and copies
        // source pixel 1. Going from 4 to 2 the step is 2 and pixel 1 copies source pixel 2.
        const auto sourceX = static_cast<std::int64_t>(static_cast<float>(x) * step);
        if (sourceX >= sourceWidth) {
            continue;
        }
        std::memcpy(row + static_cast<std::size_t>(x) * bytes,
                    sourceRow + static_cast<std::size_t>(sourceX) * bytes, bytes);
    }
}

// Picks a fixed-size copy loop for the listed pixel sizes; other sizes use the variant with 0,
// which reads the size at run time.
void resampleRow(std::size_t pixelBytes, const unsigned char* sourceRow, int sourceWidth, float step,
                 unsigned char* row, int width)
{
    switch (pixelBytes) {
    case 1:
        return resampleRowOf<1>(pixelBytes, sourceRow, sourceWidth, step, row, width);
    case 2:
        return resampleRowOf<2>(pixelBytes, sourceRow, sourceWidth, step, row, width);
    case 4:
        return resampleRowOf<4>(pixelBytes, sourceRow, sourceWidth, step, row, width);
    case 8:
        return resampleRowOf<8>(pixelBytes, sourceRow, sourceWidth, step, row, width);
    case 16:
        return resampleRowOf<16>(pixelBytes, sourceRow, sourceWidth, step, row, width);
    default:
        return resampleRowOf<0>(pixelBytes, sourceRow, sourceWidth, step, row, width);
    }
}

// A new block of `bytes` (at most the int range), zeroed or not; null, with a log line, when
// the memory cannot be had.
template <typename Block>
Block allocateBlock(std::int64_t bytes, bool zeroed, const char* method)
{
    try {
        const auto size = static_cast<std::size_t>(bytes);
        return Block(zeroed ? new unsigned char[size]() : new unsigned char[size]);
    } catch (const std::bad_alloc&) {
        logExpected(method, "memory for " + byteCount(bytes), "an allocation failure");
        return Block();
    }
}

} // namespace

ekImage::ekImage() = default;

// Copies both blocks deeply. If memory runs out, the copy keeps the sizes, format and name but
// lacks the block that failed, so getPixels() may be null on an image with nonzero dimensions.
ekImage::ekImage(const ekImage& other)
    : m_width(other.m_width), m_height(other.m_height), m_depth(other.m_depth), m_mipCount(other.m_mipCount),
      m_arraySize(other.m_arraySize), m_format(other.m_format), m_name(other.m_name)
{
    if (other.m_pixels) {
        m_pixels = allocateBlock<Block>(other.m_pixelBytes, false, "ekImage");
        if (m_pixels) {
            std::memcpy(m_pixels.get(), other.m_pixels.get(), static_cast<std::size_t>(other.m_pixelBytes));
            m_pixelBytes = other.m_pixelBytes;
        }
    }
    if (other.m_extraData && other.m_extraDataBytes > 0) {
        m_extraData = allocateBlock<Block>(other.m_extraDataBytes, false, "ekImage");
        if (m_extraData) {
            std::memcpy(m_extraData.get(), other.m_extraData.get(),
                        static_cast<std::size_t>(other.m_extraDataBytes));
            m_extraDataBytes = other.m_extraDataBytes;
        }
    }
}

// Ownership of both blocks passes over, and the source's sizes are zeroed so that they no longer
// describe memory it has given up.
ekImage::ekImage(ekImage&& other) noexcept
    : m_pixels(std::move(other.m_pixels)), m_pixelBytes(std::exchange(other.m_pixelBytes, 0)),
      m_width(std::exchange(other.m_width, 0)), m_height(std::exchange(other.m_height, 0)),
      m_depth(std::exchange(other.m_depth, 0)), m_mipCount(std::exchange(other.m_mipCount, 0)),
      m_arraySize(std::exchange(other.m_arraySize, 0)), m_format(std::exchange(other.m_format, 0)),
      m_extraDataBytes(std::exchange(other.m_extraDataBytes, 0)), m_extraData(std::move(other.m_extraData)),
      m_name(std::move(other.m_name))
{
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    other.m_name.clear();
}

ekImage& ekImage::operator=(const ekImage& other)
{
    if (this != &other) {
        // The copy is made before anything of this image goes, so an image assigned from a
        // part of itself (or a failed copy) never reads freed bytes.
        ekImage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Without the self check, moving an image onto itself would end with clear() wiping its own name.
ekImage& ekImage::operator=(ekImage&& other) noexcept
{
    if (this != &other) {
        m_pixels = std::move(other.m_pixels);
        m_pixelBytes = std::exchange(other.m_pixelBytes, 0);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_depth = std::exchange(other.m_depth, 0);
        m_mipCount = std::exchange(other.m_mipCount, 0);
        m_arraySize = std::exchange(other.m_arraySize, 0);
        m_format = std::exchange(other.m_format, 0);
        m_extraDataBytes = std::exchange(other.m_extraDataBytes, 0);
        m_extraData = std::move(other.m_extraData);
        m_name = std::move(other.m_name);
        other.m_name.clear();
    }
    return *this;
}

ekImage::~ekImage() = default;

// Pointers and byte counts are reset together, so no count outlives its block. Dimensions and
// format stay, for the caller to change or keep.
void ekImage::releaseBlocks()
{
    m_pixels.reset();
    m_pixelBytes = 0;
    m_extraData.reset();
    m_extraDataBytes = 0;
}

// Returns the start of the new block, which the image owns and whose bytes are uninitialised, or
// null on failure. With 0 levels or 0 slices the block has no bytes, yet the pointer is not null.
unsigned char* ekImage::create(int format, int width, int height, int depth, int mipCount, int arraySize)
{
    if (findPixelFormat(format) == nullptr) {
        logUnknownCode("create", format);
        return nullptr;
    }
    if (width < 0 || height < 0 || depth < 0 || mipCount < 0 || arraySize < 0) {
        logExpected("create", "sizes of 0 or more",
                    decimal(width) + " x " + decimal(height) + " x " + decimal(depth) + ", " +
                        decimal(mipCount) + " levels, " + decimal(arraySize) + " slices");
        return nullptr;
    }
    // For 4 x 4 x 1 with three levels, 4 bytes per pixel and 2 slices this is 21 x 4 x 2 = 168
    // bytes.
    const std::int64_t bytes = saturatingMultiply(
        saturatingMultiply(levelRunPixels(width, height, depth, 0, mipCount), bytesPerPixelOf(format)),
        arraySize);
    if (bytes > kIntMax) {
        logTooLarge("create", bytes);
        return nullptr;
    }
    Block block = allocateBlock<Block>(bytes, false, "create");
    if (!block) {
        return nullptr;
    }
    m_pixels = std::move(block);
    m_pixelBytes = bytes;
    m_format = format;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_mipCount = mipCount;
    m_arraySize = arraySize;
    return m_pixels.get();
}

// Drops the pixels and extra data but keeps the dimensions and format, so the size queries still
// answer.
void ekImage::free()
{
    releaseBlocks();
}

// Also forgets the sizes and format; the name is kept.
void ekImage::clear()
{
    releaseBlocks();
    m_width = m_height = m_depth = 0;
    m_mipCount = m_arraySize = m_format = 0;
}

// Null pixels make an image that has a description but no block. With adopt true the image takes
// over the block, which must come from new unsigned char[]; otherwise the bytes are copied and the
// caller keeps its memory. Memory from outside this image cannot be measured here, so the caller
// must make sure that it holds the full level run. Success also drops the extra data and sets one
// slice.
void ekImage::loadFromMemory(void* pixels, int format, int width, int height, int depth, int mipCount,
                             bool adopt)
{
    auto* given = static_cast<unsigned char*>(pixels);
    // Equality is tested apart from containment because an own block of 0 bytes contains no
    // address, yet must not be deleted by refuse or adopted as foreign memory.
    const bool givenIsOwnBlock = given != nullptr && given == m_pixels.get();
    const bool givenIsInsideOwnBlock = isPointerWithin(given, m_pixels.get(), m_pixelBytes);
    // A refused adopted block is deleted: its owner handed it over. Never one of this image's.
    const auto refuse = [&]() {
        if (adopt && !givenIsInsideOwnBlock && !givenIsOwnBlock) {
            delete[] given;
        }
    };

    if (findPixelFormat(format) == nullptr) {
        logUnknownCode("loadFromMemory", format);
        refuse();
        return;
    }
    if (width < 0 || height < 0 || depth < 0 || mipCount < 0) {
        logExpected("loadFromMemory", "sizes of 0 or more",
                    decimal(width) + " x " + decimal(height) + " x " + decimal(depth) + ", " +
                        decimal(mipCount) + " levels");
        refuse();
        return;
    }
    const std::int64_t bytes =
        saturatingMultiply(levelRunPixels(width, height, depth, 0, mipCount), bytesPerPixelOf(format));
    if (bytes > kIntMax) {
        logTooLarge("loadFromMemory", bytes);
        refuse();
        return;
    }

    // The result is prepared in this local, leaving the image's own members for the end.
    Block block;
    std::int64_t blockBytes = 0;
    if (given != nullptr) {
        blockBytes = bytes;
        if (givenIsOwnBlock && adopt) {
            // Re-describing this image's own block: it must be large enough.
            if (bytes > m_pixelBytes) {
                logBlockTooSmall("loadFromMemory", bytes, m_pixelBytes);
                return;
            }
            // Moving the block out keeps releaseBlocks below from freeing the memory that is about
            // to be kept.
            block = std::move(m_pixels);
        } else if (givenIsInsideOwnBlock && adopt) {
            logExpected("loadFromMemory", "a block of its own to adopt", "a pointer into the image's pixels");
            return;
        } else if (adopt) {
            block.reset(given);
        } else {
            if (givenIsInsideOwnBlock) {
                // Only the bytes from the given address to the end of the block may be read: a
                // pointer 40 bytes into a block of 100 leaves 60, so a request for 64 is refused.
                const std::int64_t available = m_pixelBytes - (given - m_pixels.get());
                if (bytes > available) {
                    logBlockTooSmall("loadFromMemory", bytes, available);
                    return;
                }
            }
            // Copied before this image's block goes, so a copy from a part of it is sound.
            block = allocateBlock<Block>(bytes, false, "loadFromMemory");
            if (!block) {
                return;
            }
            std::memcpy(block.get(), given, static_cast<std::size_t>(bytes));
        }
    }

    // Has to come after the copy above, which may read from the old block, and before the
    // assignment, since it would otherwise free the new one.
    releaseBlocks();
    m_pixels = std::move(block);
    m_pixelBytes = blockBytes;
    m_format = format;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_mipCount = mipCount;
    m_arraySize = 1;
}

std::int64_t ekImage::runPixels(int firstLevel, int levels) const
{
    return levelRunPixels(m_width, m_height, m_depth, firstLevel, levels);
}

// Covers one slice. A format of 0 means the image's own format; another code answers how large the
// same levels would be in that format.
std::int64_t ekImage::runBytes(int firstLevel, int levels, int format) const
{
    return saturatingMultiply(runPixels(firstLevel, levels),
                              bytesPerPixelOf(format == 0 ? m_format : format));
}

// Skips whole slices first, then the larger levels of the wanted slice. For 4 x 4 x 1 at 4 bytes
// per pixel with three levels a slice takes 84 bytes, so level 1 of slice 1 starts at 84 + 64 =
// 148. Returns -1 when there is no such level.
std::int64_t ekImage::levelOffset(int level, int slice) const
{
    if (!m_pixels || level < 0 || level >= m_mipCount || slice < 0 || slice >= m_arraySize) {
        return -1;
    }
    const std::int64_t offset =
        saturatingAdd(saturatingMultiply(slice, runBytes(0, m_mipCount, 0)), runBytes(0, level, 0));
    // The level must also end inside the block, not just start there.
    if (saturatingAdd(offset, runBytes(level, 1, 0)) > m_pixelBytes) {
        return -1;
    }
    return offset;
}

// Gives the start of the block without any level or slice check; it is null when the image has no
// pixels.
unsigned char* ekImage::getPixels()
{
    return m_pixels.get();
}

const unsigned char* ekImage::getPixels() const
{
    return m_pixels.get();
}

unsigned char* ekImage::getPixels(int level)
{
    return getPixels(level, 0);
}

const unsigned char* ekImage::getPixels(int level) const
{
    return getPixels(level, 0);
}

unsigned char* ekImage::getPixels(int level, int slice)
{
    const std::int64_t offset = levelOffset(level, slice);
    return offset < 0 ? nullptr : m_pixels.get() + offset;
}

const unsigned char* ekImage::getPixels(int level, int slice) const
{
    const std::int64_t offset = levelOffset(level, slice);
    return offset < 0 ? nullptr : m_pixels.get() + offset;
}

// A negative level gives 0; other levels give at least 1, even past the end of the mip chain.
int ekImage::getWidth(int level) const
{
    return level < 0 ? 0 : levelDimension(m_width, level);
}

int ekImage::getHeight(int level) const
{
    return level < 0 ? 0 : levelDimension(m_height, level);
}

int ekImage::getDepth(int level) const
{
    return level < 0 ? 0 : levelDimension(m_depth, level);
}

// Takes ownership of the data, which must come from new unsigned char[]. Passing the pointer
// already held changes only the recorded size, and passing null drops the old data and records 0
// bytes.
void ekImage::setExtraData(void* data, int bytes)
{
    auto* block = static_cast<unsigned char*>(data);
    if (bytes < 0) {
        logExpected("setExtraData", "a size of 0 or more", decimal(bytes));
        // A refused block is still deleted, as ownership came with the call, unless it is the one
        // the image holds.
        if (block != m_extraData.get()) {
            delete[] block;
        }
        return;
    }
    if (block != m_extraData.get()) {
        m_extraData.reset(block);
    }
    m_extraDataBytes = block != nullptr ? bytes : 0;
}

// For 8 x 4 x 1 the largest side is 8, with a bit width of 4: the levels are 8, 4, 2 and 1 wide.
int ekImage::getMipMapCountFromDimensions() const
{
    const int largest = std::max({m_width, m_height, m_depth});
    // The number of halvings before 0 is the bit width of the largest dimension.
    return largest < 1 ? 0 : static_cast<int>(std::bit_width(static_cast<unsigned>(largest)));
}

// Measures one array slice, whatever the slice count; the result is -1 if it does not fit an int.
int ekImage::getMipMappedSize(int firstLevel, int levels, int format) const
{
    return toIntSize(runBytes(firstLevel, levels, format));
}

// Here a slice is one width x height layer of a level, so neither the depth, the cube faces nor
// the array size is counted.
int ekImage::getSliceSize(int level, int format) const
{
    if (level < 0) {
        return 0;
    }
    const std::int64_t pixels =
        saturatingMultiply(levelDimension(m_height, level), levelDimension(m_width, level));
    return toIntSize(saturatingMultiply(pixels, bytesPerPixelOf(format == 0 ? m_format : format)));
}

int ekImage::getPixelCount(int firstLevel, int levels) const
{
    return toIntSize(runPixels(firstLevel, levels));
}

bool ekImage::imageNameIsFilePath() const
{
    return !m_name.empty() && Filesystem::exists(m_name);
}

// Exchanges two channels in place, in all levels and slices. Without pixels it succeeds with
// nothing to do, but the channel numbers are still checked first.
bool ekImage::swap(int channelA, int channelB)
{
    const PixelFormatInfo* info = findPixelFormat(m_format);
    // Only codes whose channels are single elements have channels to exchange.
    if (info == nullptr || m_format > 40 || elementBytesOf(*info) == 0 ||
        info->layout == PixelLayout::Reserved) {
        return false;
    }
    if (channelA < 0 || channelB < 0 || channelA >= info->channels || channelB >= info->channels) {
        logExpected("swap", "channels from 0 to " + decimal(info->channels - 1),
                    decimal(channelA) + " and " + decimal(channelB));
        return false;
    }
    if (!m_pixels) {
        return true;
    }
    const std::int64_t pixels = saturatingMultiply(runPixels(0, m_mipCount), m_arraySize);
    const std::int64_t needed = saturatingMultiply(pixels, info->bytesPerPixel);
    if (needed > m_pixelBytes) {
        logBlockTooSmall("swap", needed, m_pixelBytes);
        return false;
    }
    // Equal channels would give swap_ranges two overlapping ranges, which it does not allow.
    if (channelA == channelB) {
        return true;
    }
    const auto elementBytes = static_cast<std::size_t>(elementBytesOf(*info));
    const auto pixelBytes = static_cast<std::size_t>(info->bytesPerPixel);
    // With 2-byte elements and 8-byte pixels, channel 2 starts at byte 4; both pointers then
    // advance 8 bytes per pixel and stay on their channels.
    unsigned char* a = m_pixels.get() + static_cast<std::size_t>(channelA) * elementBytes;
    unsigned char* b = m_pixels.get() + static_cast<std::size_t>(channelB) * elementBytes;
    for (std::int64_t p = 0; p < pixels; ++p, a += pixelBytes, b += pixelBytes) {
        std::swap_ranges(a, a + elementBytes, b);
    }
    return true;
}

// Rewrites all levels and slices in the new format. The pixel count does not depend on the format,
// so only the bytes per pixel change the size of the block.
bool ekImage::convert(int newFormat)
{
    if (newFormat == m_format) {
        return true;
    }
    const PixelFormatInfo* source = findPixelFormat(m_format);
    const PixelFormatInfo* target = findPixelFormat(newFormat);
    if (target == nullptr) {
        logUnknownCode("convert", newFormat);
        return false;
    }
    if (source == nullptr) {
        logUnknownCode("convert", m_format);
        return false;
    }
    if (!PixelConversion::isSupported(m_format, newFormat)) {
        return false;
    }
    const std::int64_t pixels = saturatingMultiply(runPixels(0, m_mipCount), m_arraySize);
    const std::int64_t newBytes = saturatingMultiply(pixels, target->bytesPerPixel);
    if (newBytes > kIntMax) {
        logTooLarge("convert", newBytes);
        return false;
    }
    // With no pixels to convert, changing the code is enough.
    if (!m_pixels) {
        m_format = newFormat;
        return true;
    }
    const std::int64_t needed = saturatingMultiply(pixels, source->bytesPerPixel);
    if (needed > m_pixelBytes) {
        logBlockTooSmall("convert", needed, m_pixelBytes);
        return false;
    }
    // A separate block is needed because the two formats may differ in pixel size, and the old
    // bytes must stay readable until the conversion ends.
    Block block = allocateBlock<Block>(newBytes, false, "convert");
    if (!block) {
        return false;
    }
    PixelConversion::convert(*source, *target, m_pixels.get(), block.get(), static_cast<std::size_t>(pixels));
    m_pixels = std::move(block);
    m_pixelBytes = newBytes;
    m_format = newFormat;
    return true;
}

// maxLevels counts level 0 too, so 1 leaves just the base image. Dimensions must be powers of two,
// which lets each level halve exactly until a side reaches 1.
bool ekImage::createMipMaps(int maxLevels)
{
    const PixelFormatInfo* info = findPixelFormat(m_format);
    if (info == nullptr) {
        logUnknownCode("createMipMaps", m_format);
        return false;
    }
    if (maxLevels < 1) {
        logExpected("createMipMaps", "at least 1 level", decimal(maxLevels));
        return false;
    }
    // A cube's depth of 0 stands for its faces, which are as wide as high.
    if (!isPowerOfTwo(m_width) || !isPowerOfTwo(m_height) || (!isCube() && !isPowerOfTwo(m_depth))) {
        return false;
    }
    if (info->layout == PixelLayout::None || info->layout == PixelLayout::Reserved) {
        return false;
    }
    if (!m_pixels || m_mipCount < 1 || m_arraySize < 1) {
        logExpected("createMipMaps", "an image with level 0",
                    m_pixels ? decimal(m_mipCount) + " levels of " + decimal(m_arraySize) + " slices"
                             : "no pixels");
        return false;
    }
    // The distance between slices depends on the level count, so the old one is taken before
    // m_mipCount changes.
    const std::int64_t oldSliceBytes = runBytes(0, m_mipCount, 0);
    const std::int64_t oldBytes = saturatingMultiply(oldSliceBytes, m_arraySize);
    if (oldBytes > m_pixelBytes) {
        logBlockTooSmall("createMipMaps", oldBytes, m_pixelBytes);
        return false;
    }
    // A 16 x 16 x 1 image has five possible levels; with maxLevels 3 it gets three.
    const int levels = std::min(getMipMapCountFromDimensions(), maxLevels);
    const std::int64_t sliceBytes = runBytes(0, levels, 0);
    const std::int64_t bytes = saturatingMultiply(sliceBytes, m_arraySize);
    if (bytes > kIntMax) {
        logTooLarge("createMipMaps", bytes);
        return false;
    }

    // When the level count is already right the block is reused, and the smaller levels are
    // overwritten in place below.
    if (levels != m_mipCount) {
        Block block = allocateBlock<Block>(bytes, true, "createMipMaps");
        if (!block) {
            return false;
        }
        if (m_arraySize > 1) {
            // Each slice's level 0 moves to the slice's new place; the levels below are remade.
            const auto level0 = static_cast<std::size_t>(runBytes(0, 1, 0));
            for (int slice = 0; slice < m_arraySize; ++slice) {
                // For 4 x 4 x 1 at 4 bytes per pixel, going from one level to three widens a slice
                // from 64 to 84 bytes, so slice 1 moves from offset 64 to 84.
                std::memcpy(block.get() + slice * sliceBytes, m_pixels.get() + slice * oldSliceBytes, level0);
            }
        } else {
            // One slice keeps the start of its block, as a reallocation would; new bytes are 0.
            std::memcpy(block.get(), m_pixels.get(),
                        static_cast<std::size_t>(std::min(oldSliceBytes, sliceBytes)));
        }
        m_pixels = std::move(block);
        m_pixelBytes = bytes;
        m_mipCount = levels;
    }

    // Formats without a kernel still get the new level count and block, but their smaller levels
    // are not computed.
    if (!BoxFilter::hasKernel(*info)) {
        return true;
    }
    const int faces = isCube() ? 6 : 1;
    for (int slice = 0; slice < m_arraySize; ++slice) {
        unsigned char* sliceStart = m_pixels.get() + slice * sliceBytes;
        // Each level is filtered from the one before it, so the loop must run from the largest to
        // the smallest.
        for (int level = 0; level + 1 < levels; ++level) {
            unsigned char* from = sliceStart + runBytes(0, level, 0);
            unsigned char* to = sliceStart + runBytes(0, level + 1, 0);
            // A level's run includes its six cube faces, stored one after another: a 4 x 4 level
            // at 4 bytes per pixel takes 384 bytes, or 64 per face. Each face is then filtered
            // alone, so faces do not blend.
            const std::int64_t fromFace = runBytes(level, 1, 0) / faces;
            const std::int64_t toFace = runBytes(level + 1, 1, 0) / faces;
            const int width = levelDimension(m_width, level);
            const int height = levelDimension(m_height, level);
            const int depth = isCube() ? 1 : levelDimension(m_depth, level);
            for (int face = 0; face < faces; ++face) {
                BoxFilter::downsample(*info, from + face * fromFace, width, height, depth,
                                      to + face * toFace);
            }
        }
    }
    return true;
}

// Resamples level 0 by nearest neighbour and drops the other levels; call createMipMaps afterwards
// if they are needed again.
bool ekImage::resize(int newWidth, int newHeight)
{
    const PixelFormatInfo* info = findPixelFormat(m_format);
    if (info == nullptr || !is2D() || m_format > 40 || m_arraySize != 1 ||
        info->layout == PixelLayout::None || info->layout == PixelLayout::Reserved) {
        return false;
    }
    if (newWidth < 1 || newHeight < 1) {
        logExpected("resize", "a size of at least 1 x 1", decimal(newWidth) + " x " + decimal(newHeight));
        return false;
    }
    if (!m_pixels || m_mipCount < 1) {
        logExpected("resize", "an image with level 0", m_pixels ? "no levels" : "no pixels");
        return false;
    }
    const auto pixelBytes = static_cast<std::size_t>(info->bytesPerPixel);
    // Only level 0 is read, so only its bytes have to be present.
    const std::int64_t oldBytes = runBytes(0, 1, 0);
    if (oldBytes > m_pixelBytes) {
        logBlockTooSmall("resize", oldBytes, m_pixelBytes);
        return false;
    }
    const std::int64_t bytes =
        saturatingMultiply(saturatingMultiply(newWidth, newHeight), static_cast<std::int64_t>(pixelBytes));
    if (bytes > kIntMax) {
        logTooLarge("resize", bytes);
        return false;
    }
    // Zeroed, so pixels whose source falls outside the old image hold 0, not stale memory.
    Block block = allocateBlock<Block>(bytes, true, "resize");
    if (!block) {
        return false;
    }
    // The steps are source pixels per destination pixel, and the two axes scale independently: 4 x
    // 4 to 8 x 2 gives 0.5 and 2.
    const float stepX = static_cast<float>(m_width) / static_cast<float>(newWidth);
    const float stepY = static_cast<float>(m_height) / static_cast<float>(newHeight);
    const auto oldRowBytes = static_cast<std::size_t>(m_width) * pixelBytes;
    const auto newRowBytes = static_cast<std::size_t>(newWidth) * pixelBytes;
    for (int y = 0; y < newHeight; ++y) {
        const auto sourceY = static_cast<std::int64_t>(static_cast<float>(y) * stepY);
        // Rounding in the float product could reach the old height, and reading that row would run
        // past level 0.
        if (sourceY >= m_height) {
            continue;
        }
        const unsigned char* sourceRow = m_pixels.get() + static_cast<std::size_t>(sourceY) * oldRowBytes;
        unsigned char* row = block.get() + static_cast<std::size_t>(y) * newRowBytes;
        resampleRow(pixelBytes, sourceRow, m_width, stepX, row, newWidth);
    }
    // The old block is the source of each row above, so it can be released only now, together with
    // the sizes that described it.
    m_pixels = std::move(block);
    m_pixelBytes = bytes;
    m_width = newWidth;
    m_height = newHeight;
    m_mipCount = 1;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
