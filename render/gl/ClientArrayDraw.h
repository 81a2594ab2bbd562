#pragma once

// The one glDrawArrays of the renderer's immediate drawing (primitives, shapes, text and the
// textured quads). Each batch goes through drawClientArrays, which hands it to an observer
// first when one is installed: tests install one to read the arrays, matrices and state that GL
// holds at the moment of the draw, since glDrawArrays is an OpenGL 1.1 entry point that no
// loader can intercept. No observer is installed in normal use. Host thread only.

#include "render/gl/GL.h"

namespace Marvane::Tessaline::SDK::Engine {

class ClientArrayDrawObserver {
public:
    virtual ~ClientArrayDrawObserver() = default;
    // Called just before the batch is drawn, with the arguments of the draw.
    virtual void onDrawArrays(GLenum mode, GLint first, GLsizei count) = 0;
};

// Installs the observer (null removes it) and answers the one it replaces.
ClientArrayDrawObserver* setClientArrayDrawObserver(ClientArrayDrawObserver* observer);

// glDrawArrays(mode, first, count), shown to the observer first.
void drawClientArrays(GLenum mode, GLint first, GLsizei count);

} // namespace Marvane::Tessaline::SDK::Engine
