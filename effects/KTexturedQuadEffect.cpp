/*
 * Builds the shader program for a textured quad placed by a matrix uniform and keeps its uniform
 * locations.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KTexturedQuadEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KTexturedQuadEffect::init()
{
    if (!addShaders(glsl::KTexturedQuadEffect_vert, glsl::KTexturedQuadEffect_frag, nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    QUADTextureLocation = GetUniformVariableHandle("QUADTexture");
    return true;
}

// These slots are fixed at link time, so the vertex arrays must use 0 for positions and 1 for
// texture coordinates.
void KTexturedQuadEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
