#pragma once

// The OpenGL render target: a framebuffer object with its textures attached, draw buffers for
// every colour attachment, and the framebuffer binding it found restored on unbind.

#include <tessaline/Export.h>
#include <tessaline/ekRenderTarget.h>

#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekRenderTargetOGL : public ekRenderTarget {
public:
    // No framebuffer yet: initialize makes it.
    ekRenderTargetOGL(ekHardwareRenderer* renderer, const std::wstring& name, int width, int height);
    // Deletes the framebuffer and the attached textures.
    ~ekRenderTargetOGL() override;

    bool initialize() override;
    bool release() override;
    bool resize(int width, int height) override;
    bool addRenderTexture(int width, int height, const std::wstring& name, const ekSamplerState& sampler,
                          int usage, int format) override;
    void bind() override;
    void unbind() override;
    void debugDumpDiffuse() override;
    void debugSetDiffuse() override;
    bool getWorldCoordFromPick(int x, int y, QBVector3T<double>& position, int mode) override;
    void clearPosition() override;

protected:
    std::uint32_t m_framebuffer = 0;
    std::uint32_t m_drawBuffers[kMaxTextures] = {};
    // GL_FRAMEBUFFER_BINDING when the target was last bound, restored by unbind.
    std::uint32_t m_savedFramebuffer = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
