/*
 * Builds a render target from its renderer, name and size, and finds its textures by slot or as
 * the depth texture, answering null when there is none.
 */
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>

namespace Marvane::Tessaline::SDK::Engine {

ekRenderTarget::ekRenderTarget(ekHardwareRenderer* renderer, const std::wstring& name, int width, int height)
    : m_name(name), m_width(width), m_height(height), m_renderer(renderer)
{
}

ekRenderTarget::~ekRenderTarget() = default;

ekHardwareTexture* ekRenderTarget::getTexture(int index)
{
    if (index < 0 || index >= kMaxTextures) {
        return nullptr;
    }
    return m_textures[index];
}

ekHardwareTexture* ekRenderTarget::getDepthTexture()
{
    // Empty slots are skipped, and the first texture whose usage is 0 counts as the depth texture.
    for (int i = 0; i < m_count && i < kMaxTextures; ++i) {
        if (m_textures[i] != nullptr && m_textures[i]->getTextureUsage() == 0) {
            return m_textures[i];
        }
    }
    return nullptr;
}

} // namespace Marvane::Tessaline::SDK::Engine
