/*
 * Prepares the shader program of a pass that draws with the screen-quad vertex shader and offers
 * two texture uniforms. The uniform handles are looked up after the shaders are accepted.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallFinalCompoPassEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KMirrorBallFinalCompoPassEffect::init()
{
    if (!addShaders(glsl::EffectScreenQuad_vert, glsl::KMirrorBallFinalCompoPassEffect_frag, nullptr)) {
        return false;
    }
    QUADTexture1Location = GetUniformVariableHandle("QUADTexture1");
    QUADTexture2Location = GetUniformVariableHandle("QUADTexture2");
    return true;
}

// Takes effect at the program's next link, so it has to run before linking.
void KMirrorBallFinalCompoPassEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
