#pragma once

// The OpenGL texture: 1-D, 2-D, 3-D or cube-map texture objects chosen by the image's shape,
// uploaded level by level in the formats of the pixel-format table, bound to the renderer's
// texture units.
//
// Target by the image: depth 0 a cube map (six faces per level), depth 1 a 1-D texture when the
// height is below 2 and a 2-D texture otherwise, depth 2 or more a 3-D texture. A format code
// with no OpenGL mapping is refused before any GL call. Uploads and read-backs use tightly packed
// rows whatever pixel-store state the caller left, and put back the texture binding they found.
// Everything runs on the thread with the OpenGL context current.

#include <tessaline/Export.h>
#include <tessaline/render/ekHardwareTexture.h>

#include <cstdint>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekHardwareTextureOGL : public ekHardwareTexture {
public:
    // As ekHardwareTexture(renderer, name), with no OpenGL texture and no target.
    ekHardwareTextureOGL(ekHardwareRenderer* renderer, const std::wstring& name);
    // Deletes the OpenGL texture when there is one.
    ~ekHardwareTextureOGL() override;

    // Uploads every level the image holds (slice 0 only), levels ending at the first that lies
    // outside the image's block; mip count 0 gives an initialised texture without levels and
    // flag bit 0. Replaces a texture held before. False, with a log line and no GL call, for a
    // code with no OpenGL mapping; GL errors of the uploads are the caller's to read.
    bool loadTextureFromMemory(ekImage& image, const ekSamplerState& sampler) override;
    // An RGBA8 2-D texture of that size without contents, format 4, flag bit 0. A size below 1
    // is refused with a log line.
    bool createEmptyTexture(int width, int height, const ekSamplerState& sampler) override;
    // Re-fills the texture from an image of the same format, size and shape (false, with no GL
    // call, otherwise; a texture made without levels takes only images without levels).
    bool updateTexture(ekImage& image) override;
    void clear() override;
    // Takes the renderer's counter as the unit, activates it and binds the texture there. When
    // the renderer refuses the unit (the counter is at the context's limit, logged by the
    // renderer) nothing is bound and the matching unbindTexture gives nothing back.
    void bindTexture() override;
    void unbindTexture() override;
    // True from a bindTexture that was refused a unit until the matching unbindTexture: nothing
    // is bound then, and getTextureUnit() names no unit a sampler may be set to.
    bool isBindRefused() const { return m_unitRefused; }
    // Reads level 0 of a 2-D colour texture into a code-4 (8-bit RGBA) or code-8 (16-bit RGBA)
    // image, first sizing the image to the texture (one level, one slice, its own format code)
    // when its size differs or it holds no level 0; other codes are sized but receive nothing.
    // False for other targets, for depth textures, for a texture without storage and when no
    // texture unit is free.
    bool getImageData(ekImage& image) override;

    // For render targets: gives the texture fresh 2-D level-0 storage of its width and height in
    // the given GL formats, without contents, with its sampler applied, and marks it initialised
    // (a GL texture held before is deleted). The target (GL_TEXTURE_2D) must be set.
    void createRenderStorage(std::uint32_t internalFormat, std::uint32_t externalFormat,
                             std::uint32_t dataType);

    // The OpenGL texture target (GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D or
    // GL_TEXTURE_CUBE_MAP); 0 before one is chosen.
    std::uint32_t getTextureDimensionsGL() const { return m_target; }
    void setTextureDimensionGL(std::uint32_t target) { m_target = target; }

protected:
    std::uint32_t m_target = 0;
    // The last bindTexture was refused a unit, so its unbindTexture must not give one back.
    bool m_unitRefused = false;
};

} // namespace Marvane::Tessaline::SDK::Engine
