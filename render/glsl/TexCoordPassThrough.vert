// Texture coordinate 0 and the position as the fixed-function pipeline gives them.

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
