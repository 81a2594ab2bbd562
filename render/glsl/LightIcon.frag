// An icon tinted by the vertex colour; pure cyan texels (0, 1, 1) are the icon's transparent key.

uniform sampler2D tex;

void main()
{
    vec4 c = texture2D(tex, gl_TexCoord[0].st);
    if (c.g == 1.0 && c.b == 1.0 && c.r == 0.0) {
        discard;
    }
    gl_FragColor = c * gl_Color;
}
