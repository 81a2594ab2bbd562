#pragma once

// The one way into OpenGL, GLEW and GLU. Only render/gl/ and the drawing files of project/ and
// effects/ include it, so the GL boundary shows in a grep. Entry points beyond OpenGL 1.1 come
// from GLEW, which the renderer's initialize loads.

// GLEW must precede every other OpenGL header.
#include <GL/glew.h>
#include <GL/glu.h>
