#pragma once

// A textured quad given in clip space, texture coordinates as they are.
// Registered by KEffectManager::initEffects as "HTexturedQuad".
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KHTexturedQuadEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int QUADTextureLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
