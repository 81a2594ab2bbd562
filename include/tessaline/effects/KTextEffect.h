#pragma once

// Text textures (white on black) on a quad in world space: alpha from the red channel plus 0.2.
// Registered by KEffectManager::initEffects as "Text".
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KTextEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int textTextureLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
