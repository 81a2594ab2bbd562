#version 330

// The first pass of the multi-pass mirror balls: the textured ball in world space.

uniform mat4 WVP;

in vec3 vertexIn;
in vec2 texCoordIn;

out vec2 texCoord;

void main()
{
    gl_Position = WVP * vec4(vertexIn, 1.0);
    texCoord = texCoordIn;
}
