#pragma once

// The glow around a mirror ball: the sphere inflated along its normals, bright at its rim.
// Registered by KEffectManager::initEffects as "MirrorBallGlowBalloon".
// Attributes: 0 "vertexIn", 1 "normalIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KMirrorBallGlowBalloonEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int WorldLocation = -1;
    int EyeLocation = -1;
    int InflateLocation = -1;
    int GlowColorLocation = -1;
    int GlowStrengthLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
