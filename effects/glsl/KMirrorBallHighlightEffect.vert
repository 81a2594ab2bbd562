#version 130

// The mirror ball's highlight pass: the sphere, and the view direction towards the eye in world
// space.

uniform mat4 WVP;
uniform mat4 World;
uniform vec3 Eye;

in vec3 vertexIn;
in vec3 normalIn;

out vec3 normalW;
out vec3 viewW;

void main()
{
    vec4 hPosL = vec4(vertexIn, 1.0);
    viewW = normalize(Eye - (World * hPosL).xyz);
    gl_Position = WVP * hPosL;
    normalW = normalIn;
}
