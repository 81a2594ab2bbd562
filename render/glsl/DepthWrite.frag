// Depth from the red channel of the texture (a saved depth image), colour from the vertex.

uniform sampler2D tex;

void main()
{
    gl_FragDepth = texture2D(tex, gl_TexCoord[0].st).r;
    gl_FragColor = gl_Color;
}
