/*
 * Builds the program that blends a fading-in image with a fading-out one. Each image has its own
 * texture, blur strength and blend factor, so the uniforms come in In/Out pairs.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KImageSmoothTransitionEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KImageSmoothTransitionEffect::init()
{
    if (!addShaders(glsl::KImageSmoothTransitionEffect_vert, glsl::KImageSmoothTransitionEffect_frag,
                    nullptr)) {
        return false;
    }
    // A failed addShaders has already returned, so these lookups see a linked program; an unused
    // name yields -1.
    FadeInTextureLocation = GetUniformVariableHandle("FadeInTexture");
    FadeOutTextureLocation = GetUniformVariableHandle("FadeOutTexture");
    BlurStrengthInLocation = GetUniformVariableHandle("BlurStrengthIn");
    BlurStrengthOutLocation = GetUniformVariableHandle("BlurStrengthOut");
    BlendFactorInLocation = GetUniformVariableHandle("BlendFactorIn");
    BlendFactorOutLocation = GetUniformVariableHandle("BlendFactorOut");
    return true;
}

void KImageSmoothTransitionEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
