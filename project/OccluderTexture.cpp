#include <tessaline/project/OccluderTexture.h>
#include <tessaline/project/png_exception.h>

#include <common/Math.h>
#include <common/QBString.h>

#include <png.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// What the write leaves for its caller to release, whether it finished or the PNG library
// jumped out of it. It lives in the caller's frame, so nothing here is lost by the jump.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytepp rows = nullptr;
    png_uint_32 rowCount = 0;
};

// Errors and warnings both end the write: the PNG library's own error return (its jump buffer)
// takes us back to writeRows, so no C++ exception ever unwinds through the library's C frames.
void onPngError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void onPngWarning(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

// The libpng calls of one write; answers false when the library reported an error or a warning.
// Only plain values live in this frame, since a jump back to setjmp skips destructors; what the
// write allocates is recorded in `state` as it goes.
bool writeRows(PngWrite* state, FILE* file, png_uint_32 width, png_uint_32 height, const png_byte* pixels)
{
    if (setjmp(png_jmpbuf(state->png)) != 0) {
        return false;
    }
    png_init_io(state->png, file);
    png_set_IHDR(state->png, state->info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(state->png, 6);
    png_write_info(state->png, state->info);

    const png_size_t rowBytes = png_get_rowbytes(state->png, state->info);
    state->rows = static_cast<png_bytepp>(png_calloc(state->png, sizeof(png_bytep) * height));
    state->rowCount = height;
    for (png_uint_32 y = 0; y < height; ++y) {
        state->rows[y] = static_cast<png_bytep>(png_malloc(state->png, rowBytes));
        for (png_uint_32 x = 0; x < width && x < rowBytes; ++x) {
            state->rows[y][x] = pixels[static_cast<std::size_t>(y) * width + x];
        }
    }
    png_write_image(state->png, state->rows);
    png_write_end(state->png, nullptr);
    return true;
}

void releaseWrite(PngWrite& state)
{
    if (state.rows != nullptr) {
        for (png_uint_32 y = 0; y < state.rowCount; ++y) {
            png_free(state.png, state.rows[y]);
        }
        png_free(state.png, state.rows);
        state.rows = nullptr;
    }
    png_destroy_write_struct(&state.png, state.info != nullptr ? &state.info : nullptr);
}

void removeFile(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

bool OccluderTexture::writeToPngFile(const std::wstring& path)
{
    const std::size_t expected =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    if (pixels.size() != expected) {
        return false;
    }
    const QBString narrowPath(path);
    const std::filesystem::path filePath(narrowPath.utf8());
    FILE* file = std::fopen(narrowPath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }

    PngWrite state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (state.png == nullptr) {
        std::fclose(file);
        removeFile(filePath);
        return false;
    }
    state.info = png_create_info_struct(state.png);
    bool written = false;
    if (state.info != nullptr) {
        // A negative size reaches the library as a huge one, which it refuses as an error.
        written = writeRows(&state, file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                            pixels.data());
    }
    releaseWrite(state);
    const bool closed = std::fclose(file) == 0;
    if (!written) {
        removeFile(filePath);
        throw png_exception();
    }
    if (!closed) {
        removeFile(filePath);
        return false;
    }
    return true;
}

bool OccluderTexture::scaleDown(int newWidth, int newHeight)
{
    if (!Math::isPowerOfTwo(newWidth) || !Math::isPowerOfTwo(newHeight) || newWidth > width ||
        newHeight > height || width % newWidth != 0 || height % newHeight != 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    const int stepX = width / newWidth;
    const int stepY = height / newHeight;
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight),
                                     0);
    std::size_t out = 0;
    for (int y = 0; y < height; y += stepY) {
        for (int x = 0; x < width; x += stepX) {
            scaled[out++] = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)];
        }
    }
    pixels.swap(scaled);
    width = newWidth;
    height = newHeight;
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
