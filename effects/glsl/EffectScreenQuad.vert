#version 330

// A quad given in clip space, texture coordinates as they are: the down-sampling copy, the two
// Gaussian passes and the final composite of the multi-pass mirror balls.

in vec3 vertexIn;
in vec2 texCoordIn;

out vec2 texCoord;

void main()
{
    gl_Position = vec4(vertexIn, 1.0);
    texCoord = texCoordIn;
}
