#pragma once

// The first pass of the multi-pass mirror balls: the panorama (black shown as grey 0.7) into the
// first colour output, the same times BrightScale with alpha ID into the second.
// Not registered by KEffectManager; made by whoever uses it.
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KMirrorBallFirstPassEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int WVPLocation = -1;
    int IDLocation = -1;
    int BrightScaleLocation = -1;
    int MirrorBallTextureLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
