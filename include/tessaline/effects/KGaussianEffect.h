#pragma once

// A Gaussian blur effect without a program of its own (the blur is done by the horizontal and
// vertical passes, KHorizontalGaussianEffect and KVerticalGaussianEffect): init succeeds without
// making anything and no attribute is bound. Not registered by KEffectManager.

#include <tessaline/Export.h>
#include <tessaline/effects/KEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API KGaussianEffect : public KEffect {
public:
    bool init() override;
    void bindAttributeLocation() override;
};

} // namespace Marvane::Tessaline::SDK::Engine
