/*
 * Builds a program from the shared screen quad vertex shader and the downsampling fragment shader,
 * with no geometry stage.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KDownsampleEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KDownsampleEffect::init()
{
    if (!addShaders(glsl::EffectScreenQuad_vert, glsl::KDownsampleEffect_frag, nullptr)) {
        return false;
    }
    QUADTextureLocation = GetUniformVariableHandle("QUADTexture");
    return true;
}

// These slots must match the vertex arrays the quad is drawn with.
void KDownsampleEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
