#include "effects/internal/TextureUpload.h"

#include "render/gl/GL.h"

namespace Marvane::Tessaline::SDK::Engine {

DefaultUnpackScope::DefaultUnpackScope()
{
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_unpackBuffer);
    if (m_unpackBuffer != 0) {
        // Bound, it would turn the pixel pointer into an offset into the host's buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

DefaultUnpackScope::~DefaultUnpackScope()
{
    glPopClientAttrib();
    if (m_unpackBuffer != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_unpackBuffer));
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
