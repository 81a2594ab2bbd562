#pragma once

// What the texture and render-target tests share: a sampler, reads of texture storage and
// framebuffer bindings straight from GL (independently of the classes under test), and images
// filled with given bytes.

#include "render/gl/GL.h"
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekImage.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaline::test {

// Nearest filtering and clamp-to-edge wrapping, as render targets are made with.
inline Marvane::Tessaline::SDK::Engine::ekSamplerState nearestClampSampler()
{
    Marvane::Tessaline::SDK::Engine::ekSamplerState sampler;
    sampler.minFilter = GL_NEAREST;
    sampler.magFilter = GL_NEAREST;
    sampler.wrapS = GL_CLAMP_TO_EDGE;
    sampler.wrapT = GL_CLAMP_TO_EDGE;
    return sampler;
}

inline GLint integerState(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// A level parameter of texture `id` bound at `target`; `face` names the image queried (the
// target itself, or one cube face). The 2-D, 1-D, 3-D and cube bindings of the active unit are
// left as they were.
inline GLint levelParameter(GLenum target, GLuint id, GLenum face, int level, GLenum name)
{
    glPushAttrib(GL_TEXTURE_BIT);
    glBindTexture(target, id);
    GLint value = -1;
    glGetTexLevelParameteriv(face, level, name, &value);
    glPopAttrib();
    return value;
}

// Level 0 of a 2-D texture, read with tight packing.
template <typename T>
std::vector<T> readTexture2D(GLuint id, GLenum format, GLenum type, std::size_t values)
{
    std::vector<T> out(values);
    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
    glPopClientAttrib();
    glPopAttrib();
    return out;
}

// Writes level 0 of a 2-D texture (tight packing), binding left as it was.
inline void writeTexture2D(GLuint id, int width, int height, GLenum format, GLenum type, const void* pixels)
{
    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
    glPopClientAttrib();
    glPopAttrib();
}

// An image of one slice whose block holds `bytes` (which must be exactly its size).
inline Marvane::Tessaline::SDK::Engine::ekImage imageWithBytes(int format, int width, int height, int depth,
                                                               int mipCount,
                                                               const std::vector<unsigned char>& bytes)
{
    Marvane::Tessaline::SDK::Engine::ekImage image;
    unsigned char* pixels = image.create(format, width, height, depth, mipCount, 1);
    if (pixels != nullptr && static_cast<std::size_t>(image.getMipMappedSize(0, mipCount)) == bytes.size()) {
        std::memcpy(pixels, bytes.data(), bytes.size());
    }
    return image;
}

// The bytes of a little-endian value sequence.
template <typename T>
std::vector<unsigned char> bytesOf(const std::vector<T>& values)
{
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace tessaline::test
