#pragma once

// Translucent gizmo shapes (cylinder, cone, torus, sphere, polygon) and plain circles and line
// strips, drawn at once with legacy OpenGL in the current model-view and projection, for the
// light and manipulator gizmos of a host. The class has no state: every operation is static.
//
// The shapes blend with source alpha over one minus source alpha: the cylinder and the sphere
// switch blending on for their draw and off afterwards (whatever it was before), the torus, the
// cone and the polygon set only the blend function and blend as the caller left it. The
// cylinder, torus and cone are always yellow at half alpha; the others take their colours from
// the caller. Every shape restores the matrix stack it pushes. Angles are in radians. Host
// thread, with the OpenGL context current.
//
// Arguments are checked before any GL call: a vertex count or a number of segments, stacks or
// slices below 1, a null array and a cone whose half angle has a tangent of 0 or none draw
// nothing. A negative vertex count, a segment count below 1 and a null array are logged, as
// "Error --> EngineShapeRender::<operation>(): expected ..., got ...".

#include <tessaline/Export.h>

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API EngineShapeRender {
public:
    // The single-precision pi the shapes are built with.
    static constexpr float kPi = 3.1415927f;

    EngineShapeRender() = default;
    EngineShapeRender(const EngineShapeRender&) = default;
    // Nothing to copy.
    EngineShapeRender& operator=(const EngineShapeRender&) = default;

    // A closed outline of `segments` + 1 points (the last repeats the first) of the circle of
    // `radius` about `center` in the plane normal to `axis`, at line width 1 (left set).
    static void drawCircle(float radius, const QBVector3T<float>& center, const QBVector3T<float>& axis,
                           const QBVector4T<float>& color, int segments);
    // One line strip through `count` points with per-vertex colours, at `width` (left set).
    static void drawLines(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count,
                          int width);
    // A GLU cylinder of 50 slices and 50 stacks with smooth normals, centred on `position`, its
    // axis tilted by `tilt` from +z about the horizontal direction at `azimuth` + a quarter turn.
    // The current colour is as it was afterwards.
    static void drawCylinder(float radius, float height, const QBVector3T<float>& position, float azimuth,
                             float tilt);
    // One filled polygon of `count` vertices, with per-vertex colours or in one colour.
    static void drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>* colors, int count);
    static void drawPolygon(const QBVector3T<float>* points, const QBVector4T<float>& color, int count);
    // A torus about `axis` through `center` (ring radius `majorRadius`, tube radius
    // `minorRadius`): 15 quad strips of 62 vertices around the tube.
    static void drawTorus(const QBVector3T<float>& center, const QBVector3T<float>& axis, float majorRadius,
                          float minorRadius);
    // The band of the cone of half angle `halfAngle` whose tip is `apex` and which opens against
    // `axis`, between the radii `nearRadius` and `farRadius` (2,500 quads).
    static void drawCone(const QBVector3T<float>& apex, const QBVector3T<float>& axis, float nearRadius,
                         float farRadius, float halfAngle);
    // A sphere of `stacks` x `slices` quads, without normals.
    static void drawSphere(const QBVector3T<float>& center, float radius, const QBVector4T<float>& color,
                           int stacks, int slices);
};

} // namespace Marvane::Tessaline::SDK::Engine
