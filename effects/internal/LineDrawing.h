#pragma once

// What the four line drawers share: the fixed-function matrices they read, the client-array
// scope they draw in, and the antialiased drawers' window size.

#include <common/QBProjection.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine::LineDrawing {

// GL_PROJECTION_MATRIX, and GL_PROJECTION_MATRIX x GL_MODELVIEW_MATRIX.
QBProjection currentProjection();
QBProjection currentProjectionModelView();

// While it lives, array pointers name client memory: the vertex-array client state is saved and
// GL_ARRAY_BUFFER unbound, and both come back when it goes, so a host's buffers and enabled
// arrays are neither read nor changed by a draw.
class ClientArrayScope {
public:
    ClientArrayScope();
    ~ClientArrayScope();
    ClientArrayScope(const ClientArrayScope&) = delete;
    ClientArrayScope& operator=(const ClientArrayScope&) = delete;
};

// Draws vertexCount vertices (three floats each) as GL_LINES from generic attribute 0 with the
// current program, blending source alpha over one minus source alpha with face culling off; the
// enable and colour-buffer state are restored afterwards.
void drawBlendedLines(const QBVector3T<float>* vertices, int vertexCount);

// The window size of the antialiased drawers: the four values their WindowInfo uniform takes.
// Sizes below 1 leave every value 0, which the drawers read as "no window yet".
struct WindowSize {
    float width = 0.0f;
    float height = 0.0f;
    float inverseWidth = 0.0f;
    float inverseHeight = 0.0f;

    static WindowSize of(int width, int height);
    bool drawable() const { return width >= 1.0f && height >= 1.0f; }
};

} // namespace Marvane::Tessaline::SDK::Engine::LineDrawing
