#version 130

// The glow balloon around a mirror ball: the sphere inflated along its normals; the view
// direction towards the eye in world space.

uniform mat4 WVP;
uniform mat4 World;
uniform vec3 Eye;
uniform float Inflate;

in vec3 vertexIn;
in vec3 normalIn;

out vec3 normalW;
out vec3 viewW;

void main()
{
    vec4 hPosL = vec4(vertexIn, 1.0) + Inflate * vec4(normalIn, 0.0);
    viewW = normalize(Eye - (World * hPosL).xyz);
    gl_Position = WVP * hPosL;
    // Passed on untransformed: the balls are not rotated.
    normalW = normalIn;
}
