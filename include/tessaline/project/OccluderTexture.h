#pragma once

// One 8-bit grey cut-out texture of a scan's occluders: width x height bytes, row by row from the
// first row. A VoxelOccluder packs several into one atlas; a texture can be reduced by point
// sampling and written as a greyscale PNG file.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API OccluderTexture {
public:
    OccluderTexture() = default;
    OccluderTexture(const OccluderTexture&) = default;
    OccluderTexture& operator=(const OccluderTexture&) = default;
    ~OccluderTexture() = default;

    // Writes the texture as an 8-bit greyscale PNG (zlib level 6) to the UTF-8 form of path.
    // False when the file cannot be created, when pixels does not hold width x height bytes, or
    // when the PNG library's write structure cannot be made. An error or warning of the PNG
    // library during the write throws png_exception; the file is closed and removed first and
    // nothing is leaked.
    bool writeToPngFile(const std::wstring& path);

    // Point-samples the texture down to newWidth x newHeight: the first byte of every
    // (width / newWidth) x (height / newHeight) block. Both new sizes must be powers of two, no
    // larger than the current ones and divide them; otherwise (or when pixels does not hold
    // width x height bytes) false and nothing changes.
    bool scaleDown(int newWidth, int newHeight);

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace Marvane::Tessaline::SDK::Engine
