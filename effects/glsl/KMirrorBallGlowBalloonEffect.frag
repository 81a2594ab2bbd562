#version 130

// The glow balloon: brightest where the surface turns away from the eye (its rim), transparent
// where it faces the eye; the back half is not drawn.

uniform vec4 GlowColor;
uniform float GlowStrength;

in vec3 normalW;
in vec3 viewW;

void main()
{
    float angle = dot(normalize(normalW), normalize(viewW));
    if (angle < 0.0) {
        discard;
    }
    // Rounding can lift angle a little above 1; pow is undefined below 0.
    float edge = pow(max(1.0 - angle, 0.0), GlowStrength);
    gl_FragColor = vec4(edge * GlowColor.rgb, edge);
}
