#include "effects/internal/JpegEncoder.h"

#include <common/TextCodec.h>
#include <utility/QBLog.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace Marvane::Tessaline::SDK::Engine::JpegEncoder {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's own error_exit prints and calls exit(); this one keeps the text and returns to the
// encoder instead.
[[noreturn]] void onJpegError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings and trace messages are dropped: the library must not write to stderr, and a
// compressor's warnings do not spoil its output.
void onJpegMessage(j_common_ptr, int)
{
}

// Everything the error path needs lives here, in the caller's frame: objects changed between
// setjmp and longjmp are reliable only outside the function that calls setjmp.
struct Encoding {
    ErrorManager errors{};
    jpeg_compress_struct info{};
    // libjpeg's memory destination: its current buffer and the bytes written, once it is done.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool destinationReady = false;
};

// The compression itself. Only trivially destructible locals live here, so the longjmp of the
// error handler skips no destructor.
bool compress(Encoding& encoding, const unsigned char* image, int width, int height, std::size_t rowStride)
{
    jpeg_compress_struct& info = encoding.info;
    info.err = jpeg_std_error(&encoding.errors.base);
    encoding.errors.base.error_exit = onJpegError;
    encoding.errors.base.emit_message = onJpegMessage;
    if (setjmp(encoding.errors.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&info);
    // A first buffer of 4,096 bytes (malloc), replaced by one twice the size whenever it is full.
    jpeg_mem_dest(&info, &encoding.buffer, &encoding.size);
    encoding.destinationReady = true;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 100 scales the standard tables by 0; forced to baseline, every entry becomes 1.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Scanline k is image row height - 1 - k: the rows are stored bottom-up.
        const std::size_t row = static_cast<std::size_t>(height) - 1 - info.next_scanline;
        JSAMPROW scanline = const_cast<JSAMPROW>(image + row * rowStride);
        jpeg_write_scanlines(&info, &scanline, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

void logLine(const std::wstring& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

} // namespace

int encodeBottomUpRgb(const unsigned char* image, int width, int height, std::size_t rowStride,
                      unsigned char*& output, const wchar_t* caller)
{
    const std::wstring name = caller != nullptr ? caller : L"JpegEncoder::encodeBottomUpRgb()";
    if (output != nullptr) {
        logLine(L"Error --> " + name + L": expected an empty output pointer, got a buffer");
        return 0;
    }
    if (image == nullptr) {
        logLine(L"Error --> " + name + L": expected pixels, got null");
        return 0;
    }
    if (width < 1 || height < 1) {
        logLine(L"Error --> " + name + L": expected a size of at least 1 x 1, got " + std::to_wstring(width) +
                L" x " + std::to_wstring(height));
        return 0;
    }
    if (rowStride < static_cast<std::size_t>(width) * 3) {
        logLine(L"Error --> " + name + L": expected a row stride of at least " +
                std::to_wstring(std::size_t{3} * width) + L" bytes, got " + std::to_wstring(rowStride));
        return 0;
    }

    Encoding encoding;
    const bool compressed = compress(encoding, image, width, height, rowStride);
    if (!compressed) {
        // After an error the buffer pointer may be stale: the destination replaces its buffer as
        // it grows and reports the current one only when it terminates. Terminating it here
        // (it only reports the buffer and the bytes written) gives the buffer to free.
        if (encoding.destinationReady) {
            (*encoding.info.dest->term_destination)(&encoding.info);
        }
        logLine(L"Error --> " + name + L": libjpeg: " + TextCodec::wideFromUtf8(encoding.errors.message));
    }
    jpeg_destroy_compress(&encoding.info);
    if (!compressed) {
        std::free(encoding.buffer);
        return 0;
    }

    int result = 0;
    if (encoding.size == 0 || encoding.size > static_cast<unsigned long>(INT_MAX)) {
        logLine(L"Error --> " + name + L": expected a JPEG image of 1 to 2^31 - 1 bytes, got " +
                std::to_wstring(encoding.size));
    } else {
        // An array of exactly the compressed size, zeroed and then filled.
        auto* exact = static_cast<unsigned char*>(std::calloc(encoding.size, 1));
        if (exact == nullptr) {
            logLine(L"Error --> " + name + L": out of memory for a JPEG image of " +
                    std::to_wstring(encoding.size) + L" bytes");
        } else {
            std::memcpy(exact, encoding.buffer, encoding.size);
            output = exact;
            result = static_cast<int>(encoding.size);
        }
    }
    std::free(encoding.buffer);
    return result;
}

} // namespace Marvane::Tessaline::SDK::Engine::JpegEncoder
