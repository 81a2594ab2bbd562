// A textured quad that writes depth: position and texture coordinate 0 as the fixed-function
// pipeline gives them, and the vertex colour.

void main()
{
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
}
