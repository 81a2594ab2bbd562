#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KMirrorBallPanoBoardFrameEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KMirrorBallPanoBoardFrameEffect::init()
{
    if (!addShaders(glsl::KMirrorBallPanoBoardFrameEffect_vert, glsl::KMirrorBallPanoBoardFrameEffect_frag,
                    nullptr)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    FinalColorLocation = GetUniformVariableHandle("FinalColor");
    return true;
}

void KMirrorBallPanoBoardFrameEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
