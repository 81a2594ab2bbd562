// Screen-space lighting of the deferred point targets with one directional light, optionally
// as edge lighting, blending two settings during a transition. Background pixels (depth 1) show
// a vertical gradient.

varying vec2 texCoordOut;

uniform sampler2D tex0; // colour
uniform sampler2D tex1; // normal, mapped to colour components
uniform sampler2D tex2; // material: read, not used
uniform sampler2D tex3; // depth
// Inverse of projection x model-view: from normalised device coordinates to the world.
uniform mat4 invMat;
uniform vec4 lightColor;
uniform vec3 lightDirection;
uniform vec3 camPos;
uniform int useLighting;
uniform int edgeLighting;
// 1 plain edge lighting, 2 fading with the angle to the eye.
uniform int edgeLightingMode;
uniform int doubleSided;
uniform int useLighting2;
uniform int edgeLighting2;
uniform int edgeLightingMode2;
uniform int doubleSided2;
// y: the target's height in pixels.
uniform vec4 screenDims;
uniform vec4 topColor;
uniform vec4 botColor;
// 0: the first settings only; otherwise the first blended into the second by interpFactor4VS.
uniform int transitionMode;
uniform float interpFactor4VS;

vec4 base;
vec3 normal;
float depth;
float fade;

vec4 lit(bool lighting, bool edge, int edgeMode, bool twoSided)
{
    if (depth == 1.0) {
        return mix(botColor, topColor, gl_FragCoord.y / screenDims.y);
    }
    float diff = 1.0;
    if (lighting) {
        float d = dot(-lightDirection, normal);
        if (twoSided || edge) {
            d = abs(d);
        }
        diff = max(0.4, d);
        if (edge) {
            diff = 1.0 - diff;
            if (edgeMode == 2) {
                diff *= 1.0 - fade;
            }
        }
    }
    return diff > 0.0 ? base * diff * lightColor : vec4(0.0);
}

void main()
{
    vec2 uv = texCoordOut;
    base = texture2D(tex0, uv);
    normal = normalize(texture2D(tex1, uv).xyz * 2.0 - 1.0);
    vec4 material = texture2D(tex2, uv);
    depth = texture2D(tex3, uv).r;
    vec4 world = invMat * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    world /= world.w;
    vec3 toEye = normalize(camPos - world.xyz);
    fade = dot(toEye, normal);

    vec4 colour = lit(useLighting != 0, edgeLighting != 0, edgeLightingMode, doubleSided != 0);
    if (transitionMode != 0) {
        vec4 second = lit(useLighting2 != 0, edgeLighting2 != 0, edgeLightingMode2, doubleSided2 != 0);
        colour = colour * (1.0 - interpFactor4VS) + second * interpFactor4VS;
    }
    gl_FragColor = colour;
}
