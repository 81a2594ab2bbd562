#pragma once

// Stippled antialiased lines: the thick line with OpenGL's line stipple (StippleFactor,
// StipplePattern) counted along the line from TotalHalfWidth before its first endpoint.
// Registered by KEffectManager::initEffects as "AATHICKSTIPPLELINEEFFECT" (OpenGL 3.3 and later).
// Attributes: 0 "vertexIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KAAThickStippleLineEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int WindowInfoLocation = -1;
    int FilterWidthLocation = -1; // "_FilterWidth"
    int TotalHalfWidthLocation = -1;
    int StippleFactorLocation = -1;
    int StipplePatternLocation = -1;
    int LineSmoothLocation = -1;
    int LineColorLocation = -1;
    int NearPlaneZLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
