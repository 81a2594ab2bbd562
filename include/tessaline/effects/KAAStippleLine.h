#pragma once

// Stippled antialiased lines for overlays, drawn at once from client memory with the
// "AATHICKSTIPPLELINEEFFECT" effect (OpenGL 3.3 and later), looked up in the effect manager at
// every draw. The stipple reads like OpenGL's line stipple: bit b of the 16-bit pattern draws the
// pixels b x factor .. (b + 1) x factor - 1 of each run of 16 x factor pixels, counted from
// `width` pixels before the first endpoint. A factor below 1 counts as 1. Without a manager,
// without the effect, without a window size of at least 1 x 1, or with a width at or below 0,
// nothing is drawn. State handling as KAALine's. OpenGL thread only.

#include <tessaline/Export.h>

#include <common/QBProjection.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

namespace Marvane::Tessaline::SDK::Engine {

class KEffectManager;

class TESSALINE_ENGINE_API KAAStippleLine {
public:
    KAAStippleLine();
    virtual ~KAAStippleLine();

    // Where the effect is looked up; not owned.
    void setEffectManager(KEffectManager* manager);
    // The window size in pixels; the host calls it on every resize.
    void updateViewportParams(int width, int height);

    // One segment in the coordinates the current projection matrix alone maps to clip space.
    void drawAAStippleLine(const QBVector3T<float>* const points, const QBVector4T<float>& color, int factor,
                           int pattern, int width);
    // One segment in world coordinates (projection x model-view), cut at the near plane at
    // distance nearPlaneZ when that is positive.
    void drawAAStippleLine3d(const QBVector3T<float>* const points, const QBVector4T<float>& color,
                             int factor, int pattern, float nearPlaneZ, int width);

private:
    bool renderThickStippleLineEffect(const QBVector3T<float>* vertices, int vertexCount,
                                      const QBProjection& matrix, const QBVector4T<float>& color, int factor,
                                      int pattern, int width, float nearPlaneZ);

    KEffectManager* m_effectManager = nullptr;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_inverseWidth = 0.0f;
    float m_inverseHeight = 0.0f;
};

} // namespace Marvane::Tessaline::SDK::Engine
