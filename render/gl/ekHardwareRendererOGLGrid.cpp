// The construction grid: a square of lines parallel to both axes in the plane z = 0 of a
// transform, with its two axes drawn brighter and wider.

#include "render/gl/GL.h"
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

#include <common/QBTransform.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <cmath>

namespace Marvane::Tessaline::SDK::Engine {

void ekHardwareRendererOGL::drawGrid(float halfSize, float spacing, const QBTransform& transform,
                                     const QBVector4T<float>& color)
{
    const QBVector4T<float> axisColor(color.x * 1.2f, color.y * 1.2f, color.z * 1.2f, color.w * 1.2f);
    const auto line = [&](const QBVector3T<float>& from, const QBVector3T<float>& to,
                          const QBVector4T<float>& c, int width) {
        const QBVector3T<float> points[2] = {transform * from, transform * to};
        drawLine(points, c, width);
    };

    glLineWidth(1.0f);
    // The lines: one every `spacing` from -halfSize, t growing by repeated float addition. A
    // spacing that is not a positive number never gets t past halfSize, nor does one too small to
    // change t (t + spacing == t, also for an infinite halfSize): the loop stops where t stops.
    if (spacing > 0.0f && std::isfinite(spacing)) {
        for (float t = -halfSize; t <= halfSize;) {
            line(QBVector3T<float>(-halfSize, t, 0.0f), QBVector3T<float>(halfSize, t, 0.0f), color, 1);
            line(QBVector3T<float>(t, -halfSize, 0.0f), QBVector3T<float>(t, halfSize, 0.0f), color, 1);
            const float nextT = t + spacing;
            if (!(nextT > t)) {
                break;
            }
            t = nextT;
        }
    }
    line(QBVector3T<float>(-halfSize, 0.0f, 0.0f), QBVector3T<float>(halfSize, 0.0f, 0.0f), axisColor, 2);
    line(QBVector3T<float>(0.0f, -halfSize, 0.0f), QBVector3T<float>(0.0f, halfSize, 0.0f), axisColor, 2);
    glLineWidth(1.0f);
}

} // namespace Marvane::Tessaline::SDK::Engine
