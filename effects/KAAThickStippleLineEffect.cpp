/*
 * Builds the program for thick stippled lines and looks up the uniforms KAAStippleLine sets. The
 * vertex shader is the one the plain thick line uses, so a change to it affects both effects.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KAAThickStippleLineEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KAAThickStippleLineEffect::init()
{
    if (!addShaders(glsl::KAAThickLineEffect_vert, glsl::KAAThickStippleLineEffect_frag,
                    glsl::KAAThickStippleLineEffect_geom)) {
        return false;
    }
    // Locations are valid only for a linked program, so the lookups follow addShaders. A name the
    // program does not use gives -1, which glUniform calls ignore.
    WVPLocation = GetUniformVariableHandle("WVP");
    WindowInfoLocation = GetUniformVariableHandle("WindowInfo");
    FilterWidthLocation = GetUniformVariableHandle("_FilterWidth");
    TotalHalfWidthLocation = GetUniformVariableHandle("TotalHalfWidth");
    StippleFactorLocation = GetUniformVariableHandle("StippleFactor");
    StipplePatternLocation = GetUniformVariableHandle("StipplePattern");
    LineSmoothLocation = GetUniformVariableHandle("LineSmooth");
    LineColorLocation = GetUniformVariableHandle("LineColor");
    NearPlaneZLocation = GetUniformVariableHandle("NearPlaneZ");
    return true;
}

void KAAThickStippleLineEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
