/*
 * Builds the shader program that draws text from a texture and keeps its uniform locations.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KTextEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KTextEffect::init()
{
    if (!addShaders(glsl::KTextEffect_vert, glsl::KTextEffect_frag, nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    textTextureLocation = GetUniformVariableHandle("textTexture");
    return true;
}

// An attribute binding takes effect at the next link, so this must run before the program is
// linked.
void KTextEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
