// A directional light's contribution to the deferred targets.

#include "DeferredLightCommon.glsl"

uniform vec4 lightColor;
uniform vec3 lightDirection;

void main()
{
    readTargets();
    float diff = max(0.0, dot(-lightDirection, normal));
    gl_FragData[0] = diff > 0.0 ? base * diff * lightColor : vec4(0.0);
}
