#pragma once

// The final composite of the multi-pass mirror balls: two images added, on a quad given in clip
// space.
// Not registered by KEffectManager; made by whoever uses it.
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KMirrorBallFinalCompoPassEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int QUADTexture1Location = -1;
    int QUADTexture2Location = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
