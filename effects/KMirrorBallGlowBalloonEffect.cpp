/*
 * Prepares a shader program for meshes with normals and keeps the handles of its matrices, eye
 * position, inflation and glow uniforms. When the shaders are refused, init() reports false and
 * leaves the handles as they were.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallGlowBalloonEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KMirrorBallGlowBalloonEffect::init()
{
    if (!addShaders(glsl::KMirrorBallGlowBalloonEffect_vert, glsl::KMirrorBallGlowBalloonEffect_frag,
                    nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    WorldLocation = GetUniformVariableHandle("World");
    EyeLocation = GetUniformVariableHandle("Eye");
    InflateLocation = GetUniformVariableHandle("Inflate");
    GlowColorLocation = GetUniformVariableHandle("GlowColor");
    GlowStrengthLocation = GetUniformVariableHandle("GlowStrength");
    return true;
}

void KMirrorBallGlowBalloonEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    // Slot 1 carries normals here, so the mesh needs a vertex array laid out for that.
    glBindAttribLocation(getProgram(), 1, "normalIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
