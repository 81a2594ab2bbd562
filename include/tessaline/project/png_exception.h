#pragma once

// Thrown by OccluderTexture::writeToPngFile when the PNG library reports an error or a warning
// while the file is written. It carries no data; the partial file is gone when it is thrown.

#include <tessaline/Export.h>

#include <exception>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API png_exception : public std::exception {
public:
    png_exception() = default;
    png_exception(const png_exception&) = default;
    png_exception& operator=(const png_exception&) = default;
    // Out of line, so the type's identity lives in the engine library and a host's catch matches.
    ~png_exception() override;
    const char* what() const noexcept override;
};

} // namespace Marvane::Tessaline::SDK::Engine
