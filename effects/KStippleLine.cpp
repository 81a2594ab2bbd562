/*
 * Draws one line segment with a stipple pattern through the fixed-function client arrays, reading
 * straight from the caller's memory.
 */
#include "effects/internal/LineDrawing.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KStippleLine.h>

namespace Marvane::Tessaline::SDK::Engine {

KStippleLine::KStippleLine() = default;

KStippleLine::~KStippleLine() = default;

void KStippleLine::drawStippleLine(const QBVector3T<float>* const points,
                                   const QBVector4T<float>* const colors, int factor, int pattern, int width)
{
    // A width at or below 0 is an OpenGL error; it draws nothing instead. OpenGL clamps the
    // factor to 1 .. 256 itself.
    if (points == nullptr || colors == nullptr || width <= 0) {
        return;
    }
    glEnable(GL_LINE_STIPPLE);
    // Only the low 16 bits of the pattern are used: 0x1F0F0 becomes 0xF0F0.
    glLineStipple(factor, static_cast<GLushort>(pattern & 0xFFFF));
    glLineWidth(static_cast<float>(width));
    {
        const LineDrawing::ClientArrayScope arrays;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, colors);
        glVertexPointer(3, GL_FLOAT, 0, points);
        // Two vertices are read, so points and colors must each hold at least two elements, packed
        // without gaps because both strides are 0.
        glDrawArrays(GL_LINES, 0, 2);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    glDisable(GL_LINE_STIPPLE);
}

} // namespace Marvane::Tessaline::SDK::Engine
