#version 130

// The pano board's frame: plain geometry in world space.

uniform mat4 WVP;

in vec3 vertexIn;

void main()
{
    gl_Position = WVP * vec4(vertexIn, 1.0);
}
