#pragma once

// An independent JPEG reader for the effects tests: libjpeg's decompressor called directly (with
// an error manager of its own), so the engine's encoder is never checked against engine code.
// It answers the picture top row first together with the quantisation tables of the stream.

#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace tessaline::test {

struct DecodedJpeg {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int components = 0;
    // Sequential Huffman coding (not progressive, not arithmetic), as a baseline stream has.
    bool sequentialHuffman = false;
    // The 64 entries of every table the stream defines.
    std::vector<std::array<unsigned, 64>> quantisationTables;
    // width x height x 3 bytes, R, G, B, rows from the top down.
    std::vector<unsigned char> rgb;

    // Channel c of pixel (x, row), row counted from the top.
    int channel(int x, int row, int c) const
    {
        return rgb.at((static_cast<std::size_t>(row) * width + x) * 3 + c);
    }
};

namespace jpeg_reference {

struct Reader {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void onError(j_common_ptr info)
{
    auto* reader = reinterpret_cast<Reader*>(info->err);
    (*info->err->format_message)(info, reader->message);
    std::longjmp(reader->jump, 1);
}

inline void onMessage(j_common_ptr, int)
{
}

// Fills result; the objects that outlive a longjmp belong to the caller.
inline bool decodeInto(jpeg_decompress_struct& info, Reader& reader, const unsigned char* data,
                       std::size_t size, DecodedJpeg& result)
{
    info.err = jpeg_std_error(&reader.base);
    reader.base.error_exit = onError;
    reader.base.emit_message = onMessage;
    if (setjmp(reader.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    for (JQUANT_TBL* table : info.quant_tbl_ptrs) {
        if (table != nullptr) {
            std::array<unsigned, 64> entries{};
            for (int i = 0; i < 64; ++i) {
                entries[i] = table->quantval[i];
            }
            result.quantisationTables.push_back(entries);
        }
    }
    result.sequentialHuffman = info.progressive_mode == FALSE && info.arith_code == FALSE;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    result.width = static_cast<int>(info.output_width);
    result.height = static_cast<int>(info.output_height);
    result.components = info.output_components;
    const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
    result.rgb.assign(rowBytes * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = result.rgb.data() + static_cast<std::size_t>(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace jpeg_reference

inline DecodedJpeg decodeJpeg(const unsigned char* data, std::size_t size)
{
    DecodedJpeg result;
    if (data == nullptr || size == 0) {
        result.error = "no JPEG bytes";
        return result;
    }
    jpeg_decompress_struct info{};
    jpeg_reference::Reader reader{};
    result.ok = jpeg_reference::decodeInto(info, reader, data, size, result);
    if (!result.ok) {
        result.error = reader.message;
    }
    jpeg_destroy_decompress(&info);
    return result;
}

// Success when the stream decodes, starts with the start-of-image marker, ends with the
// end-of-image marker and every quantisation entry of its (at least two) tables is 1.
inline ::testing::AssertionResult isQuality100Jpeg(const unsigned char* data, std::size_t size,
                                                   const DecodedJpeg& decoded)
{
    if (!decoded.ok) {
        return ::testing::AssertionFailure() << "does not decode: " << decoded.error;
    }
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[size - 2] != 0xFF || data[size - 1] != 0xD9) {
        return ::testing::AssertionFailure() << "not framed by the start and end markers";
    }
    if (decoded.quantisationTables.size() < 2) {
        return ::testing::AssertionFailure() << decoded.quantisationTables.size() << " quantisation tables";
    }
    for (std::size_t t = 0; t < decoded.quantisationTables.size(); ++t) {
        for (int i = 0; i < 64; ++i) {
            if (decoded.quantisationTables[t][i] != 1) {
                return ::testing::AssertionFailure()
                       << "table " << t << " entry " << i << " is " << decoded.quantisationTables[t][i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace tessaline::test
