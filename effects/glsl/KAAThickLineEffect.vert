#version 330

// Both antialiased line programs: the line's vertices into clip space.

uniform mat4 WVP;

in vec3 vertexIn;

void main()
{
    gl_Position = WVP * vec4(vertexIn, 1.0);
}
