#pragma once

// Thick antialiased lines (GLSL 3.30 with a geometry stage): each segment becomes a screen-aligned
// rectangle reaching TotalHalfWidth pixels beyond it on every side, clipped at NearPlaneZ when that
// is positive, whose alpha fades towards its borders.
// Registered by KEffectManager::initEffects as "AATHICKLINEEFFECT" (OpenGL 3.3 and later).
// Attributes: 0 "vertexIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KAAThickLineEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int WindowInfoLocation = -1;
    int FilterWidthLocation = -1; // "_FilterWidth"
    int TotalHalfWidthLocation = -1;
    int LineSmoothLocation = -1;
    int LineColorLocation = -1;
    int NearPlaneZLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
