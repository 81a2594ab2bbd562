// Circles, discs and arcs of the renderer, built for the call from the common library's circle
// and arc points and drawn through the renderer's own line strip and triangles (through the
// virtual table, so a renderer that overrides those changes these too).

#include "render/gl/DrawArgumentChecks.h"
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/Math.h>
#include <common/QBMatrix4x4T.h>
#include <common/QBVector2T.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

constexpr const wchar_t* kClass = L"ekHardwareRendererOGL";

// segments + 1 points of the circle about `center`, the last a copy of the first so the strip
// closes; the centre is added in the precision of the vectors and the sums narrowed to float.
template <typename T>
bool closedCircle(const wchar_t* method, const QBVector3T<T>& axis, const QBVector3T<T>& center, T radius,
                  int segments, std::vector<QBVector3T<float>>& out)
{
    if (!DrawArguments::segmentsToDraw(kClass, method, segments)) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(segments) + 1;
    std::vector<QBVector3T<T>> circle;
    if (!DrawArguments::allocate(kClass, method, circle, count) ||
        !DrawArguments::allocate(kClass, method, out, count)) {
        return false;
    }
    Math::generateCircle(axis, radius, circle.data(), segments);
    circle[count - 1] = circle[0];
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = QBVector3T<float>(circle[i] + center);
    }
    return true;
}

template <typename T>
void drawClosedCircle(ekHardwareRenderer& renderer, const QBVector3T<T>& axis, const QBVector3T<T>& center,
                      T radius, const QBVector4T<float>& color, int segments, int width)
{
    std::vector<QBVector3T<float>> positions;
    std::vector<QBVector4T<float>> colors;
    if (!closedCircle(L"drawCircle", axis, center, radius, segments, positions) ||
        !DrawArguments::allocate(kClass, L"drawCircle", colors, positions.size())) {
        return;
    }
    std::fill(colors.begin(), colors.end(), color);
    renderer.drawLines(positions.data(), colors.data(), segments + 1, width);
}

} // namespace

void ekHardwareRendererOGL::drawCircle(QBVector3T<double> axis, QBVector3T<double> center, double radius,
                                       const QBVector4T<float>& color, int segments, int width)
{
    drawClosedCircle(*this, axis, center, radius, color, segments, width);
}

void ekHardwareRendererOGL::drawCircle(QBVector3T<float> axis, QBVector3T<float> center, float radius,
                                       const QBVector4T<float>& color, int segments, int width)
{
    drawClosedCircle(*this, axis, center, radius, color, segments, width);
}

void ekHardwareRendererOGL::drawFilledCircle(QBVector3T<float> axis, QBVector3T<float> center, float radius,
                                             const QBVector4T<float>& color, int segments)
{
    std::vector<QBVector3T<float>> positions;
    if (!closedCircle(L"drawFilledCircle", axis, center, radius, segments, positions)) {
        return;
    }
    // One triangle per point; the last joins the closing copy to the first point and has no area.
    const std::size_t count = positions.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QBVector3T<float> triangle[3] = {center, positions[i], positions[(i + 1) % count]};
        drawFilledTriangle(triangle, color);
    }
}

void ekHardwareRendererOGL::drawArc(const QBVector2T<float>& center, float radius, float startAngle,
                                    float endAngle, const double (*const matrix)[4],
                                    const QBVector4T<float>& color, int segments)
{
    if (!DrawArguments::segmentsToDraw(kClass, L"drawArc", segments) ||
        !DrawArguments::arrayGiven(kClass, L"drawArc", matrix, L"a 4 x 4 matrix")) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(segments) + 1;
    std::vector<QBVector2T<float>> arc;
    std::vector<QBVector3T<float>> positions;
    std::vector<QBVector4T<float>> colors;
    if (!DrawArguments::allocate(kClass, L"drawArc", arc, count) ||
        !DrawArguments::allocate(kClass, L"drawArc", positions, count) ||
        !DrawArguments::allocate(kClass, L"drawArc", colors, count)) {
        return;
    }
    Math::generateArc(center, radius, startAngle, endAngle, arc.data(), segments);
    // The caller's four rows, as given.
    const QBMatrix4x4T<float> transform(matrix);
    for (std::size_t i = 0; i < count; ++i) {
        positions[i] = transform.multiplyRowMajor(QBVector3T<float>(arc[i].x, arc[i].y, 0.0f));
    }
    std::fill(colors.begin(), colors.end(), color);
    drawLines(positions.data(), colors.data(), segments + 1, 1);
}

} // namespace Marvane::Tessaline::SDK::Engine
