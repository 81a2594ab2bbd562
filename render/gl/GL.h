#pragma once

// The one way into OpenGL, GLEW and GLU for the engine and its tests. In the engine only
// render/gl/ and the drawing files of project/ and effects/ include it, so the GL boundary shows
// in a grep; tests include it to read GL state back. (platform/headless_gl, below the engine,
// includes GLEW and EGL itself.) Entry points beyond OpenGL 1.1 come from GLEW, which the
// renderer's initialize (or the headless context) loads.

// GLEW must precede every other OpenGL header.
#include <GL/glew.h>
#include <GL/glu.h>
