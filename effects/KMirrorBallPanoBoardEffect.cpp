#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallPanoBoardEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KMirrorBallPanoBoardEffect::init()
{
    if (!addShaders(glsl::KMirrorBallPanoBoardEffect_vert, glsl::KMirrorBallPanoBoardEffect_frag, nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    MirrorBallTextureLocation = GetUniformVariableHandle("MirrorBallTexture");
    return true;
}

void KMirrorBallPanoBoardEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
    glBindAttribLocation(getProgram(), 1, "texCoordIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
