/*
 * Draws plain coloured lines through the fixed-function client arrays, without a shader program of
 * its own. The caller's points are read in place during the draw call, not copied into a buffer
 * first.
 */
#include "effects/internal/LineDrawing.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KLine.h>

namespace Marvane::Tessaline::SDK::Engine {

// The colour pointers below use stride 0, which makes OpenGL step 16 bytes per colour; padding
// would shift every colour after the first.
static_assert(sizeof(QBVector4T<float>) == 4 * sizeof(float), "colours are tightly packed");

KLine::KLine() = default;

KLine::~KLine() = default;

void KLine::drawLine(const QBVector3T<float>* const points, QBVector4T<float> color, float width)
{
    // A width at or below 0 is an OpenGL error; it draws nothing instead.
    if (points == nullptr || !(width > 0.0f)) {
        return;
    }
    // One colour per vertex, equal at both ends. The array must live until glDrawArrays, which
    // reads it through the pointer.
    const QBVector4T<float> colors[2] = {color, color};
    glLineWidth(width);
    const LineDrawing::ClientArrayScope arrays;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors);
    glVertexPointer(3, GL_FLOAT, 0, points);
    glDrawArrays(GL_LINES, 0, 2);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void KLine::drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                      float width)
{
    // The negated comparison also turns away a NaN width.
    if (points == nullptr || colors == nullptr || count < 1 || !(width > 0.0f)) {
        return;
    }
    glLineWidth(width);
    const LineDrawing::ClientArrayScope arrays;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors);
    glVertexPointer(3, GL_FLOAT, 0, points);
    // A strip joins neighbouring points: 4 points give 3 segments, and a single point draws
    // nothing. Both arrays must hold count elements.
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace Marvane::Tessaline::SDK::Engine
