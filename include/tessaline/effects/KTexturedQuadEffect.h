#pragma once

// A textured quad in world space, t running downwards in the texture.
// Registered by KEffectManager::initEffects as "TexturedQuad".
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KTexturedQuadEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int QUADTextureLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
