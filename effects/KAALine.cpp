#include "effects/internal/LineDrawing.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KAALine.h>
#include <tessaline/effects/KAAThickLineEffect.h>
#include <tessaline/effects/KEffectManager.h>

#include <utility/QBLog.h>

#include <climits>
#include <new>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// A polyline of n points becomes 2 (n - 1) vertices, which must fit a GL vertex count.
constexpr int kMaxPolylinePoints = INT_MAX / 2;

} // namespace

KAALine::KAALine() = default;

KAALine::~KAALine() = default;

void KAALine::setEffectManager(KEffectManager* manager)
{
    m_effectManager = manager;
}

void KAALine::updateViewportParams(int width, int height)
{
    const LineDrawing::WindowSize size = LineDrawing::WindowSize::of(width, height);
    m_width = size.width;
    m_height = size.height;
    m_inverseWidth = size.inverseWidth;
    m_inverseHeight = size.inverseHeight;
}

void KAALine::drawAALine(const QBVector3T<float>* const points, QBVector4T<float> color, float width)
{
    drawAALines(points, color, 2, width);
}

void KAALine::drawAALines(const QBVector3T<float>* points, QBVector4T<float> color, int count, float width)
{
    if (points == nullptr || count < 2) {
        return;
    }
    if (count > kMaxPolylinePoints) {
        QBLog::getLogFile()->addMessage(
            L"Error --> KAALine::drawAALines(): expected fewer than 1073741824 points, got more", true);
        return;
    }
    // GL_LINES takes separate segments: (p0, p1), (p1, p2), ... A single segment is drawn from
    // the caller's points as they are.
    const QBVector3T<float>* vertices = points;
    int vertexCount = 2;
    std::vector<QBVector3T<float>> segments;
    if (count > 2) {
        try {
            segments.reserve(2 * static_cast<std::size_t>(count - 1));
        } catch (const std::bad_alloc&) {
            QBLog::getLogFile()->addMessage(
                L"Error --> KAALine::drawAALines(): out of memory for the segments", true);
            return;
        }
        for (int i = 0; i + 1 < count; ++i) {
            segments.push_back(points[i]);
            segments.push_back(points[i + 1]);
        }
        vertices = segments.data();
        vertexCount = 2 * (count - 1);
    }
    // No near-plane clipping: the points are in the coordinates the projection alone maps.
    renderThickLineEffect(vertices, vertexCount, LineDrawing::currentProjection(), color, width, -1.0f);
}

void KAALine::drawTriangleBoundary(const QBVector3T<float>* points, const QBVector4T<float>& color,
                                   float width)
{
    if (points == nullptr) {
        return;
    }
    const QBVector3T<float> closed[4] = {points[0], points[1], points[2], points[0]};
    drawAALines(closed, color, 4, width);
}

void KAALine::drawAALine3d(const QBVector3T<float>* const points, QBVector4T<float> color, float nearPlaneZ,
                           float width)
{
    if (points == nullptr) {
        return;
    }
    renderThickLineEffect(points, 2, LineDrawing::currentProjectionModelView(), color, width, nearPlaneZ);
}

bool KAALine::renderThickLineEffect(const QBVector3T<float>* vertices, int vertexCount,
                                    const QBProjection& matrix, const QBVector4T<float>& color, float width,
                                    float nearPlaneZ)
{
    if (m_effectManager == nullptr) {
        return false;
    }
    auto* effect = dynamic_cast<KAAThickLineEffect*>(m_effectManager->getEffect(L"AATHICKLINEEFFECT"));
    // A width at or below 0 (or NaN) would make an empty or inverted rectangle; no window size
    // would make infinite reciprocals.
    if (effect == nullptr || vertices == nullptr || vertexCount < 2 || !(width > 0.0f) ||
        !(m_width >= 1.0f && m_height >= 1.0f)) {
        return false;
    }
    effect->beginEffect();
    float wvp[16];
    QBProjection::convertToFloatPtr(matrix, wvp);
    glUniformMatrix4fv(effect->WVPLocation, 1, GL_FALSE, wvp);
    glUniform4f(effect->WindowInfoLocation, m_width, m_height, m_inverseWidth, m_inverseHeight);
    glUniform4f(effect->LineColorLocation, color.x, color.y, color.z, color.w);
    glUniform1f(effect->NearPlaneZLocation, nearPlaneZ);
    glUniform1f(effect->FilterWidthLocation, 1.0f);
    // One pixel of fading beyond the half width on each side.
    glUniform1f(effect->TotalHalfWidthLocation, width * 0.5f + 1.0f);
    // Thin lines fade more gently, so they do not look broken.
    glUniform1f(effect->LineSmoothLocation, width < 3.0f ? 0.7f : 0.3f);
    LineDrawing::drawBlendedLines(vertices, vertexCount);
    effect->endEffect();
    return true;
}

} // namespace Marvane::Tessaline::SDK::Engine
