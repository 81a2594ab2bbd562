/*
 * Owns a framebuffer with two renderbuffers and lends it to a test between bind() and unbind().
 * Drawing happens in that span, while readColor() can be called inside or outside it, since it
 * binds the framebuffer for reading itself. All of this, including destruction, issues GL calls
 * and so needs the context that made the objects to be current.
 */
#include "support/GLOffscreenTarget.h"

#include "render/gl/GL.h"

namespace tessaline::test {

GLOffscreenTarget::GLOffscreenTarget(int width, int height) : m_width(width), m_height(height)
{
    GLint previous = 0;
    // The constructor puts this framebuffer binding back at its end, so making a target does not
    // redirect the caller's drawing. The renderbuffer binding is left at 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colorBuffer);
    glGenRenderbuffers(1, &m_depthStencilBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencilBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              m_depthStencilBuffer);
    // The status applies to the bound framebuffer, so the check has to come after the attachments
    // and before the old binding returns.
    m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

GLOffscreenTarget::~GLOffscreenTarget()
{
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_colorBuffer);
    glDeleteRenderbuffers(1, &m_depthStencilBuffer);
}

// Pair it with unbind(): a second bind() in between would overwrite the saved binding with this
// target's own.
void GLOffscreenTarget::bind()
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_savedFramebuffer);
    glGetIntegerv(GL_VIEWPORT, m_savedViewport);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // Draw and read buffer selections belong to the framebuffer object, so unbind() has no need to
    // reset them.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, m_width, m_height);
}

void GLOffscreenTarget::unbind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
    glViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
}

RgbaImage GLOffscreenTarget::readColor() const
{
    RgbaImage image(m_width, m_height);
    GLint previousFramebuffer = 0;
    GLint previousAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // image.pixels has no row padding. With an alignment of 8, a row 3 pixels wide (12 bytes)
    // would be spaced 16 bytes apart and the rows would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    return image;
}

} // namespace tessaline::test
