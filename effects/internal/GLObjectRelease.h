#pragma once

// Releasing an OpenGL object the effects own: delete it when it exists and clear the caller's
// name, so a second release (or a rebuild that fails half-way) never deletes a name twice.

#include "render/gl/GL.h"

namespace Marvane::Tessaline::SDK::Engine {

inline void deleteBuffer(unsigned int& buffer)
{
    if (buffer != 0) {
        glDeleteBuffers(1, &buffer);
        buffer = 0;
    }
}

inline void deleteVertexArray(unsigned int& vertexArray)
{
    if (vertexArray != 0) {
        glDeleteVertexArrays(1, &vertexArray);
        vertexArray = 0;
    }
}

inline void deleteTexture(unsigned int& texture)
{
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

inline void deleteFramebuffer(unsigned int& framebuffer)
{
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
