/*
 * Prepares the shader program of a pass that takes positions and texture coordinates, and keeps
 * the handles of its matrix, ID, brightness and texture uniforms for the code that draws.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallFirstPassEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KMirrorBallFirstPassEffect::init()
{
    if (!addShaders(glsl::KMirrorBallFirstPassEffect_vert, glsl::KMirrorBallFirstPassEffect_frag, nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    IDLocation = GetUniformVariableHandle("ID");
    BrightScaleLocation = GetUniformVariableHandle("BrightScale");
    MirrorBallTextureLocation = GetUniformVariableHandle("MirrorBallTexture");
    return true;
}

void KMirrorBallFirstPassEffect::bindAttributeLocation()
{
    // The slot numbers must match those the mesh's vertex array enables.
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
