#version 130

// A textured quad given in clip space, texture coordinates as they are.

in vec3 vertexIn;
in vec2 texCoordIn;

out vec2 texCoord;

void main()
{
    gl_Position = vec4(vertexIn, 1.0);
    texCoord = texCoordIn;
}
