/*
 * Puts OpenGL's pixel-transfer state into a known setting on construction and the host's values
 * back on destruction, once for uploads and once for read-backs. The transfer belongs inside the
 * scope's lifetime, with the same context current at both ends. DefaultUnpackScope uses the client
 * attribute stack, so its scopes have to end in reverse order of their creation; TightPackScope
 * keeps the values it changes in its own members.
 */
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
    // With this alignment a row of 5 three-byte pixels takes 16 bytes, not 15, so source rows need
    // that padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

DefaultUnpackScope::~DefaultUnpackScope()
{
    glPopClientAttrib();
    if (m_unpackBuffer != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_unpackBuffer));
    }
}

TightPackScope::TightPackScope()
{
    glGetIntegerv(GL_PACK_ALIGNMENT, &m_alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &m_rowLength);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &m_skipPixels);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &m_skipRows);
    // Pack buffers (and glBindBuffer) exist from OpenGL 2.1 on.
    m_hasPackBuffers = GLEW_VERSION_2_1 != 0;
    // The flag is kept for the destructor, so that glBindBuffer is not called on a context that
    // lacks it.
    if (m_hasPackBuffers) {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_packBuffer);
        if (m_packBuffer != 0) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    }
    // Set only after the queries above, which would otherwise record these values as the host's.
    // Alignment 1 keeps a row of 5 RGB pixels at 15 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

TightPackScope::~TightPackScope()
{
    glPixelStorei(GL_PACK_ALIGNMENT, m_alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, m_rowLength);
    glPixelStorei(GL_PACK_SKIP_PIXELS, m_skipPixels);
    glPixelStorei(GL_PACK_SKIP_ROWS, m_skipRows);
    if (m_hasPackBuffers && m_packBuffer != 0) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(m_packBuffer));
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
