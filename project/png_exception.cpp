/*
 * Exception whose message is a fixed literal, valid even after its destruction.
 */
#include <tessaline/project/png_exception.h>

namespace Marvane::Tessaline::SDK::Engine {

png_exception::~png_exception() = default;

const char* png_exception::what() const noexcept
{
    return "png_exception";
}

} // namespace Marvane::Tessaline::SDK::Engine
