#version 120
// Occluder quads drawn for inspection, in one colour per node.

attribute vec2 uvCoords;

void main()
{
    gl_TexCoord[0] = vec4(uvCoords, 0.0, 1.0);
    gl_Position = ftransform();
}
