#version 130

// The mirror ball's highlight pass: a two-sided diffuse term with a glossy specular highlight
// into the first output, the ball's identifier colour into the second (for picking).

uniform vec4 ID;
uniform float Alpha;
uniform vec4 MirrorBallColor;
uniform vec4 SpecColor;
uniform float SpecCoef;
uniform float SpecExpon;
uniform vec3 LightVec;
uniform float GlossyMax;
uniform float GlossyMin;
uniform float GlossyDrop;

in vec3 normalW;
in vec3 viewW;

void main()
{
    vec3 n = normalize(normalW);
    vec3 v = normalize(viewW);
    vec3 h = normalize(v + LightVec);
    float dL = dot(LightVec, n);
    float dH = dot(h, n);
    if (dot(n, v) < 0.0) {
        discard;
    }
    float diffuse = max(dL, 0.0);
    float diffuseAbs = abs(dL);
    float specular = dL > 0.0 ? pow(max(0.0, dH), SpecExpon) : 0.0;
    float highlight = specular * diffuse;
    float glossy = GlossyDrop + smoothstep(GlossyMin, GlossyMax, highlight) * (1.0 - GlossyDrop);
    highlight = highlight * SpecCoef * glossy;
    vec4 shaded = diffuseAbs * MirrorBallColor + highlight * SpecColor + vec4(0.02, 0.02, 0.02, 0.0);
    gl_FragData[0] = vec4(shaded.rgb, Alpha);
    gl_FragData[1] = ID;
}
