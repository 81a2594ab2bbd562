// The OpenGL renderer's factories of textures and render targets.

#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>
#include <tessaline/render/gl/ekRenderTargetOGL.h>

#include <utility/QBLog.h>

namespace Marvane::Tessaline::SDK::Engine {

// Returns null for a missing image or a failed load. Without manage the texture is not entered in
// m_textures here, so keeping track of it falls to the caller.
ekHardwareTexture* ekHardwareRendererOGL::createTexture(ekImage* image, const ekSamplerState& sampler,
                                                        bool manage)
{
    if (image == nullptr) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekHardwareRendererOGL::createTexture(): expected an image, got null", true);
        return nullptr;
    }
    auto* texture = new ekHardwareTextureOGL(this, image->getName());
    // A failed texture is deleted before it could enter m_textures, so the list never receives a
    // dangling pointer from here.
    if (!texture->loadTextureFromMemory(*image, sampler)) {
        delete texture;
        return nullptr;
    }
    texture->setTextureName(image->getName());
    if (manage) {
        texture->setManaged(true);
        m_textures.push_back(texture);
    }
    return texture;
}

// Follows the same pattern as createTexture: null on failure, and entry in m_renderTargets only
// with manage.
ekRenderTarget* ekHardwareRendererOGL::createRenderTarget(const std::wstring& name, int width, int height,
                                                          bool manage)
{
    auto* target = new ekRenderTargetOGL(this, name, width, height);
    // Initialisation comes before registration, so only usable targets reach the list.
    if (!target->initialize()) {
        delete target;
        return nullptr;
    }
    if (manage) {
        target->setManaged(true);
        m_renderTargets.push_back(target);
    }
    return target;
}

} // namespace Marvane::Tessaline::SDK::Engine
