#pragma once

// The JPEG encoder of screenshots and preview images: libjpeg compression to memory of an RGB
// image stored bottom-up, at quality 100. A libjpeg error never ends the process: it abandons the
// encoding, frees what libjpeg allocated and is logged.

#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine::JpegEncoder {

// Encodes width x height pixels of 3 bytes (R, G, B) whose rows lie rowStride bytes apart from
// the bottom of the picture up, starting at image. The JPEG is upright (its first scanline is the
// last row of image), baseline, with libjpeg's defaults for 3-component RGB input and the
// quality-100 tables (every quantisation entry 1).
//
// output must be null. On success it receives an array of exactly the answered size, allocated
// with malloc (release it with free). Answers 0 and leaves output as it was when the arguments
// are unusable (null image, a size below 1 x 1, rowStride below width x 3, a non-null output),
// and 0 with output null when libjpeg fails (for example a side above 65,500) or memory runs
// out. caller names the operation in the log lines, e.g. L"Screenshot::createJPG()".
int encodeBottomUpRgb(const unsigned char* image, int width, int height, std::size_t rowStride,
                      unsigned char*& output, const wchar_t* caller);

} // namespace Marvane::Tessaline::SDK::Engine::JpegEncoder
