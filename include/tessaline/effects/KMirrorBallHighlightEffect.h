#pragma once

// The mirror ball's highlight pass: shading into the first colour output and the ball's
// identifier colour ID into the second, for picking.
// Registered by KEffectManager::initEffects as "MirrorBallHighlight".
// Attributes: 0 "vertexIn", 1 "normalIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KMirrorBallHighlightEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int WorldLocation = -1;
    int EyeLocation = -1;
    int IDLocation = -1;
    int AlphaLocation = -1;
    int MirrorBallColorLocation = -1;
    int SpecColorLocation = -1;
    int SpecCoefLocation = -1;
    int SpecExponLocation = -1;
    int LightVecLocation = -1;
    int GlossyMaxLocation = -1;
    int GlossyMinLocation = -1;
    int GlossyDropLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
