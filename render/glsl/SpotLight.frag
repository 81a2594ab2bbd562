// A spot light's contribution to the deferred targets. The cone angles are given as cosines.

#include "DeferredLightCommon.glsl"

uniform vec3 lightPos;
uniform vec4 lightColor;
uniform vec3 lightDirection;
uniform float innerConeAngle;
uniform float outerConeAngle;

void main()
{
    readTargets();
    vec3 toLight = normalize(lightPos - world);
    float a = dot(-toLight, lightDirection);
    float spot = clamp((a - innerConeAngle) / (innerConeAngle - outerConeAngle), 0.0, 1.0);
    float diff = max(0.0, dot(toLight, normal));
    gl_FragData[0] = (diff > 0.0 && a > innerConeAngle) ? base * diff * lightColor * spot : vec4(0.0);
}
