#version 330

// The stippled antialiased line: OpenGL's line stipple (bit b of the 16-bit pattern draws the
// pixels b x factor .. (b + 1) x factor - 1 of each run of 16 x factor pixels, counted along the
// line from the base point), then the thick line's coverage.

uniform int StippleFactor;
uniform int StipplePattern;
uniform float LineSmooth;
uniform vec4 LineColor;

flat in vec3 borderLine0;
flat in vec3 borderLine1;
flat in vec3 borderLine2;
flat in vec3 borderLine3;
flat in vec2 lineDirection;
flat in vec2 stippleBase;

out vec4 fragColor;

void main()
{
    // A factor below 1 would divide by zero; the stipple drawer never sets one.
    int factor = max(StippleFactor, 1);
    int k = int(abs(dot(gl_FragCoord.xy - stippleBase, lineDirection)));
    int bit = (k % (factor * 16)) / factor;
    if (((StipplePattern >> bit) & 1) == 0) {
        discard;
    }
    vec3 p = vec3(gl_FragCoord.xy, 1.0);
    float d0 = dot(p, borderLine0);
    float d1 = dot(p, borderLine1);
    float d2 = dot(p, borderLine2);
    float d3 = dot(p, borderLine3);
    if (d0 < 0.0 || d1 < 0.0 || d2 < 0.0 || d3 < 0.0) {
        discard;
    }
    float m1 = min(d0, d1);
    float m2 = min(d2, d3);
    float coverage = (1.0 - pow(LineSmooth, m1 * m1)) * (1.0 - pow(LineSmooth, m2 * m2));
    fragColor = vec4(LineColor.rgb, LineColor.a * coverage);
}
