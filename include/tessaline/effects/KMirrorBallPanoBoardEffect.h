#pragma once

// The pano board's panorama: a textured quad in world space.
// Registered by KEffectManager::initEffects as "MirrorBallPanoBoard".
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KMirrorBallPanoBoardEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int MirrorBallTextureLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
