#pragma once

// The pano board's frame: geometry in world space in one colour.
// Registered by KEffectManager::initEffects as "MirrorBallPanoBoardFrame".
// Attributes: 0 "vertexIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KMirrorBallPanoBoardFrameEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int FinalColorLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
