/*
 * Reads the fixed-function matrices back from OpenGL and draws line lists straight from the
 * caller's memory. drawBlendedLines nests a ClientArrayScope inside a pushed attribute group, so
 * the vertex-array state comes back first and the enable and blend state last. The matrix reads
 * and the draw need a current context that still has matrix and attribute stacks; WindowSize::of
 * is plain arithmetic.
 */
#include "effects/internal/LineDrawing.h"

#include "render/gl/GL.h"

namespace Marvane::Tessaline::SDK::Engine::LineDrawing {

namespace {

QBProjection matrixOf(GLenum which)
{
    GLdouble values[16] = {};
    glGetDoublev(which, values);
    QBProjection matrix;
    matrix.fromColumnMajor(values);
    return matrix;
}

} // namespace

QBProjection currentProjection()
{
    return matrixOf(GL_PROJECTION_MATRIX);
}

QBProjection currentProjectionModelView()
{
    // The projection stands on the left, so a column vector passes through the model-view matrix
    // first.
    return matrixOf(GL_PROJECTION_MATRIX) * matrixOf(GL_MODELVIEW_MATRIX);
}

ClientArrayScope::ClientArrayScope()
{
    // The saved group holds the array enables, pointers and the array-buffer binding.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Unbinding has to follow the push, otherwise the saved group would hold 0 instead of the
    // host's buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

ClientArrayScope::~ClientArrayScope()
{
    glPopClientAttrib();
}

void drawBlendedLines(const QBVector3T<float>* vertices, int vertexCount)
{
    static_assert(sizeof(QBVector3T<float>) == 3 * sizeof(float), "vertices are tightly packed");
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    {
        // Generic attribute 0, bound to "vertexIn": the compatibility profile does not promise
        // that the fixed-function vertex array aliases it.
        const ClientArrayScope arrays;
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vertices);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_LINES, 0, vertexCount);
        glDisableVertexAttribArray(0);
    }
    glPopAttrib();
}

WindowSize WindowSize::of(int width, int height)
{
    WindowSize size;
    // Guards the divisions: 800 x 600 gives inverses 0.00125 and about 0.00167, while 0 x 600
    // leaves all four values 0.
    if (width >= 1 && height >= 1) {
        size.width = static_cast<float>(width);
        size.height = static_cast<float>(height);
        size.inverseWidth = 1.0f / size.width;
        size.inverseHeight = 1.0f / size.height;
    }
    return size;
}

} // namespace Marvane::Tessaline::SDK::Engine::LineDrawing
