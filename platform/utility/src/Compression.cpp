#include <utility/Compression.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace Compression {

namespace {

// JPEG files larger than this are not read.
constexpr long long kMaxJpegFileBytes = 256LL * 1024 * 1024;

// zlib counts in uInt (32 bits): larger buffers go through in slices of this size.
constexpr std::size_t kZlibSlice = std::size_t{1} << 30;

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings;
};

[[noreturn]] void onJpegError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// libjpeg reports recoverable damage (a truncated file, corrupt entropy data) as warnings and
// goes on with made-up pixels; the first one ends the decode as a failure, so a damaged file
// costs no more rows. Trace messages (level > 0) and all printing are dropped: the library must
// not write to stderr.
void onJpegMessage(j_common_ptr info, int level)
{
    if (level < 0) {
        auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        ++manager->warnings;
        std::longjmp(manager->jump, 1);
    }
}

void clearPixels(Image& image)
{
    image.width = 0;
    image.height = 0;
    image.channels = 0;
    image.data.clear();
}

// The decode itself. Only trivially destructible locals live here, so the longjmp of the error
// handler skips no destructor.
bool decodeJpeg(const unsigned char* data, std::size_t size, Image& image, bool flipVertically)
{
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    errors.base.emit_message = onJpegMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    const long long pixels = static_cast<long long>(info.image_width) * info.image_height;
    if (info.image_width == 0 || info.image_height == 0 || pixels > kMaxJpegPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width != info.image_width ||
        info.output_height != info.image_height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
    const std::size_t height = info.output_height;
    // The pixels grow with the rows decoded, not with what the header claims: a small damaged
    // file that claims a huge image fails at its first bad row having cost a few rows.
    image.data.clear();
    while (info.output_scanline < info.output_height) {
        const std::size_t row = info.output_scanline;
        bool grown = true;
        try {
            image.data.resize((row + 1) * rowBytes);
        } catch (const std::bad_alloc&) {
            grown = false;
        }
        if (!grown) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        JSAMPROW rowPointer = image.data.data() + row * rowBytes;
        if (jpeg_read_scanlines(&info, &rowPointer, 1) != 1) {
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.warnings > 0) {
        return false;
    }
    if (flipVertically) {
        // Bottom row first: rows swapped in place, pairwise from both ends.
        for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::swap_ranges(image.data.begin() + static_cast<std::ptrdiff_t>(top * rowBytes),
                             image.data.begin() + static_cast<std::ptrdiff_t>((top + 1) * rowBytes),
                             image.data.begin() + static_cast<std::ptrdiff_t>(bottom * rowBytes));
        }
    }
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(height);
    image.channels = 3;
    return true;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > kMaxJpegFileBytes) {
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return done > 0;
}

} // namespace

bool compress_buffer(const void* data, std::size_t size, std::vector<unsigned char>& out)
{
    out.clear();
    if (data == nullptr && size > 0) {
        return false;
    }
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t consumed = 0;
    unsigned char chunk[64 * 1024];
    int status = Z_OK;
    do {
        if (stream.avail_in == 0 && consumed < size) {
            const std::size_t slice = std::min(size - consumed, kZlibSlice);
            stream.next_in = const_cast<Bytef*>(in + consumed);
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        const int flush = (consumed == size) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            out.clear();
            return false;
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return true;
}

bool decompress_buffer(const void* data, std::size_t size, std::size_t expectedSize,
                       std::vector<unsigned char>& out)
{
    out.clear();
    if (data == nullptr || size == 0 || expectedSize == std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t consumed = 0;
    unsigned char chunk[64 * 1024];
    int status = Z_OK;
    bool ok = true;
    // One byte more than expected is asked for, so a stream that would grow past the expected
    // size is caught instead of silently cut.
    while (ok && status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (consumed == size) {
                ok = false; // the stream ends before its end marker
                break;
            }
            const std::size_t slice = std::min(size - consumed, kZlibSlice);
            stream.next_in = const_cast<Bytef*>(in + consumed);
            stream.avail_in = static_cast<uInt>(slice);
            consumed += slice;
        }
        const std::size_t room = std::min<std::size_t>(sizeof chunk, expectedSize - out.size() + 1);
        stream.next_out = chunk;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ok = false; // damaged data (Z_DATA_ERROR), a preset dictionary, or no progress
            break;
        }
        const std::size_t produced = room - stream.avail_out;
        if (out.size() + produced > expectedSize) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + produced);
    }
    const bool usedAllInput = consumed == size && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!ok || !usedAllInput || out.size() != expectedSize) {
        out.clear();
        return false;
    }
    return true;
}

bool decompressRGBImageFromJPEGBuffer(const unsigned char* data, std::size_t size, Image& image,
                                      bool flipVertically)
{
    clearPixels(image);
    if (data == nullptr || size < 4 ||
        size > static_cast<std::size_t>(std::numeric_limits<unsigned long>::max())) {
        return false;
    }
    if (!decodeJpeg(data, size, image, flipVertically)) {
        clearPixels(image);
        return false;
    }
    return true;
}

bool decompressRGBImageFromJPEG(Image& image, bool flipVertically)
{
    std::vector<unsigned char> bytes;
    if (!readWholeFile(image.path, bytes)) {
        clearPixels(image);
        return false;
    }
    return decompressRGBImageFromJPEGBuffer(bytes.data(), bytes.size(), image, flipVertically);
}

} // namespace Compression
