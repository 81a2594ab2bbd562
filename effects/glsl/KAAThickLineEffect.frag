#version 330

// The thick antialiased line's coverage: LineColor, its alpha faded towards the borders.

uniform float LineSmooth;
uniform vec4 LineColor;

flat in vec3 borderLine0;
flat in vec3 borderLine1;
flat in vec3 borderLine2;
flat in vec3 borderLine3;

out vec4 fragColor;

void main()
{
    vec3 p = vec3(gl_FragCoord.xy, 1.0);
    float d0 = dot(p, borderLine0);
    float d1 = dot(p, borderLine1);
    float d2 = dot(p, borderLine2);
    float d3 = dot(p, borderLine3);
    if (d0 < 0.0 || d1 < 0.0 || d2 < 0.0 || d3 < 0.0) {
        discard;
    }
    // 1 - LineSmooth^(m^2) is 0 on a border and approaches 1 inside: the nearer side and the
    // nearer end each fade the alpha.
    float m1 = min(d0, d1);
    float m2 = min(d2, d3);
    float coverage = (1.0 - pow(LineSmooth, m1 * m1)) * (1.0 - pow(LineSmooth, m2 * m2));
    fragColor = vec4(LineColor.rgb, LineColor.a * coverage);
}
