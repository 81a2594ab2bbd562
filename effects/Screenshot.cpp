/*
 * Reads the framebuffer once and derives from it a 32-bit image, a padded 24-bit image, a JPEG and
 * a BMP file. The steps of capture depend on their order, because they rewrite the arrays in
 * place: the 24-bit copy is taken while the rows are bottom-up and in R, G, B order, the JPEG is
 * encoded from it, and only then are its channels swapped for the BMP. The steps trust width and
 * height to describe the arrays. The pixel arrays and the BMP come from new[], the copied JPEG
 * from malloc, and each is released to match.
 */
#include "effects/internal/JpegEncoder.h"
#include "effects/internal/TextureUpload.h"
#include "render/gl/GL.h"
#include <tessaline/effects/Screenshot.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Every image and file is kept below 2^31 bytes, so each byte count fits the int sizes.
constexpr std::uint64_t kImageLimitBytes = std::uint64_t{1} << 31;

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
// 14 + 40 = 54, which is also the offset of the pixels that createBMP writes into the file header.
constexpr std::size_t kBmpHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;
// 96 dots per inch: 96 / 0.0254 m = 3779.5, rounded.
constexpr std::uint32_t kPixelsPerMetre = 3780;

void logLine(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

std::wstring sizeText(int w, int h)
{
    return std::to_wstring(w) + L" x " + std::to_wstring(h);
}

// Stores the low byte first, as BMP requires, whatever the byte order of the machine.
void putU16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFFu);
    at[1] = static_cast<unsigned char>(value >> 8);
}

// Written byte by byte because the header fields start at offsets such as 2 and 10, which are not
// aligned for a 32-bit store. 3780 is 0x0EC4 and becomes C4 0E 00 00.
void putU32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFu);
    }
}

// A copy of size bytes made with new[], or null for a null source.
unsigned char* duplicateArray(const unsigned char* source, std::size_t size)
{
    if (source == nullptr) {
        return nullptr;
    }
    // Throws std::bad_alloc when memory runs out; copyArraysFrom catches it.
    auto* copy = new unsigned char[size];
    std::memcpy(copy, source, size);
    return copy;
}

} // namespace

// Sets nothing itself, so the members' own initialisers must make the pointers null: clear hands
// them to delete[] and free.
Screenshot::Screenshot() = default;

Screenshot::Screenshot(const Screenshot& other)
{
    if (!copyArraysFrom(other)) {
        logLine(L"Error --> Screenshot::Screenshot(): out of memory; the copy holds no image");
    }
}

Screenshot& Screenshot::operator=(const Screenshot& other)
{
    if (this == &other) {
        return *this;
    }
    // The copies are made first, so a failure leaves this object as it was.
    Screenshot copy;
    if (!copy.copyArraysFrom(other)) {
        logLine(L"Error --> Screenshot::operator=(): out of memory; the screenshot was not assigned");
        return *this;
    }
    // The local copy now owns the former arrays, and its destructor frees them on return.
    swapWith(copy);
    return *this;
}

Screenshot::~Screenshot()
{
    clear();
}

// A negative width counts as 0, since the cast would otherwise make it huge. Five pixels are 120
// bits, rounded up to 4 words or 16 bytes, one of them padding.
std::size_t Screenshot::stride24For(int pixelsWide)
{
    // The bits of a row rounded up to whole 32-bit words, in bytes.
    const std::size_t bits = static_cast<std::size_t>(std::max(pixelsWide, 0)) * 24;
    return (bits + 31) / 32 * 4;
}

// Makes deep copies of all four buffers. The sizes are set last, so a failure leaves this object
// empty instead of half filled. The source must be another object, because the first step clears
// this one.
bool Screenshot::copyArraysFrom(const Screenshot& other) noexcept
{
    clear();
    try {
        const std::size_t pixels =
            static_cast<std::size_t>(other.width) * static_cast<std::size_t>(other.height);
        imageData32Bit = duplicateArray(other.imageData32Bit, pixels * 4);
        imageData24Bit = duplicateArray(other.imageData24Bit,
                                        stride24For(other.width) * static_cast<std::size_t>(other.height));
        bmpData = duplicateArray(other.bmpData, static_cast<std::size_t>(other.bmpSize));
    } catch (const std::bad_alloc&) {
        // Frees whichever arrays were copied before the allocation that failed.
        clear();
        return false;
    }
    if (other.jpegData != nullptr) {
        // From malloc and not new[], because clearJPEGData releases this buffer with free.
        jpegData = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(other.jpegSize)));
        if (jpegData == nullptr) {
            clear();
            return false;
        }
        std::memcpy(jpegData, other.jpegData, static_cast<std::size_t>(other.jpegSize));
    }
    width = other.width;
    height = other.height;
    jpegSize = other.jpegSize;
    bmpSize = other.bmpSize;
    return true;
}

// Trades ownership of the buffers without allocating, so it cannot fail. A new member has to be
// added here as well as in copyArraysFrom and clear, or assignment would leave it behind.
void Screenshot::swapWith(Screenshot& other) noexcept
{
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(imageData32Bit, other.imageData32Bit);
    std::swap(imageData24Bit, other.imageData24Bit);
    std::swap(jpegSize, other.jpegSize);
    std::swap(jpegData, other.jpegData);
    std::swap(bmpSize, other.bmpSize);
    std::swap(bmpData, other.bmpData);
}

// Returns true only when the JPEG was made. A rejected size leaves the previous capture in place,
// and running out of memory for an image or the BMP leaves the object empty. If just the JPEG
// fails, the result is false but the images and the BMP are kept.
bool Screenshot::capture(int w, int h)
{
    if (w < 1 || h < 1) {
        logLine(L"Error --> Screenshot::capture(): expected a width and height of at least 1, got " +
                sizeText(w, h));
        return false;
    }
    // Computed in 64 bits, where no pair of int sizes can overflow. A square of 23170 pixels needs
    // 2,147,395,600 bytes and passes; one of 23171 needs 2,147,580,964 and is refused.
    const std::uint64_t imageBytes32 = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
    const std::uint64_t bmpFileBytes = stride24For(w) * static_cast<std::uint64_t>(h) + kBmpHeaderBytes;
    // Both sizes are tested because either can be the larger: at width 1 a padded 24-bit row takes
    // 4 bytes, just like a 32-bit row, and the BMP has 54 header bytes on top.
    if (imageBytes32 >= kImageLimitBytes || bmpFileBytes >= kImageLimitBytes) {
        logLine(L"Error --> Screenshot::capture(): expected a size whose 32-bit image and BMP file stay "
                L"below 2^31 bytes, got " +
                sizeText(w, h));
        return false;
    }

    clear();
    // Set before the steps below, which take their dimensions from these members.
    width = w;
    height = h;
    try {
        imageData32Bit = new unsigned char[imageBytes32]();
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> Screenshot::capture(): out of memory for a " + sizeText(w, h) + L" capture");
        clear();
        return false;
    }
    {
        const TightPackScope packState;
        // Rows arrive bottom-up, R, G, B, A per pixel.
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, imageData32Bit);
    }

    transform32BitImageTo24BitImage();
    // The step returns nothing, so a null array is its sign of failure.
    if (imageData24Bit == nullptr) {
        clear(); // the step logged why
        return false;
    }
    invertVertical32BitImage();
    swapRBchannel32BitImage();
    // From the still bottom-up R, G, B copy; the encoder turns it upright.
    jpegSize = createJPG(imageData24Bit, w, h, jpegData);
    swapRBchannel24BitImage();
    bmpSize = createBMP(imageData24Bit, w, h, bmpData);
    if (bmpData == nullptr) {
        clear(); // createBMP logged why
        return false;
    }
    return jpegSize > 0;
}

// May be called on an object that is already empty, since delete[] and free both accept null.
void Screenshot::clear()
{
    clearScreenshotImageData32Bit();
    clearScreenshotImageData24Bit();
    clearJPEGData();
    clearBMPData();
    width = 0;
    height = 0;
}

// Whatever fills jpegData must allocate it with malloc, to match the free here.
void Screenshot::clearJPEGData()
{
    std::free(jpegData);
    jpegData = nullptr;
    jpegSize = 0;
}

void Screenshot::clearBMPData()
{
    delete[] bmpData;
    bmpData = nullptr;
    bmpSize = 0;
}

void Screenshot::clearScreenshotImageData32Bit()
{
    delete[] imageData32Bit;
    imageData32Bit = nullptr;
}

void Screenshot::clearScreenshotImageData24Bit()
{
    delete[] imageData24Bit;
    imageData24Bit = nullptr;
}

// Drops the alpha byte and pads each row to a multiple of 4 bytes; row and channel order stay as
// they are. On failure imageData24Bit is left null.
void Screenshot::transform32BitImageTo24BitImage()
{
    if (imageData32Bit == nullptr) {
        logLine(
            L"Error --> Screenshot::transform32BitImageTo24BitImage(): expected a 32-bit image, got none");
        return;
    }
    clearScreenshotImageData24Bit();
    const std::size_t stride24 = stride24For(width);
    const std::size_t stride32 = static_cast<std::size_t>(width) * 4;
    try {
        // Zero-filled: the padding at the row ends stays zero.
        imageData24Bit = new unsigned char[stride24 * static_cast<std::size_t>(height)]();
    } catch (const std::bad_alloc&) {
        logLine(L"Error --> Screenshot::transform32BitImageTo24BitImage(): out of memory for a " +
                sizeText(width, height) + L" image");
        return;
    }
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const unsigned char* from = imageData32Bit + y * stride32;
        unsigned char* to = imageData24Bit + y * stride24;
        // Both pointers are computed afresh for each row, because the inner loop stops before the
        // padding of the 24-bit row.
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

// Turns the rows over in place without a spare buffer. A second call would undo the first.
void Screenshot::invertVertical32BitImage()
{
    if (imageData32Bit == nullptr) {
        logLine(L"Error --> Screenshot::invertVertical32BitImage(): expected a 32-bit image, got none");
        return;
    }
    const std::size_t stride32 = static_cast<std::size_t>(width) * 4;
    // Row i trades places with row h - 1 - i; the middle row of an odd height stays.
    const std::size_t rows = static_cast<std::size_t>(height);
    for (std::size_t top = 0; top < rows / 2; ++top) {
        unsigned char* upper = imageData32Bit + top * stride32;
        std::swap_ranges(upper, upper + stride32, imageData32Bit + (rows - 1 - top) * stride32);
    }
}

// Makes R, G, B, A into B, G, R, A, or back again if repeated; green and alpha stay where they
// are.
void Screenshot::swapRBchannel32BitImage()
{
    if (imageData32Bit == nullptr) {
        logLine(L"Error --> Screenshot::swapRBchannel32BitImage(): expected a 32-bit image, got none");
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The 32-bit rows have no padding, so the whole image can be walked as one run of pixels.
    for (std::size_t i = 0; i < pixels; ++i) {
        std::swap(imageData32Bit[i * 4], imageData32Bit[i * 4 + 2]);
    }
}

void Screenshot::swapRBchannel24BitImage()
{
    if (imageData24Bit == nullptr) {
        logLine(L"Error --> Screenshot::swapRBchannel24BitImage(): expected a 24-bit image, got none");
        return;
    }
    const std::size_t stride24 = stride24For(width);
    // Goes row by row, unlike the 32-bit version, since padding bytes between the rows would shift
    // the channels of a flat walk.
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        unsigned char* pixel = imageData24Bit + y * stride24;
        for (int x = 0; x < width; ++x, pixel += 3) {
            std::swap(pixel[0], pixel[2]);
        }
    }
}

// Expects R, G, B pixels in bottom-up rows padded as stride24For gives them, so capture calls it
// before the channels are swapped.
int Screenshot::createJPG(unsigned char* pixels, int w, int h, unsigned char*& output)
{
    return JpegEncoder::encodeBottomUpRgb(pixels, w, h, stride24For(w), output, L"Screenshot::createJPG()");
}

// Builds a complete BMP file in memory and returns its size, or 0 on failure with output
// unchanged. The pixels must already be B, G, R in padded bottom-up rows. The caller owns the
// buffer and releases it with delete[].
int Screenshot::createBMP(unsigned char* pixels, int w, int h, unsigned char*& output)
{
    // Overwriting a pointer that is still in use would leak its buffer, so the caller has to clear
    // it first.
    if (output != nullptr) {
        logLine(L"Error --> Screenshot::createBMP(): expected an empty output pointer, got a buffer");
        return 0;
    }
    if (pixels == nullptr) {
        logLine(L"Error --> Screenshot::createBMP(): expected pixels, got null");
        return 0;
    }
    if (w < 1 || h < 1) {
        logLine(L"Error --> Screenshot::createBMP(): expected a size of at least 1 x 1, got " +
                sizeText(w, h));
        return 0;
    }
    const std::size_t stride24 = stride24For(w);
    // A 2 x 2 image has rows of 8 bytes, so 16 bytes of pixels and a file of 16 + 54 = 70 bytes.
    const std::uint64_t pixelBytes = stride24 * static_cast<std::uint64_t>(h);
    const std::uint64_t fileBytes = pixelBytes + kBmpHeaderBytes;
    if (fileBytes >= kImageLimitBytes) {
        logLine(L"Error --> Screenshot::createBMP(): expected a BMP file below 2^31 bytes, got " +
                sizeText(w, h));
        return 0;
    }
    // The nothrow form turns lack of memory into a null pointer, so the failure is reported as 0
    // like the others.
    auto* file = new (std::nothrow) unsigned char[fileBytes]();
    if (file == nullptr) {
        logLine(L"Error --> Screenshot::createBMP(): out of memory for a " + sizeText(w, h) + L" BMP");
        return 0;
    }
    // The 14-byte file header.
    file[0] = 'B';
    file[1] = 'M';
    putU32(file + 2, static_cast<std::uint32_t>(fileBytes));
    putU16(file + 6, 0);
    putU16(file + 8, 0);
    putU32(file + 10, static_cast<std::uint32_t>(kBmpHeaderBytes));
    // The 40-byte info header; a positive height means rows stored bottom-up.
    putU32(file + 14, static_cast<std::uint32_t>(kInfoHeaderBytes));
    putU32(file + 18, static_cast<std::uint32_t>(w));
    putU32(file + 22, static_cast<std::uint32_t>(h));
    putU16(file + 26, 1);  // planes
    putU16(file + 28, 24); // bits per pixel
    putU32(file + 30, 0);  // uncompressed
    putU32(file + 34, 0);  // image size, may be 0 when uncompressed
    putU32(file + 38, kPixelsPerMetre);
    putU32(file + 42, kPixelsPerMetre);
    putU32(file + 46, 0); // colours used
    putU32(file + 50, 0); // important colours
    // One copy is enough, because the source rows already have the order and the padding that the
    // file needs.
    std::memcpy(file + kBmpHeaderBytes, pixels, static_cast<std::size_t>(pixelBytes));
    output = file;
    // The limit checked above keeps the size below 2^31, so it fits an int.
    return static_cast<int>(fileBytes);
}

} // namespace Marvane::Tessaline::SDK::Engine
