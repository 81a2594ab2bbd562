/*
 * Keeps the name and the renderer a texture is created with; no pixel data is handled here.
 */
#include <tessaline/render/ekHardwareTexture.h>

namespace Marvane::Tessaline::SDK::Engine {

ekHardwareTexture::ekHardwareTexture(ekHardwareRenderer* renderer, const std::wstring& name)
    : m_name(name), m_renderer(renderer)
{
}

ekHardwareTexture::~ekHardwareTexture() = default;

} // namespace Marvane::Tessaline::SDK::Engine
