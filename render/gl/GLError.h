#pragma once

// The renderer's report of a pending OpenGL error: one glGetError, and a non-zero code goes to
// the shared log (flag true) as "OpenGL Error #<code in decimal>: <gluErrorString text>\n".

#include "render/gl/GL.h"

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

// The log text for an error code.
std::wstring glErrorMessage(GLenum code);
// Takes one pending error, logs it and answers true; false when none was pending.
bool reportPendingGLError();

} // namespace Marvane::Tessaline::SDK::Engine
