#pragma once

// The image cross-fade: two images, each zoom-blurred by its strength, mixed by their blend
// factors, on a quad given in clip space.
// Registered by KEffectManager::initEffects as "IST".
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KImageSmoothTransitionEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int FadeInTextureLocation = -1;
    int FadeOutTextureLocation = -1;
    int BlurStrengthInLocation = -1;
    int BlurStrengthOutLocation = -1;
    int BlendFactorInLocation = -1;
    int BlendFactorOutLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
