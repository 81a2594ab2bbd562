#pragma once

// A plain copy of a texture on a quad given in clip space, for down-sampling into a smaller
// target.
// Not registered by KEffectManager; made by whoever uses it.
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KDownsampleEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int QUADTextureLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
