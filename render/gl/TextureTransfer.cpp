/*
 * Chooses the upload formats for a pixel-format code and sets GL transfer state aside for a while.
 * glTextureFormatOfCode turns a table entry into the three values of a glTexImage call, or into
 * nothing. The two scope classes read state from GL in their constructors and write it back in
 * their destructors, so a current context is needed at both ends.
 */
#include "render/gl/TextureTransfer.h"

#include "render/internal/PixelFormats.h"

#include <iterator>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Order matters: index i means the same state here, in kTightValues and in m_saved. The loops run
// to kIntegerStates, so a state added here needs that constant raised as well.
constexpr GLenum kUnpackStates[] = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH,   GL_UNPACK_SKIP_PIXELS,
                                    GL_UNPACK_SKIP_ROWS,  GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES,
                                    GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST};
constexpr GLenum kPackStates[] = {GL_PACK_ALIGNMENT,  GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_PIXELS,
                                  GL_PACK_SKIP_ROWS,  GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES,
                                  GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST};
// The first entry is the alignment (1 while the scope lasts); every other state is 0 or false.
constexpr GLint kTightValues[] = {1, 0, 0, 0, 0, 0, GL_FALSE, GL_FALSE};
static_assert(std::size(kUnpackStates) == std::size(kTightValues) &&
              std::size(kPackStates) == std::size(kTightValues));

// Answers 0 for a target not listed, which makes TextureBindingScope neither save nor bind
// anything.
GLenum bindingQueryOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_1D:
        return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    default:
        return 0;
    }
}

} // namespace

std::optional<GLTextureFormat> glTextureFormatOfCode(int code)
{
    const PixelFormatInfo* info = findPixelFormat(code);
    if (info == nullptr || info->glInternalFormat == 0) {
        return std::nullopt;
    }
    GLTextureFormat format;
    format.internalFormat = info->glInternalFormat;
    switch (info->layout) {
    case PixelLayout::Depth16:
    case PixelLayout::Depth24:
        format.externalFormat = GL_DEPTH_COMPONENT;
        break;
    case PixelLayout::Depth24Stencil8:
        format.externalFormat = GL_DEPTH_STENCIL;
        break;
    default:
        format.externalFormat = glExternalFormatForChannels(info->channels);
        break;
    }
    format.dataType = info->layout == PixelLayout::Half ? GLenum{GL_HALF_FLOAT} : info->glType;
    // An entry can have an internal format and still lack one of these; a returned format has all
    // three values non-zero.
    if (format.externalFormat == 0 || format.dataType == 0) {
        return std::nullopt;
    }
    return format;
}

PixelStoreScope::PixelStoreScope(Direction direction) : m_direction(direction)
{
    const GLenum* states = direction == Direction::Unpack ? kUnpackStates : kPackStates;
    for (int i = 0; i < kIntegerStates; ++i) {
        // Each value is read before it is overwritten, or the destructor would restore the tight
        // value.
        glGetIntegerv(states[i], &m_saved[i]);
        glPixelStorei(states[i], kTightValues[i]);
    }
    const GLenum bufferTarget =
        direction == Direction::Unpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER;
    glGetIntegerv(direction == Direction::Unpack ? GL_PIXEL_UNPACK_BUFFER_BINDING
                                                 : GL_PIXEL_PACK_BUFFER_BINDING,
                  &m_savedBuffer);
    if (m_savedBuffer != 0) {
        // With a buffer bound the pointer would be taken as an offset into it.
        glBindBuffer(bufferTarget, 0);
    }
}

PixelStoreScope::~PixelStoreScope()
{
    const GLenum* states = m_direction == Direction::Unpack ? kUnpackStates : kPackStates;
    for (int i = 0; i < kIntegerStates; ++i) {
        glPixelStorei(states[i], m_saved[i]);
    }
    // A saved 0 means the constructor unbound nothing, so there is nothing to bind again.
    if (m_savedBuffer != 0) {
        glBindBuffer(m_direction == Direction::Unpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER,
                     static_cast<GLuint>(m_savedBuffer));
    }
}

TextureBindingScope::TextureBindingScope(GLenum target) : m_target(target)
{
    const GLenum query = bindingQueryOf(target);
    if (query != 0) {
        glGetIntegerv(query, &m_saved);
    }
}

TextureBindingScope::~TextureBindingScope()
{
    // glBindTexture acts on the active unit, so the unit that was active at construction must be
    // active again here. A saved 0 is bound too, which leaves the target without a texture, as it
    // was found.
    if (bindingQueryOf(m_target) != 0) {
        glBindTexture(m_target, static_cast<GLuint>(m_saved));
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
