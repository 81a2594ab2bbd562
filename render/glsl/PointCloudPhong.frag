// Screen-space lighting of the deferred point targets with one directional light and a specular
// term, optionally as edge lighting, blending two settings during a transition. Background pixels
// (depth 1) show a vertical gradient.

varying vec2 texCoordOut;

uniform sampler2D tex0; // colour
uniform sampler2D tex1; // normal, mapped to colour components
uniform sampler2D tex2; // material: read, not used
uniform sampler2D tex3; // depth
uniform mat4 invMat;
uniform mat4 objectTransform; // not read
uniform vec4 lightColor;
uniform vec3 lightDirection;
uniform vec3 camPos;
uniform float specularShiness;
uniform int useLighting;
uniform int edgeLighting;
uniform int edgeLightingMode;
uniform int doubleSided;
uniform int useLighting2;
uniform int edgeLighting2;
uniform int edgeLightingMode2;
uniform int doubleSided2;
uniform vec4 screenDims;
uniform vec4 topColor;
uniform vec4 botColor;
uniform int transitionMode;
uniform float interpFactor4VS;

vec4 base;
vec3 normal;
vec3 world;
float depth;

vec4 lit(bool lighting, bool edge, int edgeMode, bool twoSided)
{
    if (depth == 1.0) {
        return mix(botColor, topColor, gl_FragCoord.y / screenDims.y);
    }
    vec4 diffuse = base;
    vec4 specular = vec4(0.0);
    // Where the specular term is not computed the surface counts as facing the eye.
    float fade = 0.0;
    if (lighting) {
        float d = dot(-lightDirection, normal);
        if (twoSided || edge) {
            d = abs(d);
        }
        if (d > 0.0) {
            vec3 toEye = normalize(camPos - world);
            vec3 reflected = normalize(reflect(lightDirection, normal));
            float along = dot(toEye, reflected);
            float s = along > 0.0 ? pow(along, specularShiness) : 0.0;
            fade = dot(toEye, normal);
            if (s > 0.0) {
                specular = lightColor * s;
            }
        }
        float diff = max(0.4, d);
        if (edge) {
            diff = 1.0 - diff;
        }
        diffuse = base * lightColor * diff;
    }
    if (!edge) {
        return diffuse + specular;
    }
    return edgeMode == 2 ? diffuse * (1.0 - fade) : diffuse;
}

void main()
{
    vec2 uv = texCoordOut;
    base = texture2D(tex0, uv);
    normal = normalize(texture2D(tex1, uv).xyz * 2.0 - 1.0);
    vec4 material = texture2D(tex2, uv);
    depth = texture2D(tex3, uv).r;
    vec4 point = invMat * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    world = point.xyz / point.w;

    vec4 colour = lit(useLighting != 0, edgeLighting != 0, edgeLightingMode, doubleSided != 0);
    if (transitionMode != 0) {
        vec4 second = lit(useLighting2 != 0, edgeLighting2 != 0, edgeLightingMode2, doubleSided2 != 0);
        colour = colour * (1.0 - interpFactor4VS) + second * interpFactor4VS;
    }
    gl_FragColor = colour;
}
