/*
 * Prepares a shader program that works on positions and normals and exposes uniforms for matrices,
 * eye, light vector, specular terms and gloss limits. The handles are fetched once in init() and
 * read later by the drawing code, which sets the values on each use. They belong to this one
 * program and mean nothing in another.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallHighlightEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KMirrorBallHighlightEffect::init()
{
    if (!addShaders(glsl::KMirrorBallHighlightEffect_vert, glsl::KMirrorBallHighlightEffect_frag, nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    WorldLocation = GetUniformVariableHandle("World");
    EyeLocation = GetUniformVariableHandle("Eye");
    IDLocation = GetUniformVariableHandle("ID");
    AlphaLocation = GetUniformVariableHandle("Alpha");
    MirrorBallColorLocation = GetUniformVariableHandle("MirrorBallColor");
    SpecColorLocation = GetUniformVariableHandle("SpecColor");
    SpecCoefLocation = GetUniformVariableHandle("SpecCoef");
    SpecExponLocation = GetUniformVariableHandle("SpecExpon");
    LightVecLocation = GetUniformVariableHandle("LightVec");
    GlossyMaxLocation = GetUniformVariableHandle("GlossyMax");
    GlossyMinLocation = GetUniformVariableHandle("GlossyMin");
    GlossyDropLocation = GetUniformVariableHandle("GlossyDrop");
    return true;
}

// Attribute names are tied to slots at link time, so a change here needs a fresh link before it
// shows.
void KMirrorBallHighlightEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "normalIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
