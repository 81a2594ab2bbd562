// The renderer's gizmo shapes: each forwards its arguments unchanged to EngineShapeRender.

#include <tessaline/render/EngineShapeRender.h>
#include <tessaline/render/gl/ekHardwareRendererOGL.h>

namespace Marvane::Tessaline::SDK::Engine {

// Makes the shape routines callable through the renderer, so a caller that holds one needs no
// direct use of EngineShapeRender. The methods read and change no renderer member and check
// nothing themselves, so the handling of null arrays, zero counts or degenerate sizes rests with
// the routine called.
void ekHardwareRendererOGL::drawCylinder(float radius, float height, const QBVector3T<float>& position,
                                         float azimuth, float tilt)
{
    EngineShapeRender::drawCylinder(radius, height, position, azimuth, tilt);
}

void ekHardwareRendererOGL::drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>* colors,
                                        int count)
{
    EngineShapeRender::drawPolygon(points, colors, count);
}

// The type of the colour argument selects the overload on both sides: a pointer goes to the form
// with a colour array, a single colour object to this one. A change to either signature has to
// keep the two distinct.
void ekHardwareRendererOGL::drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>& color,
                                        int count)
{
    EngineShapeRender::drawPolygon(points, color, count);
}

void ekHardwareRendererOGL::drawTorus(const QBVector3T<float>& center, const QBVector3T<float>& axis,
                                      float majorRadius, float minorRadius)
{
    EngineShapeRender::drawTorus(center, axis, majorRadius, minorRadius);
}

void ekHardwareRendererOGL::drawCone(const QBVector3T<float>& apex, const QBVector3T<float>& axis,
                                     float nearRadius, float farRadius, float halfAngle)
{
    EngineShapeRender::drawCone(apex, axis, nearRadius, farRadius, halfAngle);
}

void ekHardwareRendererOGL::drawSphere(const QBVector3T<float>& center, float radius,
                                       const QBVector4T<float>& color, int stacks, int slices)
{
    EngineShapeRender::drawSphere(center, radius, color, stacks, slices);
}

} // namespace Marvane::Tessaline::SDK::Engine
