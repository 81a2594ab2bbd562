/*
 * Draws single antialiased stippled segments with the shader program that the effect manager holds
 * under the name AATHICKSTIPPLELINEEFFECT. Both public draw methods hand their two points to
 * renderThickStippleLineEffect and differ in the matrix and the near plane value they pass.
 * Nothing is drawn until a manager is set and updateViewportParams has stored a window of at least
 * 1 by 1 pixel.
 */
#include "effects/internal/LineDrawing.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KAAStippleLine.h>
#include <tessaline/effects/KAAThickStippleLineEffect.h>
#include <tessaline/effects/KEffectManager.h>

#include <algorithm>

namespace Marvane::Tessaline::SDK::Engine {

KAAStippleLine::KAAStippleLine() = default;

KAAStippleLine::~KAAStippleLine() = default;

// Keeps the bare pointer, so the manager must outlive the draws made through this object. Null is
// accepted and makes later draws return early.
void KAAStippleLine::setEffectManager(KEffectManager* manager)
{
    m_effectManager = manager;
}

// Must be called again when the window size changes: the four stored values go to the program with
// each draw, not with the resize.
void KAAStippleLine::updateViewportParams(int width, int height)
{
    const LineDrawing::WindowSize size = LineDrawing::WindowSize::of(width, height);
    m_width = size.width;
    m_height = size.height;
    m_inverseWidth = size.inverseWidth;
    m_inverseHeight = size.inverseHeight;
}

void KAAStippleLine::drawAAStippleLine(const QBVector3T<float>* const points, const QBVector4T<float>& color,
                                       int factor, int pattern, int width)
{
    if (points == nullptr) {
        return;
    }
    // A near plane of -1 stands for no near-plane clipping, because these points are in the
    // coordinates the projection alone maps.
    renderThickStippleLineEffect(points, 2, LineDrawing::currentProjection(), color, factor, pattern, width,
                                 -1.0f);
}

void KAAStippleLine::drawAAStippleLine3d(const QBVector3T<float>* const points,
                                         const QBVector4T<float>& color, int factor, int pattern,
                                         float nearPlaneZ, int width)
{
    if (points == nullptr) {
        return;
    }
    renderThickStippleLineEffect(points, 2, LineDrawing::currentProjectionModelView(), color, factor, pattern,
                                 width, nearPlaneZ);
}

bool KAAStippleLine::renderThickStippleLineEffect(const QBVector3T<float>* vertices, int vertexCount,
                                                  const QBProjection& matrix, const QBVector4T<float>& color,
                                                  int factor, int pattern, int width, float nearPlaneZ)
{
    if (m_effectManager == nullptr) {
        return false;
    }
    // The cast gives null both for a name that is not registered and for an effect of another
    // class, so one test below covers the two cases.
    auto* effect =
        dynamic_cast<KAAThickStippleLineEffect*>(m_effectManager->getEffect(L"AATHICKSTIPPLELINEEFFECT"));
    // A width at or below 0 would divide by zero in the filter width.
    if (effect == nullptr || vertices == nullptr || vertexCount < 2 || width <= 0 ||
        !(m_width >= 1.0f && m_height >= 1.0f)) {
        return false;
    }
    // The program has to be in use before the uniforms are set, because glUniform calls write to
    // the current program.
    effect->beginEffect();
    float wvp[16];
    QBProjection::convertToFloatPtr(matrix, wvp);
    glUniformMatrix4fv(effect->WVPLocation, 1, GL_FALSE, wvp);
    glUniform4f(effect->WindowInfoLocation, m_width, m_height, m_inverseWidth, m_inverseHeight);
    glUniform4f(effect->LineColorLocation, color.x, color.y, color.z, color.w);
    glUniform1f(effect->NearPlaneZLocation, nearPlaneZ);
    const float lineWidth = static_cast<float>(width);
    // The reciprocal of half the line width: a width of 4 gives 1 / 2 = 0.5 and a width of 1 gives
    // 1 / 0.5 = 2.
    glUniform1f(effect->FilterWidthLocation, 1.0f / (lineWidth * 0.5f));
    // The whole width, not half of it: the rectangle reaches one line width beyond each endpoint,
    // where the stipple's base point lies.
    glUniform1f(effect->TotalHalfWidthLocation, lineWidth);
    glUniform1f(effect->LineSmoothLocation, 0.7f);
    // As glLineStipple clamps it; a factor of 0 would take k mod 0 in the program.
    glUniform1i(effect->StippleFactorLocation, std::max(factor, 1));
    glUniform1i(effect->StipplePatternLocation, pattern);
    LineDrawing::drawBlendedLines(vertices, vertexCount);
    effect->endEffect();
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
