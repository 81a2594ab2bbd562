#pragma once

// Thick antialiased lines and polylines for overlays, drawn at once from client memory with the
// "AATHICKLINEEFFECT" effect (OpenGL 3.3 and later), which the drawer looks up in its effect
// manager at every draw. Without a manager, without the effect, without a window size of at least
// 1 x 1 (updateViewportParams), or with a width at or below 0, nothing is drawn. Nothing is
// logged for these.
//
// A draw sets the program's uniforms, blends source alpha over one minus source alpha with face
// culling off (the enable and colour-buffer state are restored afterwards), leaves no program
// current, and leaves the vertex-array state as it found it. OpenGL thread only.

#include <tessaline/Export.h>

#include <common/QBProjection.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class KEffectManager;

class TESSALINE_ENGINE_API KAALine {
public:
    KAALine();
    virtual ~KAALine();

    // Where the effect is looked up; not owned.
    void setEffectManager(KEffectManager* manager);
    // The window size in pixels; the host calls it on every resize.
    void updateViewportParams(int width, int height);

    // One segment points[0] .. points[1], `width` pixels wide, in the coordinates the current
    // projection matrix alone maps to clip space (eye or overlay coordinates).
    void drawAALine(const QBVector3T<float>* const points, QBVector4T<float> color, float width);
    // The polyline through `count` points (fewer than 2 draw nothing).
    void drawAALines(const QBVector3T<float>* points, QBVector4T<float> color, int count, float width);
    // The closed outline of the triangle points[0 .. 2].
    void drawTriangleBoundary(const QBVector3T<float>* points, const QBVector4T<float>& color, float width);
    // One segment in world coordinates (projection x model-view), cut at the near plane at
    // distance nearPlaneZ when that is positive.
    void drawAALine3d(const QBVector3T<float>* const points, QBVector4T<float> color, float nearPlaneZ,
                      float width);

private:
    // The common drawing step: vertexCount vertices as GL_LINES through the effect; false when
    // nothing could be drawn.
    bool renderThickLineEffect(const QBVector3T<float>* vertices, int vertexCount, const QBProjection& matrix,
                               const QBVector4T<float>& color, float width, float nearPlaneZ);

    KEffectManager* m_effectManager = nullptr;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_inverseWidth = 0.0f;
    float m_inverseHeight = 0.0f;
};

} // namespace Marvane::Tessaline::SDK::Engine
