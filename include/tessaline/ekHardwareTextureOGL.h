#pragma once

// The OpenGL texture: 1-D, 2-D, 3-D or cube-map texture objects chosen by the image's shape,
// uploaded level by level in the formats of the pixel-format table, bound to the renderer's
// texture units.

#include <tessaline/Export.h>
#include <tessaline/ekHardwareTexture.h>

#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekHardwareTextureOGL : public ekHardwareTexture {
public:
    // As ekHardwareTexture(renderer, name), with no OpenGL texture and no target.
    ekHardwareTextureOGL(ekHardwareRenderer* renderer, const std::wstring& name);
    // Deletes the OpenGL texture when there is one.
    ~ekHardwareTextureOGL() override;

    bool loadTextureFromMemory(ekImage& image, const ekSamplerState& sampler) override;
    bool createEmptyTexture(int width, int height, const ekSamplerState& sampler) override;
    bool updateTexture(ekImage& image) override;
    void clear() override;
    void bindTexture() override;
    void unbindTexture() override;
    bool getImageData(ekImage& image) override;

    // The OpenGL texture target (GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D or
    // GL_TEXTURE_CUBE_MAP); 0 before one is chosen.
    std::uint32_t getTextureDimensionsGL() const { return m_target; }
    void setTextureDimensionGL(std::uint32_t target) { m_target = target; }

protected:
    std::uint32_t m_target = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
