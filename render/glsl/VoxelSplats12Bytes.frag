// Terrestrial splats: the quad cut to its inscribed ellipse, into the three targets of the
// deferred render target (colour, normal, world point).

varying vec2 uv_gs;
varying vec4 normal_gs;
varying vec4 material_gs;

uniform vec4 bottomColor;
uniform vec4 topColor;

void main()
{
    if (dot(uv_gs, uv_gs) > 1.0) {
        discard;
    }
    gl_FragData[0] = gl_Color;
    gl_FragData[1] = normal_gs;
    gl_FragData[2] = material_gs;
}
