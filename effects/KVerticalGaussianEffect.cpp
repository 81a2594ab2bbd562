/*
 * Builds the program of the vertical blur pass and keeps the locations of its filter uniforms.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KVerticalGaussianEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KVerticalGaussianEffect::init()
{
    // The vertex stage is the screen-quad source, and no matrix uniform is looked up.
    if (!addShaders(glsl::EffectScreenQuad_vert, glsl::KVerticalGaussianEffect_frag, nullptr)) {
        return false;
    }
    QUADTextureLocation = GetUniformVariableHandle("QUADTexture");
    FilterWidthLocation = GetUniformVariableHandle("FilterWidth");
    FilterWidthScaleLocation = GetUniformVariableHandle("FilterWidthScale");
    FilterStrengthLocation = GetUniformVariableHandle("FilterStrength");
    PixelSizeYLocation = GetUniformVariableHandle("PixelSizeY");
    return true;
}

void KVerticalGaussianEffect::bindAttributeLocation()
{
    // Slots 0 and 1 must be bound before the link to take effect.
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
