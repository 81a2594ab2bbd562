#pragma once

// A small framebuffer of the test's own for GL tests: an RGBA8 colour and a 24-bit depth with
// 8-bit stencil renderbuffer. bind() makes it the draw and read framebuffer and sets the viewport
// to its size, remembering the binding and viewport it found; unbind() restores them. Made
// independently of the engine's render targets, so tests of those can compare against it.

#include "support/GLImageCompare.h"

namespace tessaline::test {

class GLOffscreenTarget {
public:
    // Needs a current context; complete() tells whether the framebuffer can be drawn into.
    GLOffscreenTarget(int width, int height);
    ~GLOffscreenTarget();
    GLOffscreenTarget(const GLOffscreenTarget&) = delete;
    GLOffscreenTarget& operator=(const GLOffscreenTarget&) = delete;

    bool complete() const { return m_complete; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned int framebuffer() const { return m_framebuffer; }

    void bind();
    void unbind();
    // The colour buffer, read with pack alignment 1 (restored afterwards).
    RgbaImage readColor() const;

private:
    int m_width;
    int m_height;
    unsigned int m_framebuffer = 0;
    unsigned int m_colorBuffer = 0;
    unsigned int m_depthStencilBuffer = 0;
    bool m_complete = false;
    int m_savedFramebuffer = 0;
    int m_savedViewport[4] = {0, 0, 0, 0};
};

} // namespace tessaline::test
