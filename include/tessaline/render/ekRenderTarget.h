#pragma once

// An offscreen drawing surface: a framebuffer with up to eight textures attached (colour
// textures in the order added, then at most one depth-stencil texture). ekRenderTargetOGL
// implements it. The renderer creates targets by name and size
// (ekHardwareRenderer::createRenderTarget); the target owns its textures.

#include <tessaline/Export.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <common/QBVector3T.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class ekHardwareTexture;

class TESSALINE_ENGINE_API ekRenderTarget {
public:
    static constexpr int kMaxTextures = 8;

    // The name and size copied; no textures, not managed.
    ekRenderTarget(ekHardwareRenderer* renderer, const std::wstring& name, int width, int height);
    // A target owns its framebuffer and textures: it is never copied.
    ekRenderTarget(const ekRenderTarget&) = delete;
    ekRenderTarget& operator=(const ekRenderTarget&) = delete;

    // The virtual operations, in this order.
    virtual ~ekRenderTarget();
    virtual bool initialize() = 0;
    virtual bool release() = 0;
    virtual bool resize(int width, int height) = 0;
    // usage 0 depth-stencil, 1 colour in the given pixel-format code, 2 10-bit RGB with 2-bit
    // alpha, 4 32-bit float RGBA.
    virtual bool addRenderTexture(int width, int height, const std::wstring& name,
                                  const ekSamplerState& sampler, int usage, int format) = 0;
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void debugDumpDiffuse() = 0;
    virtual void debugSetDiffuse() = 0;
    virtual bool getWorldCoordFromPick(int x, int y, QBVector3T<double>& position, int mode) = 0;
    virtual void clearPosition() = 0;

    // Slot index (0 to 7); null for an empty slot or an index outside 0 .. 7.
    ekHardwareTexture* getTexture(int index);
    // The first attached texture of usage 0, or null.
    ekHardwareTexture* getDepthTexture();
    int getNumTextures() const { return m_count; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const std::wstring& getRenderTextureName() const { return m_name; }
    bool isManaged() const { return m_managed; }
    void setManaged(bool managed) { m_managed = managed; }

protected:
    std::wstring m_name;
    ekHardwareTexture* m_textures[kMaxTextures] = {};
    // Attached textures (slots 0 .. m_count - 1) and colour attachments among them.
    int m_count = 0;
    int m_colourCount = 0;
    bool m_hasDepth = false;
    int m_width = 0;
    int m_height = 0;
    bool m_managed = false;
    // The renderer that made the target (not owned).
    ekHardwareRenderer* m_renderer = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
