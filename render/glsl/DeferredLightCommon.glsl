// What the deferred light passes share (GLSL 1.10): the targets at texture coordinate 0 and the
// world point of the pixel. Each pass writes its light's contribution; the caller accumulates.

uniform sampler2D tex0; // colour
uniform sampler2D tex1; // normal, mapped to colour components
uniform sampler2D tex2; // material: read, not used
uniform sampler2D tex3; // depth
// Inverse of projection x model-view: from normalised device coordinates to the world.
uniform mat4 invMat;
uniform vec3 camPosition; // not read

vec4 base;
vec3 normal;
vec3 world;

void readTargets()
{
    vec2 uv = gl_TexCoord[0].st;
    base = texture2D(tex0, uv);
    normal = normalize(texture2D(tex1, uv).xyz * 2.0 - 1.0);
    vec4 material = texture2D(tex2, uv);
    float depth = texture2D(tex3, uv).r;
    vec4 point = invMat * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    world = point.xyz / point.w;
}
