// Terrestrial and lidar points: the three targets of the deferred render target (colour, normal,
// world point), or nothing for a point its vertex stage dropped.

varying float discard_out;
varying vec4 normal_out;
varying vec4 material_out;

// The background gradient of the deferred pass; not read here.
uniform vec4 bottomColor;
uniform vec4 topColor;

void main()
{
    if (discard_out > 0.5) {
        discard;
    }
    gl_FragData[0] = gl_Color;
    gl_FragData[1] = normal_out;
    gl_FragData[2] = material_out;
}
