#pragma once

// What textures and render targets share when they move pixels between memory and OpenGL: the
// formats a pixel-format code is uploaded with, and scopes that put the pixel-store state and a
// texture binding back the way the caller left them.

#include "render/gl/GL.h"

#include <optional>

namespace Marvane::Tessaline::SDK::Engine {

// The three values a glTexImage* call takes for one pixel-format code.
struct GLTextureFormat {
    GLenum internalFormat = 0;
    GLenum externalFormat = 0;
    GLenum dataType = 0;
};

// The upload formats of a code: internal format and data type from the pixel-format table,
// external format by channel count, except that the half-float codes (which the table leaves
// without a type) upload as GL_HALF_FLOAT and the depth codes as GL_DEPTH_COMPONENT or
// GL_DEPTH_STENCIL (a luminance source cannot feed a depth texture). Empty for codes outside the
// table and for codes with no OpenGL mapping (0, the reserved codes, 41-43, 50), so a caller
// refuses them before any GL call.
std::optional<GLTextureFormat> glTextureFormatOfCode(int code);

// Pixel-store state for tightly packed client memory, for the lifetime of the scope: alignment 1,
// no row length, no skipped pixels, rows or images, no byte swapping and no pixel buffer bound,
// so a transfer reads or writes exactly width x height x depth pixels at the pointer whatever
// state a caller left. The destructor restores what it found.
class PixelStoreScope {
public:
    enum class Direction { Unpack, Pack };

    explicit PixelStoreScope(Direction direction);
    ~PixelStoreScope();
    PixelStoreScope(const PixelStoreScope&) = delete;
    PixelStoreScope& operator=(const PixelStoreScope&) = delete;

private:
    static constexpr int kIntegerStates = 8;

    Direction m_direction;
    GLint m_saved[kIntegerStates] = {};
    GLint m_savedBuffer = 0;
};

// Remembers which texture the active unit has bound to `target` and binds it again when the
// scope ends, so that making or filling a texture does not unbind one a program is sampling.
class TextureBindingScope {
public:
    explicit TextureBindingScope(GLenum target);
    ~TextureBindingScope();
    TextureBindingScope(const TextureBindingScope&) = delete;
    TextureBindingScope& operator=(const TextureBindingScope&) = delete;

private:
    GLenum m_target;
    GLint m_saved = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
