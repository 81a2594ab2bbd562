// One directional light over a deferred target whose material marks point-cloud pixels
// (all three components above 0.99). Point-cloud pixels take their stored normal as it is and the
// light's direction per component made positive; lighting and edge lighting apply to them only.
// The background (depth 1) shows the vertex colour unless a sky box is drawn.

varying vec2 texCoord;

uniform sampler2D tex0; // colour
uniform sampler2D tex1; // normal
uniform sampler2D tex2; // depth
uniform sampler2D tex3; // material
uniform mat4 invMat;
uniform vec3 lightDirection;
uniform vec3 lightColor;
uniform int useLighting;
uniform int edgeShader;
uniform int useSkyBox;

void main()
{
    vec4 base = texture2D(tex0, texCoord);
    vec4 m = texture2D(tex3, texCoord);
    bool pointCloudPixel = m.r > 0.99 && m.g > 0.99 && m.b > 0.99;
    vec3 normal;
    vec3 toLight;
    if (pointCloudPixel) {
        normal = texture2D(tex1, texCoord).xyz;
        toLight = abs(lightDirection);
    } else {
        normal = normalize(texture2D(tex1, texCoord).xyz * 2.0 - 1.0);
        toLight = -lightDirection;
    }
    float depth = texture2D(tex2, texCoord).r;
    vec4 world = invMat * vec4(texCoord * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    world /= world.w;

    float diff = 1.0;
    if (pointCloudPixel && useLighting == 1) {
        diff = max(0.0, dot(toLight, normal));
        if (edgeShader == 1) {
            diff = 1.0 - diff;
        }
    }
    if (depth == 1.0 && useSkyBox == 0) {
        gl_FragData[0] = gl_Color;
    } else {
        gl_FragData[0] = vec4((base * diff * vec4(lightColor, 1.0)).rgb, 1.0);
    }
}
