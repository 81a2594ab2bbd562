// A point light's contribution to the deferred targets, fading linearly to nothing at its radius.

#include "DeferredLightCommon.glsl"

uniform vec3 lightPos;
uniform vec4 lightColor;
// 1 / radius.
uniform float invLightRadius;

void main()
{
    readTargets();
    vec3 toLight = lightPos - world;
    float attenuation = max(0.0, 1.0 - length(toLight) * invLightRadius);
    float diff = max(0.0, dot(normalize(toLight), normal)) * attenuation;
    gl_FragData[0] = base * diff * lightColor;
}
