// Panorama quads: position, texture coordinate, and the vertex normal as a direction.

varying vec2 texCoord;
varying vec3 color;

void main()
{
    gl_Position = ftransform();
    texCoord = gl_MultiTexCoord0.xy;
    color = gl_Normal;
}
