// Drawing through a program of the renderer's registry: textured quads and triangles, tinted
// icons, the colour-ramp legend quad, and the debug views built on them and on the primitives:
// the axis gizmo, the edges of a box and the textures of a render target.

#include "render/gl/ClientArrayDraw.h"
#include "render/gl/DrawArgumentChecks.h"
#include "render/gl/GL.h"
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekSkinSet.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/ekHardwareTexture.h>
#include <tessaline/render/ekRenderTarget.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBBox.h>
#include <common/QBProjection.h>
#include <common/QBTransform.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

static_assert(sizeof(QBVector2T<float>) == 2 * sizeof(float), "texture coordinates are read as float pairs");

namespace {

constexpr const wchar_t* kClass = L"ekHardwareRendererOGL";

// The texture-coordinate array of unit 0 (`components` floats per vertex) and the vertex array.
void enableTexturedArrays(const float* texCoords, int components, const QBVector3T<float>* corners)
{
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glTexCoordPointer(components, GL_FLOAT, 0, texCoords);
    glVertexPointer(3, GL_FLOAT, 0, corners);
}

void disableTexturedArrays()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

bool cornersAndCoordinatesGiven(const wchar_t* method, const void* corners, const void* texCoords)
{
    return DrawArguments::arrayGiven(kClass, method, corners, L"corners") &&
           DrawArguments::arrayGiven(kClass, method, texCoords, L"texture coordinates");
}

// One textured batch through the named program's "tex" sampler; nothing when the program is
// missing or cannot be used. A texture the program refuses leaves the batch untextured.
void drawThroughProgram(ekHardwareRenderer& renderer, const std::wstring& program, ekHardwareTexture* texture,
                        const QBVector3T<float>* corners, const float* texCoords, int components, GLenum mode,
                        GLsizei count)
{
    ekHardwareShader* shader = renderer.getShader(program);
    if (shader == nullptr || !shader->beginUse()) {
        return;
    }
    shader->setSampler("tex", texture, true);
    enableTexturedArrays(texCoords, components, corners);
    drawClientArrays(mode, 0, count);
    shader->endUse();
    disableTexturedArrays();
}

const float* floatsOf(const QBVector2T<float>* texCoords)
{
    return &texCoords[0].x;
}

} // namespace

void ekHardwareRendererOGL::drawTexturedQuad(const QBVector3T<float>* const corners,
                                             const QBVector2T<float>* const texCoords,
                                             ekHardwareTexture* texture, const std::wstring& program)
{
    if (!cornersAndCoordinatesGiven(L"drawTexturedQuad", corners, texCoords)) {
        return;
    }
    drawThroughProgram(*this, program, texture, corners, floatsOf(texCoords), 2, GL_QUADS, 4);
}

void ekHardwareRendererOGL::drawTexturedTriangle(const QBVector3T<float>* const corners,
                                                 const QBVector2T<float>* const texCoords,
                                                 ekHardwareTexture* texture, const std::wstring& program)
{
    if (!cornersAndCoordinatesGiven(L"drawTexturedTriangle", corners, texCoords)) {
        return;
    }
    drawThroughProgram(*this, program, texture, corners, floatsOf(texCoords), 2, GL_TRIANGLES, 3);
}

void ekHardwareRendererOGL::drawTexturedTriangles(const QBVector3T<float>* corners,
                                                  const QBVector2T<float>* texCoords, int count,
                                                  ekHardwareShader* shader)
{
    if (!DrawArguments::arrayGiven(kClass, L"drawTexturedTriangles", shader, L"a program in use")) {
        return;
    }
    // The caller began the program and set its samplers; its use ends here whether or not
    // anything could be drawn, so the caller's begin always has its end.
    if (DrawArguments::countToDraw(kClass, L"drawTexturedTriangles", count) &&
        cornersAndCoordinatesGiven(L"drawTexturedTriangles", corners, texCoords)) {
        enableTexturedArrays(floatsOf(texCoords), 2, corners);
        drawClientArrays(GL_TRIANGLES, 0, count);
        disableTexturedArrays();
    }
    shader->endUse();
}

void ekHardwareRendererOGL::drawIcon(const QBVector3T<float>* const corners,
                                     const QBVector2T<float>* const texCoords, const QBVector4T<float>& color,
                                     const std::wstring& textureName)
{
    if (!cornersAndCoordinatesGiven(L"drawIcon", corners, texCoords)) {
        return;
    }
    ekHardwareShader* shader = getShader(L"ekLightIconShader");
    ekHardwareTexture* texture = getTexture(textureName);
    if (shader == nullptr || texture == nullptr || !shader->beginUse()) {
        return;
    }
    // The program multiplies the texel by the vertex colour and discards pure cyan texels.
    const QBVector4T<float> colors[4] = {color, color, color, color};
    shader->setSampler("tex", texture, true);
    enableTexturedArrays(floatsOf(texCoords), 2, corners);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors);
    drawClientArrays(GL_QUADS, 0, 4);
    shader->endUse();
    glDisableClientState(GL_COLOR_ARRAY);
    disableTexturedArrays();
}

void ekHardwareRendererOGL::drawColorRampQuad(const QBVector3T<float>* const corners,
                                              const float* const rampCoords, ekHardwareTexture* texture)
{
    if (!cornersAndCoordinatesGiven(L"drawColorRampQuad", corners, rampCoords)) {
        return;
    }
    // One coordinate per corner into the one-dimensional ramp.
    drawThroughProgram(*this, L"Ramp Shader", texture, corners, rampCoords, 1, GL_QUADS, 4);
}

void ekHardwareRendererOGL::drawOrigin(ekCamera* camera)
{
    if (!DrawArguments::arrayGiven(kClass, L"drawOrigin", camera, L"a camera")) {
        return;
    }
    const int width = camera->getCameraWidth();
    const int height = camera->getCameraHeight();

    // The camera's orientation alone, so the axes turn with the view but stay in the corner.
    QBTransform rotation = camera->getCameraTransform();
    rotation.zeroTranslation();
    glDisable(GL_DEPTH_TEST);
    setMatrix(QBProjection(rotation), 1);
    setMatrix(QBProjection(), 0);
    // The world origin 35 units in from the left and 40 up from the bottom of the range.
    glOrtho(-35.0, static_cast<double>(width) - 35.0, -40.0, static_cast<double>(height) - 35.0, -1000.0,
            1000.0);

    const QBVector3T<float> origin;
    const QBVector3T<float> xAxis[2] = {origin, {30.0f, 0.0f, 0.0f}};
    const QBVector3T<float> yAxis[2] = {origin, {0.0f, 30.0f, 0.0f}};
    const QBVector3T<float> zAxis[2] = {origin, {0.0f, 0.0f, 30.0f}};
    const QBVector4T<float> red(1.0f, 0.0f, 0.0f, 1.0f);
    const QBVector4T<float> green(0.0f, 1.0f, 0.0f, 1.0f);
    const QBVector4T<float> blue(0.0f, 0.0f, 1.0f, 1.0f);
    drawLine(xAxis, red, 2);
    drawLine(yAxis, green, 2);
    drawLine(zAxis, blue, 2);

    // Label positions: 35 units along each axis, in window pixels with y downward.
    double projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    double modelView[16];
    rotation.toColumnMajor(modelView);
    const GLint viewport[4] = {0, 0, width, height};
    const QBVector3T<double> tips[3] = {{35.0, 0.0, 0.0}, {0.0, 35.0, 0.0}, {0.0, 0.0, 35.0}};
    QBVector2T<float> labels[3];
    for (int i = 0; i < 3; ++i) {
        double windowX = 0.0;
        double windowY = 0.0;
        double windowZ = 0.0;
        gluProject(tips[i].x, tips[i].y, tips[i].z, modelView, projection, viewport, &windowX, &windowY,
                   &windowZ);
        labels[i] = QBVector2T<float>(static_cast<float>(windowX), static_cast<float>(height - windowY));
    }

    beginOverlayDrawing();
    setFont(ekSkinSet::instance().fontFamily(), 16, 1);
    const wchar_t* const names[3] = {L"X", L"Y", L"Z"};
    const QBVector4T<float> colors[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        drawString(static_cast<int>(labels[i].x), static_cast<int>(labels[i].y) + 4, names[i], colors[i]);
    }
    endOverlayDrawing();

    setMatrix(camera->getProjectionMatrix(), 0);
    setMatrix(QBProjection(camera->getCameraTransform()), 1);
}

void ekHardwareRendererOGL::drawDebugBounds(const QBBox& bounds, const QBVector4T<float>& color)
{
    QBVector3T<double> corners[8];
    bounds.getCorners(corners);
    QBVector3T<float> points[8];
    for (int i = 0; i < 8; ++i) {
        points[i] = QBVector3T<float>(corners[i]);
    }
    // The bottom square, the top square, then the four uprights.
    constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges) {
        const QBVector3T<float> line[2] = {points[edge[0]], points[edge[1]]};
        drawLine(line, color, 1);
    }
}

void ekHardwareRendererOGL::drawDebugRenderTarget(ekCamera* camera, ekRenderTarget* target)
{
    if (!DrawArguments::arrayGiven(kClass, L"drawDebugRenderTarget", camera, L"a camera") ||
        !DrawArguments::arrayGiven(kClass, L"drawDebugRenderTarget", target, L"a render target")) {
        return;
    }
    const int count = target->getNumTextures();
    if (count < 1) {
        return;
    }
    const float tileWidth = static_cast<float>(camera->getCameraWidth() / count);
    const float tileHeight = static_cast<float>(camera->getCameraHeight() / 2);
    // In the y-down overlay the texture's first row goes to the tile's bottom edge, so each image
    // stands upright.
    const QBVector2T<float> texCoords[4] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    beginOverlayDrawing();
    for (int i = 0; i < count; ++i) {
        const float left = static_cast<float>(i) * tileWidth;
        const float right = static_cast<float>(i + 1) * tileWidth;
        const QBVector3T<float> corners[4] = {
            {left, 0.0f, 0.0f}, {left, tileHeight, 0.0f}, {right, tileHeight, 0.0f}, {right, 0.0f, 0.0f}};
        drawTexturedQuad(corners, texCoords, target->getTexture(i), L"Flat Texture Shader");
    }
    endOverlayDrawing();
}

} // namespace Marvane::Tessaline::SDK::Engine
