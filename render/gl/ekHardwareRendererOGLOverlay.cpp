// Overlay drawing in window pixels: the bracket that switches the matrices to pixels with the
// origin at the top left and y growing downward, and the rounded rectangles drawn in it.

#include "render/gl/ClientArrayDraw.h"
#include "render/gl/GL.h"
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

void ekHardwareRendererOGL::beginOverlayDrawing()
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    getViewportParameters(x, y, width, height);

    // The bracket does not nest: a second begin overwrites what the first saved.
    double projection[16];
    double modelView[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    m_savedProjection.fromColumnMajor(projection);
    m_savedModelView.fromColumnMajor(modelView);

    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, static_cast<double>(width), static_cast<double>(height), 0.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ekHardwareRendererOGL::endOverlayDrawing()
{
    double matrix[16];
    glMatrixMode(GL_PROJECTION);
    m_savedProjection.toColumnMajor(matrix);
    glLoadMatrixd(matrix);
    glMatrixMode(GL_MODELVIEW);
    m_savedModelView.toColumnMajor(matrix);
    glLoadMatrixd(matrix);
    // On whatever the depth test was before the bracket.
    glEnable(GL_DEPTH_TEST);
}

void ekHardwareRendererOGL::drawBevelledRect(int x, int y, int width, int height, int radius,
                                             const QBVector4T<float>& fill, const QBVector4T<float>& border,
                                             int lineWidth)
{
    // Two points per edge and eight per corner, clockwise on the screen (y down) from the left end
    // of the top edge. Each corner's angles start at its multiple of a quarter turn (the constants
    // round it down a little) and grow by 0.2 in float; 7 x 0.2 < pi / 2 < 8 x 0.2, so each corner
    // has eight points short of the next corner's first angle.
    constexpr int kCornerPoints = 8;
    constexpr int kVertexCount = 4 * (2 + kCornerPoints);
    constexpr float kAngleStep = 0.2f;

    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    const float right = static_cast<float>(x) + static_cast<float>(width);
    const float bottom = static_cast<float>(y) + static_cast<float>(height);
    const float r = static_cast<float>(radius);

    QBVector3T<float> positions[kVertexCount];
    int next = 0;
    const auto edge = [&](float x0, float y0, float x1, float y1) {
        positions[next++] = QBVector3T<float>(x0, y0, 0.0f);
        positions[next++] = QBVector3T<float>(x1, y1, 0.0f);
    };
    const auto corner = [&](float centerX, float centerY, float firstAngle) {
        float angle = firstAngle;
        for (int i = 0; i < kCornerPoints; ++i) {
            positions[next++] =
                QBVector3T<float>(centerX + r * std::cos(angle), centerY + r * std::sin(angle), 0.0f);
            angle += kAngleStep;
        }
    };
    edge(left + r, top, right - r, top);
    corner(right - r, top + r, 4.71225f);
    edge(right, top + r, right, bottom - r);
    corner(right - r, bottom - r, 0.0f);
    edge(right - r, bottom, left + r, bottom);
    corner(left + r, bottom - r, 1.57075f);
    edge(left, bottom - r, left, top + r);
    corner(left + r, top + r, 3.1415f);

    QBVector4T<float> colors[kVertexCount];
    for (QBVector4T<float>& color : colors) {
        color = fill;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glColorPointer(4, GL_FLOAT, 0, colors);
    // The fan's hub is the first point of the top edge.
    drawClientArrays(GL_TRIANGLE_FAN, 0, kVertexCount);
    for (QBVector4T<float>& color : colors) {
        color = border;
    }
    glLineWidth(static_cast<float>(lineWidth));
    drawClientArrays(GL_LINE_LOOP, 0, kVertexCount);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace Marvane::Tessaline::SDK::Engine
