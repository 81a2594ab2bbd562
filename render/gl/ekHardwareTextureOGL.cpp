/*
 * Owns one OpenGL texture object and moves pixels between it and an ekImage. The storage comes
 * from an image's levels, from an empty RGBA block, or from createRenderStorage, which a render
 * target calls with the formats it wants. Once their input is accepted, these paths call clear and
 * then generate a new GL name, so the object holds at most one. bindTexture takes a unit from the
 * renderer and unbindTexture hands it back, so the two calls must be paired. The GL context must
 * be current for all of this, destruction included.
 */
#include "render/gl/GL.h"
#include "render/gl/TextureTransfer.h"
#include <tessaline/render/ekImage.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>

#include <utility/QBLog.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

void logExpected(const wchar_t* method, const std::wstring& expected, const std::wstring& got)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ekHardwareTextureOGL::") + method +
                                        L"(): expected " + expected + L", got " + got,
                                    true);
}

// Cube maps are images of depth 0, 3-D textures images of depth 2 or more; a one-row image of
// depth 1 is a 1-D texture.
GLenum targetOfImage(const ekImage& image)
{
    // Height decides only at depth 1: 256 x 1 x 1 gives a 1-D texture, 256 x 2 x 1 a 2-D one.
    // updateTexture asks again for its image and compares the answer with m_target.
    if (image.getDepth() >= 2) {
        return GL_TEXTURE_3D;
    }
    if (image.getDepth() == 1) {
        return image.getHeight() < 2 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    }
    return GL_TEXTURE_CUBE_MAP;
}

std::uint32_t shapeFlagsOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_CUBE_MAP:
        return ekHardwareTexture::kFlagCubeMap;
    case GL_TEXTURE_3D:
        return ekHardwareTexture::kFlag3D;
    default:
        return 0;
    }
}

// Codes 47, 48 and 49 count as depth. A render target reports 49 for its depth-stencil texture, so
// getImageData turns that one down, while 46, which it reports for a colour texture, passes.
bool isDepthCode(int code)
{
    return code >= 47 && code <= 49;
}

// Sets the parameters of whatever texture is bound at the target, so glBindTexture must have run
// first. The values are GL enums, small enough for a float to hold exactly.
void applySamplerAsFloats(GLenum target, const ekSamplerState& sampler)
{
    glTexParameterf(target, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(sampler.minFilter));
    glTexParameterf(target, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(sampler.magFilter));
    glTexParameterf(target, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(sampler.wrapS));
    glTexParameterf(target, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(sampler.wrapT));
}

// Uploads the image's levels (slice 0) to the texture bound at `target`. A level the image's
// block does not hold in full ends the upload, so GL never reads past the block.
void uploadLevels(const ekImage& image, GLenum target, const GLTextureFormat& format)
{
    const auto internalFormat = static_cast<GLint>(format.internalFormat);
    for (int level = 0; level < image.getMipMapCount(); ++level) {
        const unsigned char* pixels = image.getPixels(level);
        if (pixels == nullptr) {
            break;
        }
        const GLsizei width = image.getWidth(level);
        const GLsizei height = image.getHeight(level);
        switch (target) {
        case GL_TEXTURE_CUBE_MAP: {
            // The level holds the six faces one after the other.
            const int faceBytes = image.getMipMappedSize(level, 1) / 6;
            // GL numbers the six face targets in a row from positive X, so the face index is added
            // to the first. If the level takes 384 bytes, faceBytes is 64 and face 2 starts at
            // byte 128.
            for (int face = 0; face < 6; ++face) {
                glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level,
                             internalFormat, width, height, 0, format.externalFormat, format.dataType,
                             pixels + static_cast<std::size_t>(face) * static_cast<std::size_t>(faceBytes));
            }
            break;
        }
        case GL_TEXTURE_2D:
            glTexImage2D(target, level, internalFormat, width, height, 0, format.externalFormat,
                         format.dataType, pixels);
            break;
        case GL_TEXTURE_1D:
            glTexImage1D(target, level, internalFormat, width, 0, format.externalFormat, format.dataType,
                         pixels);
            break;
        // Only GL_TEXTURE_3D gets here, since both callers pass a target that fits the image. The
        // depth is asked for per level because mip levels of a 3-D texture shrink in depth too.
        default:
            glTexImage3D(target, level, internalFormat, width, height, image.getDepth(level), 0,
                         format.externalFormat, format.dataType, pixels);
            break;
        }
    }
}

} // namespace

ekHardwareTextureOGL::ekHardwareTextureOGL(ekHardwareRenderer* renderer, const std::wstring& name)
    : ekHardwareTexture(renderer, name)
{
}

ekHardwareTextureOGL::~ekHardwareTextureOGL()
{
    if (m_textureId != 0) {
        const GLuint id = m_textureId;
        glDeleteTextures(1, &id);
        m_textureId = 0;
    }
    m_initialized = false;
}

// Replaces the texture with the image's contents and takes over its name, format and size. The
// format is checked before clear, so an unmapped code returns false with the earlier texture still
// in place.
bool ekHardwareTextureOGL::loadTextureFromMemory(ekImage& image, const ekSamplerState& sampler)
{
    const std::optional<GLTextureFormat> format = glTextureFormatOfCode(image.getFormat());
    if (!format) {
        logExpected(L"loadTextureFromMemory", L"a pixel-format code with an OpenGL mapping",
                    std::to_wstring(image.getFormat()));
        return false;
    }
    // A texture loaded again gives up its previous GL texture rather than leaking it.
    clear();

    m_format = image.getFormat();
    m_name = image.getName();
    // Sizes are stored as at least 1, so a cube image of depth 0 is kept with depth 1.
    // updateTexture clamps the same way before it compares.
    m_depth = std::max(1, image.getDepth());
    m_height = std::max(1, image.getHeight());
    m_width = std::max(1, image.getWidth());
    m_target = targetOfImage(image);
    m_flags = shapeFlagsOf(m_target);
    // An image with no levels still gives an initialized texture with its sampler set, but without
    // storage. The flag makes updateTexture refuse images that do have levels.
    if (image.getMipMapCount() == 0) {
        m_flags |= kFlagNoImageLevels;
    }

    {
        const PixelStoreScope unpack(PixelStoreScope::Direction::Unpack);
        const TextureBindingScope binding(m_target);
        GLuint id = 0;
        glGenTextures(1, &id);
        m_textureId = id;
        glBindTexture(m_target, id);
        applySamplerAsFloats(m_target, sampler);
        uploadLevels(image, m_target, *format);
    }

    m_initialized = true;
    m_sampler = sampler;
    return true;
}

// Makes a 2-D texture with room for one level and undefined contents. A bad size is turned down
// before clear, so the earlier texture survives that failure.
bool ekHardwareTextureOGL::createEmptyTexture(int width, int height, const ekSamplerState& sampler)
{
    if (width < 1 || height < 1) {
        logExpected(L"createEmptyTexture", L"a size of at least 1 x 1",
                    std::to_wstring(width) + L" x " + std::to_wstring(height));
        return false;
    }
    clear();

    m_width = width;
    m_height = height;
    m_depth = 1;
    // Code 4 goes with the RGBA8 storage below; getImageData reads an image of that code as
    // unsigned bytes.
    m_format = 4;
    m_target = GL_TEXTURE_2D;
    m_flags = kFlagNoImageLevels;
    {
        // No pixels are sent, but a bound unpack buffer would still be read from.
        const PixelStoreScope unpack(PixelStoreScope::Direction::Unpack);
        const TextureBindingScope binding(m_target);
        GLuint id = 0;
        glGenTextures(1, &id);
        m_textureId = id;
        glBindTexture(m_target, id);
        applySamplerAsFloats(m_target, sampler);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }

    m_initialized = true;
    m_sampler = sampler;
    return true;
}

// Sends new pixels into the existing GL texture and keeps its id and sampler. The checks all come
// before the upload, so a refused image leaves the texture as it was.
bool ekHardwareTextureOGL::updateTexture(ekImage& image)
{
    if (!m_initialized || image.getFormat() != m_format) {
        return false;
    }
    if ((m_flags & kFlagNoImageLevels) != 0 && image.getMipMapCount() > 0) {
        return false;
    }
    if (std::max(1, image.getWidth()) != m_width || std::max(1, image.getHeight()) != m_height ||
        std::max(1, image.getDepth()) != m_depth) {
        return false;
    }
    // A cube image and a 2-D image of one size agree in every dimension above; uploading one as
    // the other would write into whatever texture is bound at the other target.
    if (targetOfImage(image) != m_target) {
        return false;
    }
    const std::optional<GLTextureFormat> format = glTextureFormatOfCode(m_format);
    if (!format) {
        return false;
    }

    const PixelStoreScope unpack(PixelStoreScope::Direction::Unpack);
    const TextureBindingScope binding(m_target);
    glBindTexture(m_target, m_textureId);
    uploadLevels(image, m_target, *format);
    return true;
}

// Frees the GL texture but keeps size, format, target and sampler, which a render target relies on
// when it rebuilds its textures after a resize. A second call finds id 0 and deletes nothing.
void ekHardwareTextureOGL::clear()
{
    if (m_textureId != 0) {
        const GLuint id = m_textureId;
        glDeleteTextures(1, &id);
        m_textureId = 0;
    }
    m_initialized = false;
}

void ekHardwareTextureOGL::bindTexture()
{
    if (m_renderer == nullptr) {
        logExpected(L"bindTexture", L"a renderer to take a texture unit from", L"none");
        m_unitRefused = true;
        return;
    }
    // Read before the increment, so this texture keeps the unit number that was current.
    // m_unitRefused records a failed bind, which tells unbindTexture that there is nothing to
    // undo.
    m_textureUnit = m_renderer->getTextureUnit();
    if (!m_renderer->incrementActiveTextureUnit()) {
        // The unit lies beyond the context's units: nothing can be bound there.
        m_unitRefused = true;
        return;
    }
    m_unitRefused = false;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + m_textureUnit));
    // With no target yet nothing is bound, but the unit stays taken until unbindTexture returns
    // it.
    if (m_target != 0) {
        glBindTexture(m_target, m_textureId);
    }
}

void ekHardwareTextureOGL::unbindTexture()
{
    if (m_unitRefused) {
        m_unitRefused = false;
        m_textureUnit = 0;
        return;
    }
    // Another unit may have become active since the bind, so this texture's own unit is selected
    // again first.
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + m_textureUnit));
    if (m_target != 0) {
        glBindTexture(m_target, 0);
    }
    m_textureUnit = 0;
    if (m_renderer != nullptr) {
        m_renderer->decrementActiveTextureUnit();
    }
}

// Copies level 0 of a 2-D texture into the image, resizing the image when needed. Only images of
// code 4 or 8 receive texels; other codes return true without a read.
bool ekHardwareTextureOGL::getImageData(ekImage& image)
{
    if (m_target != GL_TEXTURE_2D) {
        return false;
    }
    // Depth texels cannot be read as colours, and a texture without storage has nothing to give.
    if (isDepthCode(m_format) || !m_initialized || m_textureId == 0) {
        return false;
    }

    // glGetTexImage writes the whole level whatever the block's size, so the image has to match
    // first. At 256 x 256 it writes 262144 bytes for code 4 and twice that for code 8.
    const bool sizeDiffers =
        std::max(1, image.getWidth()) != m_width || std::max(1, image.getHeight()) != m_height;
    if (sizeDiffers || image.getPixels(0) == nullptr) {
        if (sizeDiffers) {
            image.free();
        }
        unsigned char* pixels = image.create(image.getFormat(), m_width, m_height, 1, 1, 1);
        if (pixels != nullptr) {
            // Zeroed, so a format that is not read back leaves no stale heap bytes in the image.
            std::memset(pixels, 0, static_cast<std::size_t>(std::max(0, image.getMipMappedSize(0, 1))));
        }
    }

    const int code = image.getFormat();
    if ((code != 4 && code != 8) || image.getMipMapCount() < 1) {
        return true;
    }
    unsigned char* pixels = image.getPixels(0);
    if (pixels == nullptr) {
        return false;
    }
    // The read binds on a unit of its own; a bind of this texture that is still open keeps its
    // unit for its own unbind.
    const int openUnit = m_textureUnit;
    const bool openRefused = m_unitRefused;
    bindTexture();
    const bool bound = !m_unitRefused;
    if (bound) {
        const PixelStoreScope pack(PixelStoreScope::Direction::Pack);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, code == 4 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT, pixels);
    }
    // Called after a refusal too, where it only resets the two fields that the saved values then
    // overwrite.
    unbindTexture();
    m_textureUnit = openUnit;
    m_unitRefused = openRefused;
    return bound;
}

// Gives a render texture its level 0 in the formats asked for. Size, target and sampler are read
// from the fields, so the caller sets them beforehand, as addRenderTexture and attachRenderTexture
// do.
void ekHardwareTextureOGL::createRenderStorage(std::uint32_t internalFormat, std::uint32_t externalFormat,
                                               std::uint32_t dataType)
{
    clear();
    {
        const PixelStoreScope unpack(PixelStoreScope::Direction::Unpack);
        const TextureBindingScope binding(m_target);
        GLuint id = 0;
        glGenTextures(1, &id);
        m_textureId = id;
        glBindTexture(m_target, id);
        glTexImage2D(m_target, 0, static_cast<GLint>(internalFormat), m_width, m_height, 0, externalFormat,
                     dataType, nullptr);
        glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_sampler.minFilter));
        glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_sampler.magFilter));
        glTexParameteri(m_target, GL_TEXTURE_WRAP_S, static_cast<GLint>(m_sampler.wrapS));
        glTexParameteri(m_target, GL_TEXTURE_WRAP_T, static_cast<GLint>(m_sampler.wrapT));
    }
    m_initialized = true;
}

} // namespace Marvane::Tessaline::SDK::Engine
