/*
 * Builds the textured quad program from its own vertex and fragment shaders and looks up its one
 * texture uniform.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KHTexturedQuadEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KHTexturedQuadEffect::init()
{
    if (!addShaders(glsl::KHTexturedQuadEffect_vert, glsl::KHTexturedQuadEffect_frag, nullptr)) {
        return false;
    }
    QUADTextureLocation = GetUniformVariableHandle("QUADTexture");
    return true;
}

// Runs before the link in addShaders; bound later, the slots would not apply to that link.
void KHTexturedQuadEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
