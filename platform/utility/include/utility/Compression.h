#pragma once

// Buffer compression (the zlib format of RFC 1950) and JPEG decoding. Every input may come from
// outside: decompression is bounded by the size the caller expects and checked, and a damaged
// JPEG fails cleanly.

#include <utility/Image.h>

#include <cstddef>
#include <vector>

namespace Compression {

// Compresses size bytes into out (replacing its contents); false when zlib fails.
bool compress_buffer(const void* data, std::size_t size, std::vector<unsigned char>& out);

// Decompresses a zlib stream that must hold exactly expectedSize bytes. True only when the stream
// is complete and valid, uses all of the input and inflates to exactly expectedSize bytes; no more
// than expectedSize bytes are ever produced, and memory grows only with the data that arrives.
// On failure out is emptied.
bool decompress_buffer(const void* data, std::size_t size, std::size_t expectedSize,
                       std::vector<unsigned char>& out);

// Images larger than this many pixels are refused rather than allocated (a JPEG header can claim
// 65,500 x 65,500 pixels in a few bytes).
constexpr long long kMaxJpegPixels = 64LL * 1024 * 1024;

// Decodes the JPEG file named by image.path into image as 3-channel RGB rows, top row first, or
// bottom row first when flipVertically is set (the order textures are uploaded in). False on any
// failure (missing file, not a JPEG, damaged data, too large); the image's pixels are then
// cleared.
bool decompressRGBImageFromJPEG(Image& image, bool flipVertically);
// The same for JPEG bytes in memory; image.path is left alone.
bool decompressRGBImageFromJPEGBuffer(const unsigned char* data, std::size_t size, Image& image,
                                      bool flipVertically);

} // namespace Compression
