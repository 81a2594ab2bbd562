// Texture coordinate 0, the vertex colour and the position as the fixed-function pipeline gives
// them.

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}
