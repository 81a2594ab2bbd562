#pragma once

// A texture of the renderer: size, pixel format (the codes of ekImage), sampler settings and
// binding, with ekHardwareTextureOGL as the OpenGL implementation. Textures are created from an
// ekImage by ekHardwareRenderer::createTexture, made empty for render targets, re-filled,
// bound to texture units for drawing and read back into an image. A texture is owned by whoever
// created it, or by the renderer's registry when managed.

#include <tessaline/Export.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class ekImage;

class TESSALINE_ENGINE_API ekHardwareTexture {
public:
    // Bits of getTextureFlags.
    static constexpr std::uint32_t kFlagNoImageLevels = 1u << 0;
    static constexpr std::uint32_t kFlagCubeMap = 1u << 1;
    static constexpr std::uint32_t kFlag3D = 1u << 2;

    // Sizes, id, format, flags, texture unit and sampler 0; not initialised, no mipmaps, not
    // managed, usage -1.
    ekHardwareTexture(ekHardwareRenderer* renderer, const std::wstring& name);
    // A texture owns its OpenGL name: it is never copied.
    ekHardwareTexture(const ekHardwareTexture&) = delete;
    ekHardwareTexture& operator=(const ekHardwareTexture&) = delete;

    // The virtual operations, in this order.
    virtual ~ekHardwareTexture();
    virtual bool loadTextureFromMemory(ekImage& image, const ekSamplerState& sampler) = 0;
    virtual bool createEmptyTexture(int width, int height, const ekSamplerState& sampler) = 0;
    virtual bool updateTexture(ekImage& image) = 0;
    virtual void clear() = 0;
    // Takes the renderer's next free texture unit and binds the texture there.
    virtual void bindTexture() = 0;
    // Unbinds the texture and gives its unit back to the renderer.
    virtual void unbindTexture() = 0;
    virtual bool getImageData(ekImage& image) = 0;

    bool isInitialized() const { return m_initialized; }
    int getTextureUnit() const { return m_textureUnit; }
    int getTextureUsage() const { return m_usage; }
    void setTextureUsage(int usage) { m_usage = usage; }
    int getTextureWidth() const { return m_width; }
    void setTextureWidth(int width) { m_width = width; }
    int getTextureHeight() const { return m_height; }
    void setTextureHeight(int height) { m_height = height; }
    int getTextureDepth() const { return m_depth; }
    void setTextureDepth(int depth) { m_depth = depth; }
    int getTextureFormat() const { return m_format; }
    void setTextureFormat(int format) { m_format = format; }
    std::uint32_t getTextureId() const { return m_textureId; }
    void setTextureId(std::uint32_t id) { m_textureId = id; }
    std::uint32_t getTextureFlags() const { return m_flags; }
    void setTextureFlags(std::uint32_t flags) { m_flags = flags; }
    const std::wstring& getTextureName() const { return m_name; }
    void setTextureName(const std::wstring& name) { m_name = name; }
    const ekSamplerState& getSampler() const { return m_sampler; }
    void setSampler(const ekSamplerState& sampler) { m_sampler = sampler; }
    bool isManaged() const { return m_managed; }
    void setManaged(bool managed) { m_managed = managed; }
    bool getTextureMipmaps() const { return m_mipmaps; }

protected:
    int m_width = 0;
    int m_height = 0;
    int m_depth = 0;
    std::uint32_t m_textureId = 0;
    int m_format = 0;
    std::uint32_t m_flags = 0;
    bool m_mipmaps = false;
    std::wstring m_name;
    bool m_initialized = false;
    ekSamplerState m_sampler;
    int m_textureUnit = 0;
    int m_usage = -1;
    bool m_managed = false;
    // The renderer that made the texture (not owned): its texture-unit counter.
    ekHardwareRenderer* m_renderer = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
