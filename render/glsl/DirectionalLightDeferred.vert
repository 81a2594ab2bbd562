// A full-screen pass: vertex colour, position and the texture coordinate of the targets.

varying vec2 texCoord;

void main()
{
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
    texCoord = gl_MultiTexCoord0.xy;
}
