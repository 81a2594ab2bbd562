/*
 * Builds the horizontal Gaussian filter program and looks up the uniforms that control it. It
 * takes the same screen quad vertex shader as KDownsampleEffect, so both need the same two vertex
 * inputs.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KHorizontalGaussianEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KHorizontalGaussianEffect::init()
{
    if (!addShaders(glsl::EffectScreenQuad_vert, glsl::KHorizontalGaussianEffect_frag, nullptr)) {
        return false;
    }
    QUADTextureLocation = GetUniformVariableHandle("QUADTexture");
    FilterWidthLocation = GetUniformVariableHandle("FilterWidth");
    FilterWidthScaleLocation = GetUniformVariableHandle("FilterWidthScale");
    FilterStrengthLocation = GetUniformVariableHandle("FilterStrength");
    PixelSizeXLocation = GetUniformVariableHandle("PixelSizeX");
    return true;
}

// Position in slot 0 and texture coordinate in slot 1, fixed before addShaders links.
void KHorizontalGaussianEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
