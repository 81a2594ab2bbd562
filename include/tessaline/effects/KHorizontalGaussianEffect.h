#pragma once

// The horizontal pass of a separable Gaussian blur (at most 20 taps) on a quad given in clip
// space.
// Not registered by KEffectManager; made by whoever uses it.
// Attributes: 0 "vertexIn", 1 "texCoordIn".

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KHorizontalGaussianEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;

    // Uniform locations, -1 until init (and for a uniform the driver dropped as unused).
    int QUADTextureLocation = -1;
    int FilterWidthLocation = -1;
    int FilterWidthScaleLocation = -1;
    int FilterStrengthLocation = -1;
    int PixelSizeXLocation = -1;
};

} // namespace Marvane::Tessaline::SDK::Engine
