#version 130

// The pano board: a textured quad in world space.

uniform mat4 WVP;

in vec3 vertexIn;
in vec2 texCoordIn;

out vec2 texCoord;

void main()
{
    gl_Position = WVP * vec4(vertexIn, 1.0);
    texCoord = texCoordIn;
}
