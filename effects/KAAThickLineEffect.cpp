/*
 * Builds the program for thick antialiased lines from a vertex, a fragment and a geometry shader,
 * then looks up the uniform locations that KAALine fills at each draw. If compiling or linking
 * fails, init returns false before a lookup.
 */
#include "effects/glsl/EffectProgramSources.h"
#include "render/gl/GL.h"
#include <tessaline/effects/KAAThickLineEffect.h>

namespace Marvane::Tessaline::SDK::Engine {

bool KAAThickLineEffect::init()
{
    if (!addShaders(glsl::KAAThickLineEffect_vert, glsl::KAAThickLineEffect_frag,
                    glsl::KAAThickLineEffect_geom)) {
        return false;
    }
    WVPLocation = GetUniformVariableHandle("WVP");
    WindowInfoLocation = GetUniformVariableHandle("WindowInfo");
    FilterWidthLocation = GetUniformVariableHandle("_FilterWidth");
    TotalHalfWidthLocation = GetUniformVariableHandle("TotalHalfWidth");
    LineSmoothLocation = GetUniformVariableHandle("LineSmooth");
    LineColorLocation = GetUniformVariableHandle("LineColor");
    NearPlaneZLocation = GetUniformVariableHandle("NearPlaneZ");
    return true;
}

// Called by addShaders between compiling and linking, since a binding takes effect only at the
// next link.
void KAAThickLineEffect::bindAttributeLocation()
{
    glBindAttribLocation(getProgram(), 0, "vertexIn");
}

} // namespace Marvane::Tessaline::SDK::Engine
