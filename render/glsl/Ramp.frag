// The colour ramp at the first texture coordinate.

uniform sampler1D tex;

void main()
{
    gl_FragColor = texture1D(tex, gl_TexCoord[0].s);
}
